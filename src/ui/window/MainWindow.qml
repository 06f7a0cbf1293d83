pragma ComponentBehavior: Bound
import QtQuick
import Pallwick.AppList
import Pallwick.Components
import Pallwick.Window

// The main window: the desktop's own title bar around the root view.
Window {
    id: root

    required property AppListModel apps
    property QtObject updates: null
    // Whether the program opens at login; null where it cannot.
    property QtObject loginItem: null

    signal checkForUpdates()
    signal about()
    signal quit()
    signal showMain()
    signal openWebsite()

    title: qsTr("Pallwick")
    color: Theme.surface
    minimumWidth: 520
    minimumHeight: 480
    width: 600
    height: 760

    MainMenuBar {
        id: menuBar

        objectName: "mainMenu"
        width: parent.width
        offersUpdates: root.updates !== null
        loginItem: root.loginItem
        onAbout: root.about()
        onCheckForUpdates: root.checkForUpdates()
        onQuit: root.quit()
        onCheckApps: root.apps.checkNow()
        onUpdateAll: root.apps.updateAll()
        onShowMain: root.showMain()
        onMinimise: root.showMinimized()
        onClose: root.close()
        onOpenWebsite: root.openWebsite()
    }

    RootView {
        objectName: "rootView"
        anchors.fill: parent
        anchors.topMargin: menuBar.height
        apps: root.apps
        updates: root.updates
        onCheckForUpdates: root.checkForUpdates()
        onAbout: root.about()
        onQuit: root.quit()
    }
}
