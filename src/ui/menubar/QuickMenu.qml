pragma ComponentBehavior: Bound
import QtQuick
import Pallwick.Components

// The tray item's short menu where the tray draws none of its own: the
// entries its owner built, one under the other. Up and Down move between the
// items that can be chosen, Return and Space choose, Escape closes.
Window {
    id: root

    // Each entry: { label, enabled, separator, ticked }; `ticked` is set
    // only on a setting's item, which shows a check mark while it is true.
    property var entries: []
    property int current: -1
    // Labels stand clear of the check marks' column when there is one.
    readonly property real labelX: root.entries.some(entry => entry.ticked === true || entry.ticked === false) ? 30 : 14
    readonly property real widest: {
        let widest = 0;
        for (const entry of root.entries)
            widest = Math.max(widest, metrics.advanceWidth(entry.label ?? ""));
        return widest;
    }

    signal chosen(int index)
    signal close()

    function step(by: int): void {
        for (let i = root.current + by; i >= 0 && i < root.entries.length; i += by) {
            const entry = root.entries[i];
            if (!entry.separator && entry.enabled) {
                root.current = i;
                return;
            }
        }
    }
    function choose(index: int): void {
        const entry = root.entries[index];
        if (entry && !entry.separator && entry.enabled)
            root.chosen(index);
    }

    title: qsTr("Pallwick")
    color: Theme.surface
    width: Math.ceil(Math.max(180, root.widest + root.labelX + 14))
    height: column.implicitHeight
    onVisibleChanged: {
        if (root.visible) {
            root.current = -1;
            keys.forceActiveFocus();
        }
    }

    FontMetrics {
        id: metrics

        font: Typography.system(13)
    }

    Item {
        id: keys

        anchors.fill: parent
        focus: true
        Keys.onUpPressed: root.step(-1)
        Keys.onDownPressed: root.step(1)
        Keys.onReturnPressed: root.choose(root.current)
        Keys.onEnterPressed: root.choose(root.current)
        Keys.onSpacePressed: root.choose(root.current)
        Keys.onEscapePressed: root.close()
    }

    Column {
        id: column

        objectName: "quickMenuEntries"
        topPadding: 4
        bottomPadding: 4

        Repeater {
            model: root.entries

            delegate: Item {
                id: row

                required property var modelData
                required property int index
                readonly property bool separator: row.modelData.separator
                readonly property bool choosable: !row.separator && row.modelData.enabled
                readonly property bool tickable: row.modelData.ticked === true || row.modelData.ticked === false

                width: root.width
                height: row.separator ? 9 : 26
                enabled: row.choosable
                // Qt Quick tells no screen reader that an item is disabled:
                // one that cannot be chosen reads as text.
                Accessible.role: row.separator ? Accessible.Separator
                    : row.choosable ? Accessible.MenuItem : Accessible.StaticText
                Accessible.name: row.separator ? "" : row.modelData.label
                Accessible.focusable: row.choosable
                Accessible.focused: root.current === row.index
                Accessible.onPressAction: root.choose(row.index)
                Accessible.checkable: row.tickable
                Accessible.checked: row.modelData.ticked === true

                Rectangle {
                    anchors.fill: parent
                    visible: root.current === row.index
                    color: Theme.ink
                }
                Rectangle {
                    visible: row.separator
                    x: 8
                    width: parent.width - 16
                    height: 1
                    anchors.verticalCenter: parent.verticalCenter
                    color: Theme.line
                }
                Text {
                    visible: row.modelData.ticked === true
                    x: 12
                    anchors.verticalCenter: parent.verticalCenter
                    text: "✓" // not user text
                    textFormat: Text.PlainText
                    font: Typography.system(13)
                    color: label.color
                    Accessible.ignored: true
                }
                Text {
                    id: label

                    visible: !row.separator
                    x: root.labelX
                    anchors.verticalCenter: parent.verticalCenter
                    text: row.separator ? "" : row.modelData.label
                    textFormat: Text.PlainText
                    font: Typography.system(13)
                    color: root.current === row.index ? Theme.onInk : row.choosable ? Theme.ink : Theme.ink3
                    Accessible.ignored: true
                }
                MouseArea {
                    anchors.fill: parent
                    hoverEnabled: true
                    enabled: row.choosable
                    onEntered: root.current = row.index
                    onClicked: root.choose(row.index)
                }
            }
        }
    }

    // Quits through the program's quit, as from every other window.
    Shortcut {
        sequence: "Ctrl+Q" // not user text
        onActivated: Qt.quit()
    }

    // Frameless, it needs an edge of its own against windows behind it.
    Rectangle {
        anchors.fill: parent
        z: 1
        color: "transparent"
        border.width: 1
        border.color: Theme.line
    }
}
