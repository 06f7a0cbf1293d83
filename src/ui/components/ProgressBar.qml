pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Pallwick.Components

// A capsule progress bar as wide as it is offered and `height` high. With a
// fraction it fills from the leading edge, never narrower than it is high;
// without one (undefined) it shows a still row of round dots. One element to
// assistive technologies, valued "Working" or "42 percent".
ProgressElement {
    id: root

    property string accessibleName
    property bool reduceMotion: Theme.reduceMotion
    // The fraction drawn; follows `fraction` over 0.2 s unless motion is
    // reduced, so only changes of the fraction animate, never resizing.
    property real shownFraction: root.determinate ? Math.max(0, Math.min(1, root.fraction)) : 0

    implicitWidth: 120
    implicitHeight: 6
    Layout.fillWidth: true
    Accessible.role: Accessible.ProgressBar
    Accessible.name: root.accessibleName

    Behavior on shownFraction {
        enabled: !root.reduceMotion
        NumberAnimation {
            duration: 200
            easing.type: Easing.Linear
        }
    }

    Rectangle {
        objectName: "track"
        width: root.width
        height: root.height
        radius: root.height / 2
        color: Theme.quaternary
    }

    Rectangle {
        objectName: "fill"
        visible: root.determinate
        width: root.fillWidth(root.shownFraction, root.width, root.height)
        height: root.height
        radius: root.height / 2
        color: Theme.caution
    }

    Repeater {
        model: root.determinate ? 0 : root.dotCount(root.width, root.height)

        Rectangle {
            required property int index

            objectName: "dot"
            x: index * root.dotPitch(root.height)
            width: root.height
            height: root.height
            radius: root.height / 2
            color: Theme.caution
        }
    }
}
