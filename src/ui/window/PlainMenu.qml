pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Pallwick.Components

// A drop-down menu in the program's look, on the bare templates: the
// controls' styles cost the window's first frame more than they give.
T.Menu {
    id: root

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
    padding: 4
    margins: 0

    // Entries made when the menu first opens, for menus that most windows
    // never open: making them all held up the window's first frame. The
    // component's root holds them as its default property `entries`.
    property Component entries: null

    // Left or Right pressed while open, for a menu bar to go to the menu
    // beside this one.
    signal stepped(int step)

    onAboutToShow: {
        if (root.entries !== null && root.count === 0) {
            const made = root.entries.createObject(root);
            for (let index = 0; index < made.entries.length; ++index)
                root.addItem(made.entries[index]);
        }
        // Laid out now, not at the next frame: the menu takes its size and
        // place from its list as it opens.
        list.forceLayout();
    }

    contentItem: ListView {
        id: list

        implicitHeight: contentHeight
        model: root.contentModel
        interactive: Window.window ? contentHeight + root.topPadding + root.bottomPadding > Window.window.height : false
        clip: true
        currentIndex: root.currentIndex
    }

    background: Rectangle {
        implicitWidth: 220
        radius: 6
        color: Theme.surface
        border.width: 0.5
        border.color: Theme.quaternary
    }

    // Here, not in the bar: an open menu blocks the shortcuts outside it.
    Shortcut {
        enabled: root.opened
        sequence: "Left" // not user text
        onActivated: root.stepped(-1)
    }
    Shortcut {
        enabled: root.opened
        sequence: "Right" // not user text
        onActivated: root.stepped(1)
    }
}
