#pragma once

#include <QString>

#include <cstdio>

// Output of the headless front end: whole lines to standard output or
// standard error, with every control character that could reach the terminal
// made harmless.
namespace pallwick::Terminal {

// The text with C0 and C1 control characters, DEL, line and paragraph
// separators and format characters (general category Cf: bidirectional
// marks and controls, zero-width characters, tags) each replaced by U+FFFD,
// so a name from the catalog cannot move the cursor, clear the screen,
// reorder or hide part of a line, or start a line of its own.
// `keepNewlines` keeps "\n" (for our own texts of several lines).
QString printable(const QString& text, bool keepNewlines = false);

// JSON text with the C1 controls, DEL, the separators and the format
// characters that JSON leaves as they are written as \u escapes: the same
// document, harmless on a terminal.
QString escapedJson(const QByteArray& json);

// Writes bytes as they are and flushes: for the caller's own escapes.
void writeRaw(std::FILE* stream, const QString& text);

// One line of text (made printable, line breaks included) to standard
// output, or to standard error.
void say(const QString& line);
void complain(const QString& line);

// True when the stream is a terminal.
bool isTerminal(std::FILE* stream);

} // namespace pallwick::Terminal
