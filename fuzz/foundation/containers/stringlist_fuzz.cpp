// The string list's line splitting, name=value parsing and command-line splitting on any
// bytes: no crash, no leak; the text form gives the same lines back; a name and value set
// with SetValue read back exactly.

#include "foundation/containers/tstringlist.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

void check(bool condition) {
    if (!condition)
        __builtin_trap();
}

Tr::BString textWithoutNul(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    for (char& c : text) {
        if (c == 0)
            c = ' ';
    }
    return Tr::BString(text.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Tr::TStringList list;
    list.SetText(reinterpret_cast<const char*>(data), static_cast<int>(size));

    for (int i = 0; i < list.Count(); ++i) {
        const Tr::BString key = list.GetKey(i);
        list.KeyExists(key);
        list.GetValue(key);
    }
    const Tr::BString first = list.Count() > 0 ? list.GetKey(0) : Tr::BString();
    list.ParseValues(&first);

    const Tr::TStringList reread(list.GetText());
    check(reread.Count() == list.Count());
    for (int i = 0; i < list.Count(); ++i)
        check(reread.GetString(i).equals(list.GetString(i)));

    Tr::TStringList args;
    args.ParseCommandLine(textWithoutNul(data, size));
    for (int i = 0; i < args.Count(); ++i)
        check(!args.GetString(i).isEmpty());

    const Tr::BString name = textWithoutNul(data, size / 3);
    const Tr::BString value = textWithoutNul(data + size / 3, size - size / 3);
    if (!name.isEmpty()) {
        list.SetValue(name, value);
        check(list.GetValue(name).equals(value));
        const Tr::TStringList copy(list.GetText());
        check(copy.GetValue(name).equals(value));
        check(list.DeleteKey(name) == 1);
    }
    list.Sort();
    return 0;
}
