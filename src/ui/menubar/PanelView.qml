pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Pallwick.Components
import Pallwick.Menubar

// The popover's content: the header with the update sticker, a card with a
// row per installed app, and the button to the main window. Return anywhere
// in it opens the main window.
FocusScope {
    id: root

    required property PanelListModel panel

    // Close the popover, then show the main window.
    signal openMain()
    // Close the popover.
    signal close()

    // Each opening starts with no button focused: Return opens Pallwick, not
    // the row that kept the focus from an earlier opening.
    function forgetFocus(): void {
        for (let i = 0; i < rows.count; ++i)
            rows.itemAt(i).focus = false;
        openMainButton.focus = false;
    }

    implicitWidth: 300
    implicitHeight: column.implicitHeight + 2 * 16
    focus: true
    Keys.onPressed: event => {
        // A focused button handles its own keys first.
        if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter) && !event.isAutoRepeat) {
            event.accepted = true;
            openMainButton.trigger();
        }
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.surface
    }

    ColumnLayout {
        id: column

        x: 16
        y: 16
        width: root.width - 2 * 16
        spacing: 12

        RowLayout {
            Layout.fillWidth: true
            spacing: 10

            AppBadge {
                objectName: "badge"
                Layout.alignment: Qt.AlignVCenter
                symbol: "shippingbox.fill"
                active: root.panel.updateCount > 0 || root.panel.jobCount > 0
            }

            ColumnLayout {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignVCenter
                spacing: 1
                Accessible.role: Accessible.StaticText
                Accessible.name: title.text + ", " + statusLine.text

                Text {
                    id: title

                    // Wraps rather than push the sticker out of the panel.
                    Layout.fillWidth: true
                    text: qsTr("Pallwick")
                    textFormat: Text.PlainText
                    font: Typography.compressed(19, 0.3)
                    color: Theme.ink
                    wrapMode: Text.Wrap
                    Accessible.ignored: true
                }
                Text {
                    id: statusLine

                    objectName: "panelStatus"
                    Layout.fillWidth: true
                    text: root.panel.statusLine
                    textFormat: Text.PlainText
                    font: Typography.system(12)
                    color: Theme.ink2
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    Accessible.ignored: true
                }
            }

            Sticker {
                objectName: "updateSticker"
                Layout.alignment: Qt.AlignVCenter
                Layout.rightMargin: 2
                visible: root.panel.updateCount > 0
                // One reads right in English without a translation.
                text: root.panel.updateCount === 1 ? qsTr("1 update") : qsTr("%n updates", "", root.panel.updateCount)
                tilt: 6
                Accessible.name: root.panel.updateCount === 1 ? qsTr("1 update ready")
                                                              : qsTr("%n updates ready", "", root.panel.updateCount)
            }
        }

        Card {
            objectName: "appsCard"
            tape: TapeStrip.Left
            padding: 12

            ColumnLayout {
                width: parent.width
                spacing: 8

                Eyebrow {
                    text: qsTr("Your apps")
                }

                Repeater {
                    id: rows

                    model: root.panel

                    PanelAppRow {
                        Layout.fillWidth: true
                        onOpen: slug => {
                            root.close();
                            root.panel.open(slug);
                        }
                    }
                }

                Text {
                    objectName: "emptyText"
                    Layout.fillWidth: true
                    visible: rows.count === 0
                    text: root.panel.listLoaded ? qsTr("Open Pallwick to get one.")
                                                : qsTr("The list of apps hasn't loaded yet.")
                    textFormat: Text.PlainText
                    font: Typography.system(12)
                    color: Theme.ink2
                    wrapMode: Text.Wrap
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }

        PrimaryButton {
            id: openMainButton

            objectName: "openMainButton"
            text: qsTr("Open Pallwick")
            symbol: "square.grid.2x2.fill"
            onClicked: root.openMain()
        }
    }
}
