#pragma once

#include <QPointF>
#include <QPoint>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace pallwick {

// A transparent area that moves its window when dragged, as a title bar
// does. A double click does what the desktop's title-bar setting says
// (Theme.appearance.doubleClickAction): zoom, minimise or nothing. The first
// click into an inactive window already starts the move. Hidden from
// accessibility.
class WindowDragArea : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit WindowDragArea(QQuickItem* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    int countClick(const QMouseEvent* event);
    void doubleClicked();

    // Moving by hand, where the window system cannot take the move over.
    bool m_movingByHand = false;
    QPointF m_pressGlobal;
    QPoint m_windowStart;

    int m_clickCount = 0;
    quint64 m_lastPressTime = 0;
    QPointF m_lastPressPosition;
};

} // namespace pallwick
