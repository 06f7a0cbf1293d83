/*
 * Checks the texts made for byte counts, download amounts, release dates and moments, mostly at
 * the values where rounding or the calendar day tips over. Each section is a table: a row struct,
 * a printer for it, a parameterized test that makes the comparison, and the rows themselves. The
 * moment rows pass in their own "now" and zone, so neither the clock nor the machine's settings
 * affect them. The last section covers the forms that take no zone, and runs them in child
 * processes because the zone then comes from the environment.
 */
#include "base/Format.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDateTime>
#include <QTimeZone>

#include <cstdlib>
#include <iostream>
#include <limits>
#include <optional>
#include <string>

using namespace pallwick;

namespace {

// The text must end in Z or carry an offset; without one, Qt::ISODate reads it as local time and
// the rows would depend on the machine. A text that cannot be read gives an invalid QDateTime,
// with no failure here.
QDateTime utc(const char* text)
{
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate);
}

// --- Byte counts ---------------------------------------------------------

struct ByteCase {
    // Also becomes part of the test's name, so it must be unique within the table and use only
    // letters, digits and underscores.
    std::string name;
    qint64 bytes;
    QString text;
};

// GoogleTest finds this through the row's namespace; without it a failing row would be printed as
// raw bytes.
void PrintTo(const ByteCase& row, std::ostream* out)
{
    *out << row.name;
}

class FormatByteCount : public testing::TestWithParam<ByteCase> { };

TEST_P(FormatByteCount, WritesTheFileStyle)
{
    EXPECT_EQ(Format::byteCount(GetParam().bytes), GetParam().text);
}

constexpr qint64 largest = std::numeric_limits<qint64>::max();
// Has no positive counterpart in qint64, so negating it to format the size would overflow.
constexpr qint64 smallest = std::numeric_limits<qint64>::min();

// Units step by 1000 and are settled after rounding: 999'500 is 999.5 KB, which rounds to 1000 and
// so becomes 1 MB, while 999'499 stays 999 KB. Halves round away from zero: 2'500 gives 3 KB,
// where rounding to even would give 2, and -1'500 gives -2 KB. The 1'005'000'000 row also catches
// floating point, since 1.005 as a double lies just below the half and would print as 1.00.
INSTANTIATE_TEST_SUITE_P(Counts, FormatByteCount,
    testing::Values(ByteCase { "zero", 0, "Zero KB" }, ByteCase { "oneByte", 1, "1 byte" },
        ByteCase { "twoBytes", 2, "2 bytes" }, ByteCase { "mostBytes", 999, "999 bytes" },
        // Kilobytes: whole numbers, rounded half up.
        ByteCase { "oneKilobyte", 1'000, "1 KB" }, ByteCase { "kilobyteRoundsDown", 1'499, "1 KB" },
        ByteCase { "kilobyteHalfRoundsUp", 1'500, "2 KB" },
        ByteCase { "evenHalfAlsoRoundsUp", 2'500, "3 KB" }, ByteCase { "mostKilobytes", 999'499, "999 KB" },
        ByteCase { "kilobytesRoundingToThousandMoveUp", 999'500, "1 MB" },
        ByteCase { "justUnderAMegabyte", 999'999, "1 MB" },
        // Megabytes: one decimal, no trailing zero.
        ByteCase { "oneMegabyte", 1'000'000, "1 MB" },
        ByteCase { "megabyteDecimalRoundsDown", 1'049'999, "1 MB" },
        ByteCase { "megabyteDecimalRoundsUp", 1'050'000, "1.1 MB" },
        ByteCase { "megabytesWithDecimal", 18'400'000, "18.4 MB" },
        ByteCase { "wholeMegabytes", 18'000'000, "18 MB" },
        ByteCase { "megabyteHalfRoundsUp", 18'450'000, "18.5 MB" },
        ByteCase { "mostMegabytes", 999'949'999, "999.9 MB" },
        ByteCase { "megabytesRoundingToThousandMoveUp", 999'950'000, "1 GB" },
        // Gigabytes and up: two decimals, no trailing zeros.
        ByteCase { "oneGigabyte", 1'000'000'000, "1 GB" },
        ByteCase { "gigabytesTwoDecimals", 1'234'000'000, "1.23 GB" },
        ByteCase { "gigabytesOneDecimalLeft", 1'200'000'000, "1.2 GB" },
        ByteCase { "gigabyteHalfRoundsUp", 1'005'000'000, "1.01 GB" },
        ByteCase { "gigabyteJustUnderHalf", 1'004'999'999, "1 GB" },
        ByteCase { "gigabyteDecimalsWithZeroFirst", 4'070'000'000, "4.07 GB" },
        ByteCase { "mostGigabytes", 999'994'999'999, "999.99 GB" },
        ByteCase { "gigabytesRoundingToThousandMoveUp", 999'995'000'000, "1 TB" },
        ByteCase { "terabytes", 2'500'000'000'000, "2.5 TB" },
        ByteCase { "mostTerabytes", 999'994'999'999'999, "999.99 TB" },
        ByteCase { "terabytesRoundingToThousandMoveUp", 999'995'000'000'000, "1 PB" },
        ByteCase { "petabytes", 12'345'000'000'000'000, "12.35 PB" },
        ByteCase { "petabytesRoundingToThousandMoveUp", 999'995'000'000'000'000, "1 EB" },
        ByteCase { "exabytes", 1'000'000'000'000'000'000, "1 EB" },
        ByteCase { "largest", largest, "9.22 EB" },
        // Negative counts keep their sign.
        ByteCase { "minusOneByte", -1, "-1 byte" }, ByteCase { "minusBytes", -999, "-999 bytes" },
        ByteCase { "minusKilobytes", -1'500, "-2 KB" },
        ByteCase { "minusMegabytes", -18'400'000, "-18.4 MB" },
        ByteCase { "smallest", smallest, "-9.22 EB" }),
    [](const testing::TestParamInfo<ByteCase>& info) { return info.param.name; });

// --- Download amounts ----------------------------------------------------

struct ProgressCase {
    std::string name;
    qint64 received;
    std::optional<qint64> total;
    QString text;
};

void PrintTo(const ProgressCase& row, std::ostream* out)
{
    *out << row.name;
}

class FormatProgress : public testing::TestWithParam<ProgressCase> { };

TEST_P(FormatProgress, WritesTheAmount)
{
    EXPECT_EQ(Format::progress(GetParam().received, GetParam().total), GetParam().text);
}

// A total counts only when it is above zero; absent, zero and negative totals all leave the
// received amount alone, as 1'234'567 bytes become 1.2 MB. The received amount is capped at the
// total, so 50'000'000 of 45'600'000 reads as complete.
INSTANTIATE_TEST_SUITE_P(Amounts, FormatProgress,
    testing::Values(ProgressCase { "receivedOfTotal", 12'300'000, 45'600'000, "12.3 MB of 45.6 MB" },
        ProgressCase { "nothingYet", 0, 45'600'000, "Zero KB of 45.6 MB" },
        ProgressCase { "complete", 45'600'000, 45'600'000, "45.6 MB of 45.6 MB" },
        ProgressCase { "moreThanTotalShowsTotal", 50'000'000, 45'600'000, "45.6 MB of 45.6 MB" },
        ProgressCase { "totalOfOneByte", 0, 1, "Zero KB of 1 byte" },
        ProgressCase { "noTotal", 1'234'567, std::nullopt, "1.2 MB" },
        ProgressCase { "totalZero", 1'234'567, 0, "1.2 MB" },
        ProgressCase { "totalNegative", 1'234'567, -1, "1.2 MB" },
        ProgressCase { "nothingAndNoTotal", 0, std::nullopt, "Zero KB" }),
    [](const testing::TestParamInfo<ProgressCase>& info) { return info.param.name; });

// --- Release dates -------------------------------------------------------

struct ReleaseCase {
    std::string name;
    std::optional<QString> text;
    // Empty when there is no date to show, which is different from an empty text.
    std::optional<QString> shown;
};

void PrintTo(const ReleaseCase& row, std::ostream* out)
{
    *out << row.name;
}

class FormatReleaseDate : public testing::TestWithParam<ReleaseCase> { };

TEST_P(FormatReleaseDate, WritesTheDayWritten)
{
    EXPECT_EQ(Format::releaseDate(GetParam().text), GetParam().shown);
}

// Only ten characters in the form year-month-day, with plain ASCII digits and a day that exists,
// are accepted. Several refused rows are ten characters long too, so length alone does not settle
// it: "2025-+3-05" has a sign that number parsing would accept, and the full-width digits count as
// digits to QChar::isDigit.
INSTANTIATE_TEST_SUITE_P(Texts, FormatReleaseDate,
    testing::Values(ReleaseCase { "day", "2025-03-05", "5 March 2025" },
        ReleaseCase { "firstOfYear", "2025-01-01", "1 January 2025" },
        ReleaseCase { "lastOfYear", "2025-12-31", "31 December 2025" },
        ReleaseCase { "leapDay", "2024-02-29", "29 February 2024" },
        ReleaseCase { "absent", std::nullopt, std::nullopt }, ReleaseCase { "empty", "", std::nullopt },
        ReleaseCase { "noLeapDay", "2025-02-29", std::nullopt },
        ReleaseCase { "monthThirteen", "2025-13-01", std::nullopt },
        ReleaseCase { "dayZero", "2025-03-00", std::nullopt },
        ReleaseCase { "singleDigits", "2025-3-5", std::nullopt },
        ReleaseCase { "withTime", "2025-03-05T10:00:00Z", std::nullopt },
        ReleaseCase { "leadingSpace", " 2025-03-05", std::nullopt },
        ReleaseCase { "trailingSpace", "2025-03-05 ", std::nullopt },
        ReleaseCase { "otherOrder", "05-03-2025", std::nullopt },
        ReleaseCase { "slashes", "2025/03/05", std::nullopt },
        ReleaseCase { "signInNumber", "2025-+3-05", std::nullopt },
        ReleaseCase { "fullWidthDigits", QStringLiteral("\uff12\uff10\uff12\uff15-03-05"), std::nullopt },
        ReleaseCase { "word", "soon", std::nullopt }),
    [](const testing::TestParamInfo<ReleaseCase>& info) { return info.param.name; });

// --- Moments -------------------------------------------------------------

struct WhenCase {
    std::string name;
    QByteArray zone;
    QDateTime date;
    QDateTime now;
    QString text;
};

void PrintTo(const WhenCase& row, std::ostream* out)
{
    *out << row.name;
}

class FormatWhen : public testing::TestWithParam<WhenCase> { };

TEST_P(FormatWhen, TimeTodayOtherwiseDay)
{
    const WhenCase& row = GetParam();
    const QTimeZone zone(row.zone);
    // A machine without this zone in its time zone data fails here by name, instead of with a
    // puzzling wrong text below.
    ASSERT_TRUE(zone.isValid()) << row.zone.toStdString();
    EXPECT_EQ(Format::when(row.date, row.now, zone), row.text);
}

// The time is shown only when both moments fall on the same full date in the zone; otherwise day
// and month, never the year. In beforeLocalMidnight, 12:30 and 13:30 UTC are 23:30 on 5 March and
// 00:30 on 6 March in Sydney, so the day is shown although the UTC date is the same. In
// daylightSavingEnds the clocks have already gone back to UTC+10, so 17:30 UTC is 3:30 am, not
// 4:30.
INSTANTIATE_TEST_SUITE_P(Moments, FormatWhen,
    testing::Values(WhenCase { "earlierToday", "UTC", utc("2025-03-05T15:05:00Z"),
                        utc("2025-03-05T20:00:00Z"), "3:05 pm" },
        WhenCase { "morning", "UTC", utc("2025-03-05T09:41:00Z"), utc("2025-03-05T10:00:00Z"), "9:41 am" },
        WhenCase { "noon", "UTC", utc("2025-03-05T12:00:00Z"), utc("2025-03-05T12:30:00Z"), "12:00 pm" },
        WhenCase { "midnight", "UTC", utc("2025-03-05T00:00:00Z"), utc("2025-03-05T00:01:00Z"), "12:00 am" },
        WhenCase { "yesterday", "UTC", utc("2025-03-04T23:59:00Z"), utc("2025-03-05T00:01:00Z"), "4 March" },
        WhenCase {
            "sameDayLastYear", "UTC", utc("2024-03-05T10:00:00Z"), utc("2025-03-05T10:00:00Z"), "5 March" },
        WhenCase { "tomorrow", "UTC", utc("2025-03-06T10:00:00Z"), utc("2025-03-05T10:00:00Z"), "6 March" },
        // Sydney is UTC+11 in March: the calendar day is Sydney's, not UTC's.
        WhenCase { "beforeLocalMidnight", "Australia/Sydney", utc("2025-03-05T12:30:00Z"),
            utc("2025-03-05T13:30:00Z"), "5 March" },
        WhenCase { "afterLocalMidnight", "Australia/Sydney", utc("2025-03-05T13:15:00Z"),
            utc("2025-03-05T13:30:00Z"), "12:15 am" },
        WhenCase { "sameLocalDayAcrossUtcMidnight", "Australia/Sydney", utc("2025-03-04T20:00:00Z"),
            utc("2025-03-05T02:00:00Z"), "7:00 am" },
        WhenCase { "daylightSavingEnds", "Australia/Sydney", utc("2025-04-05T17:30:00Z"),
            utc("2025-04-06T01:00:00Z"), "3:30 am" },
        WhenCase { "halfHourZoneBeforeMidnight", "Asia/Kolkata", utc("2025-03-05T18:25:00Z"),
            utc("2025-03-05T18:35:00Z"), "5 March" },
        WhenCase { "westOfUtcLateEvening", "America/New_York", utc("2025-03-06T03:00:00Z"),
            utc("2025-03-06T04:30:00Z"), "10:00 pm" },
        WhenCase { "westOfUtcYesterday", "America/New_York", utc("2025-03-06T03:00:00Z"),
            utc("2025-03-06T05:30:00Z"), "5 March" },
        // A moment given in another zone is placed in the zone asked for.
        WhenCase { "dateGivenWithOffset", "UTC",
            QDateTime::fromString("2025-03-05T23:30:00+10:00", Qt::ISODate), utc("2025-03-05T18:00:00Z"),
            "1:30 pm" }),
    [](const testing::TestParamInfo<WhenCase>& info) { return info.param.name; });

// --- The system's own zone -----------------------------------------------

// The plain forms read the system's zone; each row sets it in a child
// process only, so this process keeps its own.
struct SystemZoneCase {
    std::string name;
    const char* zone;
    // A regular expression searched for in the child's error output. The semicolons fence each
    // value, so a longer or shorter text cannot match in part.
    const char* expected;
};

void PrintTo(const SystemZoneCase& row, std::ostream* out)
{
    *out << row.name;
}

class FormatInSystemZone : public testing::TestWithParam<SystemZoneCase> { };

TEST_P(FormatInSystemZone, UsesTheZoneForMomentsOnly)
{
    // This style runs the test program afresh for the child instead of only forking, so the child
    // does not inherit time zone data this process has already loaded.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const SystemZoneCase& row = GetParam();
    // The block runs in the child, and only its exit code and error output come back, so the
    // results are written there. The explicit exit is needed: running off the end of the block
    // counts as a failure. A missing release date is written as "none", which matches no row.
    EXPECT_EXIT(
        {
            qputenv("TZ", row.zone);
            const QString when = Format::when(utc("2025-03-05T09:30:00Z"), utc("2025-03-05T10:30:00Z"));
            const QString release = Format::releaseDate(QStringLiteral("2025-03-05")).value_or("none");
            std::cerr << ";when=" << when.toStdString() << ";release=" << release.toStdString() << ";"
                      << std::endl;
            std::exit(0);
        },
        testing::ExitedWithCode(0), row.expected);
}

// The moments are 09:30 and 10:30 UTC. Kiritimati, at UTC+14, puts them at 23:30 on 5 March and
// 00:30 on 6 March, so the day is shown. Pago Pago, at UTC-11, puts both on the evening of 4
// March, so the time is shown; a release date treated as midnight UTC would slip to 4 March there,
// but it must stay 5 March in each zone.
INSTANTIATE_TEST_SUITE_P(Zones, FormatInSystemZone,
    testing::Values(SystemZoneCase { "utc", "UTC", ";when=9:30 am;release=5 March 2025;" },
        SystemZoneCase { "kolkata", "Asia/Kolkata", ";when=3:00 pm;release=5 March 2025;" },
        SystemZoneCase { "kiritimati", "Pacific/Kiritimati", ";when=5 March;release=5 March 2025;" },
        SystemZoneCase { "pagoPago", "Pacific/Pago_Pago", ";when=10:30 pm;release=5 March 2025;" },
        SystemZoneCase { "stJohns", "America/St_Johns", ";when=6:00 am;release=5 March 2025;" }),
    [](const testing::TestParamInfo<SystemZoneCase>& info) { return info.param.name; });

} // namespace
