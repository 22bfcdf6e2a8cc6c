// The timer action's reader on any bytes: no crash, no leak, no undefined behaviour; a text
// that reads is written in the current form, which reads back to the same text.

#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/text/bstring.h"
#include "foundation/text/exception.h"
#include "runtime/actions/ttranstimeraction.h"

namespace {

void check(bool condition) {
    if (!condition)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Names get ids in the process-wide name set, which only grows: keep the inputs short.
    if (size > 512)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    Tr::TTransTimerAction action(0);
    try {
        action.importFromString(Tr::BString(text.c_str()));
    } catch (const Tr::Exception&) {
        return 0;
    }
    (void)action.getDisplayText();
    const Tr::BString written = action.exportToString();
    Tr::TTransTimerAction again(0);
    again.importFromString(written);
    check(std::string(again.exportToString().c_str()) == written.c_str());
    check(again.GetID() == action.GetID());
    return 0;
}
