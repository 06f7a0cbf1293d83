#pragma once

// For the view tests that show texts from outside as written: markup that
// would fetch a picture if it were drawn as rich text, and the width a text
// takes drawn as the characters it holds.

#include "support/LoopbackServer.h"
#include "support/PictureBytes.h"
#include "support/QtEvents.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QUrl>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

namespace pallwick::test {

// A picture on a host of its own, as a tracking beacon in a catalog text would
// be, and a second one the test loads itself.
class Beacon {
public:
    Beacon()
    {
        const std::string bytes = filled({ 8, 8 }, Qt::red, "png");
        m_server.server().Get("/beacon", [this, bytes](const httplib::Request&, httplib::Response& response) {
            ++m_requests;
            response.set_content(bytes, "image/png");
        });
        m_server.server().Get("/after", [bytes](const httplib::Request&, httplib::Response& response) {
            response.set_content(bytes, "image/png");
        });
        m_server.start();
    }

    // Bold, a picture from the beacon and a coloured word, as rich text has them.
    QString markup() const
    {
        return QStringLiteral("<b>Bold</b> <img src=\"%1\"> <font color=\"red\">red</font>")
            .arg(m_server.url("/beacon").toString());
    }

    // Loads the second picture through the views' engine: a picture the views
    // asked for while they drew has been asked for by the time it is there.
    bool loadAfterwards(QQmlEngine& engine)
    {
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nImage {}", QUrl());
        const std::unique_ptr<QObject> image(component.create());
        if (!image)
            return false;
        image->setProperty("source", m_server.url("/after"));
        return deliverUntil([&] { return image->property("status").toInt() == 1; }); // Image.Ready
    }

    int requests() const { return m_requests; }

private:
    LoopbackServer m_server;
    std::atomic<int> m_requests = 0;
};

// The width `item`'s text takes drawn as the characters it holds, in its font.
inline qreal literalWidth(QQmlEngine& engine, const QQuickItem* item)
{
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nText { textFormat: Text.PlainText }", QUrl());
    const std::unique_ptr<QObject> literal(component.create());
    literal->setProperty("font", item->property("font"));
    literal->setProperty("text", item->property("text"));
    return literal->property("implicitWidth").toReal();
}

// `text` shows the beacon's markup as written and the beacon is never asked
// for its picture.
inline void expectShownAsWritten(const QQuickItem* text, Beacon& beacon, QQmlEngine& engine)
{
    EXPECT_TRUE(text->isVisible());
    EXPECT_TRUE(text->property("text").toString().contains(beacon.markup()))
        << text->property("text").toString().toStdString();
    // Drawn as markup, the text would be a bold word, a picture and a red word;
    // a text that wraps takes a pixel more.
    EXPECT_NEAR(text->implicitWidth(), literalWidth(engine, text), 1.0);
    ASSERT_TRUE(beacon.loadAfterwards(engine));
    EXPECT_EQ(beacon.requests(), 0);
}

} // namespace pallwick::test
