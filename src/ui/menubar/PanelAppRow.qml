pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Pallwick.Components
import Pallwick.AppList

// One installed app in the panel: a single button with its icon, name and
// installed version, and "Update ready" or an arrow on the right. A click
// asks for the app to be opened.
PlainTrackedButton {
    id: root

    required property string slug
    required property string name
    required property string state
    required property string iconSource
    required property string initial
    required property string installedVersion
    required property bool held
    // A held app's newer version is not offered here.
    readonly property bool hasUpdate: root.state === "updateAvailable" && !root.held

    signal open(string slug)

    objectName: "row:" + root.slug
    trackingID: "rowTracker:" + root.slug
    toolTip: qsTr("Open %1").arg(root.name)
    accessibleName: qsTr("Open %1").arg(root.name)
    accessibleHint: root.hasUpdate ? qsTr("An update is ready") : ""
    onClicked: root.open(root.slug)

    RowLayout {
        spacing: 10

        AppIconView {
            Layout.alignment: Qt.AlignVCenter
            size: 28
            source: root.iconSource
            initial: root.initial
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: 0

            Text {
                objectName: "rowName"
                Layout.fillWidth: true
                text: root.name
                textFormat: Text.PlainText
                font: Typography.system(13)
                color: Theme.ink
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Text {
                objectName: "rowVersion"
                Layout.fillWidth: true
                text: root.installedVersion !== "" ? qsTr("Version %1").arg(root.installedVersion) : qsTr("Installed")
                textFormat: Text.PlainText
                font: Typography.system(11)
                color: Theme.ink2
                elide: Text.ElideRight
                maximumLineCount: 1
                // Read inside the row, whose own name only says the app.
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        Item {
            Layout.minimumWidth: 4
            Layout.fillWidth: true
        }

        Rectangle {
            objectName: "updateReady"
            Layout.alignment: Qt.AlignVCenter
            visible: root.hasUpdate
            implicitWidth: updateReady.implicitWidth + 2 * 6
            implicitHeight: Math.max(18, updateReady.implicitHeight)
            radius: 7
            color: Theme.caution

            Text {
                id: updateReady

                anchors.centerIn: parent
                text: qsTr("Update ready")
                textFormat: Text.PlainText
                font: Typography.system(10.5, Font.Bold)
                color: Theme.cautionInk
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        Symbol {
            objectName: "openArrow"
            Layout.alignment: Qt.AlignVCenter
            visible: !root.hasUpdate
            name: "arrow.up.forward"
            size: 10
            weight: Font.DemiBold
            color: Theme.ink3
        }
    }
}
