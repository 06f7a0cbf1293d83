pragma ComponentBehavior: Bound
import QtQuick
import Pallwick.Components

// A square symbol button. Give it an accessible name: the symbol has none.
TrackedButton {
    id: root

    property string symbol
    property real size: 28
    property bool filled

    contentItem: SquareLook {
        symbol: root.symbol
        size: root.size
        filled: root.filled
        isPressed: root.isPressed
        isEnabled: root.enabled
    }
}
