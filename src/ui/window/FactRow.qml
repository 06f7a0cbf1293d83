pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Pallwick.Components

// One fact of an app's details, read as one element.
RowLayout {
    id: root

    property string symbol
    property string title
    property string detail

    spacing: 10
    Accessible.role: Accessible.StaticText
    Accessible.name: root.detail === "" ? root.title : root.title + ", " + root.detail

    IconTile {
        symbol: root.symbol
        size: 24
    }

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 1

        Text {
            objectName: "factTitle"
            Layout.fillWidth: true
            text: root.title
            textFormat: Text.PlainText
            font: Typography.system(13)
            color: Theme.ink
            elide: Text.ElideRight
            Accessible.ignored: true
        }
        Text {
            objectName: "factDetail"
            Layout.fillWidth: true
            visible: root.detail !== ""
            text: root.detail
            textFormat: Text.PlainText
            font: Typography.system(11)
            color: Theme.ink2
            elide: Text.ElideRight
            Accessible.ignored: true
        }
    }
}
