pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Pallwick.AppList
import Pallwick.Components
import Pallwick.Window

// The main window's content: the header, the Update All band, and the
// scrolling list with the catalog notice, the empty-state note and a card
// per catalog app.
Rectangle {
    id: root

    required property AppListModel apps
    // The launcher's updater while it runs (`updateAvailable`); null otherwise.
    property QtObject updates: null

    signal checkForUpdates()
    signal about()
    signal quit()

    color: Theme.surface

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Item {
            objectName: "header"
            Layout.fillWidth: true
            // The desktop's own title bar is above, not under, the header: it gets
            // the same room above as below.
            implicitHeight: header.implicitHeight + 14 + 14

            WindowDragArea {
                anchors.fill: parent
            }

            RowLayout {
                id: header

                anchors.fill: parent
                anchors.leftMargin: 24
                anchors.rightMargin: 24
                anchors.topMargin: 14
                anchors.bottomMargin: 14
                spacing: 10

                AppBadge {
                    objectName: "badge"
                    symbol: "shippingbox.fill"
                    active: root.apps.updateCount > 0 || root.apps.jobCount > 0
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 1
                    Accessible.role: Accessible.StaticText
                    Accessible.name: title.text + ", " + statusLine.text

                    Text {
                        id: title

                        text: qsTr("Pallwick")
                        textFormat: Text.PlainText
                        font: Typography.compressed(19, 0.3)
                        color: Theme.ink
                        Accessible.ignored: true
                    }
                    Text {
                        id: statusLine

                        objectName: "headerStatus"
                        Layout.fillWidth: true
                        text: root.apps.statusLine
                        textFormat: Text.PlainText
                        font: Typography.system(12)
                        color: Theme.ink2
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        Accessible.ignored: true
                    }
                }

                MoreOptionsButton {
                    objectName: "moreOptions"
                    updates: root.updates
                    onCheckForUpdates: root.checkForUpdates()
                    onAbout: root.about()
                    onQuit: root.quit()
                }
            }
        }

        UpdateAllBand {
            objectName: "updateAllBand"
            Layout.fillWidth: true
            visible: root.apps.updateCount >= 2
            apps: root.apps
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.line
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            Flickable {
                id: scroller

                objectName: "scroller"
                anchors.fill: parent
                clip: true
                contentWidth: width
                contentHeight: list.implicitHeight
                boundsBehavior: Flickable.StopAtBounds

                ColumnLayout {
                    id: list

                    width: scroller.width
                    spacing: 16

                    Item {
                        implicitHeight: 18 - list.spacing
                    }

                    NoticeCard {
                        readonly property bool offline: root.apps.catalogProblem === "offline"

                        objectName: "catalogNotice"
                        Layout.leftMargin: 24
                        Layout.rightMargin: 24
                        visible: root.apps.catalogProblem !== ""
                        symbol: offline ? "wifi.slash" : "exclamationmark.triangle.fill"
                        alarm: root.apps.catalogProblem === "unreachable"
                        text: root.apps.catalogNotice

                        QuietButton {
                            objectName: "tryAgainCatalog"
                            small: true
                            enabled: !root.apps.isChecking
                            text: qsTr("Try Again")
                            onClicked: root.apps.checkNow()
                        }
                    }

                    QuietNote {
                        objectName: "emptyNote"
                        Layout.leftMargin: 24
                        Layout.rightMargin: 24
                        Layout.topMargin: 40
                        visible: root.apps.count === 0
                        symbol: "shippingbox"
                        title: root.apps.isChecking ? qsTr("Getting the list") : qsTr("No apps yet")
                        text: root.apps.isChecking ? qsTr("Asking %1 what's on the shelf.").arg(root.apps.siteHost)
                                                   : qsTr("The list of apps shows up here once it's loaded.")
                    }

                    Loader {
                        objectName: "cards"
                        Layout.fillWidth: true
                        active: root.apps.count > 0
                        visible: status === Loader.Ready
                        Component.onCompleted: setSource("AppCardList.qml", { "apps": root.apps })
                    }

                    Item {
                        implicitHeight: 20 - list.spacing
                    }
                }
            }

            // Over the column's right padding, as the desktop's overlay scroll
            // bars lie over their view.
            PlainScrollBar {
                objectName: "scrollBar"
                anchors.top: parent.top
                anchors.bottom: parent.bottom
                anchors.right: parent.right
                view: scroller
            }
        }
    }
}
