// The stored-form rules reader on any bytes: no crash, no leak, no undefined behaviour; a block
// that reads writes a block that reads back to the same text, except that an assignment to a
// number (which the reader accepts and running ignores) written after an entry that ends in a
// number runs into it, and that block then no longer reads. Small rule sets also run, so that
// random programs exercise every operator on random values within the jump cap.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <string>

#include "foundation/text/bstring.h"
#include "model/tglobaltranslateparams.h"
#include "model/ttransstepmath.h"
#include "model/ttranstype.h"

namespace {

void check(bool condition) {
    if (!condition)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    for (char& c : text) {
        if (c == 0)
            c = '0';
    }
    const Tr::BString input(text.c_str());
    Tr::TTransStepMath rules;
    int used = 0;
    try {
        used = rules.ImportFromString(input);
    } catch (const std::exception&) {
        return 0;
    }
    check(used > 0 && used <= input.length());

    bool numberTarget = false;
    for (int i = 0; i < rules.GetCount(); ++i) {
        const Tr::TTransStepMathEntry* e = rules.GetEntry(i);
        numberTarget = numberTarget || (e->action <= Tr::smXor && e->values[0].isNumber());
    }
    const Tr::BString written = rules.ExportToString();
    Tr::TTransStepMath again;
    try {
        check(again.ImportFromString(written) == written.length());
        check(again.ExportToString().equals(written));
    } catch (const std::exception&) {
        check(numberTarget);
    }

    if (rules.GetCount() <= 16) {
        Tr::TGlobalTranslateParams params;
        Tr::TIncomingActionParams event;
        event.params = &params;
        // Seed the locals with the input's last bytes, so that extremes come up.
        for (int i = 0; i < 10 && static_cast<size_t>(4 * (i + 1)) <= size; ++i)
            std::memcpy(&event.locals[i], data + size - 4 * (i + 1), 4);
        const int result = rules.Execute(event);
        check(result == 0 || result == 1);
    }
    return 0;
}
