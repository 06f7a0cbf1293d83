pragma ComponentBehavior: Bound
import QtQuick

// Darkens the look under it while pressed, by about six hundredths of full
// brightness.
Rectangle {
    anchors.fill: parent
    color: "black"
    opacity: 0.06
}
