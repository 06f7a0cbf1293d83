pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Pallwick.AppList
import Pallwick.Components
import Pallwick.Window

// A card per catalog app, the first with the tape. The root view loads it
// with the first app to show, so that the window's first frame, drawn before
// the list is there, does not wait for the cards' views to load.
ColumnLayout {
    id: root

    required property AppListModel apps

    spacing: 16

    Repeater {
        model: root.apps

        AppCard {
            required property int index

            Layout.leftMargin: 24
            Layout.rightMargin: 24
            apps: root.apps
            tape: index === 0 ? TapeStrip.Left : undefined
        }
    }
}
