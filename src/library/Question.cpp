#include "library/Question.h"

namespace pallwick {
namespace {

const QString settingsSentence
    = QStringLiteral("Its settings stay on this Mac, so they're still there if you install it again.");

} // namespace

QString Question::title() const
{
    switch (m_kind) {
    case Kind::quitToUpdate:
        return QStringLiteral("Quit ") + m_name + QStringLiteral(" and update?");
    case Kind::moveToBin:
        return QStringLiteral("Move ") + m_name + QStringLiteral(" to the Bin?");
    }
    return {};
}

QString Question::message() const
{
    switch (m_kind) {
    case Kind::quitToUpdate:
        return m_name + QStringLiteral(" is open. It quits, updates, then opens again.");
    case Kind::moveToBin:
        return m_running ? m_name + QStringLiteral(" is open, so it quits first. ") + settingsSentence
                         : settingsSentence;
    }
    return {};
}

} // namespace pallwick
