#include "ui/components/ClickTracker.h"

#include <QMouseEvent>

namespace pallwick {

ClickTracker::ClickTracker(QQuickItem* parent)
    : QQuickItem(parent)
{
    setAcceptedMouseButtons(Qt::LeftButton);
}

void ClickTracker::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_tracking = true;
    // Held until release, as a tracking loop would: a scrolling parent must
    // not take the press over when the pointer moves.
    setKeepMouseGrab(true);
    setPressed(contains(event->position()));
    event->accept();
}

void ClickTracker::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_tracking) {
        event->ignore();
        return;
    }
    setPressed(contains(event->position()));
    event->accept();
}

void ClickTracker::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_tracking || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const bool inside = contains(event->position());
    stopTracking();
    event->accept();
    if (inside)
        emit activated();
}

void ClickTracker::mouseUngrabEvent()
{
    // The press was taken away (a popup, the window losing the pointer):
    // nothing happens, as for a release outside.
    stopTracking();
}

void ClickTracker::itemChange(ItemChange change, const ItemChangeData& value)
{
    if ((change == ItemEnabledHasChanged && !value.boolValue)
        || (change == ItemVisibleHasChanged && !value.boolValue)) {
        if (m_tracking)
            ungrabMouse();
        stopTracking();
    }
    QQuickItem::itemChange(change, value);
}

void ClickTracker::setPressed(bool pressed)
{
    if (m_pressed == pressed)
        return;
    m_pressed = pressed;
    emit pressedChanged();
}

void ClickTracker::stopTracking()
{
    m_tracking = false;
    setKeepMouseGrab(false);
    setPressed(false);
}

} // namespace pallwick
