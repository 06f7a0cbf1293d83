#pragma once

#include "install/InstallPhase.h"
#include "library/AppJob.h"

#include <QString>

#include <chrono>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace pallwick {

class LibraryModel;

// The progress of jobs. On a terminal the running job is one line redrawn in
// place (a download as a bar, the amount of the total and the speed; the
// other phases replace it), at most ten times a second; otherwise one plain
// line per phase.
class ProgressPrinter {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // One job as the printer sees it.
    struct Entry {
        QString slug;
        QString name;
        AppJob job;
        bool running = false;
    };

    // `columns` gives the terminal's width.
    ProgressPrinter(std::FILE* out, bool terminal, Clock clock = std::chrono::steady_clock::now,
        std::function<int()> columns = {});

    void show(const LibraryModel& model);
    void show(const std::vector<Entry>& jobs);
    // The job of `slug` has ended: its line is finished.
    void ended(const QString& slug);
    // Finishes the line being redrawn, so other output starts on a new one.
    void endLine();

    // Redraws closer together than this are skipped.
    static constexpr std::chrono::milliseconds redrawInterval { 100 };

private:
    struct Sample {
        std::chrono::steady_clock::time_point at;
        qint64 received;
    };

    void draw(const QString& line);
    QString bar(std::optional<double> fraction);
    std::optional<qint64> bytesPerSecond(qint64 received);

    std::FILE* m_out;
    bool m_terminal;
    Clock m_clock;
    std::function<int()> m_columns;
    int m_tick = 0;
    std::map<QString, InstallPhase::Kind> m_shown;
    std::optional<QString> m_lineSlug;
    std::optional<InstallPhase::Kind> m_linePhase;
    std::optional<std::chrono::steady_clock::time_point> m_drawnAt;
    std::deque<Sample> m_samples;
};

} // namespace pallwick
