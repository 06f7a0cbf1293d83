pragma ComponentBehavior: Bound
import QtQuick
import Pallwick.Components

// The quiet look: a faint rounded chip with a semibold label in ink, at its
// natural size.
Item {
    id: root

    property string label
    property bool small
    property bool isPressed
    property bool isEnabled: true
    readonly property real radius: root.small ? 7 : 10

    implicitWidth: labelText.implicitWidth + 2 * (root.small ? 9 : 12)
    implicitHeight: Math.max(root.small ? 24 : 30, labelText.implicitHeight)
    opacity: root.isEnabled ? 1 : 0.45

    PressShade {
        id: press

        pressed: root.isPressed
    }

    Rectangle {
        objectName: "fill"
        anchors.fill: parent
        radius: root.radius
        color: press.shade(Theme.quaternary)
        border.width: 0.5
        border.color: press.shade(Theme.quaternary)
    }

    Text {
        id: labelText

        objectName: "label"
        anchors.centerIn: parent
        text: root.label
        textFormat: Text.PlainText
        font: Typography.system(root.small ? 11 : 12, Font.DemiBold)
        color: press.shade(Theme.ink)
        maximumLineCount: 1
        Accessible.ignored: true
    }
}
