pragma ComponentBehavior: Bound
import QtQuick
import Pallwick.Components
import Pallwick.Window

// The main window: the desktop's own title bar around the root view.
Window {
    id: root

    required property AppListModel apps
    property QtObject updates: null

    signal checkForUpdates()
    signal about()
    signal quit()

    title: qsTr("Pallwick")
    color: Theme.surface
    minimumWidth: 520
    minimumHeight: 480
    width: 600
    height: 760

    RootView {
        objectName: "rootView"
        anchors.fill: parent
        apps: root.apps
        updates: root.updates
        onCheckForUpdates: root.checkForUpdates()
        onAbout: root.about()
        onQuit: root.quit()
    }
}
