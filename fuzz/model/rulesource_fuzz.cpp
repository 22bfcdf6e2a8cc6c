// The rules source reader on any bytes: no crash, no leak, no undefined behaviour; every entry
// it reads shows a display text that reads back to an equal entry, and the rules' stored form
// reads back unchanged.

#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/text/bstring.h"
#include "foundation/containers/tstringlist.h"
#include "model/ttransstepmath.h"

namespace {

void check(bool condition) {
    if (!condition)
        __builtin_trap();
}

bool Same(const Tr::TVarOrNumber& a, const Tr::TVarOrNumber& b) {
    return a.isVar() == b.isVar() && a.getNumberOrVarIndex() == b.getNumberOrVarIndex();
}

bool Same(const Tr::TTransStepMathEntry& a, const Tr::TTransStepMathEntry& b) {
    if (a.action != b.action || a.comparator != b.comparator)
        return false;
    if ((a.action == Tr::smGoto || a.action == Tr::smLabel) && !a.name.equals(b.name))
        return false;
    for (int i = 0; i < 3; ++i) {
        if (!Same(a.values[i], b.values[i]) || !Same(a.comparands[i], b.comparands[i]))
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    for (char& c : text) {
        if (c == 0)
            c = '\n';
    }
    Tr::TTransStepMath rules;
    Tr::TStringList errors;
    const bool ok = rules.SetCode(Tr::BString(text.c_str()), &errors);
    check(ok == (errors.Count() == 0));

    for (int i = 0; i < rules.GetCount(); ++i) {
        const Tr::TTransStepMathEntry* e = rules.GetEntry(i);
        Tr::TTransStepMathEntry back;
        check(back.ParseText(e->GetDisplayText()));
        check(Same(*e, back));
    }
    const Tr::BString written = rules.ExportToString();
    Tr::TTransStepMath again;
    again.ImportFromString(written);
    check(again.ExportToString().equals(written));
    return 0;
}
