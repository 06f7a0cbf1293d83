pragma ComponentBehavior: Bound
import QtQuick
import Pallwick.Components

// The header's "More Options" button, with the dot of an available update,
// and its menu (MoreOptionsMenu).
TrackedButton {
    id: root

    // The launcher's updater, when it runs: `updateAvailable`. Null otherwise.
    property QtObject updates: null
    readonly property bool offersUpdates: root.updates !== null
    readonly property bool updateAvailable: root.offersUpdates && root.updates.updateAvailable === true

    // The menu, once made.
    property QtObject menu: null

    signal checkForUpdates()
    signal about()
    signal quit()

    toolTip: qsTr("More Options")
    accessibleName: qsTr("More Options")
    trackingID: "moreOptions"
    // Made on the first click: most windows never open it, and a menu held
    // up the window's first frame.
    onClicked: {
        if (root.menu === null)
            root.menu = Qt.createComponent("MoreOptionsMenu.qml").createObject(root, { "button": root });
        root.menu.open();
    }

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
}
