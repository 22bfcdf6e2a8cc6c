#include "midi/tmidialiasmanager.h"

#include <gtest/gtest.h>

#include "foundation/system/autodelete.h"
#include "foundation/text/exception.h"
#include "midi/midimanager.h"

namespace Tr {
namespace {

// Its own program: once the shutdown registry deleted the singletons, they stay gone.
TEST(MidiSingletons, CannotBeMadeAgainAfterShutdown)
{
    TMidiAliasManager* aliases = TMidiAliasManager::instance();
    EXPECT_EQ(TMidiAliasManager::instance(), aliases);
    EXPECT_TRUE(TMidiAliasManager::IsInstanceAllocated());
    EXPECT_TRUE(MidiManager::IsInstanceAllocated());
    aliases->AddAlias("Deck", "Port", atMidiOut);

    ZorvanSystem::shutdown();
    EXPECT_FALSE(TMidiAliasManager::IsInstanceAllocated());
    EXPECT_FALSE(MidiManager::IsInstanceAllocated());
    const struct {
        const char* which;
        void (*call)();
        const char* text;
    } rows[] = {
        {"alias manager", [] { TMidiAliasManager::instance(); },
         "Cannot re-instantiate TMidiAliasManager!"},
        {"MIDI manager", [] { MidiManager::instance(); }, "Cannot re-instanciate MidiManager!"},
    };
    for (const auto& row : rows) {
        try {
            row.call();
            ADD_FAILURE() << row.which << " made again";
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), row.text) << row.which;
        }
    }
    EXPECT_FALSE(TMidiAliasManager::IsInstanceAllocated());
}

} // namespace
} // namespace Tr
