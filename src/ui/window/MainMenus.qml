pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Pallwick.Window

// The main menu's menus, in the order of the bar's titles: made by the bar
// when a menu first opens. Each opens under its title, which the bar makes
// its parent; a press on that title is the bar's, to close it.
QtObject {
    id: root

    required property MainMenuBar bar
    readonly property list<QtObject> menus: [
        PlainMenu {
            objectName: "applicationMenu"
            title: root.bar.titles[0]
            y: parent ? parent.height : 0
            closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutsideParent
            entries: Component {
                PlainMenuEntries {
                    PlainMenuItem {
                        objectName: "aboutItem"
                        text: qsTr("About Pallwick")
                        onTriggered: root.bar.about()
                    }
                    PlainMenuItem {
                        objectName: "checkForUpdatesItem"
                        // Takes no room and no key press when absent, as in the More
                        // Options menu.
                        visible: root.bar.offersUpdates
                        enabled: root.bar.offersUpdates
                        height: root.bar.offersUpdates ? implicitHeight : 0
                        text: qsTr("Check for Updates…")
                        onTriggered: root.bar.checkForUpdates()
                    }
                    PlainMenuSeparator {}
                    PlainMenuItem {
                        objectName: "quitItem"
                        text: qsTr("Quit Pallwick")
                        keys: root.bar.quitKeys.nativeText
                        onTriggered: root.bar.quit()
                    }
                }
            }
        },
        PlainMenu {
            objectName: "appsMenu"
            title: root.bar.titles[1]
            y: parent ? parent.height : 0
            closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutsideParent
            entries: Component {
                PlainMenuEntries {
                    PlainMenuItem {
                        objectName: "checkNowItem"
                        text: qsTr("Check Now")
                        keys: root.bar.checkNowKeys.nativeText
                        onTriggered: root.bar.checkApps()
                    }
                    PlainMenuItem {
                        objectName: "updateAllItem"
                        text: qsTr("Update All")
                        onTriggered: root.bar.updateAll()
                    }
                }
            }
        },
        PlainMenu {
            objectName: "editMenu"
            title: root.bar.titles[2]
            y: parent ? parent.height : 0
            closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutsideParent
            entries: Component {
                PlainMenuEntries {
                    PlainMenuItem {
                        objectName: "undoItem"
                        text: qsTr("Undo")
                        keys: "Ctrl+Z" // not user text
                        enabled: root.bar.canEdit("undo")
                        onTriggered: root.bar.edit("undo")
                    }
                    PlainMenuItem {
                        objectName: "redoItem"
                        text: qsTr("Redo")
                        keys: "Ctrl+Shift+Z" // not user text
                        enabled: root.bar.canEdit("redo")
                        onTriggered: root.bar.edit("redo")
                    }
                    PlainMenuSeparator {}
                    PlainMenuItem {
                        objectName: "cutItem"
                        text: qsTr("Cut")
                        keys: "Ctrl+X" // not user text
                        enabled: root.bar.canEdit("cut")
                        onTriggered: root.bar.edit("cut")
                    }
                    PlainMenuItem {
                        objectName: "copyItem"
                        text: qsTr("Copy")
                        keys: "Ctrl+C" // not user text
                        enabled: root.bar.canEdit("copy")
                        onTriggered: root.bar.edit("copy")
                    }
                    PlainMenuItem {
                        objectName: "pasteItem"
                        text: qsTr("Paste")
                        keys: "Ctrl+V" // not user text
                        enabled: root.bar.canEdit("paste")
                        onTriggered: root.bar.edit("paste")
                    }
                    PlainMenuItem {
                        objectName: "selectAllItem"
                        text: qsTr("Select All")
                        keys: "Ctrl+A" // not user text
                        enabled: root.bar.canEdit("selectAll")
                        onTriggered: root.bar.edit("selectAll")
                    }
                }
            }
        },
        PlainMenu {
            objectName: "windowMenu"
            title: root.bar.titles[3]
            y: parent ? parent.height : 0
            closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutsideParent
            entries: Component {
                PlainMenuEntries {
                    PlainMenuItem {
                        objectName: "showMainItem"
                        text: qsTr("Pallwick")
                        keys: root.bar.showMainKeys.nativeText
                        onTriggered: root.bar.showMain()
                    }
                    PlainMenuSeparator {}
                    PlainMenuItem {
                        objectName: "minimiseItem"
                        text: qsTr("Minimise")
                        keys: root.bar.minimiseKeys.nativeText
                        onTriggered: root.bar.minimise()
                    }
                    PlainMenuItem {
                        objectName: "closeItem"
                        text: qsTr("Close")
                        keys: root.bar.closeKeys.nativeText
                        onTriggered: root.bar.close()
                    }
                }
            }
        },
        PlainMenu {
            objectName: "helpMenu"
            title: root.bar.titles[4]
            y: parent ? parent.height : 0
            closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutsideParent
            entries: Component {
                PlainMenuEntries {
                    PlainMenuItem {
                        objectName: "websiteItem"
                        text: qsTr("Pallwick Website")
                        keys: root.bar.websiteKeys.nativeText
                        onTriggered: root.bar.openWebsite()
                    }
                }
            }
        }
    ]
}
