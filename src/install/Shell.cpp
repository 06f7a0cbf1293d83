#include "install/Shell.h"

#include "install/ShellError.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <exception>
#include <system_error>

namespace pallwick::Shell {
namespace {

// QProcess reports a failed start only as text ("execvp: No such file or
// directory"). Missing and non-executable files are told apart reliably by
// asking the file system the same questions execve(2) asks; anything else is
// recovered from the strerror(3) text QProcess appended, which was produced
// in this process and locale. A file that passes every check yet does not
// start is most likely not a program.
int launchErrno(const QString& tool, const QString& message)
{
    const QByteArray path = QFile::encodeName(tool);
    struct stat status { };
    if (::stat(path.constData(), &status) != 0)
        return errno;
    if (!S_ISREG(status.st_mode))
        return EACCES;
    if (::access(path.constData(), X_OK) != 0)
        return errno;
    for (int code = 1; code < 134; ++code) {
        if (message.endsWith(QLatin1String(": ") + QString::fromLocal8Bit(std::strerror(code))))
            return code;
    }
    return ENOEXEC;
}

int clampedMilliseconds(qint64 milliseconds)
{
    return milliseconds > INT_MAX ? INT_MAX : int(milliseconds);
}

} // namespace

Result run(const QString& tool, const QStringList& arguments,
    std::optional<std::chrono::milliseconds> timeout, const Watch& watch)
{
    // QProcess would look a bare name up in PATH; only absolute paths are run.
    if (!QDir::isAbsolutePath(tool))
        throw std::system_error(
            EINVAL, std::generic_category(), "not an absolute tool path: " + tool.toStdString());

    // Created, used and destroyed on this thread: job threads have no event
    // loop, and the blocking waits below do all the reading.
    QProcess process;
    process.setProgram(tool);
    process.setArguments(arguments);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), QString::fromLatin1(toolPath));
    environment.insert(QStringLiteral("LC_ALL"), QString::fromLatin1(toolLocale));
    process.setProcessEnvironment(environment);
    // A new session leaves the tool without a controlling terminal, so a
    // tool that asks on /dev/tty (unzip's password prompt) fails instead of
    // waiting for an answer nobody gives.
    process.setChildProcessModifier([] { ::setsid(); });
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(-1)) {
        const QString message = process.errorString();
        throw std::system_error(
            launchErrno(tool, message), std::generic_category(), "couldn't start " + tool.toStdString());
    }

    std::exception_ptr refused;
    bool terminated = false;
    if (timeout || watch) {
        const QDeadlineTimer deadline
            = timeout ? QDeadlineTimer(*timeout, Qt::PreciseTimer) : QDeadlineTimer(QDeadlineTimer::Forever);
        while (process.state() != QProcess::NotRunning && !deadline.hasExpired()) {
            qint64 wait = deadline.remainingTime();
            if (watch && (wait < 0 || wait > watchInterval.count()))
                wait = watchInterval.count();
            process.waitForFinished(clampedMilliseconds(wait));
            if (!watch || process.state() == QProcess::NotRunning)
                continue;
            try {
                watch();
            } catch (...) {
                refused = std::current_exception();
                break;
            }
        }
        if (process.state() != QProcess::NotRunning) {
            terminated = true;
            process.terminate();
        }
    }
    // Waiting also keeps reading both pipes, so a tool that fills one of
    // them never blocks on it.
    while (process.state() != QProcess::NotRunning)
        process.waitForFinished(-1);

    if (refused)
        std::rethrow_exception(refused);
    if (terminated)
        throw ShellError(ShellError::timedOut);
    return Result{
        .status = process.exitCode(),
        .output = process.readAllStandardOutput(),
        .errorOutput = process.readAllStandardError(),
    };
}

} // namespace pallwick::Shell
