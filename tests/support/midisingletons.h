#pragma once

#include <gtest/gtest.h>

#include "foundation/system/autodelete.h"
#include "midi/midimanager.h"
#include "midi/tmidialiaschangelistener.h"
#include "midi/tmidialiasmanager.h"
#include "midi/tmidirouter.h"

namespace Tr {
namespace Test {

/** Counts the alias manager's change notifications. Registers itself while it lives. */
class CountingAliasListener : public TMidiAliasChangeListener {
public:
    CountingAliasListener() { TMidiAliasManager::instance()->AddAliasChangeListener(this); }
    virtual ~CountingAliasListener()
    {
        if (TMidiAliasManager::IsInstanceAllocated())
            TMidiAliasManager::instance()->RemoveAliasChangeListener(this);
    }
    void OnMidiAliasListChanged() override { ++calls; }

    int calls = 0;
};

/** A fixture that gives each test fresh MIDI singletons: everything the shutdown registry
    holds is deleted after the test, and the singletons may be made again. */
class MidiSingletonsTest : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }

    static void reset()
    {
        ZorvanSystem::shutdown();
        MidiManager::ForgetDestructionForTesting();
        TMidiAliasManager::ForgetDestructionForTesting();
        TMidiRouter::ForgetDestructionForTesting();
    }
};

} // namespace Test
} // namespace Tr
