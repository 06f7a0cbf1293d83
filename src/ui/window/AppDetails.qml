pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Pallwick.Components

// An app's details: tagline, facts, the first notes, and the page and
// "Move to Bin" buttons; for an installed app also "Go Back to <version>"
// (when an update left the version before) and "Don't Update" / "Allow Updates".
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
    property bool held
    // Empty when no version before is kept.
    property string previousVersion

    signal openPage()
    signal moveToBin()
    signal goBack()
    signal holdToggled(bool hold)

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
        objectName: "versionRow"
        Layout.fillWidth: true
        visible: root.hasCopy
        spacing: 8

        QuietButton {
            objectName: "goBackButton"
            visible: root.previousVersion !== ""
            enabled: !root.busy
            small: true
            text: qsTr("Go Back to %1").arg(root.previousVersion)
            toolTip: qsTr("Put back version %1 of %2, which the last update replaced")
                .replace(/%([12])/g, (match, number) => number === "1" ? root.previousVersion : root.name)
            onClicked: root.goBack()
        }
        QuietButton {
            objectName: "holdButton"
            small: true
            text: root.held ? qsTr("Allow Updates") : qsTr("Don't Update")
            toolTip: root.held ? qsTr("Update %1 with the others again").arg(root.name)
                               : qsTr("Keep %1 at this version: Update All leaves it out").arg(root.name)
            onClicked: root.holdToggled(!root.held)
        }
        Item {
            Layout.fillWidth: true
            implicitHeight: 1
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
