pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Pallwick.Components

// A button whose look (contentItem) is drawn by one of the button styles and
// whose clicks come only from its own press tracking (ClickTracker) laid over
// it, never from the template's own mouse handling: the look reads
// `isPressed`, and `clicked` fires once on a release inside. Return, Enter
// and Space on the focused button act as a click. Assistive technologies see
// one button with its label and press action.
T.AbstractButton {
    id: root

    // Hover help; empty for none.
    property string toolTip
    property string accessibleName: root.text
    property string accessibleHint
    // Object name of the tracker, for finding a button's click area.
    property string trackingID
    readonly property bool isPressed: tracker.pressed

    function trigger(): void {
        if (root.enabled)
            root.clicked();
    }

    implicitWidth: root.implicitContentWidth
    implicitHeight: root.implicitContentHeight
    padding: 0
    hoverEnabled: true
    focusPolicy: Qt.TabFocus
    Accessible.role: Accessible.Button
    Accessible.name: root.accessibleName
    Accessible.description: root.accessibleHint
    Accessible.focusable: true
    Accessible.onPressAction: root.trigger()
    Keys.onPressed: event => {
        const activates = event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space;
        if (activates && !event.isAutoRepeat) {
            event.accepted = true;
            root.trigger();
        }
    }

    ClickTracker {
        id: tracker

        objectName: root.trackingID
        anchors.fill: parent
        z: 1
        onActivated: root.trigger()
    }

    // Focus ring for keyboard use.
    Rectangle {
        anchors.fill: parent
        anchors.margins: -3
        z: 2
        visible: root.visualFocus
        radius: 12
        color: "transparent"
        border.width: 2
        border.color: Theme.ink
        opacity: 0.5
    }

    T.ToolTip {
        id: tip

        visible: root.hovered && !root.isPressed && root.toolTip !== ""
        delay: 600
        text: root.toolTip
        y: root.height + 6
        padding: 6
        contentItem: Text {
            text: tip.text
            font: Typography.system(11)
            color: Theme.ink
        }
        background: Rectangle {
            radius: 5
            color: Theme.surface
            border.width: 0.5
            border.color: Theme.quaternary
        }
    }
}
