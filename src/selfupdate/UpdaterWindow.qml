pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Pallwick.Components

// The updater's one window, on one of its pages: "found" (the new version
// with its notes and the three choices), "progress" (downloading, checking
// and installing, as `phase` says), "failed" (the reason in plain words) and
// "upToDate". Return
// takes the page's main button; Escape closes the window, which on the found
// page means "Remind Me Later", as Ctrl+W does there. Ctrl+Q quits the
// program through its quit, as from every other window.
Window {
    id: root

    property string page: "found"
    property string newVersion
    property string currentVersion
    property string notes
    property string message
    // "downloading", "checking" or "installing", on the progress page.
    property string phase: "downloading"
    // Undefined while nothing is known of the download's size.
    property var fraction
    readonly property bool canCancel: root.phase !== "installing"

    signal install()
    signal skip()
    signal later()
    signal cancel()
    signal dismissed()

    readonly property string heading: {
        switch (root.page) {
        case "found":
            return qsTr("A new version of Pallwick is ready");
        case "progress":
            return qsTr("Updating Pallwick");
        case "failed":
            return qsTr("Pallwick couldn't update");
        default:
            return qsTr("Pallwick is up to date");
        }
    }
    readonly property string body: {
        switch (root.page) {
        case "found":
            // Both filled at once: chained .arg() would fill a "%1" in the new version.
            return qsTr("Pallwick %1 is available. You have %2.").replace(/%([12])/g,
                (match, number) => number === "1" ? root.newVersion : root.currentVersion);
        case "progress":
            if (root.phase === "downloading")
                return qsTr("Downloading Pallwick %1…").arg(root.newVersion);
            if (root.phase === "checking")
                return qsTr("Checking Pallwick %1…").arg(root.newVersion);
            return qsTr("Installing Pallwick %1. It reopens when it's done.").arg(root.newVersion);
        case "failed":
            return root.message;
        default:
            return qsTr("You have the newest version, %1.").arg(root.currentVersion);
        }
    }

    function leave(): void {
        if (root.page === "found")
            root.later();
        else if (root.page === "progress")
            root.cancel();
        else
            root.dismissed();
    }

    title: qsTr("Pallwick Update")
    flags: Qt.Dialog
    color: Theme.surface
    // Wide enough for the found page's three buttons in any language.
    width: Math.max(540, buttons.implicitWidth + 2 * 20 + 56 + 16 + 24)
    height: content.implicitHeight
    minimumWidth: root.width
    maximumWidth: root.width
    minimumHeight: content.implicitHeight
    maximumHeight: content.implicitHeight
    onClosing: close => {
        // Closing while installing would leave the user without a word of
        // how it ended; the window stays until then.
        if (root.page === "progress" && !root.canCancel) {
            close.accepted = false;
            return;
        }
        root.leave();
    }

    FocusScope {
        id: content

        objectName: "updaterContent"
        anchors.fill: parent
        implicitHeight: column.implicitHeight + 2 * 20
        focus: true
        Keys.onPressed: event => {
            if (event.key === Qt.Key_Escape && event.modifiers === Qt.NoModifier) {
                event.accepted = true;
                if (root.page !== "progress" || root.canCancel)
                    root.leave();
            } else if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter) && !event.isAutoRepeat) {
                event.accepted = true;
                if (root.page === "found")
                    root.install();
                else if (root.page !== "progress")
                    root.dismissed();
            }
        }
        Accessible.role: root.page === "failed" ? Accessible.AlertMessage : Accessible.Dialog
        Accessible.name: root.heading
        Accessible.description: root.body

        RowLayout {
            id: column

            x: 20
            y: 20
            width: parent.width - 40
            spacing: 16

            Image {
                Layout.alignment: Qt.AlignTop
                Layout.preferredWidth: 56
                Layout.preferredHeight: 56
                source: "qrc:/qt/qml/Pallwick/Window/pallwick.png"
                sourceSize.width: 112
                sourceSize.height: 112
                fillMode: Image.PreserveAspectFit
                smooth: true
                mipmap: true
                Accessible.ignored: true
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 8

                Text {
                    objectName: "heading"
                    Layout.fillWidth: true
                    text: root.heading
                    textFormat: Text.PlainText
                    font: Typography.system(15, Font.Bold)
                    color: Theme.ink
                    wrapMode: Text.Wrap
                    Accessible.role: Accessible.StaticText
                    Accessible.name: root.heading
                }
                Text {
                    objectName: "body"
                    Layout.fillWidth: true
                    text: root.body
                    textFormat: Text.PlainText
                    font: Typography.system(13)
                    color: Theme.ink2
                    wrapMode: Text.Wrap
                    Accessible.role: Accessible.StaticText
                    Accessible.name: root.body
                }
                Text {
                    visible: root.page === "found" && root.notes !== ""
                    Layout.topMargin: 6
                    text: qsTr("What's new")
                    textFormat: Text.PlainText
                    font: Typography.system(12, Font.DemiBold)
                    color: Theme.ink
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Rectangle {
                    visible: root.page === "found" && root.notes !== ""
                    Layout.fillWidth: true
                    Layout.preferredHeight: Math.min(notesText.implicitHeight + 20, 180)
                    radius: 8
                    color: Theme.quinary
                    border.color: Theme.line
                    clip: true

                    Flickable {
                        id: notesView

                        anchors.fill: parent
                        anchors.margins: 10
                        contentHeight: notesText.implicitHeight
                        boundsBehavior: Flickable.StopAtBounds

                        Text {
                            id: notesText

                            objectName: "notes"
                            width: notesView.width
                            text: root.notes
                            textFormat: Text.PlainText
                            font: Typography.system(12)
                            color: Theme.ink2
                            wrapMode: Text.Wrap
                            Accessible.role: Accessible.StaticText
                            Accessible.name: root.notes
                        }
                    }
                }
                ProgressBar {
                    objectName: "progress"
                    visible: root.page === "progress"
                    Layout.topMargin: 6
                    fraction: root.phase === "downloading" ? root.fraction : undefined
                    accessibleName: root.body
                }
                RowLayout {
                    id: buttons

                    Layout.fillWidth: true
                    Layout.topMargin: 12
                    spacing: 8

                    QuietButton {
                        objectName: "skipButton"
                        visible: root.page === "found"
                        text: qsTr("Skip This Version")
                        onClicked: root.skip()
                    }
                    Item {
                        Layout.fillWidth: true
                        implicitHeight: 1
                    }
                    QuietButton {
                        objectName: "laterButton"
                        visible: root.page === "found"
                        text: qsTr("Remind Me Later")
                        onClicked: root.later()
                    }
                    QuietButton {
                        objectName: "cancelButton"
                        visible: root.page === "progress"
                        enabled: root.canCancel
                        text: qsTr("Cancel")
                        onClicked: root.cancel()
                    }
                    PrimaryButton {
                        objectName: "installButton"
                        visible: root.page === "found"
                        focus: root.page === "found"
                        compact: true
                        text: qsTr("Install and Relaunch")
                        onClicked: root.install()
                    }
                    PrimaryButton {
                        objectName: "okButton"
                        visible: root.page === "failed" || root.page === "upToDate"
                        focus: visible
                        compact: true
                        text: qsTr("OK")
                        onClicked: root.dismissed()
                    }
                }
            }
        }
    }

    Shortcut {
        sequence: "Ctrl+W" // not user text
        enabled: root.page === "found"
        onActivated: root.later()
    }
    Shortcut {
        sequence: "Ctrl+Q" // not user text
        onActivated: Qt.quit()
    }
}
