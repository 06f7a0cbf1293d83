/*
 * Puts a question into words for an alert: title, message and the labels of its two buttons. Each
 * method chooses by m_kind, and the message and confirm button also depend on m_running when an
 * app goes to the Bin. Nothing is stored; texts are translated on each call.
 */
#include "library/Question.h"

#include "base/PlatformWords.h"
#include "base/ShownText.h"

#include <QCoreApplication>

namespace pallwick {
namespace {

// Callers mark their literals with QT_TRANSLATE_NOOP, since the extraction tool can't see them
// through this parameter. Both must name the same context, or the lookup falls back to the English
// text.
QString translated(const char* text)
{
    return QCoreApplication::translate("Question", text);
}

QString settingsSentence()
{
    //: %1 is "this computer"
    return translated(QT_TRANSLATE_NOOP("Question",
                          "Its settings stay on %1, so they're still there if you install it again."))
        .arg(PlatformWords::thisComputer());
}

} // namespace

QString Question::title() const
{
    // A direction control inside a name could reorder the words of the sentence around it.
    const QString name = ShownText::withoutBidiControls(m_name);
    switch (m_kind) {
    case Kind::quitToUpdate:
        return translated(QT_TRANSLATE_NOOP("Question", "Quit %1 and update?")).arg(name);
    // Both values go into one arg() call, so a name that itself contains "%2" is not filled in
    // again.
    case Kind::quitToGoBack:
        //: %2 is the version it goes back to
        return translated(QT_TRANSLATE_NOOP("Question", "Quit %1 and go back to %2?"))
            .arg(name, ShownText::withoutBidiControls(m_version));
    case Kind::moveToBin:
        return translated(QT_TRANSLATE_NOOP("Question", "Move %1 to the Bin?")).arg(name);
    }
    return {};
}

QString Question::message() const
{
    const QString name = ShownText::withoutBidiControls(m_name);
    switch (m_kind) {
    case Kind::quitToUpdate:
        return translated(QT_TRANSLATE_NOOP("Question", "%1 is open. It quits, updates, then opens again."))
            .arg(name);
    case Kind::quitToGoBack:
        return translated(
            QT_TRANSLATE_NOOP("Question", "%1 is open. It quits, goes back to version %2, then opens again."))
            .arg(name, ShownText::withoutBidiControls(m_version));
    // A closed app gets the settings sentence alone; an open one gets it after the notice that it
    // quits.
    case Kind::moveToBin:
        //: %2 is the sentence about the app's settings
        return m_running ? translated(QT_TRANSLATE_NOOP("Question", "%1 is open, so it quits first. %2"))
                               .arg(name, settingsSentence())
                         : settingsSentence();
    }
    return {};
}

QString Question::confirmButton() const
{
    switch (m_kind) {
    case Kind::quitToUpdate:
        return translated(QT_TRANSLATE_NOOP("Question", "Quit and Update"));
    case Kind::quitToGoBack:
        return translated(QT_TRANSLATE_NOOP("Question", "Quit and Go Back"));
    case Kind::moveToBin:
        return m_running ? translated(QT_TRANSLATE_NOOP("Question", "Quit and Move to Bin"))
                         : translated(QT_TRANSLATE_NOOP("Question", "Move to Bin"));
    }
    return {};
}

QString Question::declineButton() const
{
    // Not a switch, so a new kind would get "Cancel" without a compiler warning.
    return m_kind != Kind::moveToBin ? translated(QT_TRANSLATE_NOOP("Question", "Not Now"))
                                        : translated(QT_TRANSLATE_NOOP("Question", "Cancel"));
}

} // namespace pallwick
