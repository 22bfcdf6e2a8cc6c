// The "MIDA" reader on any text at any position: only Tr::Exception may leave it, it never
// consumes more than the text holds past the header, and what it read exports and reads back
// to the same list and the same text.

#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/system/autodelete.h"
#include "foundation/text/exception.h"
#include "midi/midimanager.h"
#include "midi/tmidialiaslist.h"
#include "midi/tmidialiasmanager.h"
#include "midi/tmidirouter.h"

namespace {

void check(bool condition) {
    if (!condition)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    const int position = data[0] % 16;
    const Tr::TAliasType type = static_cast<Tr::TAliasType>(1 + data[1] % 3);
    std::string raw(reinterpret_cast<const char*>(data + 2), size - 2);
    for (char& c : raw)
        if (c == 0)
            c = '0';
    const Tr::BString text(raw.c_str());

    {
        Tr::TMidiAliasList list;
        int consumed = -1;
        bool threw = false;
        try {
            consumed = list.ImportFromString(text, position, type);
        } catch (const Tr::Exception&) {
            threw = true;
        }
        for (int i = 0; i < list.count; ++i)
            check(list.GetAlias(i)->type.load() == type);
        if (!threw) {
            const int left = text.length() - position;
            check(consumed == 0 || consumed == 8 || consumed <= left);
            if (consumed == 0)
                check(list.count == 0);

            const Tr::BString exported = list.ExportToString(type);
            Tr::TMidiAliasList back;
            check(back.ImportFromString(exported, 0, type) == exported.length());
            check(back.count == list.count);
            for (int i = 0; i < list.count; ++i)
                check(back.GetAlias(i) == list.GetAlias(i));
            check(back.ExportToString(type) == exported);
        }
    }
    // Fresh singletons for every input, so that aliases do not pile up across runs.
    Tr::ZorvanSystem::shutdown();
    Tr::MidiManager::ForgetDestructionForTesting();
    Tr::TMidiAliasManager::ForgetDestructionForTesting();
    Tr::TMidiRouter::ForgetDestructionForTesting();
    return 0;
}
