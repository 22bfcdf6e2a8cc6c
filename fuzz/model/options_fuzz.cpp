// The translator's options reader on any bytes: no crash, no leak, no undefined behaviour, and
// writing what was read and reading it again reaches a fixed point. It is not always the first
// round: a cut-short rest is kept from the tag before it (so that option, a whole rules block
// too, is written twice once), and the rules block has no end mark, so kept unknown options
// that begin with a digit or an operator sign extend its last entry when read again, one chunk
// per round. The rounds are bounded by the length of the text.

#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/text/bstring.h"
#include "model/ttransmsg.h"
#include "model/ttransunknownaction.h"

namespace {

void check(bool condition) {
    if (!condition)
        __builtin_trap();
}

// A fresh translator each round: reading options leaves the delay of the outgoing action and
// the rules object as an earlier read set them.
Tr::BString RoundTrip(const Tr::BString& options, bool withOutgoing) {
    Tr::TTransMsg t;
    t.MakeDefaultOptions();
    if (withOutgoing)
        t.SetOutActionDirect(new Tr::TTransUnknownAction(0, Tr::BString("XXXX")), 0);
    t.ImportOptions(options, nullptr);
    return t.GetOptionsExportString();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    // The first byte decides whether the translator has an outgoing action (for "Dlay").
    const bool withOutgoing = (data[0] & 1) != 0;
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    for (char& c : text) {
        if (c == 0)
            c = '0';
    }
    Tr::BString written = RoundTrip(Tr::BString(text.c_str()), withOutgoing);
    const int rounds = written.length() + 8;
    for (int round = 0; round < rounds; ++round) {
        const Tr::BString again = RoundTrip(written, withOutgoing);
        if (again.equals(written))
            return 0;
        written = again;
    }
    check(false);
    return 0;
}
