// Stored port settings and thru routes from any INI text: loading never crashes, and what is
// saved afterwards loads and saves again to the same text.

#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/containers/tstringlist.h"
#include "foundation/files/tinifile.h"
#include "foundation/system/autodelete.h"
#include "foundation/text/exception.h"
#include "midi/midimanager.h"
#include "midi/tmidialiasmanager.h"
#include "midi/tmidirouter.h"

namespace {

void check(bool condition) {
    if (!condition)
        __builtin_trap();
}

void fresh() {
    Tr::ZorvanSystem::shutdown();
    Tr::MidiManager::ForgetDestructionForTesting();
    Tr::TMidiAliasManager::ForgetDestructionForTesting();
    Tr::TMidiRouter::ForgetDestructionForTesting();
}

std::string saved(Tr::TIniFile& ini) {
    Tr::TIniFile out;
    Tr::MidiManager::instance()->saveToIniFile(out);
    Tr::TMidiRouter::instance()->SaveToIni(out);
    Tr::TStringList lines;
    out.GetStrings(lines);
    ini = out;
    return lines.GetText().c_str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string raw(reinterpret_cast<const char*>(data), size);
    for (char& c : raw)
        if (c == 0)
            c = ' ';
    Tr::TIniFile ini;
    ini.ParseStrings(Tr::TStringList(Tr::BString(raw.c_str())));

    Tr::MidiManager::instance()->loadFromIniFile(ini);
    Tr::TMidiRouter::instance()->LoadFromIni(ini);
    Tr::TIniFile first;
    const std::string once = saved(first);
    fresh();

    Tr::MidiManager::instance()->loadFromIniFile(first);
    Tr::TMidiRouter::instance()->LoadFromIni(first);
    Tr::TIniFile second;
    check(saved(second) == once);
    fresh();
    return 0;
}
