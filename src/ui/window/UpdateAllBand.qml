pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Pallwick.AppList
import Pallwick.Components
import Pallwick.Window

// The yellow band that offers to update everything at once, shown while two
// or more updates are ready.
Rectangle {
    id: root

    required property AppListModel apps

    implicitHeight: Math.max(44, row.implicitHeight)
    color: Theme.caution
    Accessible.role: Accessible.Grouping
    Accessible.name: count.text

    RowLayout {
        id: row

        anchors.fill: parent
        anchors.leftMargin: 24
        anchors.rightMargin: 24
        spacing: 10

        Symbol {
            name: "arrow.down.circle.fill"
            size: 13
            weight: Font.DemiBold
            color: Theme.cautionInk
        }
        Text {
            id: count

            objectName: "bandText"
            text: qsTr("%n updates ready", "", root.apps.updateCount)
            textFormat: Text.PlainText
            font: Typography.system(13, Font.DemiBold)
            color: Theme.cautionInk
            maximumLineCount: 1
            Accessible.role: Accessible.StaticText
            Accessible.name: count.text
        }
        Item {
            Layout.fillWidth: true
            Layout.minimumWidth: 8
        }
        PrimaryButton {
            objectName: "updateAllButton"
            visible: root.apps.pendingUpdateCount > 0
            compact: true
            overCaution: true
            text: qsTr("Update All")
            onClicked: root.apps.updateAll()
        }
    }
}
