// Keystroke action texts: reading one either succeeds or throws Tr::Exception; an action read
// writes a text that reads back to an action writing the same text; its display text and a
// match against a captured key never fail.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/text/exception.h"
#include "runtime/actions/ttranskeyaction.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Fixed defaults: exports depend on them, and the fuzzer must not read the keyboard's.
    Tr::FDefaultKeyRepeatSpeed = 33;
    Tr::FDefaultKeyRepeatInitialDelay = 500;

    const std::string text(reinterpret_cast<const char*>(data), size);
    Tr::TTransKeyAction action(0);
    try {
        action.importFromString(Tr::BString(text.c_str()));
    } catch (const Tr::Exception&) {
        return 0;
    }
    (void)action.getDisplayText();
    (void)action.KeyRepeatTimerName();

    Tr::TIncomingActionParams event;
    Tr::ClearIncomingActionParams(event);
    event.keyData.virtualKey = size > 0 ? data[0] : 0;
    event.keyData.down = 1;
    (void)action.matches(event);

    const Tr::BString stored = action.exportToString();
    if (stored.isEmpty())
        return 0;
    Tr::TTransKeyAction again(0);
    if (again.importFromString(stored) != stored.length())
        std::abort();
    if (!(again.exportToString() == stored))
        std::abort();
    return 0;
}
