// Whole-file loading of a project on any bytes: no crash, no leak, no hang; after every load,
// failed or not, the project lock is free and the update counter and loading flag are back;
// and loading what was saved, saving and loading again reaches a fixed point within a few
// rounds (a first round may still change what it reads: a kept rest of the options is written
// after the known options, a name may become always-active).

#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/containers/tstringlist.h"
#include "foundation/files/tinifile.h"
#include "foundation/system/autodelete.h"
#include "foundation/text/bstring.h"
#include "foundation/text/exception.h"
#include "midi/midimanager.h"
#include "midi/tmidialiasmanager.h"
#include "midi/tmidirouter.h"
#include "model/tpresethandler.h"

namespace {

void check(bool condition) {
    if (!condition)
        __builtin_trap();
}

void checkReleased(Tr::TPresetHandler& project) {
    check(project.GetProjectLock().getWriterCount() == 0);
    check(project.GetProjectLock().getReaderCount() == 0);
    check(project.GetUpdateCount() == 0);
    check(project.IsLoading() == 0);
}

// Loads the text into the project; false when the load failed as a whole.
bool Load(Tr::TPresetHandler& project, const Tr::BString& text) {
    Tr::TMemIniFile ini;
    Tr::TStringList lines(text);
    ini.ParseStrings(lines);
    bool loaded = true;
    try {
        project.LoadFromIni(ini, Tr::BString("fuzz.qrxs"), nullptr, 0, 0);
    } catch (const Tr::Exception&) {
        loaded = false;
    }
    checkReleased(project);
    return loaded;
}

Tr::BString Save(Tr::TPresetHandler& project) {
    Tr::TMemIniFile ini;
    project.SaveToIni(ini, Tr::BString("fuzz.qrxs"), nullptr, 1);
    Tr::TStringList lines;
    ini.GetStrings(lines);
    return lines.GetText();
}

void Run(const std::string& text) {
    Tr::TPresetHandler project(nullptr, nullptr);
    if (!Load(project, Tr::BString(text.c_str())))
        return;
    Tr::BString written = Save(project);
    for (int round = 0; round < 8; ++round) {
        check(Load(project, written));
        const Tr::BString again = Save(project);
        if (again.equals(written))
            return;
        written = again;
    }
    check(false);
}

// Fresh MIDI singletons for every input: the aliases and routes a file names live as long as
// their managers, and would otherwise pile up from one input to the next.
void ResetSingletons() {
    Tr::ZorvanSystem::shutdown();
    Tr::MidiManager::ForgetDestructionForTesting();
    Tr::TMidiAliasManager::ForgetDestructionForTesting();
    Tr::TMidiRouter::ForgetDestructionForTesting();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    for (char& c : text) {
        if (c == 0)
            c = ' ';
    }
    Run(text);
    ResetSingletons();
    return 0;
}
