pragma ComponentBehavior: Bound
import QtQuick
import Pallwick.Components

// The program's badge in the headers: a faint square with a grey symbol
// when idle; yellow with a dark symbol, tilted 3 degrees anticlockwise, while
// something needs attention. Changes ease over a quarter second unless
// motion is reduced, which also keeps it upright. Hidden from accessibility.
Item {
    id: root

    property string symbol
    property bool active
    property bool reduceMotion: Theme.reduceMotion

    implicitWidth: 34
    implicitHeight: 34
    rotation: root.active && !root.reduceMotion ? -3 : 0
    Accessible.ignored: true

    Behavior on rotation {
        enabled: !root.reduceMotion
        NumberAnimation {
            duration: 250
            easing.type: Easing.InOutQuad
        }
    }

    component Layer: Rectangle {
        anchors.fill: parent
        radius: 9
    }

    component Fade: Behavior {
        enabled: !root.reduceMotion
        NumberAnimation {
            duration: 250
            easing.type: Easing.InOutQuad
        }
    }

    Layer {
        color: Theme.quaternary
    }

    Layer {
        objectName: "activeFill"
        color: Theme.caution
        opacity: root.active ? 1 : 0

        Fade on opacity {}
    }

    Symbol {
        objectName: "idleSymbol"
        anchors.centerIn: parent
        name: root.symbol
        size: 16
        weight: Font.DemiBold
        color: Theme.ink2
        opacity: root.active ? 0 : 1

        Fade on opacity {}
    }

    Symbol {
        objectName: "activeSymbol"
        anchors.centerIn: parent
        name: root.symbol
        size: 16
        weight: Font.DemiBold
        color: Theme.cautionInk
        opacity: root.active ? 1 : 0

        Fade on opacity {}
    }
}
