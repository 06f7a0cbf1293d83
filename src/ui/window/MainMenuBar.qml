pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic as Basic
import Pallwick.Components

// The main menu, inside the window: this desktop has no global menu bar to
// put it in. Every item shows its key; keys work wherever the focus is in
// the window.
Basic.MenuBar {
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
    delegate: Basic.MenuBarItem {
        id: title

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

    component Item_: Basic.MenuItem {
        id: item

        // The key as shown; the action's shortcut does the work.
        property string keys

        implicitHeight: 26
        implicitWidth: 240
        font: Typography.system(13)
        Accessible.name: item.text
        contentItem: Item {
            Text {
                anchors.left: parent.left
                anchors.leftMargin: 6
                anchors.verticalCenter: parent.verticalCenter
                text: item.text
                font: item.font
                color: !item.enabled ? Theme.ink3 : item.highlighted ? Theme.onInk : Theme.ink
            }
            Text {
                anchors.right: parent.right
                anchors.rightMargin: 6
                anchors.verticalCenter: parent.verticalCenter
                text: item.keys
                font: item.font
                color: item.highlighted ? Theme.onInk : Theme.ink3
            }
        }
        background: Rectangle {
            radius: 4
            color: item.highlighted ? Theme.ink : "transparent"
        }
    }
    component Menu_: Basic.Menu {
        padding: 4
        background: Rectangle {
            implicitWidth: 240
            radius: 6
            color: Theme.surface
            border.width: 0.5
            border.color: Theme.quaternary
        }
    }
    component Separator_: Basic.MenuSeparator {
        contentItem: Rectangle {
            implicitHeight: 1
            color: Theme.line
        }
    }

    Menu_ {
        objectName: "applicationMenu"
        title: qsTr("Pallwick")

        Item_ {
            objectName: "aboutItem"
            text: qsTr("About Pallwick")
            onTriggered: root.about()
        }
        Item_ {
            objectName: "checkForUpdatesItem"
            visible: root.offersUpdates
            height: visible ? implicitHeight : 0
            text: qsTr("Check for Updates…")
            onTriggered: root.checkForUpdates()
        }
        Separator_ {}
        Item_ {
            objectName: "quitItem"
            text: qsTr("Quit Pallwick")
            keys: "Ctrl+Q" // not user text
            action: Basic.Action {
                shortcut: "Ctrl+Q"
                onTriggered: root.quit()
            }
        }
    }
    Menu_ {
        objectName: "appsMenu"
        title: qsTr("Apps")

        Item_ {
            objectName: "checkNowItem"
            text: qsTr("Check Now")
            keys: "Ctrl+R" // not user text
            action: Basic.Action {
                shortcut: "Ctrl+R"
                onTriggered: root.checkApps()
            }
        }
        Item_ {
            objectName: "updateAllItem"
            text: qsTr("Update All")
            onTriggered: root.updateAll()
        }
    }
    Menu_ {
        objectName: "editMenu"
        title: qsTr("Edit")

        Item_ {
            objectName: "undoItem"
            text: qsTr("Undo")
            keys: "Ctrl+Z" // not user text
            enabled: root.canEdit("undo")
            onTriggered: root.edit("undo")
        }
        Item_ {
            objectName: "redoItem"
            text: qsTr("Redo")
            keys: "Ctrl+Shift+Z" // not user text
            enabled: root.canEdit("redo")
            onTriggered: root.edit("redo")
        }
        Separator_ {}
        Item_ {
            objectName: "cutItem"
            text: qsTr("Cut")
            keys: "Ctrl+X" // not user text
            enabled: root.canEdit("cut")
            onTriggered: root.edit("cut")
        }
        Item_ {
            objectName: "copyItem"
            text: qsTr("Copy")
            keys: "Ctrl+C" // not user text
            enabled: root.canEdit("copy")
            onTriggered: root.edit("copy")
        }
        Item_ {
            objectName: "pasteItem"
            text: qsTr("Paste")
            keys: "Ctrl+V" // not user text
            enabled: root.canEdit("paste")
            onTriggered: root.edit("paste")
        }
        Item_ {
            objectName: "selectAllItem"
            text: qsTr("Select All")
            keys: "Ctrl+A" // not user text
            enabled: root.canEdit("selectAll")
            onTriggered: root.edit("selectAll")
        }
    }
    Menu_ {
        objectName: "windowMenu"
        title: qsTr("Window")

        Item_ {
            objectName: "showMainItem"
            text: qsTr("Pallwick")
            keys: "Ctrl+0" // not user text
            action: Basic.Action {
                shortcut: "Ctrl+0"
                onTriggered: root.showMain()
            }
        }
        Separator_ {}
        Item_ {
            objectName: "minimiseItem"
            text: qsTr("Minimise")
            keys: "Ctrl+M" // not user text
            action: Basic.Action {
                shortcut: "Ctrl+M"
                onTriggered: root.minimise()
            }
        }
        Item_ {
            objectName: "closeItem"
            text: qsTr("Close")
            keys: "Ctrl+W" // not user text
            action: Basic.Action {
                shortcut: "Ctrl+W"
                onTriggered: root.close()
            }
        }
    }
    Menu_ {
        objectName: "helpMenu"
        title: qsTr("Help")

        Item_ {
            objectName: "websiteItem"
            text: qsTr("Pallwick Website")
            keys: "Ctrl+?" // not user text
            action: Basic.Action {
                shortcut: "Ctrl+?"
                onTriggered: root.openWebsite()
            }
        }
    }
}
