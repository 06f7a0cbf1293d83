pragma ComponentBehavior: Bound
import Pallwick.Components

// A button that is its label, dimmed to 75% while pressed. The label is the
// contentItem, given as the button's one child.
TrackedButton {
    id: root

    default property alias label: root.contentItem

    opacity: root.isPressed ? 0.75 : 1
}
