// The INI reader on any bytes: no crash, no leak, and what it read comes back unchanged
// through the container's own text form; a value written through WriteString reads back
// exactly.

#include "foundation/text/exception.h"
#include "foundation/files/tinifile.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

Tr::BString textWithoutNul(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    for (char& c : text) {
        if (c == 0)
            c = '0';
    }
    return Tr::BString(text.c_str());
}

void check(bool condition) {
    if (!condition)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Tr::TStringList lines;
    lines.SetText(reinterpret_cast<const char*>(data), static_cast<int>(size));
    Tr::TIniFile ini;
    ini.ParseStrings(lines);

    for (const auto& [name, section] : ini.GetSections()) {
        Tr::TStringList keys;
        check(ini.ReadSectionKeys(name, keys) == 1);
        check(keys.Count() == section.Count());
        for (int i = 0; i < keys.Count(); ++i) {
            const Tr::BString value = ini.ReadString(name, keys.GetString(i), Tr::BString());
            ini.ReadBool(name, keys.GetString(i), 0);
            ini.ReadInteger(name, keys.GetString(i), 0);
            Tr::BString out;
            try {
                Tr::DecodeStringFromIniFile(value, 0, out);
            } catch (const Tr::Exception&) {
            }
        }
    }

    // The text form holds every section whole.
    Tr::TStringList all;
    ini.GetStrings(all);
    Tr::TIniFile again;
    again.ParseStrings(all);
    check(again.GetSections().size() == ini.GetSections().size());
    for (const auto& [name, section] : ini.GetSections()) {
        bool found = false;
        const Tr::TStringList* other = again.GetSection(name, &found);
        check(found && other->Count() == section.Count());
        for (int i = 0; i < section.Count(); ++i)
            check(other->GetString(i).equals(section.GetString(i)));
    }

    // Any key and value written read back unchanged, here and after a trip through the text.
    const Tr::BString key = textWithoutNul(data, size / 2);
    const Tr::BString value = textWithoutNul(data + size / 2, size - size / 2);
    if (!key.isEmpty()) {
        const Tr::BString section("fuzz section");
        ini.WriteString(section, key, value);
        check(ini.ReadString(section, key, Tr::BString("-")).equals(value));
        all.Clear();
        ini.GetStrings(all);
        Tr::TIniFile reread;
        reread.ParseStrings(all);
        check(reread.ReadString(section, key, Tr::BString("-")).equals(value));
    }
    return 0;
}
