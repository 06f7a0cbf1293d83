pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic as Basic
import Pallwick.Components

// The header's "More Options" menu: the launcher's own update check while
// the updater runs, About, and Quit.
TrackedButton {
    id: root

    // The launcher's updater, when it runs: `updateAvailable`. Null otherwise.
    property QtObject updates: null
    readonly property bool offersUpdates: root.updates !== null
    readonly property bool updateAvailable: root.offersUpdates && root.updates.updateAvailable === true

    signal checkForUpdates()
    signal about()
    signal quit()

    toolTip: qsTr("More Options")
    accessibleName: qsTr("More Options")
    trackingID: "moreOptions"
    onClicked: menu.open()

    contentItem: Item {
        implicitWidth: 28
        implicitHeight: 28

        Symbol {
            anchors.centerIn: parent
            name: "ellipsis.circle"
            size: 15
            color: Theme.ink2
            opacity: root.isPressed ? 0.6 : 1
        }
        Rectangle {
            objectName: "updateDot"
            visible: root.updateAvailable
            x: parent.width - width - 3
            y: 4
            width: 7
            height: 7
            radius: 3.5
            color: Theme.caution
        }
    }

    component Item_: Basic.MenuItem {
        id: item

        implicitHeight: 26
        font: Typography.system(13)
        contentItem: Text {
            leftPadding: 6
            text: item.text
            font: item.font
            color: item.highlighted ? Theme.onInk : Theme.ink
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            radius: 4
            color: item.highlighted ? Theme.ink : "transparent"
        }
    }

    Basic.Menu {
        id: menu

        objectName: "moreOptionsMenu"
        y: root.height + 4
        padding: 4
        background: Rectangle {
            implicitWidth: 200
            radius: 6
            color: Theme.surface
            border.width: 0.5
            border.color: Theme.quaternary
        }

        Item_ {
            objectName: "updateItem"
            // A menu keeps its items; an absent one takes no room.
            visible: root.offersUpdates
            height: visible ? implicitHeight : 0
            text: root.updateAvailable ? qsTr("Update Available…") : qsTr("Check for Updates…")
            onTriggered: root.checkForUpdates()
        }
        Item_ {
            objectName: "aboutItem"
            text: qsTr("About Pallwick")
            onTriggered: root.about()
        }
        Basic.MenuSeparator {
            contentItem: Rectangle {
                implicitHeight: 1
                color: Theme.line
            }
        }
        Item_ {
            objectName: "quitItem"
            text: qsTr("Quit Pallwick")
            onTriggered: root.quit()
        }
    }
}
