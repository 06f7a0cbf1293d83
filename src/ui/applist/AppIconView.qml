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
    // A bundle's icon file is read and decoded away from the window's
    // thread; catalog icons come decoded from the icon cache, which answers
    // only on the window's thread. One picture each, so a change of source
    // never reaches the cache from another thread.
    readonly property bool fromBundle: root.source.startsWith("image://appicons/installed/") // not user text
    readonly property Image shown: root.fromBundle ? bundlePicture : catalogPicture
    readonly property bool showsTile: root.source === "" || root.shown.status !== Image.Ready

    implicitWidth: root.size
    implicitHeight: root.size
    Accessible.ignored: true

    Image {
        id: catalogPicture

        anchors.fill: parent
        visible: !root.showsTile && !root.fromBundle
        source: root.fromBundle ? "" : root.source
        sourceSize: Qt.size(root.size * 2, root.size * 2)
        fillMode: Image.PreserveAspectFit
        smooth: true
        mipmap: true
        asynchronous: false
    }
    Image {
        id: bundlePicture

        anchors.fill: parent
        visible: !root.showsTile && root.fromBundle
        source: root.fromBundle ? root.source : ""
        sourceSize: catalogPicture.sourceSize
        fillMode: Image.PreserveAspectFit
        smooth: true
        mipmap: true
        asynchronous: true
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
