pragma ComponentBehavior: Bound
import QtQuick

// The pressed look of the button looks: the whole look darkened by six
// hundredths of full brightness, that is every colour it draws with each
// channel less 0.06 (never below 0) and its opacity kept. (A translucent
// black overlay would scale colours instead, and barely show on the
// near-black slabs.)
QtObject {
    id: root

    property bool pressed

    function shade(colour: color): color {
        if (!root.pressed)
            return colour;
        return Qt.rgba(Math.max(0, colour.r - 0.06), Math.max(0, colour.g - 0.06), Math.max(0, colour.b - 0.06),
                       colour.a);
    }
}
