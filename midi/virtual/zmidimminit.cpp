#include "midi/virtual/zmidimminit.h"

#include "midi/midimanager.h"
#include "midi/virtual/zmidifactory.h"

namespace Tr {

void ZMIDI_MMInit::OnMidiManagerInited()
{
    ZMIDIFactory* factory = ZMIDIFactory::instance();
    MidiManager* manager = MidiManager::instance();
    manager->AddFactory(factory, 0);
    if (factory->isMaintainingGenericAliases())
        manager->AddDevListChangeListener(factory);
}

namespace {

// The manager must not exist yet: it takes its backends from the initializers registered
// before it is made.
const bool registered = [] {
    MidiManager::AddInitializer(new ZMIDI_MMInit);
    return true;
}();

} // namespace

} // namespace Tr
