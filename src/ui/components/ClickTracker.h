#pragma once

#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace pallwick {

// The press tracking every button shares, laid over the button's look.
// Pressed only while the left button, pressed inside, is held with the
// pointer inside; a drag out clears it and a drag back sets it again. Only a
// release inside activates, once, after the pressed state has been cleared.
// A first click in an inactive window counts like any other; a disabled or
// hidden tracker takes no clicks, so they reach whatever lies below.
class ClickTracker : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool pressed READ isPressed NOTIFY pressedChanged FINAL)

public:
    explicit ClickTracker(QQuickItem* parent = nullptr);

    bool isPressed() const { return m_pressed; }

signals:
    void pressedChanged();
    void activated();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseUngrabEvent() override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    void setPressed(bool pressed);
    void stopTracking();

    bool m_pressed = false;
    bool m_tracking = false;
};

} // namespace pallwick
