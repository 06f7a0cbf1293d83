pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Pallwick.Components

// An app's details: tagline, facts, the first notes, and the page and
// "Move to Bin" buttons.
ColumnLayout {
    id: root

    property string name
    property string tagline
    // {symbol, title, detail} maps.
    property var facts: []
    property var notes: []
    property string pageButtonText
    property bool hasPage
    property bool hasCopy
    property bool busy
    property string moveToBinTip

    signal openPage()
    signal moveToBin()

    spacing: 12

    Text {
        objectName: "tagline"
        Layout.fillWidth: true
        visible: root.tagline !== ""
        text: root.tagline
        textFormat: Text.PlainText
        font: Typography.system(13, Font.Medium)
        color: Theme.ink
        wrapMode: Text.Wrap
        Accessible.role: Accessible.StaticText
        Accessible.name: root.tagline
    }

    ColumnLayout {
        Layout.fillWidth: true
        visible: root.facts.length > 0
        spacing: 8

        Repeater {
            model: root.facts

            FactRow {
                required property var modelData

                objectName: "fact"
                Layout.fillWidth: true
                symbol: modelData.symbol
                title: modelData.title
                detail: modelData.detail
            }
        }
    }

    ColumnLayout {
        Layout.fillWidth: true
        visible: root.notes.length > 0
        spacing: 5

        Eyebrow {
            text: qsTr("What's new")
        }

        Repeater {
            model: root.notes

            RowLayout {
                id: note

                required property string modelData

                objectName: "note"
                Layout.fillWidth: true
                spacing: 8

                Rectangle {
                    Layout.alignment: Qt.AlignTop
                    // Its bottom 1 point below the text's first baseline.
                    Layout.topMargin: noteText.baselineOffset + 1 - height
                    implicitWidth: 5
                    implicitHeight: 5
                    radius: 2.5
                    color: Theme.caution
                    Accessible.ignored: true
                }
                Text {
                    id: noteText

                    objectName: "noteText"
                    Layout.fillWidth: true
                    text: note.modelData
                    textFormat: Text.PlainText
                    font: Typography.system(12)
                    color: Theme.ink2
                    wrapMode: Text.Wrap
                    Accessible.role: Accessible.StaticText
                    Accessible.name: note.modelData
                }
            }
        }
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 8

        QuietButton {
            objectName: "pageButton"
            visible: root.hasPage
            small: true
            text: root.pageButtonText
            onClicked: root.openPage()
        }
        Item {
            Layout.fillWidth: true
            implicitHeight: 1
        }
        QuietButton {
            objectName: "moveToBinButton"
            visible: root.hasCopy
            enabled: !root.busy
            small: true
            text: qsTr("Move to Bin")
            toolTip: root.moveToBinTip
            onClicked: root.moveToBin()
        }
    }
}
