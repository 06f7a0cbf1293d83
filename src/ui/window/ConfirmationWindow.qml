pragma ComponentBehavior: Bound
import QtQuick
import Pallwick.Components

// A question in a window of its own, for when the main window is hidden or
// minimised: it blocks the program's other windows until answered.
Window {
    id: root

    property alias message: content.message
    property alias question: content.title
    property alias confirmText: content.confirmText
    property alias declineText: content.declineText
    property bool answeredOnce

    signal answered(bool agreed)

    function answer(agreed: bool): void {
        if (root.answeredOnce)
            return;
        root.answeredOnce = true;
        root.answered(agreed);
        root.close();
    }

    title: qsTr("Pallwick")
    flags: Qt.Dialog
    modality: Qt.ApplicationModal
    color: Theme.surface
    width: content.implicitWidth
    height: content.implicitHeight
    minimumWidth: content.implicitWidth
    minimumHeight: content.implicitHeight
    onClosing: root.answer(false)

    ConfirmationContent {
        id: content

        anchors.fill: parent
        focus: true
        onAnswered: agreed => root.answer(agreed)
    }
}
