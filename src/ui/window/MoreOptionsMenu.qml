pragma ComponentBehavior: Bound
import QtQuick
import Pallwick.Window

// The header's More Options menu: the launcher's own update check while the
// updater runs, About, and Quit. Made by its button when first opened.
PlainMenu {
    id: root

    required property MoreOptionsButton button

    objectName: "moreOptionsMenu"
    // Right-aligned under the button, which sits at the window's right edge.
    x: root.button.width - root.width
    y: root.button.height + 4

    entries: Component {
        PlainMenuEntries {
            PlainMenuItem {
                objectName: "updateItem"
                // A menu keeps its items; an absent one takes no room and the
                // arrow keys pass it by (they do not skip a hidden item). Not
                // `visible ? …`: that is false too while the menu is closed,
                // which is when its list lays the items out.
                visible: root.button.offersUpdates
                enabled: root.button.offersUpdates
                height: root.button.offersUpdates ? implicitHeight : 0
                text: root.button.updateAvailable ? qsTr("Update Available…") : qsTr("Check for Updates…")
                onTriggered: root.button.checkForUpdates()
            }
            PlainMenuItem {
                objectName: "aboutItem"
                text: qsTr("About Pallwick")
                onTriggered: root.button.about()
            }
            PlainMenuSeparator {}
            PlainMenuItem {
                objectName: "quitItem"
                text: qsTr("Quit Pallwick")
                onTriggered: root.button.quit()
            }
        }
    }
}
