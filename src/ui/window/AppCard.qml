import QtQuick
import QtQuick.Layouts
import Pallwick.AppList
import Pallwick.Components
import Pallwick.Window

// One catalog app: name, kind and summary, its state, what can be done with
// it, a running job's progress, the last failure, and the details on demand.
// Every value is a role of the list model; actions go back to it by slug.
Card {
    id: root

    required property AppListModel apps
    required property string slug
    required property string name
    required property string eyebrow
    required property string summary
    required property string tagline
    required property string state
    required property string latestVersion
    required property string statusSymbol
    required property string statusText
    required property bool busy
    required property string jobText
    required property var jobFraction
    required property bool jobCancellable
    required property bool hasFailure
    required property string failureMessage
    required property bool canTryAgain
    required property bool expanded
    required property bool isSoon
    required property var facts
    required property var notes
    required property url page
    required property bool hasCopy
    required property string moveToBinTip
    required property string iconSource
    required property string initial
    required property bool held
    required property string previousVersion

    readonly property real dim: root.isSoon ? 0.55 : 1.0

    objectName: "card:" + root.slug
    padding: 16
    Accessible.role: Accessible.Grouping
    Accessible.name: root.name

    ColumnLayout {
        width: root.availableWidth
        spacing: 12

        RowLayout {
            Layout.fillWidth: true
            spacing: 14

            AppIconView {
                objectName: "cardIcon"
                Layout.alignment: Qt.AlignTop
                size: 56
                opacity: root.dim
                source: root.iconSource
                initial: root.initial
            }

            ColumnLayout {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
                spacing: 3

                Eyebrow {
                    objectName: "eyebrow"
                    visible: root.eyebrow !== ""
                    text: root.eyebrow
                    opacity: root.dim
                }

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8

                    Text {
                        objectName: "name"
                        Layout.fillWidth: !root.isSoon
                        text: root.name
                        textFormat: Text.PlainText
                        font: Typography.compressed(22, 0.3)
                        color: Theme.ink
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        opacity: root.dim
                        Accessible.role: Accessible.Heading
                        Accessible.name: root.name
                    }
                    Sticker {
                        objectName: "soonSticker"
                        visible: root.isSoon
                        text: qsTr("Soon")
                        tilt: 6
                    }
                    Item {
                        visible: root.isSoon
                        Layout.fillWidth: true
                    }
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 3
                    opacity: root.dim

                    Text {
                        objectName: "summary"
                        Layout.fillWidth: true
                        visible: root.summary !== ""
                        text: root.summary
                        textFormat: Text.PlainText
                        font: Typography.system(12)
                        color: Theme.ink2
                        wrapMode: Text.Wrap
                        maximumLineCount: 3
                        elide: Text.ElideRight
                        Accessible.role: Accessible.StaticText
                        Accessible.name: root.summary
                    }
                    StatusLine {
                        objectName: "statusLine"
                        Layout.fillWidth: true
                        visible: !root.busy
                        symbol: root.statusSymbol
                        text: root.statusText
                    }
                }
            }

            Row {
                objectName: "actionRow"
                Layout.alignment: Qt.AlignTop
                visible: !root.busy && !root.isSoon
                spacing: 6

                PrimaryButton {
                    objectName: "installButton"
                    visible: root.state === "notInstalled"
                    compact: true
                    text: qsTr("Install")
                    toolTip: qsTr("Download %1 and copy it into Applications").arg(root.name)
                    onClicked: root.apps.enqueue(root.slug)
                }
                SquareButton {
                    objectName: "openSymbolButton"
                    visible: root.state === "updateAvailable"
                    symbol: "arrow.up.forward.app"
                    size: 28
                    toolTip: qsTr("Open %1").arg(root.name)
                    accessibleName: qsTr("Open %1").arg(root.name)
                    onClicked: root.apps.open(root.slug)
                }
                PrimaryButton {
                    objectName: "updateButton"
                    visible: root.state === "updateAvailable"
                    compact: true
                    text: qsTr("Update")
                    // Both filled at once: chained .arg() would fill a "%1" in the name.
                    toolTip: qsTr("Download %1 %2 and swap it in").replace(/%([12])/g,
                        (match, number) => number === "1" ? root.name : root.latestVersion)
                    onClicked: root.apps.enqueue(root.slug)
                }
                PrimaryButton {
                    objectName: "openButton"
                    visible: root.state === "installed"
                    compact: true
                    text: qsTr("Open")
                    onClicked: root.apps.open(root.slug)
                }
                SquareButton {
                    objectName: "detailsToggle"
                    symbol: root.expanded ? "chevron.up" : "chevron.down"
                    size: 28
                    toolTip: root.expanded ? qsTr("Hide Details") : qsTr("Show Details")
                    accessibleName: root.expanded ? qsTr("Hide details for %1").arg(root.name)
                                                  : qsTr("Show details for %1").arg(root.name)
                    onClicked: root.apps.toggleExpanded(root.slug)
                }
            }
        }

        JobRow {
            objectName: "jobRow"
            Layout.fillWidth: true
            visible: root.busy
            name: root.name
            text: root.jobText
            fraction: root.jobFraction
            cancellable: root.jobCancellable
            onCancel: root.apps.cancel(root.slug)
        }

        NoticeCard {
            objectName: "failureNotice"
            Layout.fillWidth: true
            visible: root.hasFailure
            symbol: "exclamationmark.triangle.fill"
            alarm: true
            text: root.failureMessage

            QuietButton {
                objectName: "tryAgainButton"
                visible: root.canTryAgain
                small: true
                text: qsTr("Try Again")
                onClicked: root.apps.enqueue(root.slug)
            }
            SquareButton {
                objectName: "dismissButton"
                symbol: "xmark"
                size: 24
                toolTip: qsTr("Dismiss")
                accessibleName: qsTr("Dismiss")
                onClicked: root.apps.dismissFailure(root.slug)
            }
        }

        Rectangle {
            objectName: "detailsRule"
            Layout.fillWidth: true
            visible: root.expanded
            implicitHeight: 1
            color: Theme.line
        }

        Loader {
            objectName: "detailsLoader"
            Layout.fillWidth: true
            active: root.expanded
            visible: root.expanded
            sourceComponent: AppDetails {
                objectName: "details"
                name: root.name
                tagline: root.tagline
                facts: root.facts
                notes: root.notes
                pageButtonText: root.apps.pageButtonText
                hasPage: root.page.toString() !== ""
                hasCopy: root.hasCopy
                busy: root.busy
                moveToBinTip: root.moveToBinTip
                held: root.held
                previousVersion: root.previousVersion
                onOpenPage: root.apps.openPage(root.slug)
                onGoBack: root.apps.goBack(root.slug)
                onHoldToggled: hold => root.apps.setHeld(root.slug, hold)
                onMoveToBin: root.apps.uninstall(root.slug)
            }
        }
    }
}
