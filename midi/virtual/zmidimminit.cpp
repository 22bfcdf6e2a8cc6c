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

} // namespace Tr
