/*
 * Asks each question in a QML dialog and hands the reply to the callback that came with it. A
 * question is kept in a list from its creation until the dialog answers or the confirmer ends, and
 * a dialog that cannot be made counts as no. One question at a time sits inside the main window,
 * tracked by m_sheetWindow; others get windows of their own.
 */
#include "ui/window/AlertConfirmer.h"

#include "base/Logging.h"
#include "library/Question.h"
#include "ui/components/QmlObjects.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <utility>

namespace pallwick {
namespace {

const QUrl dialogUrl(QStringLiteral("qrc:/qt/qml/Pallwick/Window/ConfirmationDialog.qml")); // not user text
const QUrl windowUrl(QStringLiteral("qrc:/qt/qml/Pallwick/Window/ConfirmationWindow.qml")); // not user text

} // namespace

AlertConfirmer::AlertConfirmer(QQmlEngine& engine, std::function<QQuickWindow*()> window, QObject* parent)
    : QObject(parent)
    , m_engine(engine)
    , m_window(std::move(window))
{
}

AlertConfirmer::~AlertConfirmer()
{
    // Unanswered questions count as no; their dialogs go with the confirmer.
    std::vector<Open> open = std::exchange(m_open, {});
    for (Open& question : open) {
        if (question.dialog)
            question.dialog->disconnect(this);
        delete question.dialog.data();
        question.answer(false);
    }
}

std::vector<QObject*> AlertConfirmer::openDialogs() const
{
    std::vector<QObject*> dialogs;
    for (const Open& question : m_open) {
        if (question.dialog)
            dialogs.push_back(question.dialog);
    }
    return dialogs;
}

void AlertConfirmer::confirm(const Question& question, Answer answer)
{
    QQuickWindow* window = m_window ? m_window() : nullptr;
    // The last condition sends a second question to its own window while the first is still open
    // inside.
    const bool inside
        = window && window->isVisible() && window->visibility() != QWindow::Minimized && !m_sheetWindow;
    QVariantMap properties { { QStringLiteral("question"), question.title() },
        { QStringLiteral("message"), question.message() },
        { QStringLiteral("confirmText"), question.confirmButton() },
        { QStringLiteral("declineText"), question.declineButton() } };
    if (inside)
        properties.insert(QStringLiteral("parent"), QVariant::fromValue(window->contentItem()));

    QObject* dialog = QmlObjects::create(m_engine, inside ? dialogUrl : windowUrl, properties, "A question");
    if (!dialog) {
        answer(false);
        return;
    }
    m_open.push_back({ dialog, std::move(answer), inside });
    connect(dialog, SIGNAL(answered(bool)), this, SLOT(answered(bool)));
    if (inside) {
        m_sheetWindow = window;
        window->requestActivate();
        QMetaObject::invokeMethod(dialog, "open");
    } else {
        auto* own = qobject_cast<QQuickWindow*>(dialog);
        own->setTransientParent(window && window->isVisible() ? window : nullptr);
        own->show();
        own->requestActivate();
    }
}

void AlertConfirmer::answered(bool agreed)
{
    // The slot is shared by all dialogs; sender() tells which one answered.
    finish(sender(), agreed);
}

void AlertConfirmer::finish(QObject* dialog, bool agreed)
{
    const auto question = std::find_if(
        m_open.begin(), m_open.end(), [dialog](const Open& open) { return open.dialog == dialog; });
    // A dialog that answers twice is no longer in the list the second time, so its callback runs
    // once.
    if (question == m_open.end())
        return;
    // Moved out and called last because the callback may ask another question: by then the entry
    // is erased and the main window is free again.
    Answer answer = std::move(question->answer);
    if (question->inside)
        m_sheetWindow = nullptr;
    m_open.erase(question);
    dialog->disconnect(this);
    // Deferred, since the dialog is still in the middle of emitting the signal that led here.
    dialog->deleteLater();
    answer(agreed);
}

} // namespace pallwick
