pragma ComponentBehavior: Bound
import QtQuick
import Pallwick.Components

// An app's icon at `size`: the picture the list model names, else a yellow
// tile with the name's first letter, which the list model picks. Hidden from
// accessibility: the card or row around it carries the name.
Item {
    id: root

    // An image URL, or empty for the tile.
    property string source
    property string initial
    property real size: 56
    readonly property bool showsTile: root.source === "" || picture.status !== Image.Ready

    implicitWidth: root.size
    implicitHeight: root.size
    Accessible.ignored: true

    Image {
        id: picture

        objectName: "iconPicture"
        anchors.fill: parent
        visible: !root.showsTile
        source: root.source
        sourceSize: Qt.size(root.size * 2, root.size * 2)
        fillMode: Image.PreserveAspectFit
        smooth: true
        mipmap: true
        asynchronous: false
    }

    Rectangle {
        objectName: "iconTile"
        visible: root.showsTile
        anchors.fill: parent
        anchors.margins: 0.08 * root.size
        radius: 0.22 * root.size
        color: Theme.caution

        Text {
            objectName: "iconLetter"
            anchors.centerIn: parent
            text: root.initial.toUpperCase()
            textFormat: Text.PlainText
            font: Typography.compressed(0.45 * root.size)
            color: Theme.cautionInk
        }
    }
}
