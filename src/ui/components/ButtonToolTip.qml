pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Pallwick.Components

// A button's hover help, under the button, after a moment's rest.
T.ToolTip {
    id: root

    property TrackedButton button

    parent: root.button
    // Made only while its button is hovered and has help to show.
    visible: root.button !== null && !root.button.isPressed
    delay: 600
    text: root.button ? root.button.toolTip : ""
    y: root.button ? root.button.height + 6 : 0
    padding: 6
    contentItem: Text {
        text: root.text
        textFormat: Text.PlainText
        font: Typography.system(11)
        color: Theme.ink
    }
    background: Rectangle {
        radius: 5
        color: Theme.surface
        border.width: 0.5
        border.color: Theme.quaternary
    }
}
