pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Pallwick.Components

// Every component set of Pallwick.Components, one section per set.
Rectangle {
    id: root

    // One set ("buttons", "notices", "badges", "progress", "cards",
    // "symbols"), or empty for all of them.
    required property string set
    // Shows the appearance switches and lets the page scroll.
    required property bool interactive

    // 0 follows the desktop, 1 light, 2 dark.
    signal appearanceRequested(int mode)
    signal reduceMotionRequested(bool on)

    implicitWidth: 720
    implicitHeight: page.implicitHeight
    color: Theme.surface

    component Caption: Text {
        font: Typography.system(10)
        color: Theme.ink3
    }

    component Labelled: ColumnLayout {
        id: labelled

        property string caption
        default property alias content: holder.data

        spacing: 4

        Item {
            id: holder

            implicitWidth: childrenRect.width
            implicitHeight: childrenRect.height
        }

        Caption {
            text: labelled.caption
        }
    }

    component Section: ColumnLayout {
        id: section

        required property string name
        property string title
        default property alias content: body.data

        visible: root.set === "" || root.set === section.name
        Layout.fillWidth: true
        spacing: 10

        Eyebrow {
            text: section.title
        }

        ColumnLayout {
            id: body

            Layout.fillWidth: true
            spacing: 14
        }
    }

    Flickable {
        anchors.fill: parent
        contentHeight: page.implicitHeight
        interactive: root.interactive
        clip: true

        ColumnLayout {
            id: page

            width: root.width
            spacing: 28

            Item {
                Layout.preferredHeight: 4
            }

            RowLayout {
                visible: root.interactive
                Layout.leftMargin: 24
                spacing: 6

                QuietButton {
                    text: "System"
                    small: true
                    onClicked: root.appearanceRequested(0)
                }
                QuietButton {
                    text: "Light"
                    small: true
                    onClicked: root.appearanceRequested(1)
                }
                QuietButton {
                    text: "Dark"
                    small: true
                    onClicked: root.appearanceRequested(2)
                }
                QuietButton {
                    property bool on

                    text: on ? "Motion: reduced" : "Motion: full"
                    small: true
                    onClicked: {
                        on = !on;
                        root.reduceMotionRequested(on);
                    }
                }
            }

            Section {
                name: "buttons"
                title: "Primary"
                Layout.leftMargin: 24
                Layout.rightMargin: 24

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 12

                    Labelled {
                        caption: "regular"
                        Layout.fillWidth: true

                        PrimaryButton {
                            width: 200
                            text: "Open Pallwick"
                        }
                    }
                    Labelled {
                        caption: "pressed"

                        PrimaryLook {
                            width: 200
                            label: "Open Pallwick"
                            isPressed: true
                        }
                    }
                    Labelled {
                        caption: "disabled"

                        PrimaryButton {
                            width: 200
                            text: "Open Pallwick"
                            enabled: false
                        }
                    }
                }

                RowLayout {
                    spacing: 12

                    Labelled {
                        caption: "destructive"

                        PrimaryButton {
                            width: 200
                            text: "Move to Bin"
                            destructive: true
                        }
                    }
                    Labelled {
                        caption: "destructive, pressed"

                        PrimaryLook {
                            width: 200
                            label: "Move to Bin"
                            destructive: true
                            isPressed: true
                        }
                    }
                    Labelled {
                        caption: "destructive, disabled"

                        PrimaryButton {
                            width: 200
                            text: "Move to Bin"
                            destructive: true
                            enabled: false
                        }
                    }
                }

                RowLayout {
                    spacing: 12

                    Labelled {
                        caption: "compact"

                        PrimaryButton {
                            text: "Install"
                            compact: true
                        }
                    }
                    Labelled {
                        caption: "compact, pressed"

                        PrimaryLook {
                            label: "Install"
                            compact: true
                            isPressed: true
                        }
                    }
                    Labelled {
                        caption: "compact, disabled"

                        PrimaryButton {
                            text: "Update"
                            compact: true
                            enabled: false
                        }
                    }
                    Labelled {
                        caption: "compact, destructive"

                        PrimaryButton {
                            text: "Quit"
                            compact: true
                            destructive: true
                        }
                    }
                }

                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: 44
                    color: Theme.caution

                    RowLayout {
                        anchors.fill: parent
                        anchors.leftMargin: 24
                        anchors.rightMargin: 24
                        spacing: 10

                        Symbol {
                            name: "arrow.down.circle.fill"
                            weight: Font.DemiBold
                            color: Theme.cautionInk
                        }
                        Text {
                            text: "3 updates ready"
                            font: Typography.system(13, Font.DemiBold)
                            color: Theme.cautionInk
                        }
                        Item {
                            Layout.fillWidth: true
                        }
                        PrimaryLook {
                            label: "Update All"
                            compact: true
                            overCaution: true
                            isPressed: true
                        }
                        PrimaryButton {
                            text: "Update All"
                            compact: true
                            overCaution: true
                        }
                    }
                }
                Caption {
                    text: "on a caution band: pressed, then regular"
                }
            }

            Section {
                name: "buttons"
                title: "Quiet, square and plain"
                Layout.leftMargin: 24
                Layout.rightMargin: 24

                RowLayout {
                    spacing: 12

                    Labelled {
                        caption: "quiet"

                        QuietButton {
                            text: "Try Again"
                        }
                    }
                    Labelled {
                        caption: "pressed"

                        QuietLook {
                            label: "Try Again"
                            isPressed: true
                        }
                    }
                    Labelled {
                        caption: "disabled"

                        QuietButton {
                            text: "Try Again"
                            enabled: false
                        }
                    }
                    Labelled {
                        caption: "small"

                        QuietButton {
                            text: "Cancel"
                            small: true
                        }
                    }
                    Labelled {
                        caption: "small, pressed"

                        QuietLook {
                            label: "Cancel"
                            small: true
                            isPressed: true
                        }
                    }
                    Labelled {
                        caption: "small, disabled"

                        QuietButton {
                            text: "Move to Bin"
                            small: true
                            enabled: false
                        }
                    }
                }

                RowLayout {
                    spacing: 12

                    Labelled {
                        caption: "28"

                        SquareButton {
                            symbol: "chevron.down"
                            accessibleName: "Show details"
                        }
                    }
                    Labelled {
                        caption: "28, pressed"

                        SquareLook {
                            symbol: "chevron.up"
                            isPressed: true
                        }
                    }
                    Labelled {
                        caption: "28, disabled"

                        SquareButton {
                            symbol: "arrow.up.forward.app"
                            accessibleName: "Open"
                            enabled: false
                        }
                    }
                    Labelled {
                        caption: "24"

                        SquareButton {
                            symbol: "xmark"
                            size: 24
                            accessibleName: "Dismiss"
                        }
                    }
                    Labelled {
                        caption: "28, filled"

                        SquareButton {
                            symbol: "arrow.up.forward.app"
                            filled: true
                            accessibleName: "Open"
                        }
                    }
                    Labelled {
                        caption: "filled, pressed"

                        SquareLook {
                            symbol: "arrow.up.forward.app"
                            filled: true
                            isPressed: true
                        }
                    }
                    Labelled {
                        caption: "34"

                        SquareButton {
                            symbol: "ellipsis.circle"
                            size: 34
                            accessibleName: "More Options"
                        }
                    }
                    Labelled {
                        caption: "34, filled"

                        SquareButton {
                            symbol: "square.grid.2x2.fill"
                            size: 34
                            filled: true
                            accessibleName: "Open Pallwick"
                        }
                    }
                }

                RowLayout {
                    spacing: 24

                    component PlainRow: RowLayout {
                        spacing: 10

                        Rectangle {
                            implicitWidth: 28
                            implicitHeight: 28
                            radius: 6
                            color: Theme.caution
                        }
                        ColumnLayout {
                            spacing: 0

                            Text {
                                text: "Ledger"
                                font: Typography.system(13)
                                color: Theme.ink
                            }
                            Text {
                                text: "Version 2.1"
                                font: Typography.system(11)
                                color: Theme.ink2
                            }
                        }
                        Symbol {
                            name: "arrow.up.forward"
                            size: 10
                            weight: Font.DemiBold
                            color: Theme.ink3
                        }
                    }

                    Labelled {
                        caption: "plain tracked"

                        PlainTrackedButton {
                            accessibleName: "Open Ledger"

                            PlainRow {}
                        }
                    }
                    Labelled {
                        caption: "plain tracked, pressed"

                        PlainRow {
                            opacity: 0.75
                        }
                    }
                }
            }

            Section {
                name: "notices"
                title: "Notices"
                Layout.leftMargin: 24
                Layout.rightMargin: 24

                NoticeCard {
                    symbol: "exclamationmark.triangle.fill"
                    alarm: true
                    text: "Ledger couldn't be downloaded. Check your connection and try again."

                    QuietButton {
                        text: "Try Again"
                        small: true
                    }
                    SquareButton {
                        symbol: "xmark"
                        size: 24
                        accessibleName: "Dismiss"
                        toolTip: "Dismiss"
                    }
                }
                NoticeCard {
                    symbol: "wifi.slash"
                    alarm: false
                    text: "You're offline. The list was last checked at 3:05 pm."

                    QuietButton {
                        text: "Try Again"
                        small: true
                    }
                }
                NoticeCard {
                    symbol: "exclamationmark.triangle.fill"
                    alarm: true
                    text: "Ledger was downloaded but isn't signed by its maker, so it wasn't installed. Nothing on this computer was changed; the download has been deleted. If this keeps happening, the copy on the site may have been tampered with or damaged on its way here."

                    QuietButton {
                        text: "Try Again"
                        small: true
                    }
                    SquareButton {
                        symbol: "xmark"
                        size: 24
                        accessibleName: "Dismiss"
                    }
                }
                Caption {
                    text: "alarm; offline without alarm; a long text wrapping beside its buttons"
                }

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 12

                    QuietNote {
                        Layout.preferredWidth: 1
                        symbol: "shippingbox"
                        title: "No apps yet"
                        text: "The list of apps shows up here once it's loaded."
                    }
                    QuietNote {
                        Layout.preferredWidth: 1
                        symbol: "shippingbox"
                        title: "Getting the list"
                        text: "Asking pallwick.example what's on the shelf."
                    }
                }
            }

            Section {
                name: "badges"
                title: "Badges and tiles"
                Layout.leftMargin: 24
                Layout.rightMargin: 24

                RowLayout {
                    spacing: 24

                    Labelled {
                        caption: "idle"

                        AppBadge {
                            symbol: "shippingbox.fill"
                            active: false
                            reduceMotion: false
                        }
                    }
                    Labelled {
                        caption: "active"

                        AppBadge {
                            symbol: "shippingbox.fill"
                            active: true
                            reduceMotion: false
                        }
                    }
                    Labelled {
                        caption: "active, reduce motion"

                        AppBadge {
                            symbol: "shippingbox.fill"
                            active: true
                            reduceMotion: true
                        }
                    }
                    Labelled {
                        caption: "click to toggle"

                        PlainTrackedButton {
                            id: toggle

                            property bool on

                            accessibleName: "Toggle badge"
                            onClicked: toggle.on = !toggle.on

                            AppBadge {
                                symbol: "shippingbox.fill"
                                active: toggle.on
                            }
                        }
                    }
                }

                RowLayout {
                    spacing: 16

                    Repeater {
                        model: ["tag.fill", "arrow.down.circle.fill", "desktopcomputer"]

                        Labelled {
                            id: tile

                            required property string modelData

                            caption: "tile 24: " + tile.modelData

                            IconTile {
                                symbol: tile.modelData
                                size: 24
                            }
                        }
                    }
                    Labelled {
                        caption: "tile 34"

                        IconTile {
                            symbol: "shippingbox"
                            size: 34
                        }
                    }
                }
            }

            Section {
                name: "progress"
                title: "Progress"
                Layout.leftMargin: 24
                Layout.rightMargin: 24

                Repeater {
                    model: [0, 0.125, 0.5, 1, 1.2, undefined]

                    ColumnLayout {
                        id: progressRow

                        required property var modelData

                        Layout.fillWidth: true
                        spacing: 4

                        ProgressBar {
                            id: bar

                            fraction: progressRow.modelData
                            height: 6
                        }
                        Caption {
                            text: (progressRow.modelData === undefined ? "indeterminate" : "fraction " + progressRow.modelData) + ", read as \"" + bar.valueText + "\""
                        }
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 4

                    ProgressBar {
                        fraction: 0.4
                        implicitHeight: 12
                    }
                    ProgressBar {
                        implicitHeight: 12
                    }
                    Caption {
                        text: "12 points high, determinate and indeterminate"
                    }
                }
            }

            Section {
                name: "cards"
                title: "Cards, tape and stickers"
                Layout.leftMargin: 24
                Layout.rightMargin: 24

                component SampleCard: Card {
                    id: sample

                    property string kind
                    property string name
                    property bool soon

                    ColumnLayout {
                        width: sample.availableWidth
                        spacing: 3

                        Eyebrow {
                            text: sample.kind
                        }
                        RowLayout {
                            spacing: 8

                            Text {
                                text: sample.name
                                font: Typography.compressed(22, 0.3)
                                color: Theme.ink
                            }
                            Sticker {
                                visible: sample.soon
                                text: "Soon"
                                tilt: 6
                            }
                        }
                        Text {
                            Layout.fillWidth: true
                            text: "A small app that keeps its promises, with a summary long enough to run onto a second line of the card."
                            font: Typography.system(12)
                            color: Theme.ink2
                            wrapMode: Text.Wrap
                        }
                    }
                }

                SampleCard {
                    tape: TapeStrip.Left
                    kind: "Utility · tape left"
                    name: "Ledger"
                }
                SampleCard {
                    tape: TapeStrip.Right
                    kind: "Writing · tape right"
                    name: "Quire"
                }
                SampleCard {
                    kind: "Games · no tape"
                    name: "Tumbler"
                    soon: true
                }

                RowLayout {
                    spacing: 28

                    Sticker {
                        text: "Soon"
                        tilt: 6
                    }
                    Sticker {
                        text: "1 update"
                        tilt: 6
                    }
                    Sticker {
                        text: "12 updates"
                        tilt: -4
                    }
                    Sticker {
                        text: "Level"
                        tilt: 0
                    }
                }
            }

            Section {
                name: "symbols"
                title: "Symbols and type"
                Layout.leftMargin: 24
                Layout.rightMargin: 24

                GridLayout {
                    columns: 4
                    columnSpacing: 16
                    rowSpacing: 10

                    Repeater {
                        model: [...Symbols.names, "no.such.symbol"]

                        RowLayout {
                            id: symbolRow

                            required property string modelData

                            spacing: 8

                            Symbol {
                                Layout.preferredWidth: 26
                                name: symbolRow.modelData
                                size: 17
                                color: symbolRow.modelData === "no.such.symbol" ? Theme.alarm : Theme.ink
                            }
                            Caption {
                                text: symbolRow.modelData
                            }
                        }
                    }
                }

                ColumnLayout {
                    spacing: 6

                    Text {
                        text: "Pallwick"
                        font: Typography.compressed(22, 0.3)
                        color: Theme.ink
                    }
                    Eyebrow {
                        text: "What's new"
                    }
                    Text {
                        text: "System font, 13 points: the quick brown fox jumps over the lazy dog."
                        font: Typography.system(13)
                        color: Theme.ink
                    }
                    Text {
                        text: "Secondary, 11 points medium: Version 2.1 installed, 2.2 is out"
                        font: Typography.system(11, Font.Medium)
                        color: Theme.ink2
                    }
                }
            }

            Item {
                Layout.preferredHeight: 16
            }
        }
    }
}
