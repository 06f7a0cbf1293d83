pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Pallwick.Components

// The eyebrow style: a small bold upper-case label in the tertiary ink, for
// the kind above an app's name and for section headings. It has no line
// limit: always a line of its own, it takes the width its layout offers and
// a long kind wraps there instead of being cut short.
Text {
    id: root

    Layout.fillWidth: true
    textFormat: Text.PlainText
    font: Typography.eyebrow
    color: Theme.ink3
    wrapMode: Text.Wrap
    Accessible.role: Accessible.StaticText
    Accessible.name: root.text
}
