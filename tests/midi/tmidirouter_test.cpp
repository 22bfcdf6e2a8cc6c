#include "midi/tmidirouter.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/containers/tstringlist.h"
#include "foundation/files/tinifile.h"
#include "foundation/text/exception.h"
#include "midi/tmidialiaslist.h"
#include "midi/tmidialiasmanager.h"
#include "tests/support/midisingletons.h"

namespace Tr {
namespace {

class CountingRouteListener : public TMidiRouteChangeListener {
public:
    virtual ~CountingRouteListener() = default;
    void OnMidiRouteListChanged() override { ++calls; }
    int calls = 0;
};

class TMidiRouterTest : public Test::MidiSingletonsTest {
protected:
    void SetUp() override
    {
        MidiSingletonsTest::SetUp();
        router = TMidiRouter::instance();
        aliases = TMidiAliasManager::instance();
        router->AddRouteChangeListener(&listener);
    }
    void TearDown() override
    {
        if (TMidiRouter::IsInstanceAllocated())
            router->RemoveRouteChangeListener(&listener);
        MidiSingletonsTest::TearDown();
    }
    TMidiAlias* inAlias(const char* name) { return aliases->GetAliasByName(name, atMidiIn, 1); }
    TMidiAlias* outAlias(const char* name) { return aliases->GetAliasByName(name, atMidiOut, 1); }
    static std::string text(const TIniFile& ini)
    {
        TStringList lines;
        ini.GetStrings(lines);
        return lines.GetText().c_str();
    }
    static TIniFile parse(const char* text)
    {
        TIniFile ini;
        ini.ParseStrings(TStringList(text));
        return ini;
    }

    TMidiRouter* router = nullptr;
    TMidiAliasManager* aliases = nullptr;
    CountingRouteListener listener;
};

TEST_F(TMidiRouterTest, LoadingStopsAtTheFirstGapAndKeepsInvalidRoutes)
{
    TIniFile ini = parse("[MIDI.routes]\nIn0=Keys\nOut0=Synth\nIn1=Pads\nOut1=\"Drums\"\n"
                         "In2=\nOut2=Synth\nIn3=a\"b\nOut3=Synth\nIn5=Late\nOut5=Synth\n");
    router->LoadFromIni(ini);
    ASSERT_EQ(router->routes.GetCount(), 4);
    EXPECT_EQ(router->GetValidCount(), 2);
    EXPECT_STREQ(router->routes.GetRoute(1)->GetOutputName().c_str(), "Drums");
    EXPECT_FALSE(router->routes.GetRoute(2)->IsValid());
    EXPECT_TRUE(router->routes.GetRoute(3)->GetInputName().isEmpty());
    EXPECT_EQ(router->routes.GetRoute(3)->routeID, 3);
    EXPECT_EQ(listener.calls, 5); // one per route, one at the end
    EXPECT_NE(aliases->GetAliasByName("Keys", atMidiIn, 0), nullptr);

    // A second load leaves the first routes behind as invalid entries.
    router->LoadFromIni(ini);
    EXPECT_EQ(router->routes.GetCount(), 8);
    EXPECT_EQ(router->GetValidCount(), 2);
    EXPECT_FALSE(router->routes.GetRoute(0)->IsValid());
    EXPECT_TRUE(router->routes.GetRoute(4)->IsValid());
}

TEST_F(TMidiRouterTest, SavingRenumbersTheValidRoutesAndRemovesStaleKeys)
{
    TIniFile ini = parse("[MIDI.routes]\nIn0=Keys\nOut0=Synth\nIn1=Pads\nOut1=Drums\n"
                         "In2=Pads\nOut2=Synth\n");
    router->LoadFromIni(ini);
    const std::string loaded = text(ini);
    TIniFile same;
    router->SaveToIni(same);
    EXPECT_EQ(text(same), loaded);

    EXPECT_EQ(router->RemoveRoute(0), 1);
    EXPECT_EQ(router->RemoveRoute(0), 0);
    EXPECT_EQ(router->RemoveRoute(inAlias("Pads"), outAlias("Drums")), 1);
    router->SaveToIni(ini);
    EXPECT_EQ(text(ini), "[MIDI.routes]\nIn0=Pads\nOut0=Synth\n");

    router->RemoveAll();
    router->SaveToIni(ini);
    EXPECT_EQ(text(ini), "[MIDI.routes]\n");
}

TEST_F(TMidiRouterTest, AddingChecksDirectionsAndFindsDuplicates)
{
    TMidiAlias* keys = inAlias("Keys");
    TMidiAlias* synth = outAlias("Synth");
    TMidiAlias* untyped = aliases->GetAlias(aliases->AddAliasImpl("Any", "", atNone));
    EXPECT_EQ(router->AddRoute(synth, synth), -1);
    EXPECT_EQ(router->AddRoute(keys, keys), -1);
    EXPECT_EQ(listener.calls, 0);
    EXPECT_EQ(router->AddRoute(keys, synth), 0);
    EXPECT_EQ(router->AddRoute(keys, synth), 0);
    EXPECT_EQ(router->AddRoute(untyped, synth), 1);
    EXPECT_EQ(listener.calls, 2);
    EXPECT_EQ(router->IndexOf(keys, synth), 0);
    EXPECT_EQ(router->Exists(keys, nullptr), 0);
    EXPECT_EQ(router->AddRouteImpl("", "Synth"), 2);
    EXPECT_EQ(router->GetValidCount(), 2);

    // A removed route still uses its output alias.
    router->RemoveRoute(keys, synth);
    EXPECT_EQ(router->IsAliasUsed(synth), 1);
    EXPECT_EQ(router->IsAliasUsed(keys), 0);
    EXPECT_EQ(router->IsAliasUsed(nullptr), 0);

    // Batches tell once.
    listener.calls = 0;
    router->BeginUpdate();
    router->AddRoute(inAlias("Pads"), synth);
    router->AddRoute(inAlias("Pads"), outAlias("Drums"));
    router->EndUpdate();
    EXPECT_EQ(listener.calls, 1);
}

TEST_F(TMidiRouterTest, QueriesByInputFollowTheBoundIndex)
{
    TMidiAlias* keys = inAlias("Keys");
    TMidiAlias* synth = outAlias("Synth");
    TMidiAlias* drums = outAlias("Drums");
    router->AddRoute(keys, synth);
    router->AddRoute(keys, drums);
    router->AddRoute(inAlias("Keys2"), synth);
    keys->devIndex = 4;
    aliases->GetAliasByName("Keys2", atMidiIn, 0)->devIndex = 4;
    TMidiAliasList outs;
    router->routes.GetOutAliasesByInUserID(4, outs);
    ASSERT_EQ(outs.count, 2);
    EXPECT_EQ(outs.GetAlias(0), synth);
    EXPECT_EQ(outs.GetAlias(1), drums);
    router->routes.GetOutAliasesByInUserID(-1, outs);
    EXPECT_EQ(outs.count, 0);
    EXPECT_EQ(router->routes.ContainsInUserID(4), 1);
    EXPECT_EQ(router->routes.ContainsInUserID(-1), 0);
    EXPECT_EQ(router->routes.GetRoute(0)->GetInputAliasUserID(), 4);

    TMidiRouteList found;
    router->routes.GetRoutesByInUserID(4, found);
    EXPECT_EQ(found.GetCount(), 3);
    router->routes.GetRoutesByInputName("Keys", found);
    EXPECT_EQ(found.GetCount(), 2);
    router->routes.GetRoutesByInputAlias(keys, found);
    found.Delete(0);
    found.Delete(5);
    ASSERT_EQ(found.GetCount(), 1);
    EXPECT_EQ(found.GetRoute(0)->outAlias, drums);
    EXPECT_EQ(router->routes.GetCount(), 3); // the list does not own its routes
}

TEST_F(TMidiRouterTest, ARemovedAliasInvalidatesItsRoutes)
{
    router->AddRoute(inAlias("Keys"), outAlias("Synth"));
    router->AddRoute(inAlias("Keys"), outAlias("Drums"));
    listener.calls = 0;
    aliases->RemoveAlias(aliases->IndexOf("Drums", atMidiOut));
    EXPECT_EQ(router->GetValidCount(), 1);
    EXPECT_EQ(listener.calls, 1);

    // ModifyRoute: a route that shares an alias takes both; one that shares none stays.
    TMidiRoute* route = router->routes.GetRoute(0);
    router->ModifyRoute(route, route->inAlias, outAlias("Bass"));
    EXPECT_STREQ(route->GetOutputName().c_str(), "Bass");
    router->ModifyRoute(route, inAlias("Other"), outAlias("Other"));
    EXPECT_STREQ(route->GetInputName().c_str(), "Keys");
    router->ModifyRoute(nullptr, inAlias("Pads"), outAlias("Bass"));
    EXPECT_EQ(router->routes.GetCount(), 3);
}

TEST_F(TMidiRouterTest, TheRouterCannotBeMadeAgainOnceDestroyed)
{
    router->RemoveRouteChangeListener(&listener);
    ZorvanSystem::shutdown();
    try {
        TMidiRouter::instance();
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Cannot re-instanciate TMidiRouter!");
    }
}

} // namespace
} // namespace Tr
