#pragma once

#include <QString>

namespace pallwick {

// What the program asks before it quits an app to update it or to go back to
// its version before, or moves an app to the Bin.
class Question {
public:
    enum class Kind { quitToUpdate, quitToGoBack, moveToBin };

    static Question quitToUpdate(QString name) { return Question(Kind::quitToUpdate, std::move(name), true); }
    static Question quitToGoBack(QString name, QString version)
    {
        return Question(Kind::quitToGoBack, std::move(name), true, std::move(version));
    }
    static Question moveToBin(QString name, bool running)
    {
        return Question(Kind::moveToBin, std::move(name), running);
    }

    Kind kind() const { return m_kind; }
    const QString& name() const { return m_name; }
    // For moveToBin: whether the app runs now. Always true for the others.
    bool running() const { return m_running; }
    // For quitToGoBack: the version it goes back to.
    const QString& version() const { return m_version; }

    QString title() const;
    QString message() const;
    // The alert's two buttons: the one that agrees, then the one that declines.
    QString confirmButton() const;
    QString declineButton() const;

    friend bool operator==(const Question&, const Question&) = default;

private:
    Question(Kind kind, QString name, bool running, QString version = {})
        : m_kind(kind)
        , m_name(std::move(name))
        , m_running(running)
        , m_version(std::move(version))
    {
    }

    Kind m_kind;
    QString m_name;
    bool m_running;
    QString m_version;
};

} // namespace pallwick
