/*
 * Prints how jobs are going: on a terminal as one line redrawn in place, elsewhere as a plain line
 * whenever a job's phase changes. show() decides for each job whether there is something new to
 * write. m_lineSlug and m_linePhase say whose line is open, and m_samples holds the figures its
 * speed is worked out from. endLine() closes the open line, which has to happen before other text
 * goes to the same terminal, or that text lands on the same row.
 */
#include "cli/ProgressPrinter.h"

#include "base/Format.h"
#include "cli/Terminal.h"
#include "library/JobRow.h"
#include "library/LibraryModel.h"

#include <QCoreApplication>

#include <sys/ioctl.h>
#include <unistd.h>

namespace pallwick {
namespace {

// The speed is the average over this much of the recent past.
constexpr std::chrono::seconds speedWindow { 3 };
// Over a shorter span a single burst of data would swing the figure widely, so no speed is shown.
constexpr std::chrono::milliseconds shortestSpeedSpan { 500 };
constexpr int barWidth = 24;

// Falls back to 80 when the stream is not a terminal or reports no width.
int terminalColumns(std::FILE* stream)
{
    struct winsize size { };
    if (::ioctl(::fileno(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

} // namespace

ProgressPrinter::ProgressPrinter(std::FILE* out, bool terminal, Clock clock, std::function<int()> columns)
    : m_out(out)
    , m_terminal(terminal)
    , m_clock(std::move(clock))
    , m_columns(columns ? std::move(columns) : [out] { return terminalColumns(out); })
{
}

void ProgressPrinter::show(const LibraryModel& model)
{
    std::vector<Entry> entries;
    for (const auto& [slug, job] : model.jobs()) {
        const CatalogApp* app = model.app(slug);
        // An app missing from the model is shown by its slug.
        entries.push_back({ slug, app ? app->name : slug, job, model.runningJob() == slug });
    }
    show(entries);
}

void ProgressPrinter::show(const std::vector<Entry>& jobs)
{
    for (const auto& [slug, name, job, running] : jobs) {
        const InstallPhase::Kind phase = job.phase.kind();
        // The running job reads "waiting" only until the pipeline reports.
        if (phase == InstallPhase::Kind::waiting && running)
            continue;
        if (!m_terminal) {
            const auto last = m_shown.find(slug);
            if (last == m_shown.end() || last->second != phase) {
                m_shown.insert_or_assign(slug, phase);
                Terminal::writeRaw(m_out,
                    Terminal::printable(name + QStringLiteral(": ") + JobRow::text(job, name)) + u'\n');
            }
            continue;
        }
        // A terminal has just one live line, so jobs still in the queue do not take it.
        if (phase == InstallPhase::Kind::waiting)
            continue;
        if (m_lineSlug && *m_lineSlug != slug)
            endLine();
        const bool samePhase = m_lineSlug == slug && m_linePhase == phase;
        const auto now = m_clock();
        // Only redraws within one phase are held back; a new phase shows at once. Skipped calls
        // add no speed sample either.
        if (samePhase && m_drawnAt && now - *m_drawnAt < redrawInterval)
            continue;
        // Samples from another job or phase would give a false speed.
        if (!samePhase)
            m_samples.clear();
        m_lineSlug = slug;
        m_linePhase = phase;
        m_drawnAt = now;

        if (phase != InstallPhase::Kind::downloading) {
            draw(name + QStringLiteral(": ") + JobRow::text(job, name));
            continue;
        }
        QString line = Terminal::printable(name) + QStringLiteral("  ") + bar(JobRow::fraction(job))
            + QStringLiteral("  ") + Format::progress(job.phase.received(), job.phase.total());
        if (const std::optional<qint64> speed = bytesPerSecond(job.phase.received()))
            //: A download's speed: "2.1 MB/s"
            line += QStringLiteral("  ")
                + QCoreApplication::translate("ProgressPrinter", "%1/s").arg(Format::byteCount(*speed));
        draw(line);
    }
}

void ProgressPrinter::ended(const QString& slug)
{
    // Forgetting the phase lets a later job for the same app print its first phase again.
    m_shown.erase(slug);
    if (m_lineSlug == slug)
        endLine();
}

void ProgressPrinter::endLine()
{
    if (!m_lineSlug)
        return;
    m_lineSlug.reset();
    m_linePhase.reset();
    m_drawnAt.reset();
    m_samples.clear();
    Terminal::writeRaw(m_out, QStringLiteral("\n"));
}

void ProgressPrinter::draw(const QString& line)
{
    // Kept to one row, so the carriage return goes back to its start.
    QString text = Terminal::printable(line);
    // One column stays free so the cursor does not wrap. At 80 columns the limit is 79: a longer
    // text is cut to 78 characters plus the ellipsis.
    const int columns = m_columns() - 1;
    if (text.size() > columns && columns > 1)
        text = text.left(columns - 1) + QChar(0x2026);
    // Erasing the row first leaves no tail of a longer line behind.
    Terminal::writeRaw(m_out, QStringLiteral("\r\033[K") + text);
}

QString ProgressPrinter::bar(std::optional<double> fraction)
{
    QString cells(barWidth, u'-');
    if (fraction) {
        // Rounds to the nearest cell: 0.33 gives 7.92, so 8 of 24. The fraction must lie between 0
        // and 1 to stay inside the bar.
        const int filled = int(*fraction * barWidth + 0.5);
        for (int index = 0; index < filled; ++index)
            cells[index] = u'#';
    } else {
        // Indeterminate: a block that moves a step with every redraw.
        const int at = m_tick++ % (barWidth - 2);
        // The start runs from 0 to 21, so the three cells end at index 23, the last one.
        for (int index = at; index < at + 3; ++index)
            cells[index] = u'#';
    }
    return u'[' + cells + u']';
}

std::optional<qint64> ProgressPrinter::bytesPerSecond(qint64 received)
{
    const auto now = m_clock();
    m_samples.push_back({ now, received });
    // Two samples are always kept, so after a long stall the speed is averaged over the whole gap.
    while (m_samples.size() > 2 && now - m_samples.front().at > speedWindow)
        m_samples.pop_front();
    const Sample& first = m_samples.front();
    const auto span = now - first.at;
    // A count below the first sample's, as after a restart, gives no speed instead of a negative
    // one.
    if (span < shortestSpeedSpan || received < first.received)
        return std::nullopt;
    const double seconds = std::chrono::duration<double>(span).count();
    // For example, 6,300,000 bytes over 3 seconds gives 2,100,000.
    return qint64(double(received - first.received) / seconds);
}

} // namespace pallwick
