#pragma once

#include "foundation/text/bstring.h"

#include <cstdarg>
#include <type_traits>

namespace Tr {

/** The type of a debug line: 0 to 3; 2 is an error. */
typedef int EH_OutputType;
constexpr EH_OutputType EH_ERROR = 2;

/** Debug output of the base library: one line "<ms>-<thread>: <ERROR: ><text>\n" per call,
    with the time of `getMilliTime` and the calling thread's identity. The line goes to the
    output hook when one is set, else to the error stream (flushed), and to the log stream
    as well when one is set. The whole text is written, however long. Any thread; each line
    is written in one piece. */
void EH_output(EH_OutputType type, const char* text);

/** Formats, then writes as `EH_output`. For type 2 the error hook (when set) first receives
    the format and the arguments. A null format writes nothing. */
void EH_out(EH_OutputType type, const char* format, ...) __attribute__((format(printf, 2, 3)));
void EH_out(EH_OutputType type, const char* format, va_list args) __attribute__((format(printf, 2, 0)));

namespace detail {
// The text form's arguments are not checked at compile time; this form takes them unchecked.
void EH_outUnchecked(EH_OutputType type, const char* format, ...);
} // namespace detail

/** The same with the format as a text. */
template <class S, class... Args,
          typename std::enable_if<std::is_same<S, BString>::value, int>::type = 0>
void EH_out(EH_OutputType type, const S& format, Args... args)
{
    detail::EH_outUnchecked(type, format.c_str(), args...);
}

/** The output hook receives every finished line in place of the error stream. */
void EH_set_output_func(void (*func)(char* line));

/** The error hook receives the format and arguments of every type-2 line before it is
    formatted; it may consume the arguments. */
void EH_set_error_func(void (*func)(const char* format, va_list args));

/** A stdio FILE* that every line is also written to (not owned). */
void EH_set_logStream(void* stream);

/** Opens the named file for writing (created or truncated) and makes it the log stream; a
    stream set before is not closed. Nothing changes when the file cannot be opened. */
void EH_set_logfilename(const char* fileName);

/** Debug assertions; they do nothing in this system. */
void bassert(int condition);
void bassert(void* pointer);

} // namespace Tr
