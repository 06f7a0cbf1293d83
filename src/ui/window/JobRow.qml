pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Pallwick.Components

// A running job: its bar and text, and "Cancel" while the phase allows it.
RowLayout {
    id: root

    property string name
    property string text
    // 0 to 1, or undefined while the bar runs indeterminate.
    property var fraction
    property bool cancellable

    signal cancel()

    spacing: 12
    Accessible.role: Accessible.Grouping
    Accessible.name: root.name

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 6

        ProgressBar {
            objectName: "jobBar"
            Layout.fillWidth: true
            implicitHeight: 6
            fraction: root.fraction
            accessibleName: root.text
        }

        Text {
            objectName: "jobText"
            Layout.fillWidth: true
            text: root.text
            textFormat: Text.PlainText
            font: Typography.system(11, Font.Medium)
            color: Theme.ink2
            elide: Text.ElideRight
            maximumLineCount: 1
            Accessible.role: Accessible.StaticText
            Accessible.name: root.text
        }
    }

    QuietButton {
        objectName: "cancelButton"
        visible: root.cancellable
        small: true
        text: qsTr("Cancel")
        toolTip: qsTr("Stop and delete what's downloaded so far")
        accessibleName: qsTr("Cancel %1").arg(root.name)
        onClicked: root.cancel()
    }
}
