#pragma once

#include <locale.h>

namespace Tr {

// Puts the calling thread in the "C" locale for its lifetime, so that printf-style formatting
// (the decimal point above all) and the C library's parsers give the same result whatever
// locale the process is in: the GUI toolkit switches the global locale to the user's while it
// handles key events, on the main thread, while other threads go on formatting.
//
// A scope guard on the stack of one thread; it changes that thread's locale only, and puts
// back the one that was in force (nesting is fine). Costs two thread-local switches.
class CLocaleScope {
public:
    CLocaleScope() : previous_(uselocale(cLocale())) {}
    ~CLocaleScope() { uselocale(previous_); }
    CLocaleScope(CLocaleScope const&) = delete;
    CLocaleScope& operator=(CLocaleScope const&) = delete;

    // The process's one "C" locale object, made on first use and kept until exit.
    static locale_t cLocale();

private:
    locale_t previous_ = nullptr;  // the thread's locale before this scope
};

}  // namespace Tr
