pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic as Basic
import QtQuick.Templates as T
import Pallwick.Components

// A question inside the main window, over a dimmed view: the window stays
// usable for everything else once it is answered.
Basic.Dialog {
    id: root

    property alias question: content.title
    property alias message: content.message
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

    anchors.centerIn: T.Overlay.overlay
    modal: true
    focus: true
    padding: 0
    // Escape is the content's: it answers no.
    closePolicy: T.Popup.NoAutoClose
    onClosed: root.answer(false)
    background: Rectangle {
        radius: 10
        color: Theme.surface
        border.width: 0.5
        border.color: Theme.quaternary
    }
    T.Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.25)
    }

    contentItem: ConfirmationContent {
        id: content

        focus: true
        onAnswered: agreed => root.answer(agreed)
    }
}
