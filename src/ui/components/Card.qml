pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Pallwick.Components

// A card: its content inset by `padding`, as wide as it is offered and
// leading-aligned, on a faintly filled rounded panel with a hairline border,
// with an optional strip of tape across its top-left or top-right corner.
// Give it one child (usually a layout) sized to `availableWidth`; the card
// takes its height from that child's implicit height.
Item {
    id: root

    // TapeStrip.Left, TapeStrip.Right, or undefined for no tape.
    property var tape
    property real padding: 16
    readonly property real availableWidth: Math.max(0, root.width - 2 * root.padding)
    readonly property real availableHeight: Math.max(0, root.height - 2 * root.padding)
    readonly property Item contentItem: holder.children.length > 0 ? holder.children[0] : null
    default property alias content: holder.data

    implicitWidth: (root.contentItem ? root.contentItem.implicitWidth : 0) + 2 * root.padding
    implicitHeight: (root.contentItem ? root.contentItem.implicitHeight : 0) + 2 * root.padding
    Layout.fillWidth: true

    Rectangle {
        anchors.fill: parent
        radius: 8
        color: Theme.quinary
        border.width: 0.5
        border.color: Theme.quaternary
    }

    Item {
        id: holder

        x: root.padding
        y: root.padding
        width: root.availableWidth
        height: root.availableHeight
    }

    TapeStrip {
        objectName: "tapeStrip"
        visible: root.tape === TapeStrip.Left || root.tape === TapeStrip.Right
        position: root.tape === TapeStrip.Right ? TapeStrip.Right : TapeStrip.Left
        x: root.tape === TapeStrip.Right ? root.width - width : 0
        y: 0
    }
}
