// The localised message texts: every message constant is made from its English text
// through UString::ResourceString, which looks the text up in "Language.ini".

#include "foundation/files/tinifile.h"
#include "foundation/text/ustring.h"

#include <cstring>
#include <string>

namespace Tr {

namespace {

// The printf conversions of a text, one code each (stars, length modifiers and the
// conversion), "%%" left out. False for a text that printf must not be given: a "%n"
// (it writes to memory), a positional argument, an unknown conversion or a lone "%"
// at the end.
bool conversionsOf(const char* text, std::string& out) {
    out.clear();
    for (const char* p = text; *p != 0; ++p) {
        if (*p != '%')
            continue;
        ++p;
        if (*p == '%')
            continue;
        while (*p != 0 && std::strchr("-+ #0'", *p) != nullptr)
            ++p;
        while (*p == '*' || (*p >= '0' && *p <= '9')) {
            if (*p == '*')
                out += '*';
            ++p;
        }
        if (*p == '$')
            return false;
        if (*p == '.') {
            ++p;
            while (*p == '*' || (*p >= '0' && *p <= '9')) {
                if (*p == '*')
                    out += '*';
                ++p;
            }
        }
        while (*p != 0 && std::strchr("hlLqjzt", *p) != nullptr)
            out += *p++;
        if (*p == 0 || std::strchr("diouxXeEfFgGaAcsp", *p) == nullptr)
            return false;
        out += *p;
        out += ' ';
    }
    return true;
}

// The translations are used as printf templates: one whose conversions differ from the
// English text's would read arguments that were never passed, so it is not used.
bool sameConversions(const char* english, const char* translated) {
    std::string a;
    std::string b;
    return conversionsOf(english, a) && conversionsOf(translated, b) && a == b;
}

const BString& stringsSection() {
    static const BString* const name = new BString("strings");
    return *name;
}

// Made on first use, which happens while the static initialisers build the message
// constants; read once, and marked read even when the file is missing. Never destroyed,
// so that constants built or used late at exit still find it.
const TIniFile& messageTable() {
    static const TIniFile* table = [] {
        // A relative name: the folder the process was started in.
        TIniFile* ini = new TIniFile(BString("Language.ini"));
        ini->ReadFromFileNoException();
        // Build the section's name index now, so that later lookups only read.
        ini->ValueExists(stringsSection(), BString());
        return ini;
    }();
    return *table;
}

}  // namespace

BString UString::ResourceString(char const* english) {
    const BString text(english);
    const BString translated = messageTable().ReadString(stringsSection(), text, text);
    if (!sameConversions(text.c_str(), translated.c_str()))
        return text;
    return translated;
}

}  // namespace Tr
