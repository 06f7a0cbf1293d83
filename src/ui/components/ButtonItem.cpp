#include "ui/components/ButtonItem.h"

#include <QFocusEvent>
#include <QHoverEvent>

namespace pallwick {

ButtonItem::ButtonItem(QQuickItem* parent)
    : QQuickItem(parent)
{
    setActiveFocusOnTab(true);
    setAcceptHoverEvents(true);
}

void ButtonItem::focusInEvent(QFocusEvent* event)
{
    QQuickItem::focusInEvent(event);
    // As the desktop's own controls do: a ring for the keyboard, none for a
    // focus set by the program or regained with the window.
    const Qt::FocusReason reason = event->reason();
    setVisualFocus(reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason
        || reason == Qt::ShortcutFocusReason);
}

void ButtonItem::focusOutEvent(QFocusEvent* event)
{
    QQuickItem::focusOutEvent(event);
    setVisualFocus(false);
}

void ButtonItem::hoverEnterEvent(QHoverEvent* event)
{
    setHovered(true);
    event->ignore();
}

void ButtonItem::hoverLeaveEvent(QHoverEvent* event)
{
    setHovered(false);
    event->ignore();
}

void ButtonItem::itemChange(ItemChange change, const ItemChangeData& value)
{
    QQuickItem::itemChange(change, value);
    // A hidden or disabled button gets no leave event.
    if ((change == ItemVisibleHasChanged || change == ItemEnabledHasChanged) && !value.boolValue)
        setHovered(false);
}

void ButtonItem::setVisualFocus(bool visualFocus)
{
    if (m_visualFocus == visualFocus)
        return;
    m_visualFocus = visualFocus;
    emit visualFocusChanged();
}

void ButtonItem::setHovered(bool hovered)
{
    if (m_hovered == hovered)
        return;
    m_hovered = hovered;
    emit hoveredChanged();
}

} // namespace pallwick
