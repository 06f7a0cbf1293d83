#pragma once

#include <QLoggingCategory>

// One logging category per layer. Their messages go to the system log (the
// journal) under the launcher's identifier, with the category in front of
// the message; `QT_LOGGING_RULES` filters them as any Qt category.
Q_DECLARE_LOGGING_CATEGORY(catalogLog)
Q_DECLARE_LOGGING_CATEGORY(workspaceLog)
Q_DECLARE_LOGGING_CATEGORY(installLog)
Q_DECLARE_LOGGING_CATEGORY(libraryLog)
Q_DECLARE_LOGGING_CATEGORY(uiLog)
Q_DECLARE_LOGGING_CATEGORY(updaterLog)

namespace pallwick::Logging {

// The identifier the system log files the messages under.
inline constexpr const char* systemLogIdentifier = "com.pallwick.launcher";

// Sends the messages of our categories to the system log; Qt's own messages
// keep going where they went. With PALLWICK_LOG=stderr in the environment
// they stay on the standard error, for debugging and for tests that watch a
// running program. Call once at start-up.
void sendToSystemLog();

} // namespace pallwick::Logging
