pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Pallwick.Components

// A centred empty-state message: a symbol tile, a title in compressed heavy
// capitals and a short text.
Item {
    id: root

    property string symbol
    property string title
    property string text

    implicitWidth: column.implicitWidth + 48
    implicitHeight: column.implicitHeight + 48
    Layout.fillWidth: true

    ColumnLayout {
        id: column

        x: 24
        y: 24
        width: root.width - 48
        spacing: 8

        IconTile {
            Layout.alignment: Qt.AlignHCenter
            Layout.bottomMargin: 4
            symbol: root.symbol
            size: 34
        }

        Text {
            objectName: "noteTitle"
            Layout.fillWidth: true
            text: root.title
            textFormat: Text.PlainText
            font: Typography.compressed(22, 0.3)
            color: Theme.ink
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            Accessible.role: Accessible.StaticText
            Accessible.name: root.title
        }

        Text {
            objectName: "noteText"
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: 320
            Layout.fillWidth: true
            text: root.text
            textFormat: Text.PlainText
            font: Typography.system(13)
            color: Theme.ink2
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            Accessible.role: Accessible.StaticText
            Accessible.name: root.text
        }
    }
}
