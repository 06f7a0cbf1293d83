#include "ui/components/WindowDragArea.h"

#include "ui/components/Theme.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QQuickWindow>
#include <QStyleHints>

namespace pallwick {

WindowDragArea::WindowDragArea(QQuickItem* parent)
    : QQuickItem(parent)
{
    setAcceptedMouseButtons(Qt::LeftButton);
}

int WindowDragArea::countClick(const QMouseEvent* event)
{
    // The press that starts a move takes the pointer away from Qt, so the
    // second press of a double click is recognised here rather than waiting
    // for the double-click event.
    const QStyleHints* hints = QGuiApplication::styleHints();
    const bool soon = m_clickCount > 0
                      && event->timestamp() - m_lastPressTime < quint64(hints->mouseDoubleClickInterval());
    const bool near = (event->globalPosition() - m_lastPressPosition).manhattanLength()
                      <= hints->mouseDoubleClickDistance();
    m_clickCount = soon && near ? m_clickCount + 1 : 1;
    m_lastPressTime = event->timestamp();
    m_lastPressPosition = event->globalPosition();
    return m_clickCount;
}

void WindowDragArea::mousePressEvent(QMouseEvent* event)
{
    QQuickWindow* window = this->window();
    if (!window || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    if (countClick(event) == 2) {
        doubleClicked();
        return;
    }
    // A single click, or three or more: the window system moves the window.
    if (window->startSystemMove())
        return;
    m_movingByHand = true;
    m_pressGlobal = event->globalPosition();
    m_windowStart = window->position();
}

void WindowDragArea::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_movingByHand || !window()) {
        event->ignore();
        return;
    }
    const QPointF delta = event->globalPosition() - m_pressGlobal;
    window()->setPosition(m_windowStart + delta.toPoint());
    event->accept();
}

void WindowDragArea::mouseReleaseEvent(QMouseEvent* event)
{
    m_movingByHand = false;
    event->accept();
}

void WindowDragArea::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Already handled as the second press.
    event->accept();
}

void WindowDragArea::doubleClicked()
{
    m_movingByHand = false;
    QQuickWindow* window = this->window();
    const Appearance* appearance = Theme::of(this)->appearance();
    const auto action = appearance ? appearance->doubleClickAction() : Appearance::Zoom;
    switch (action) {
    case Appearance::Minimize:
        window->showMinimized();
        break;
    case Appearance::DoNothing:
        break;
    case Appearance::Zoom:
        if (window->visibility() == QWindow::Maximized)
            window->showNormal();
        else
            window->showMaximized();
        break;
    }
}

} // namespace pallwick
