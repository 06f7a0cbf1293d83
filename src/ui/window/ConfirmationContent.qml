pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Pallwick.Components

// A yes-or-no question: its title, its message and two buttons, the
// confirming one last on the right and focused. Return confirms, Escape
// declines.
FocusScope {
    id: root

    property string title
    property string message
    property string confirmText
    property string declineText

    signal answered(bool agreed)

    // Wider when the two buttons need it: they never shrink.
    implicitWidth: Math.max(380, buttons.implicitWidth + 40)
    implicitHeight: column.implicitHeight + 40
    Keys.onPressed: event => {
        if (event.key === Qt.Key_Escape) {
            event.accepted = true;
            root.answered(false);
        } else if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter) && !event.isAutoRepeat) {
            // Return answers with the confirming button, wherever focus is:
            // the focused button handles its own keys first.
            event.accepted = true;
            root.answered(true);
        }
    }
    Accessible.role: Accessible.AlertMessage
    Accessible.name: root.title
    Accessible.description: root.message

    ColumnLayout {
        id: column

        x: 20
        y: 20
        width: root.width - 40
        spacing: 8

        IconTile {
            symbol: "exclamationmark.triangle.fill"
            size: 34
        }
        Text {
            objectName: "questionTitle"
            Layout.fillWidth: true
            text: root.title
            textFormat: Text.PlainText
            font: Typography.system(15, Font.Bold)
            color: Theme.ink
            wrapMode: Text.Wrap
            Accessible.role: Accessible.StaticText
            Accessible.name: root.title
        }
        Text {
            objectName: "questionMessage"
            Layout.fillWidth: true
            text: root.message
            textFormat: Text.PlainText
            font: Typography.system(13)
            color: Theme.ink2
            wrapMode: Text.Wrap
            Accessible.role: Accessible.StaticText
            Accessible.name: root.message
        }
        RowLayout {
            id: buttons

            Layout.fillWidth: true
            Layout.topMargin: 12
            spacing: 8

            Item {
                Layout.fillWidth: true
                implicitHeight: 1
            }
            QuietButton {
                objectName: "declineButton"
                text: root.declineText
                onClicked: root.answered(false)
            }
            PrimaryButton {
                objectName: "confirmButton"
                compact: true
                focus: true
                text: root.confirmText
                onClicked: root.answered(true)
            }
        }
    }
}
