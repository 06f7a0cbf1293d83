pragma ComponentBehavior: Bound
import QtQuick
import Pallwick.Components
import Pallwick.Menubar

// The popover's window around the panel. Its flags, size and place are set
// by the controller that owns it.
Window {
    id: root

    required property PanelListModel panel

    signal openMain()
    signal close()

    title: qsTr("Pallwick")
    color: Theme.surface
    onVisibleChanged: {
        if (root.visible)
            panelView.forgetFocus();
    }

    PanelView {
        id: panelView

        objectName: "panelView"
        anchors.fill: parent
        panel: root.panel
        onOpenMain: root.openMain()
        onClose: root.close()
    }

    // Frameless, it needs an edge of its own against windows behind it.
    Rectangle {
        anchors.fill: parent
        z: 1
        color: "transparent"
        border.width: 1
        border.color: Theme.line
    }

    // Quits through the program's quit, as from every other window.
    Shortcut {
        sequence: "Ctrl+Q" // not user text
        onActivated: Qt.quit()
    }
}
