pragma ComponentBehavior: Bound
import QtQuick
import Pallwick.Components

// The primary look: a slab of yellow (dark text), of ink when destructive
// (text in onInk), or dark on a yellow band (yellow text), with the label in
// compressed heavy capitals. Only a change of `destructive` animates.
Item {
    id: root

    property string label
    // A system symbol before the label; empty for none.
    property string symbol
    property bool destructive
    property bool compact
    property bool overCaution
    property bool isPressed
    property bool isEnabled: true
    property bool reduceMotion
    readonly property real radius: 10
    // How far the ink layer has faded in over the yellow: 0 or 1 at rest.
    property real inkShare: root.destructive ? 1 : 0
    // What the symbol and its gap take beside the label.
    readonly property real symbolRoom: root.symbol !== "" ? glyph.implicitWidth + 6 : 0

    function mix(from: color, to: color, share: real): color {
        return Qt.rgba(from.r + (to.r - from.r) * share, from.g + (to.g - from.g) * share,
                       from.b + (to.b - from.b) * share, 1);
    }

    implicitWidth: labelText.implicitWidth + root.symbolRoom + 2 * (root.compact ? 12 : 14)
    implicitHeight: Math.max(root.compact ? 28 : 38, labelText.implicitHeight)
    opacity: root.isEnabled ? 1 : 0.45

    Behavior on inkShare {
        enabled: !root.reduceMotion
        NumberAnimation {
            duration: 250
            easing.type: Easing.InOutQuad
        }
    }

    PressShade {
        id: press

        pressed: root.isPressed
    }

    Rectangle {
        objectName: "fill"
        anchors.fill: parent
        radius: root.radius
        color: press.shade(root.overCaution ? Theme.cautionInk : root.mix(Theme.caution, Theme.ink, root.inkShare))
    }

    Text {
        id: labelText

        objectName: "label"
        anchors.centerIn: parent
        anchors.horizontalCenterOffset: root.symbolRoom / 2
        width: Math.min(implicitWidth, parent.width - root.symbolRoom - 2 * (root.compact ? 12 : 14))
        text: root.label
        textFormat: Text.PlainText
        font: root.compact ? Typography.compressed(14, 0.4) : Typography.compressed(17, 0.4)
        color: press.shade(root.overCaution ? Theme.caution : root.mix(Theme.cautionInk, Theme.onInk, root.inkShare))
        elide: Text.ElideRight
        maximumLineCount: 1
        horizontalAlignment: Text.AlignHCenter
        Accessible.ignored: true
    }

    Symbol {
        id: glyph

        objectName: "labelSymbol"
        visible: root.symbol !== ""
        anchors.right: labelText.left
        anchors.rightMargin: 6
        anchors.verticalCenter: labelText.verticalCenter
        name: root.symbol
        size: root.compact ? 12 : 14
        weight: Font.DemiBold
        color: labelText.color
    }
}
