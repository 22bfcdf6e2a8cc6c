// Key-sequence texts: reading one either succeeds or throws Tr::Exception; a sequence read
// writes a text that reads back to the same text; playing it leaves no modifier down.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/text/exception.h"
#include "platform/keyboard/recordinghidbackend.h"
#include "runtime/keys/keyemulation.h"
#include "runtime/keys/tkeysequence.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Tr::Platform::RecordingHidBackend* backend = [] {
        auto* b = new Tr::Platform::RecordingHidBackend;
        Tr::Platform::setHidBackend(b);
        return b;
    }();
    backend->clear();

    // Texts are zero-terminated: bytes from the first zero on are not part of one.
    const std::string text(reinterpret_cast<const char*>(data), size);
    Tr::TKeySequence sequence;
    try {
        sequence.ImportFromString(Tr::BString(text.c_str()));
    } catch (const Tr::Exception&) {
        return 0;
    }
    (void)sequence.DisplayText();

    const Tr::BString stored = sequence.ExportToString();
    Tr::TKeySequence again;
    if (again.ImportFromString(stored) != stored.length())
        std::abort();
    if (!(again.ExportToString() == stored))
        std::abort();

    sequence.Execute();
    if (Tr::gModifiers.load() != 0)
        std::abort();
    return 0;
}
