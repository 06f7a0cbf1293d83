pragma ComponentBehavior: Bound
import QtQuick
import Pallwick.Components

// The eyebrow style: a small bold upper-case label in the tertiary ink, for
// the kind above an app's name and for section headings.
Text {
    id: root

    font: Typography.eyebrow
    color: Theme.ink3
    elide: Text.ElideRight
    Accessible.role: Accessible.StaticText
    Accessible.name: root.text
}
