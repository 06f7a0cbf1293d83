// Progress on a terminal (one line redrawn, at most ten times a second, with
// bar, amount and speed) and through a pipe (one plain line per phase).

#include "cli/ProgressPrinter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using namespace pallwick;
using namespace std::chrono_literals;

// Standard output stand-in: everything written, as text.
class Output {
public:
    // The stream keeps the addresses of both members and updates them on each flush, so an Output
    // must stay where it was built.
    Output() { m_file = open_memstream(&m_buffer, &m_size); }
    ~Output()
    {
        // Closing comes first because it flushes into the buffer. The buffer belongs to the caller
        // of open_memstream, hence the free.
        std::fclose(m_file);
        std::free(m_buffer);
    }
    std::FILE* file() const { return m_file; }
    std::string text()
    {
        // Pointer and size are only current after a flush, and a later write may move the buffer,
        // so the text is copied out.
        std::fflush(m_file);
        return std::string(m_buffer, m_size);
    }

private:
    char* m_buffer = nullptr;
    std::size_t m_size = 0;
    std::FILE* m_file = nullptr;
};

std::size_t count(const std::string& text, const std::string& part)
{
    std::size_t found = 0;
    // Matches do not overlap, as the search goes on after the end of each one. An empty part would
    // never advance.
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++found;
    return found;
}

// The text after the last redraw.
std::string lastLine(const std::string& text)
{
    // Carriage return, then the sequence that erases to the end of the line: four characters,
    // which the substr skips.
    const std::size_t at = text.rfind("\r\033[K");
    return at == std::string::npos ? text : text.substr(at + 4);
}

class ProgressPrinterTest : public ::testing::Test {
protected:
    // The clock reads m_now at each call, so at() also moves time for a printer already made. The
    // printer must not outlive the fixture.
    ProgressPrinter printer(bool terminal, int columns = 100)
    {
        return ProgressPrinter(
            m_out.file(), terminal, [this] { return m_now; }, [columns] { return columns; });
    }
    // The id stays "quill" whatever the name, so successive calls continue one job and ended() can
    // refer to it.
    static std::vector<ProgressPrinter::Entry> job(InstallPhase phase, QString name = QStringLiteral("Quill"))
    {
        return { { QStringLiteral("quill"), std::move(name), AppJob { phase, false }, true } };
    }
    void at(std::chrono::milliseconds time) { m_now = std::chrono::steady_clock::time_point(time); }

    Output m_out;
    std::chrono::steady_clock::time_point m_now;
};

TEST_F(ProgressPrinterTest, TerminalDownloadShowsBarAmountAndSpeed)
{
    ProgressPrinter progress = printer(true);
    at(0ms);
    progress.show(job(InstallPhase::downloading(0, 1'000'000)));
    at(150ms);
    // Drawn, as 150 ms have passed since the first line. The next call comes only 50 ms later,
    // which leaves three redraws for four calls.
    progress.show(job(InstallPhase::downloading(200'000, 1'000'000)));
    // Too soon after the last redraw: skipped.
    at(200ms);
    progress.show(job(InstallPhase::downloading(300'000, 1'000'000)));
    at(700ms);
    progress.show(job(InstallPhase::downloading(800'000, 1'000'000)));

    const std::string text = m_out.text();
    EXPECT_EQ(count(text, "\r\033[K"), 3u);
    EXPECT_EQ(count(text, "\n"), 0u) << "one line, redrawn in place";
    // 800,000 bytes in 700 ms is about 1.14 MB/s, shown as 1.1. Four fifths of 24 cells is 19.2,
    // so 19 are filled.
    EXPECT_EQ(lastLine(text), "Quill  [###################-----]  800 KB of 1 MB  1.1 MB/s");
    // No speed until half a second of samples.
    EXPECT_EQ(text.find("/s"), text.rfind("/s"));
}

TEST_F(ProgressPrinterTest, TerminalRedrawsAtMostTenTimesASecond)
{
    ProgressPrinter progress = printer(true);
    // 101 calls, 10 ms apart, cover one second. A redraw every 100 ms gives 11 with both ends; one
    // every 110 ms would still give 10.
    for (int step = 0; step <= 100; ++step) {
        at(step * 10ms);
        progress.show(job(InstallPhase::downloading(step * 10'000, 1'000'000)));
    }
    EXPECT_LE(count(m_out.text(), "\r\033[K"), 11u);
    EXPECT_GE(count(m_out.text(), "\r\033[K"), 10u);
}

TEST_F(ProgressPrinterTest, TerminalNextPhaseReplacesTheDownloadAtOnce)
{
    ProgressPrinter progress = printer(true);
    at(0ms);
    progress.show(job(InstallPhase::downloading(1'000'000, 1'000'000)));
    at(10ms);
    // Only 10 ms after the last redraw, yet drawn: the time limit holds back new amounts, not a
    // new phase.
    progress.show(job(InstallPhase::opening()));
    EXPECT_EQ(lastLine(m_out.text()), "Quill: Opening the download");
    // The redrawn line has no newline of its own, so ending the job must write one or the next
    // output would join it.
    progress.ended(QStringLiteral("quill"));
    EXPECT_EQ(m_out.text().back(), '\n');
}

TEST_F(ProgressPrinterTest, TerminalLineFitsTheWidthAndShowsNoControls)
{
    ProgressPrinter progress = printer(true, 30);
    at(0ms);
    progress.show(job(InstallPhase::checking(), QStringLiteral("Qu\x1b[2Jill")));
    // Decoded first, so that size() counts characters; the ellipsis alone takes three bytes in
    // UTF-8.
    const QString line = QString::fromStdString(lastLine(m_out.text()));
    // One less than the 30 columns: the last column stays free.
    EXPECT_EQ(line.size(), 29);
    EXPECT_TRUE(line.endsWith(QChar(0x2026)));
    EXPECT_FALSE(line.contains(QChar(0x1b)));
}

TEST_F(ProgressPrinterTest, PipeGetsOnePlainLinePerPhase)
{
    ProgressPrinter progress = printer(false);
    for (int step = 0; step < 20; ++step) {
        at(step * 200ms);
        // The calls are 200 ms apart, so no time limit hides them. Only the first amount, zero, is
        // printed, because the phase stays the same.
        progress.show(job(InstallPhase::downloading(step * 50'000, 1'000'000)));
    }
    progress.show(job(InstallPhase::opening()));
    progress.show(job(InstallPhase::checking()));
    EXPECT_EQ(m_out.text(),
        "Quill: Downloading Zero KB of 1 MB\n"
        "Quill: Opening the download\n"
        "Quill: Checking it's the real Quill\n");
}

} // namespace
