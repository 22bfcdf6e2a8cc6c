#include "foundation/system/debugoutput.h"

#include "foundation/threads/bthread.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace Tr {

namespace {

// Constant-initialised: static initialisers of other units may write debug lines before main.
std::atomic<void (*)(char*)> g_outputHook{nullptr};
std::atomic<void (*)(const char*, va_list)> g_errorHook{nullptr};
std::atomic<FILE*> g_logStream{nullptr};

__attribute__((format(printf, 2, 0))) void outV(EH_OutputType type, const char* format,
                                                   va_list args)
{
    if (!format)
        return;
    if (type == EH_ERROR) {
        if (auto hook = g_errorHook.load()) {
            // The hook consumes its own copy; the arguments are formatted again below.
            va_list copy;
            va_copy(copy, args);
            hook(format, copy);
            va_end(copy);
        }
    }
    char small[512];
    va_list copy;
    va_copy(copy, args);
    const int n = vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0)
        return;
    if (static_cast<size_t>(n) < sizeof small) {
        EH_output(type, small);
        return;
    }
    std::vector<char> big(static_cast<size_t>(n) + 1);
    va_copy(copy, args);
    vsnprintf(big.data(), big.size(), format, copy);
    va_end(copy);
    EH_output(type, big.data());
}

} // namespace

void EH_output(EH_OutputType type, const char* text)
{
    if (!text)
        text = "";
    char head[80];
    const int n = snprintf(head, sizeof head, "%d-%p: %s", static_cast<int>(getMilliTime()),
                           reinterpret_cast<void*>(BThread::getCurrentThreadID()),
                           type == EH_ERROR ? "ERROR: " : "");
    std::string line;
    line.reserve(static_cast<size_t>(n) + strlen(text) + 1);
    line.append(head, static_cast<size_t>(n > 0 ? n : 0)).append(text).push_back('\n');

    if (auto hook = g_outputHook.load()) {
        hook(line.data());
    } else {
        fwrite(line.data(), 1, line.size(), stderr);
        fflush(stderr);
    }
    if (FILE* log = g_logStream.load()) {
        fwrite(line.data(), 1, line.size(), log);
        fflush(log);
    }
}

void EH_out(EH_OutputType type, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    outV(type, format, args);
    va_end(args);
}

void EH_out(EH_OutputType type, const char* format, va_list args)
{
    outV(type, format, args);
}

// Serves the text-template form, which the compiler cannot check.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
void detail::EH_outUnchecked(EH_OutputType type, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    outV(type, format, args);
    va_end(args);
}
#pragma GCC diagnostic pop

void EH_set_output_func(void (*func)(char*))
{
    g_outputHook.store(func);
}

void EH_set_error_func(void (*func)(const char*, va_list))
{
    g_errorHook.store(func);
}

void EH_set_logStream(void* stream)
{
    g_logStream.store(static_cast<FILE*>(stream));
}

void EH_set_logfilename(const char* fileName)
{
    if (!fileName)
        return;
    if (FILE* f = fopen(fileName, "w"))
        g_logStream.store(f);
}

void bassert(int) {}
void bassert(void*) {}

} // namespace Tr
