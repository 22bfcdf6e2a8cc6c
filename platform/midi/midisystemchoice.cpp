#include "platform/midi/midisystemchoice.h"

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/text/exception.h"
#include "platform/midi/alsa/alsamidiservices.h"
#include "platform/midi/inprocess/inprocessmidiservices.h"

namespace Tr {
namespace midisys {

const char* const kMidiSystemVariable = "XQV_MIDI_SYSTEM";

namespace {

std::mutex choiceLock;
std::unique_ptr<MidiServices> chosen;  // under choiceLock

// ASCII only, so the choice never depends on the C locale.
bool sameIgnoringCase(const char* a, const char* b)
{
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        const char x = (*a >= 'A' && *a <= 'Z') ? static_cast<char>(*a - 'A' + 'a') : *a;
        const char y = (*b >= 'A' && *b <= 'Z') ? static_cast<char>(*b - 'A' + 'a') : *b;
        if (x != y)
            return false;
    }
    return *a == *b;
}

// The value as the message shows it: control characters would break the line it is on.
std::string printable(const char* value)
{
    std::string text;
    for (const char* p = value; *p != '\0'; ++p)
        text += static_cast<unsigned char>(*p) < 0x20 ? '?' : *p;
    return text;
}

}  // namespace

MidiServices* InstallChosenSystem()
{
    std::lock_guard<std::mutex> guard(choiceLock);
    if (installedServices() != nullptr)
        return nullptr;
    const char* value = std::getenv(kMidiSystemVariable);
    std::unique_ptr<MidiServices> made;
    if (value == nullptr || *value == '\0' || sameIgnoringCase(value, "alsa")) {
        made = std::make_unique<AlsaMidiServices>();
    } else if (sameIgnoringCase(value, "inprocess")) {
        made = std::make_unique<InProcessMidiServices>();
    } else {
        // A misspelt choice must not quietly give a MIDI system other than the one asked for.
        throw Exception(BString((std::string("Unknown MIDI system \"") + printable(value) +
                                 "\" in the environment variable " + kMidiSystemVariable +
                                 "; use \"alsa\" or \"inprocess\".")
                                    .c_str()));
    }
    if (MidiServices* other = install(made.get()); other != nullptr) {
        // Installed by another thread meanwhile: that one stays.
        install(other);
        return nullptr;
    }
    // An earlier choice that someone else uninstalled since goes now.
    chosen = std::move(made);
    return chosen.get();
}

void UninstallChosenSystem()
{
    std::unique_ptr<MidiServices> gone;
    {
        std::lock_guard<std::mutex> guard(choiceLock);
        gone = std::move(chosen);
    }
    if (gone != nullptr)
        uninstall(gone.get());
}

}  // namespace midisys
}  // namespace Tr
