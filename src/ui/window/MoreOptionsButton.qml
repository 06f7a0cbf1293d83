pragma ComponentBehavior: Bound
import QtQuick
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

    PlainMenu {
        id: menu

        objectName: "moreOptionsMenu"
        // Right-aligned under the button, which sits at the window's right edge.
        x: root.width - width
        y: root.height + 4

        entries: Component {
            PlainMenuEntries {
                PlainMenuItem {
                    objectName: "updateItem"
                    // A menu keeps its items; an absent one takes no room and the
                    // arrow keys pass it by (they do not skip a hidden item). Not
                    // `visible ? …`: that is false too while the menu is closed,
                    // which is when its list lays the items out.
                    visible: root.offersUpdates
                    enabled: root.offersUpdates
                    height: root.offersUpdates ? implicitHeight : 0
                    text: root.updateAvailable ? qsTr("Update Available…") : qsTr("Check for Updates…")
                    onTriggered: root.checkForUpdates()
                }
                PlainMenuItem {
                    objectName: "aboutItem"
                    text: qsTr("About Pallwick")
                    onTriggered: root.about()
                }
                PlainMenuSeparator {}
                PlainMenuItem {
                    objectName: "quitItem"
                    text: qsTr("Quit Pallwick")
                    onTriggered: root.quit()
                }
            }
        }
    }
}
