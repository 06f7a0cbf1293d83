pragma ComponentBehavior: Bound
import QtQuick
import Pallwick.Components

// A view's vertical scroll bar in the program's look, on plain items: a thin
// handle, shown while the content overflows, that follows the view and can
// be dragged; a press on the track brings the handle there.
Item {
    id: root

    required property Flickable view
    readonly property real size: Math.min(1, root.view.visibleArea.heightRatio)
    readonly property bool pressed: dragging.pressed

    readonly property real padding: 2
    readonly property real track: Math.max(0, root.height - 2 * root.padding)
    // The handle keeps a tenth of the track however long the content.
    readonly property real handleLength: Math.max(root.size, 0.1) * root.track
    readonly property real travel: root.track - root.handleLength
    readonly property real scrollable: Math.max(0, root.view.contentHeight - root.view.height)

    function scrollTo(handleTop: real): void {
        if (root.travel <= 0)
            return;
        const fraction = Math.max(0, Math.min(1, handleTop / root.travel));
        root.view.contentY = root.view.originY + fraction * root.scrollable;
    }

    implicitWidth: 6 + 2 * root.padding
    Accessible.role: Accessible.ScrollBar

    Rectangle {
        id: handle

        objectName: "scrollHandle"
        x: root.padding
        y: root.padding + (root.scrollable > 0
            ? Math.max(0, Math.min(1, (root.view.contentY - root.view.originY) / root.scrollable)) * root.travel
            : 0)
        width: 6
        height: root.handleLength
        radius: 3
        color: Theme.ink3
        opacity: root.size < 1 ? (root.pressed ? 0.7 : 0.45) : 0
    }

    MouseArea {
        id: dragging

        // Where in the handle the pointer holds it.
        property real grip

        anchors.fill: parent
        enabled: root.size < 1
        preventStealing: true
        onPressed: mouse => {
            const onHandle = mouse.y >= handle.y && mouse.y < handle.y + handle.height;
            dragging.grip = onHandle ? mouse.y - handle.y : handle.height / 2;
            root.scrollTo(mouse.y - dragging.grip - root.padding);
        }
        onPositionChanged: mouse => root.scrollTo(mouse.y - dragging.grip - root.padding)
    }
}
