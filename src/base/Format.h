#pragma once

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <optional>

// How moments, release dates, byte counts and download amounts read, so the
// same value always reads the same way. English with Australian date
// conventions. Pure and safe to call from any thread.
namespace pallwick::Format {

// The time ("3:05 pm") when date falls on now's calendar day in the system's
// time zone, otherwise the day and month ("5 March").
QString when(const QDateTime& date, const QDateTime& now);
// The same in a given time zone.
QString when(const QDateTime& date, const QDateTime& now, const QTimeZone& zone);

// A catalog "yyyy-MM-dd" day as "5 March 2025"; absent when there is no text
// or it is not such a day. The day shown is the day written, in any zone.
std::optional<QString> releaseDate(const std::optional<QString>& text);

// A file size in 1000-based units: "Zero KB", "1 byte", "999 bytes", "2 KB",
// "18.4 MB", "1.23 GB".
QString byteCount(qint64 bytes);

// The amount downloaded: "12.3 MB of 45.6 MB", or only the received amount
// when the total is unknown. The received amount never exceeds the total.
QString progress(qint64 received, std::optional<qint64> total);

} // namespace pallwick::Format
