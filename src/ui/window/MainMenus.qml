pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Pallwick.Window

// The main menu's menus, in the order of the bar's titles: made by the bar
// when a menu first opens. Each takes its title's text and opens under it;
// a press on that title is the bar's, to close it.
QtObject {
    id: root

    required property MainMenuBar bar
    readonly property list<QtObject> menus: [
        PlainMenu {
            objectName: "applicationMenu"
            // What is there now: another tool may have changed it.
            onAboutToShow: {
                if (root.bar.loginItem)
                    root.bar.loginItem.refresh();
            }
            entries: Component {
                PlainMenuEntries {
                    PlainMenuItem {
                        objectName: "aboutItem"
                        tickRoom: root.bar.loginItem !== null
                        text: qsTr("About Pallwick")
                        onTriggered: root.bar.about()
                    }
                    PlainMenuItem {
                        objectName: "checkForUpdatesItem"
                        tickRoom: root.bar.loginItem !== null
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
                        objectName: "openAtLoginItem"
                        // Takes no room and no key press where the program cannot
                        // open at login.
                        visible: root.bar.loginItem !== null
                        enabled: root.bar.loginItem !== null
                        height: root.bar.loginItem !== null ? implicitHeight : 0
                        tickable: true
                        ticked: root.bar.loginItem !== null && root.bar.loginItem.enabled === true
                        text: qsTr("Open at Login")
                        onTriggered: root.bar.loginItem.enabled = !root.bar.loginItem.enabled
                    }
                    PlainMenuSeparator {
                        visible: root.bar.loginItem !== null
                        height: root.bar.loginItem !== null ? implicitHeight : 0
                    }
                    PlainMenuItem {
                        objectName: "quitItem"
                        tickRoom: root.bar.loginItem !== null
                        text: qsTr("Quit Pallwick")
                        keys: root.bar.quitKeys.nativeText
                        onTriggered: root.bar.quit()
                    }
                }
            }
        },
        PlainMenu {
            objectName: "appsMenu"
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

    Component.onCompleted: {
        for (let index = 0; index < root.menus.length; ++index) {
            const menu = root.menus[index];
            menu.title = root.bar.titles[index];
            menu.parent = root.bar.titleItem(index);
            menu.y = Qt.binding(() => menu.parent.height);
            menu.closePolicy = T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutsideParent;
            menu.stepped.connect(step => root.bar.openMenu(index + step));
        }
    }
}
