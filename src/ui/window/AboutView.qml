pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Pallwick.Components

// The About window's content: the program's icon, name, purpose and version,
// the launcher's own update check while its updater runs, the maker's site and
// the copyright line. Exactly 320 wide; as tall as it needs.
Item {
    id: root

    // The launcher's updater, when it runs: `updateAvailable`. Null otherwise.
    property QtObject updates: null
    readonly property bool offersUpdates: root.updates !== null
    readonly property bool updateAvailable: root.offersUpdates && root.updates.updateAvailable === true
    // Empty when the program's Info.plist names none: the line is left out.
    property string version
    property string copyright
    property url website
    property string siteHost

    signal checkForUpdates()

    implicitWidth: 320
    implicitHeight: column.implicitHeight + 2 * 24

    ColumnLayout {
        id: column

        x: 28
        y: 24
        width: root.width - 2 * 28
        spacing: 0

        Image {
            objectName: "appIcon"
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 96
            Layout.preferredHeight: 96
            source: "qrc:/qt/qml/Pallwick/Window/pallwick.png"
            sourceSize.width: 192
            sourceSize.height: 192
            fillMode: Image.PreserveAspectFit
            smooth: true
            mipmap: true
            Accessible.ignored: true
        }
        Text {
            objectName: "name"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 10
            text: qsTr("Pallwick")
            textFormat: Text.PlainText
            font: Typography.compressed(30)
            color: Theme.ink
        }
        Text {
            objectName: "purpose"
            Layout.fillWidth: true
            Layout.topMargin: 4
            text: qsTr("Get, open and update every Pallwick app.")
            textFormat: Text.PlainText
            font: Typography.system(13)
            color: Theme.ink2
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        TextEdit {
            objectName: "version"
            visible: root.version !== ""
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 6
            text: qsTr("Version %1").arg(root.version)
            // The system face's figures are all of one width.
            textFormat: TextEdit.PlainText
            font: Typography.system(12)
            color: Theme.ink2
            readOnly: true
            selectByMouse: true
            selectionColor: Theme.ink
            selectedTextColor: Theme.onInk
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        PrimaryButton {
            objectName: "updateButton"
            visible: root.offersUpdates
            Layout.topMargin: 18
            text: root.updateAvailable ? qsTr("Update Available") : qsTr("Check for Updates")
            onClicked: root.checkForUpdates()
        }
        QuietButton {
            objectName: "visitButton"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 10
            text: qsTr("Visit %1").arg(root.siteHost)
            onClicked: Qt.openUrlExternally(root.website)
        }
        Text {
            objectName: "copyright"
            Layout.fillWidth: true
            Layout.topMargin: 18
            text: root.copyright
            textFormat: Text.PlainText
            font: Typography.system(11)
            color: Theme.ink3
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
    }

    // Closing only hides the window; quitting goes through the program's
    // quit, as from every other window (the engine's quit signal).
    Shortcut {
        sequences: ["Ctrl+W", "Esc"] // not user text
        onActivated: root.Window.window.close()
    }
    Shortcut {
        sequence: "Ctrl+Q" // not user text
        onActivated: Qt.quit()
    }
}
