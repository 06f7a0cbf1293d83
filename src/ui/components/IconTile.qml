pragma ComponentBehavior: Bound
import QtQuick
import Pallwick.Components

// A small dark tile with a yellow symbol, beside facts and notes. Hidden from
// accessibility.
Rectangle {
    id: root

    property string symbol
    property real size: 24

    implicitWidth: root.size
    implicitHeight: root.size
    radius: 6
    color: Theme.cautionInk
    Accessible.ignored: true

    Symbol {
        anchors.centerIn: parent
        name: root.symbol
        size: 0.5 * root.size
        weight: Font.DemiBold
        color: Theme.caution
    }
}
