pragma ComponentBehavior: Bound
import QtQuick
import Pallwick.Components

// A tilted yellow label in compressed heavy capitals. It keeps its natural
// size; positive tilts turn it clockwise. Read by accessibility as its text
// unless the caller names it otherwise.
Item {
    id: root

    property string text
    property real tilt

    implicitWidth: label.implicitWidth + 14
    implicitHeight: label.implicitHeight + 4
    rotation: root.tilt
    Accessible.role: Accessible.StaticText
    Accessible.name: root.text

    Rectangle {
        anchors.fill: parent
        radius: 4
        color: Theme.caution
    }

    Text {
        id: label

        x: 7
        y: 2
        text: root.text
        textFormat: Text.PlainText
        font: Typography.compressed(13, 0.5)
        color: Theme.cautionInk
        wrapMode: Text.NoWrap
        Accessible.ignored: true
    }
}
