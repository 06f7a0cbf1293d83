pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Pallwick.Components

// A one-line message with a symbol and the caller's buttons, on a card. The
// symbol is red when `alarm`, secondary ink otherwise; the text wraps under
// itself and leaves the buttons their room. The buttons are the card's
// children.
Card {
    id: root

    property string symbol
    property bool alarm
    property string text
    default property alias buttons: row.data

    padding: 10
    Accessible.role: Accessible.Grouping
    Accessible.name: root.text

    RowLayout {
        id: row

        width: root.availableWidth
        spacing: 10

        Symbol {
            objectName: "noticeSymbol"
            name: root.symbol
            size: 13
            weight: Font.DemiBold
            color: root.alarm ? Theme.alarm : Theme.ink2
        }

        Text {
            objectName: "noticeText"
            Layout.fillWidth: true
            text: root.text
            textFormat: Text.PlainText
            font: Typography.system(12)
            color: Theme.ink
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignLeft
            Accessible.role: Accessible.StaticText
            Accessible.name: root.text
        }
    }
}
