/*
 * Defines the logging categories and routes their messages to syslog. After sendToSystemLog has
 * installed handle, a message whose category starts with "pallwick." goes to syslog, and others
 * pass to the handler that was there before.
 */
#include "base/Logging.h"

#include <QByteArray>

#include <syslog.h>

#include <cstring>
#include <mutex>

Q_LOGGING_CATEGORY(catalogLog, "pallwick.catalog", QtInfoMsg)
Q_LOGGING_CATEGORY(workspaceLog, "pallwick.workspace", QtInfoMsg)
Q_LOGGING_CATEGORY(installLog, "pallwick.install", QtInfoMsg)
Q_LOGGING_CATEGORY(libraryLog, "pallwick.library", QtInfoMsg)
Q_LOGGING_CATEGORY(uiLog, "pallwick.ui", QtInfoMsg)
Q_LOGGING_CATEGORY(updaterLog, "pallwick.updater", QtInfoMsg)

namespace pallwick::Logging {
namespace {

QtMessageHandler previous = nullptr;

int priorityOf(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return LOG_DEBUG;
    case QtInfoMsg:
        return LOG_NOTICE;
    case QtWarningMsg:
        return LOG_WARNING;
    case QtCriticalMsg:
        return LOG_ERR;
    case QtFatalMsg:
        return LOG_CRIT;
    }
    return LOG_NOTICE;
}

void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (context.category && std::strncmp(context.category, "pallwick.", 9) == 0) {
        static std::once_flag opened;
        // Messages can come from several threads, and the first one opens the log. openlog may
        // keep the pointer it is given, so the identifier must outlive the call, as a string
        // literal does.
        std::call_once(opened, [] { openlog(systemLogIdentifier, LOG_PID, LOG_USER); });
        // The text is an argument, not the format, so a percent sign in it is printed as it
        // stands.
        syslog(priorityOf(type), "%s: %s", context.category, message.toUtf8().constData());
        return;
    }
    if (previous)
        previous(type, context, message);
}

} // namespace

void sendToSystemLog()
{
    if (qgetenv("PALLWICK_LOG") == "stderr")
        return;
    // A second call would get handle itself back as the previous handler, and a message of another
    // category would then recurse without end.
    previous = qInstallMessageHandler(handle);
}

} // namespace pallwick::Logging
