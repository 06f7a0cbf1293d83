pragma ComponentBehavior: Bound
import QtQuick.Layouts
import Pallwick.Components

// A button in the primary style. Regular buttons take all the width a layout
// offers them; compact ones keep their natural width. `overCaution` draws the
// button for a yellow band.
TrackedButton {
    id: root

    property bool destructive
    property bool compact
    property bool overCaution
    // A system symbol before the label; empty for none.
    property string symbol

    Layout.fillWidth: !root.compact
    contentItem: PrimaryLook {
        label: root.text
        symbol: root.symbol
        destructive: root.destructive
        compact: root.compact
        overCaution: root.overCaution
        isPressed: root.isPressed
        isEnabled: root.enabled
        reduceMotion: Theme.reduceMotion
    }
}
