pragma ComponentBehavior: Bound
import QtQuick
import Pallwick.Components

// A button whose look (contentItem) is drawn by one of the button styles and
// whose clicks come only from its own press tracking (ClickTracker) laid over
// it: the look reads `isPressed`, and `clicked` fires once on a release
// inside. Return, Enter and Space on the focused button act as a click.
// Assistive technologies see one button with its label and press action.
ButtonItem {
    id: root

    property string text
    // The look, laid over the whole button.
    property Item contentItem

    // Hover help; empty for none.
    property string toolTip
    property string accessibleName: root.text
    property string accessibleHint
    // Object name of the tracker, for finding a button's click area.
    property string trackingID
    readonly property bool isPressed: tracker.pressed

    signal clicked()

    function trigger(): void {
        if (root.enabled)
            root.clicked();
    }

    implicitWidth: root.contentItem ? root.contentItem.implicitWidth : 0
    implicitHeight: root.contentItem ? root.contentItem.implicitHeight : 0
    Accessible.role: Accessible.Button
    Accessible.name: root.accessibleName
    Accessible.description: root.accessibleHint
    Accessible.focusable: true
    Accessible.onPressAction: root.trigger()
    onContentItemChanged: {
        if (root.contentItem) {
            root.contentItem.parent = root;
            root.contentItem.anchors.fill = root;
        }
    }
    Keys.onPressed: event => {
        const activates = event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space;
        if (activates && !event.isAutoRepeat) {
            event.accepted = true;
            root.trigger();
        }
    }

    ClickTracker {
        id: tracker

        objectName: root.trackingID
        anchors.fill: parent
        z: 1
        onActivated: root.trigger()
    }

    // Focus ring for keyboard use.
    Rectangle {
        objectName: "focusRing"
        anchors.fill: parent
        anchors.margins: -3
        z: 2
        visible: root.visualFocus
        radius: 12
        color: "transparent"
        border.width: 2
        border.color: Theme.ink
        opacity: 0.5
    }

    // Made on the first hover: a tool tip is a popup, and most buttons are
    // never hovered.
    Loader {
        active: root.hovered && root.toolTip !== ""
        source: "ButtonToolTip.qml"
        onLoaded: item.button = root
    }
}
