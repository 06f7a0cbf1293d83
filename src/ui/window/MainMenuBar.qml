pragma ComponentBehavior: Bound
import QtQuick
import Pallwick.Components

// The main menu, inside the window: this desktop has no global menu bar to
// put it in. The bar draws its titles itself and makes its menus
// (MainMenus) when one first opens; a menu bar of the controls' templates
// held up the window's first frame. Every item shows its key; keys work
// wherever the focus is in the window, before any menu has been opened.
Rectangle {
    id: root

    // Offered only while the launcher's updater runs.
    property bool offersUpdates
    // Whether the program opens at login (`enabled`, `refresh()`); null
    // where it cannot.
    property QtObject loginItem: null
    readonly property list<string> titles: [qsTr("Pallwick"), qsTr("Apps"), qsTr("Edit"), qsTr("Window"), qsTr("Help")]
    // The menus in the order of the titles, once made.
    property list<QtObject> menus
    // The title whose menu is open; -1 while none is.
    readonly property int openIndex: {
        for (let index = 0; index < root.menus.length; ++index) {
            if (root.menus[index].visible)
                return index;
        }
        return -1;
    }
    // The shortcuts, whose keys the menus show.
    property alias quitKeys: quitShortcut
    property alias checkNowKeys: checkNowShortcut
    property alias showMainKeys: showMainShortcut
    property alias minimiseKeys: minimiseShortcut
    property alias closeKeys: closeShortcut
    property alias websiteKeys: websiteShortcut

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
    function makeMenus(): void {
        if (root.menus.length === 0)
            root.menus = Qt.createComponent("MainMenus.qml").createObject(root, { "bar": root }).menus;
    }
    function titleItem(index: int): Item {
        return titleItems.itemAt(index);
    }
    // Opens the menu under a title, closing any other; index wraps around.
    function openMenu(index: int): void {
        root.makeMenus();
        const wrapped = (index + root.menus.length) % root.menus.length;
        if (root.openIndex >= 0 && root.openIndex !== wrapped)
            root.menus[root.openIndex].close();
        root.menus[wrapped].open();
    }
    function toggleMenu(index: int): void {
        if (root.openIndex === index)
            root.menus[index].close();
        else
            root.openMenu(index);
    }

    implicitHeight: 26
    color: Theme.surface
    Accessible.role: Accessible.MenuBar

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: Theme.line
    }

    Row {
        x: 4

        Repeater {
            id: titleItems

            model: root.titles

            Item {
                id: title

                required property string modelData
                required property int index
                readonly property bool highlighted: root.openIndex === title.index

                objectName: "menuTitle" + title.index
                implicitWidth: label.implicitWidth + 16
                implicitHeight: label.implicitHeight + 8
                Accessible.role: Accessible.MenuItem
                Accessible.name: title.modelData
                Accessible.onPressAction: root.toggleMenu(title.index)

                Rectangle {
                    anchors.fill: parent
                    radius: 4
                    color: title.highlighted ? Theme.quinary : "transparent"
                }
                Text {
                    id: label

                    x: 8
                    y: 4
                    text: title.modelData
                    textFormat: Text.PlainText
                    font: Typography.system(13)
                    color: Theme.ink
                    verticalAlignment: Text.AlignVCenter
                }
                MouseArea {
                    id: pointer

                    anchors.fill: parent
                    hoverEnabled: true
                    onPressed: root.toggleMenu(title.index)
                    // While a menu is open, pointing at another title opens its menu.
                    onContainsMouseChanged: {
                        if (pointer.containsMouse && root.openIndex >= 0 && root.openIndex !== title.index)
                            root.openMenu(title.index);
                    }
                }
            }
        }
    }

    // The menus' keys, which work before any menu has been opened and
    // wherever the focus is in the window; the items show their text.
    Shortcut {
        id: quitShortcut

        sequence: "Ctrl+Q" // not user text
        onActivated: root.quit()
    }
    Shortcut {
        id: checkNowShortcut

        sequence: "Ctrl+R" // not user text
        onActivated: root.checkApps()
    }
    Shortcut {
        id: showMainShortcut

        sequence: "Ctrl+0" // not user text
        onActivated: root.showMain()
    }
    Shortcut {
        id: minimiseShortcut

        sequence: "Ctrl+M" // not user text
        onActivated: root.minimise()
    }
    Shortcut {
        id: closeShortcut

        sequence: "Ctrl+W" // not user text
        onActivated: root.close()
    }
    Shortcut {
        id: websiteShortcut

        sequence: "Ctrl+?" // not user text
        onActivated: root.openWebsite()
    }
}
