#pragma once

#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace pallwick {

// What every button stands on, in place of the controls' templates, which
// cost the window's first frame more than they gave: focus by Tab only,
// `visualFocus` (the focus ring) only when the focus came from the keyboard,
// and `hovered`. Press tracking, keys and the look are the caller's.
class ButtonItem : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool visualFocus READ hasVisualFocus NOTIFY visualFocusChanged FINAL)
    Q_PROPERTY(bool hovered READ isHovered NOTIFY hoveredChanged FINAL)

public:
    explicit ButtonItem(QQuickItem* parent = nullptr);

    bool hasVisualFocus() const { return m_visualFocus; }
    bool isHovered() const { return m_hovered; }

signals:
    void visualFocusChanged();
    void hoveredChanged();

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void hoverEnterEvent(QHoverEvent* event) override;
    void hoverLeaveEvent(QHoverEvent* event) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    void setVisualFocus(bool visualFocus);
    void setHovered(bool hovered);

    bool m_visualFocus = false;
    bool m_hovered = false;
};

} // namespace pallwick
