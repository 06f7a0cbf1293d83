pragma ComponentBehavior: Bound
import QtQuick
import Pallwick.Components

// The square look: exactly size x size, a symbol centred on a faint square
// or, when filled, on ink.
Item {
    id: root

    property string symbol
    property real size: 28
    property bool filled
    property bool isPressed
    property bool isEnabled: true
    readonly property bool large: root.size >= 34
    readonly property real radius: root.large ? 10 : 7

    implicitWidth: root.size
    implicitHeight: root.size
    opacity: root.isEnabled ? 1 : 0.45

    PressShade {
        id: press

        pressed: root.isPressed
    }

    Rectangle {
        objectName: "fill"
        anchors.fill: parent
        radius: root.radius
        color: press.shade(root.filled ? Theme.ink : Theme.quaternary)
        border.width: 0.5
        border.color: press.shade(Theme.quaternary)
    }

    Symbol {
        objectName: "label"
        anchors.centerIn: parent
        name: root.symbol
        size: root.large ? 14 : 12
        weight: Font.DemiBold
        color: press.shade(root.filled ? Theme.onInk : Theme.ink)
    }
}
