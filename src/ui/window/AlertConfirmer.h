#pragma once

#include "library/Confirming.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <vector>

class QQmlEngine;
#include <QQuickWindow>

namespace pallwick {

// The program's questions as alerts: a dialog inside the main window while
// it is visible, not minimised and shows no other question; otherwise a
// dialog window of its own. Lives on the main thread.
class AlertConfirmer final : public QObject, public Confirming {
    Q_OBJECT

public:
    // `window` is asked at each question for the window to attach to; it may
    // answer null. The engine must outlive the confirmer.
    AlertConfirmer(QQmlEngine& engine, std::function<QQuickWindow*()> window, QObject* parent = nullptr);
    // Questions still open count as answered no.
    ~AlertConfirmer() override;

    void confirm(const Question& question, Answer answer) override;

    // The dialogs on screen now, for the tests and the shell.
    std::vector<QObject*> openDialogs() const;

private slots:
    // From the dialog that sent it.
    void answered(bool agreed);

private:
    struct Open {
        QPointer<QObject> dialog;
        Answer answer;
        // Inside the main window rather than a window of its own.
        bool inside;
    };
    void finish(QObject* dialog, bool agreed);

    QQmlEngine& m_engine;
    std::function<QQuickWindow*()> m_window;
    std::vector<Open> m_open;
    // The window that shows a question inside it now, if any.
    QPointer<QQuickWindow> m_sheetWindow;
};

} // namespace pallwick
