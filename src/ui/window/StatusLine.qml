pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Pallwick.Components

// An app's state in one line: a symbol and the text, which wraps under itself.
RowLayout {
    id: root

    property string symbol
    property string text

    spacing: 5

    Symbol {
        Layout.alignment: Qt.AlignTop
        Layout.topMargin: 1
        name: root.symbol
        size: 10
        weight: Font.DemiBold
        color: Theme.ink2
    }

    Text {
        objectName: "statusText"
        Layout.fillWidth: true
        text: root.text
        textFormat: Text.PlainText
        font: Typography.system(11, Font.Medium)
        color: Theme.ink2
        wrapMode: Text.Wrap
        Accessible.role: Accessible.StaticText
        Accessible.name: root.text
    }
}
