pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Pallwick.Components

// A menu item in the program's look: its title, and its key on the right.
T.MenuItem {
    id: root

    // The key as shown; the action's shortcut does the work.
    property string keys
    // A setting's item shows a check mark while `ticked`; the owner keeps
    // it in step with the setting (the template's own checking would not).
    property bool tickable: false
    property bool ticked: false
    // Room for a check mark, so that the titles of a menu with a setting's
    // item line up.
    property bool tickRoom: root.tickable

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
    padding: 6
    font: Typography.system(13)
    Accessible.name: root.text
    Accessible.checkable: root.tickable
    Accessible.checked: root.ticked
    // The template offers a screen reader nothing but focus: a press does
    // what a click does, the item's action and the menu's closing included.
    Accessible.onPressAction: {
        if (root.enabled)
            root.clicked();
    }

    contentItem: Item {
        readonly property real markWidth: root.tickRoom ? mark.implicitWidth + 6 : 0

        implicitWidth: markWidth + title.implicitWidth + (root.keys !== "" ? keysText.implicitWidth + 24 : 0)
        implicitHeight: title.implicitHeight

        Text {
            id: mark

            visible: root.tickable
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            // Holds its room when unticked, so the title does not move.
            opacity: root.ticked ? 1 : 0
            text: "✓" // not user text
            textFormat: Text.PlainText
            font: root.font
            color: !root.enabled ? Theme.ink3 : root.highlighted ? Theme.onInk : Theme.ink
            Accessible.ignored: true
        }
        Text {
            id: title

            anchors.left: parent.left
            anchors.leftMargin: parent.markWidth
            anchors.verticalCenter: parent.verticalCenter
            text: root.text
            textFormat: Text.PlainText
            font: root.font
            color: !root.enabled ? Theme.ink3 : root.highlighted ? Theme.onInk : Theme.ink
        }
        Text {
            id: keysText

            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: root.keys
            textFormat: Text.PlainText
            font: root.font
            color: root.highlighted ? Theme.onInk : Theme.ink3
        }
    }
    background: Rectangle {
        implicitWidth: 200
        implicitHeight: 26
        radius: 4
        color: root.highlighted ? Theme.ink : "transparent"
    }
}
