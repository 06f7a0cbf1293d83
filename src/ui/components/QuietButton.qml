pragma ComponentBehavior: Bound
import QtQuick
import Pallwick.Components

// A button in the quiet style.
TrackedButton {
    id: root

    property bool small

    contentItem: QuietLook {
        label: root.text
        small: root.small
        isPressed: root.isPressed
        isEnabled: root.enabled
    }
}
