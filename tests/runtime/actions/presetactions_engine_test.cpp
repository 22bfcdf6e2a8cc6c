// The preset-change and enable/disable actions inside the engine: a preset-change action runs
// on the dispatcher thread and the Preset Change events its switch raises are matched there;
// an enable/disable action turns processing off and its Special event reaches the triggers.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "model/errormessage.h"
#include "model/ttransmsg.h"
#include "runtime/ttransengine.h"
#include "tests/runtime/enginetestsupport.h"
#include "tests/support/midisingletons.h"

namespace Tr {
namespace {

using test::Runs;

class PresetActionsEngineTest : public Tr::Test::MidiSingletonsTest {
protected:
    void SetUp() override
    {
        Tr::Test::MidiSingletonsTest::SetUp();
        TMidiRouter::ForgetDestructionForTesting();
        Runs::get().take();
        engine.reset(new TTransEngine());
    }
    void TearDown() override
    {
        engine.reset();
        SetGlobalErrorHandler(nullptr);
        Tr::Test::MidiSingletonsTest::TearDown();
    }

    TPresetHandler& project() { return *engine->GetPresetHandler(); }

    // A preset of translators given as (trigger text, outgoing text) pairs.
    TTransList* Preset(const char* name, std::vector<std::pair<std::string, std::string>> rows,
                       bool active)
    {
        project().AddPreset(BString(name));
        TTransList* preset = project().GetPreset(project().GetCount() - 1);
        for (const auto& row : rows) {
            auto* t = new TTransMsg();
            t->CreateEmpty(BString("t"));
            t->SetupFromExportedStrings(BString(row.first.c_str()), BString(row.second.c_str()), nullptr);
            t->SetActive(1);
            preset->Add(t);
        }
        preset->SetActive(active ? 1 : 0);
        return preset;
    }

    void Note()
    {
        const unsigned char bytes[] = {0x90, 0x3C, 0x40};
        int handled = 0;
        engine->HandleMidiInput(0, bytes, 3, ecMidiInput, handled);
    }

    std::unique_ptr<TTransEngine> engine;
};

TEST_F(PresetActionsEngineTest, APresetChangeRunsOnTheDispatcherAndItsEventsAreMatchedThere)
{
    Preset("A", {{"EnT110903C:in", "Pres020004Live"}}, true);
    Preset("Live", {{"Pres080000", "EnT110:liveOn"}}, false);
    Note();
    ASSERT_TRUE(Runs::get().waitFor(1));
    const std::vector<test::Run> runs = Runs::get().take();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].name, "liveOn");
    EXPECT_NE(runs[0].thread, std::this_thread::get_id());
    EXPECT_EQ(runs[0].presetIndex, 1);
    EXPECT_EQ(project().GetPreset(0)->IsActive(), 0);
    EXPECT_EQ(project().GetPreset(1)->IsActive(), 1);
}

TEST_F(PresetActionsEngineTest, DisablingProcessingRaisesTheSpecialEventThatTriggersMatch)
{
    // While processing is off only enable/disable actions run: the recording action says it
    // is one (type 6).
    Preset("A", {{"EnT110903C:in", "EnDi00"}, {"EnDi00", "EnT160:sawDisabled"}}, true);
    Note();
    ASSERT_TRUE(Runs::get().waitFor(1));
    EXPECT_EQ(Runs::get().names(), std::vector<std::string>{"sawDisabled"});
    EXPECT_EQ(engine->GetGlobalTransParams()->getEnabled(), 0);
}

} // namespace
} // namespace Tr
