#pragma once

#include <QColor>
#include <QList>
#include <QPointF>
#include <QQuickPaintedItem>
#include <QRectF>
#include <QtQml/qqmlregistration.h>

namespace pallwick {

// A strip of tape with torn ends, filling its rectangle.
class TornTape : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged FINAL)

public:
    explicit TornTape(QQuickItem* parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor& color);

    // The outline in drawing order: the starting corner (minX, minY), then
    // the 18 points the path runs through before it closes. Each end is cut
    // into four steps; the right end is pulled in on steps 0 and 2 and the
    // left on steps 1 and 3, so the two ends do not mirror each other.
    static QList<QPointF> outline(const QRectF& rect);

    void paint(QPainter* painter) override;

signals:
    void colorChanged();

private:
    QColor m_color;
};

} // namespace pallwick
