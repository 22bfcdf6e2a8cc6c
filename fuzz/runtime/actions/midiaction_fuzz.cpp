// The MIDI action's stored-text and pattern reader on any text: only Tr::Exception may leave
// it; what it read exports, reads back and exports again to the same text; matching a message
// made of the input's bytes and sending the pattern stay inside their buffers; a trigger that
// holds nothing ignores messages outside the bytes it declares, and the count of triggers
// holding part of a message follows it.

#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/system/autodelete.h"
#include "foundation/text/exception.h"
#include "midi/midimanager.h"
#include "midi/tmidialiasmanager.h"
#include "midi/tmidirouter.h"
#include "model/tglobaltranslateparams.h"
#include "runtime/actions/ttransmidiaction.h"

namespace {

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

int sendNowhere(Tr::TMidiAliasList&, unsigned char*, int length) { return length > 0; }
int sendAllNowhere(unsigned char*, int length) { return length > 0; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static const bool senderSet = [] {
        Tr::TTransMidiAction::SetSender({sendNowhere, sendAllNowhere});
        return true;
    }();
    (void)senderSet;
    const int incoming = data[0] & 1;
    std::string raw(reinterpret_cast<const char*>(data + 1), size - 1);
    for (char& c : raw)
        if (c == 0)
            c = '0';
    const Tr::BString text(raw.c_str());
    {
        Tr::TTransMidiAction action(incoming);
        bool read = true;
        try {
            check(action.importFromString(text) == text.length());
        } catch (const Tr::Exception&) {
            read = false;
        }
        if (read) {
            check(action.GetPatternLength() >= 0 &&
                  action.GetPatternLength() <= Tr::TTransMidiAction::MaxPatternLength);
            check(action.GetVariableCount() <= Tr::TTransMidiAction::MaxVariables);
            const Tr::BString exported = action.exportToString();
            Tr::TTransMidiAction back(incoming);
            check(back.importFromString(exported) == exported.length());
            check(back.exportToString() == exported);
            check(back.GetPatternLength() == action.GetPatternLength());
            (void)action.getDisplayText();

            Tr::TGlobalTranslateParams params;
            Tr::TIncomingActionParams event;
            event.params = &params;
            event.id = -1;
            const auto* bytes = reinterpret_cast<const unsigned char*>(raw.data());
            // The input's bytes in pieces of a few bytes, as a port would deliver them.
            for (size_t at = 0; at < raw.size();) {
                const int piece = 1 + static_cast<int>(bytes[at] % 7);
                const int left = static_cast<int>(raw.size() - at);
                event.data = bytes + at;
                event.length = piece < left ? piece : left;
                // With nothing collected, a message outside the declared bytes must change
                // nothing: the engine's index never offers it to the trigger.
                const bool idle = action.GetPartialLength() == 0;
                bool outside = false;
                unsigned first[8] = {};
                if (action.getMidiFirstByteSet(first))
                    outside = !(first[event.data[0] / 32] & (1u << (event.data[0] % 32)));
                unsigned second[8] = {};
                if (event.length >= 2 && action.getMidiFirstByteSet(first) &&
                    action.getMidiSecondByteSet(second))
                    outside = outside || !(second[event.data[1] / 32] & (1u << (event.data[1] % 32)));
                const int matched = action.matches(event);
                if (idle && outside)
                    check(matched == 0 && action.GetPartialLength() == 0);
                check(Tr::GetMidiAssemblyCount() == (action.GetPartialLength() > 0 ? 1 : 0));
                at += static_cast<size_t>(event.length);
                check(action.GetPartialLength() < Tr::TTransMidiAction::MaxPatternLength ||
                      action.GetPatternLength() == 0);
            }
            Tr::_TOutgoingActionParams out;
            out.params = &params;
            out.locals = &event.locals;
            action.execute(out);
        }
    }
    // Fresh singletons for every input, so that aliases do not pile up across runs.
    Tr::ZorvanSystem::shutdown();
    Tr::MidiManager::ForgetDestructionForTesting();
    Tr::TMidiAliasManager::ForgetDestructionForTesting();
    Tr::TMidiRouter::ForgetDestructionForTesting();
    return 0;
}
