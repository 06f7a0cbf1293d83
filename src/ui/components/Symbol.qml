pragma ComponentBehavior: Bound
import QtQuick
import Pallwick.Components

// A system symbol by name, drawn with its glyph at the given point size,
// weight and colour. Hidden from accessibility unless the caller says
// otherwise. A name missing from the table shows a question mark in a circle
// and is reported, never drawn as an empty square.
Text {
    id: root

    property string name
    property real size: 13
    property int weight: Font.Normal
    readonly property bool known: Symbols.has(root.name)

    text: Symbols.glyph(root.name)
    color: Theme.ink
    textFormat: Text.PlainText
    font: Typography.symbol(root.size, root.weight)
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    Accessible.ignored: true
}
