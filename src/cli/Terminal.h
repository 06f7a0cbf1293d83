#pragma once

#include <QString>

#include <cstdio>

// Output of the headless front end: whole lines to standard output or
// standard error, with every control character that could reach the terminal
// made harmless.
namespace pallwick::Terminal {

// The text with C0 and C1 control characters, DEL and the bidirectional
// embeddings, overrides and isolates each replaced by U+FFFD, so a name from
// the catalog cannot move the cursor, clear the screen or reorder a line.
// `keepNewlines` keeps "\n" (for texts of several lines).
QString printable(const QString& text, bool keepNewlines = false);

// JSON text with the C1 controls, DEL and the bidirectional controls that
// JSON leaves as they are written as \u escapes: the same document, harmless
// on a terminal.
QString escapedJson(const QByteArray& json);

// Writes bytes as they are and flushes: for the caller's own escapes.
void writeRaw(std::FILE* stream, const QString& text);

// A line of text (made printable) to standard output, or to standard error.
void say(const QString& line);
void complain(const QString& line);

// True when the stream is a terminal.
bool isTerminal(std::FILE* stream);

} // namespace pallwick::Terminal
