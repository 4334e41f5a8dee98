// The one way the viewer tells the user something on stderr, so that every place that shows its
// messages shows the same.
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>

// Writes "mirrowen: " and the formatted text as one line on stderr, then hands the line
// (with its line end) to the listener, if any.
void say(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The line say() would write, "mirrowen: ", the formatted text and a line end, without
// writing it: sayVerbatim writes it later as say() would have.
std::string messageLine(const char* format, std::va_list arguments);

// Writes text that is not the viewer's own (a driver's log) as it stands, ending with a
// line end, on stderr and to the listener. Nothing for empty text.
void sayVerbatim(std::string_view text);

// Text from outside (a driver's log line, an importer's reason, a file's name) as a
// terminal may show it: every control character (C0 but the tab, DEL, and C1, U+0080 to
// U+009F) and every byte that is not UTF-8 written out as "\x1b" is, so that escape codes
// in it cannot clear the screen or set the terminal's title.
std::string printableText(std::string_view text);

// The text as one word of a POSIX shell's command line: unchanged when it holds only
// characters no shell treats specially, else in single quotes (a quote in it as '\'').
std::string shellWord(std::string_view text);

// Called with every piece of text say() and sayVerbatim() write, whole lines each time, as
// it reaches stderr. One listener at a time; null for none.
using MessageListener = void (*)(std::string_view lines);
void listenToMessages(MessageListener listener);
