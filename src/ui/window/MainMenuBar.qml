pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Pallwick.Components

// The main menu, inside the window: this desktop has no global menu bar to
// put it in. Every item shows its key; keys work wherever the focus is in
// the window.
T.MenuBar {
    id: root

    // Offered only while the launcher's updater runs.
    property bool offersUpdates

    signal about()
    signal checkForUpdates()
    signal quit()
    signal checkApps()
    signal updateAll()
    signal showMain()
    signal minimise()
    signal close()
    signal openWebsite()

    // The item with the active focus, for the edit commands.
    function focused(): var {
        return root.Window.window ? root.Window.window.activeFocusItem : null;
    }
    function edit(command: string): void {
        const item = root.focused();
        if (item && typeof item[command] === "function")
            item[command]();
    }
    function canEdit(command: string): bool {
        const item = root.focused();
        return item !== null && typeof item[command] === "function";
    }

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
    leftPadding: 4
    contentItem: Row {
        Repeater {
            model: root.contentModel
        }
    }
    background: Rectangle {
        implicitHeight: 26
        color: Theme.surface
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: Theme.line
        }
    }
    delegate: T.MenuBarItem {
        id: title

        implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                                implicitContentWidth + leftPadding + rightPadding)
        implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                                 implicitContentHeight + topPadding + bottomPadding)
        padding: 4
        leftPadding: 8
        rightPadding: 8
        font: Typography.system(13)
        Accessible.name: title.text.replace("&", "")
        contentItem: Text {
            text: title.text.replace("&", "")
            font: title.font
            color: Theme.ink
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            radius: 4
            color: title.highlighted ? Theme.quinary : "transparent"
        }
    }

    // The menus' keys, which work before any menu has been opened and
    // wherever the focus is in the window; the items show their text.
    Shortcut {
        id: quitKeys

        sequence: "Ctrl+Q" // not user text
        onActivated: root.quit()
    }
    Shortcut {
        id: checkNowKeys

        sequence: "Ctrl+R" // not user text
        onActivated: root.checkApps()
    }
    Shortcut {
        id: showMainKeys

        sequence: "Ctrl+0" // not user text
        onActivated: root.showMain()
    }
    Shortcut {
        id: minimiseKeys

        sequence: "Ctrl+M" // not user text
        onActivated: root.minimise()
    }
    Shortcut {
        id: closeKeys

        sequence: "Ctrl+W" // not user text
        onActivated: root.close()
    }
    Shortcut {
        id: websiteKeys

        sequence: "Ctrl+?" // not user text
        onActivated: root.openWebsite()
    }

    PlainMenu {
        objectName: "applicationMenu"
        title: qsTr("Pallwick")
        entries: Component {
            PlainMenuEntries {
                PlainMenuItem {
                    objectName: "aboutItem"
                    text: qsTr("About Pallwick")
                    onTriggered: root.about()
                }
                PlainMenuItem {
                    objectName: "checkForUpdatesItem"
                    // Takes no room and no key press when absent, as in the More
                    // Options menu.
                    visible: root.offersUpdates
                    enabled: root.offersUpdates
                    height: root.offersUpdates ? implicitHeight : 0
                    text: qsTr("Check for Updates…")
                    onTriggered: root.checkForUpdates()
                }
                PlainMenuSeparator {}
                PlainMenuItem {
                    objectName: "quitItem"
                    text: qsTr("Quit Pallwick")
                    keys: quitKeys.nativeText
                    onTriggered: root.quit()
                }
            }
        }
    }
    PlainMenu {
        objectName: "appsMenu"
        title: qsTr("Apps")
        entries: Component {
            PlainMenuEntries {
                PlainMenuItem {
                    objectName: "checkNowItem"
                    text: qsTr("Check Now")
                    keys: checkNowKeys.nativeText
                    onTriggered: root.checkApps()
                }
                PlainMenuItem {
                    objectName: "updateAllItem"
                    text: qsTr("Update All")
                    onTriggered: root.updateAll()
                }
            }
        }
    }
    PlainMenu {
        objectName: "editMenu"
        title: qsTr("Edit")
        entries: Component {
            PlainMenuEntries {
                PlainMenuItem {
                    objectName: "undoItem"
                    text: qsTr("Undo")
                    keys: "Ctrl+Z" // not user text
                    enabled: root.canEdit("undo")
                    onTriggered: root.edit("undo")
                }
                PlainMenuItem {
                    objectName: "redoItem"
                    text: qsTr("Redo")
                    keys: "Ctrl+Shift+Z" // not user text
                    enabled: root.canEdit("redo")
                    onTriggered: root.edit("redo")
                }
                PlainMenuSeparator {}
                PlainMenuItem {
                    objectName: "cutItem"
                    text: qsTr("Cut")
                    keys: "Ctrl+X" // not user text
                    enabled: root.canEdit("cut")
                    onTriggered: root.edit("cut")
                }
                PlainMenuItem {
                    objectName: "copyItem"
                    text: qsTr("Copy")
                    keys: "Ctrl+C" // not user text
                    enabled: root.canEdit("copy")
                    onTriggered: root.edit("copy")
                }
                PlainMenuItem {
                    objectName: "pasteItem"
                    text: qsTr("Paste")
                    keys: "Ctrl+V" // not user text
                    enabled: root.canEdit("paste")
                    onTriggered: root.edit("paste")
                }
                PlainMenuItem {
                    objectName: "selectAllItem"
                    text: qsTr("Select All")
                    keys: "Ctrl+A" // not user text
                    enabled: root.canEdit("selectAll")
                    onTriggered: root.edit("selectAll")
                }
            }
        }
    }
    PlainMenu {
        objectName: "windowMenu"
        title: qsTr("Window")
        entries: Component {
            PlainMenuEntries {
                PlainMenuItem {
                    objectName: "showMainItem"
                    text: qsTr("Pallwick")
                    keys: showMainKeys.nativeText
                    onTriggered: root.showMain()
                }
                PlainMenuSeparator {}
                PlainMenuItem {
                    objectName: "minimiseItem"
                    text: qsTr("Minimise")
                    keys: minimiseKeys.nativeText
                    onTriggered: root.minimise()
                }
                PlainMenuItem {
                    objectName: "closeItem"
                    text: qsTr("Close")
                    keys: closeKeys.nativeText
                    onTriggered: root.close()
                }
            }
        }
    }
    PlainMenu {
        objectName: "helpMenu"
        title: qsTr("Help")
        entries: Component {
            PlainMenuEntries {
                PlainMenuItem {
                    objectName: "websiteItem"
                    text: qsTr("Pallwick Website")
                    keys: websiteKeys.nativeText
                    onTriggered: root.openWebsite()
                }
            }
        }
    }
}
