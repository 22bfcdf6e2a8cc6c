#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "midi/midibytes.h"
#include "midi/midimanager.h"
#include "midi/tmidialiaslist.h"
#include "midi/tmidialiasmanager.h"
#include "tests/support/midifakebackend.h"
#include "tests/support/midisingletons.h"
#include "tests/support/testlatch.h"

namespace Tr {
namespace {

using Test::MidiSingletonsTest;

// Input and engine threads read the device entries, the aliases and their bindings without
// a lock while the main thread adds devices, makes aliases for them and rebinds: the arrays
// they read must never move under them (run under TSan and ASan).
using MidiListsConcurrency = MidiSingletonsTest;

TEST_F(MidiListsConcurrency, ReadersSeeWholeEntriesWhileTheListsGrow)
{
    MidiManager* midi = MidiManager::instance();
    TMidiAliasManager* aliases = TMidiAliasManager::instance();
    auto* factory = new Tr::Test::FakeMidiFactory(MidiTypeSystem); // the shutdown registry's
    midi->AddFactory(factory, 0);

    // A project's port list, made before the readers start and only read by them.
    TMidiAliasList projectPorts;
    projectPorts.Add(aliases->GetAliasByName("Port 3", atMidiOut, 1));
    projectPorts.Add(aliases->GetAliasByName("Port 40", atMidiOut, 1));

    constexpr int kReaders = 3;
    constexpr int kDevices = 120;
    std::atomic<bool> stop{false};
    std::atomic<long> reads{0};
    Tr::Test::Latch started[kReaders];
    std::vector<std::thread> readers;
    for (int r = 0; r < kReaders; ++r) {
        readers.emplace_back([&, r] {
            long seen = 0;
            while (!stop.load()) {
                for (int direction = 0; direction < 2; ++direction) {
                    const int n = midi->GetDevCount(direction);
                    for (int i = 0; i < n; ++i) {
                        MidiManagerDev* entry = midi->GetDevDescriptor(i, direction);
                        ASSERT_NE(entry, nullptr);
                        EXPECT_EQ(entry->GetIndex(), i);
                        seen += entry->Exists() + (entry->IsOpen() ? 1 : 0);
                    }
                }
                const int count = aliases->GetCount();
                for (int i = 0; i < count; ++i) {
                    TMidiAlias* alias = aliases->GetAlias(i);
                    ASSERT_NE(alias, nullptr);
                    seen += alias->devIndex.load() + static_cast<int>(alias->type.load());
                }
                seen += projectPorts.ContainsMidiManagerDevIndex(3);
                seen += projectPorts.GetCountOfType(atMidiOut);
                reads.fetch_add(1);
                started[r].set();
            }
            EXPECT_NE(seen, -1);
        });
    }
    for (auto& s : started)
        ASSERT_TRUE(s.waitFor(Tr::Test::kEventually));

    const long before = reads.load();
    for (int k = 0; k < kDevices; ++k) {
        const BString name = BString("Port ") + BString::fromInt(k);
        const int out = midi->GetOutDevIndexByName(name, MidiTypeSystem, 1);
        const int in = midi->GetInDevIndexByName(name, MidiTypeSystem, 1);
        midi->GetDevDescriptor(out, 0)->SetExists(1);
        midi->GetDevDescriptor(in, 1)->SetExists(1);
        // A refresh tells the device-list listeners: aliases for the new devices, then the
        // manager rebinds every alias.
        midi->FireDevListChangeEvent();
        if (k % 10 == 0) {
            aliases->AddAlias(BString("Deck ") + BString::fromInt(k), name, atMidiOut);
            aliases->RemoveAlias(aliases->IndexOf(BString("Deck ") + BString::fromInt(k - 10),
                                                  atMidiOut));
        }
    }
    // Let the readers run over the final lists too.
    const long after = reads.load();
    while (reads.load() < after + kReaders) {
        std::this_thread::yield();
    }
    stop.store(true);
    for (auto& t : readers)
        t.join();

    EXPECT_GT(reads.load(), before);
    EXPECT_EQ(midi->GetDevCount(0), kDevices);
    EXPECT_EQ(midi->GetDevCount(1), kDevices);
    EXPECT_EQ(aliases->GetCountOfType(atMidiIn), kDevices);
    TMidiAlias* port3 = aliases->GetAliasByName("Port 3", atMidiOut, 0);
    EXPECT_EQ(port3->devIndex.load(), midi->GetOutDevIndexByName("Port 3"));
    EXPECT_EQ(projectPorts.ContainsMidiManagerDevIndex(midi->GetOutDevIndexByName("Port 40")), 1);
}

TEST_F(MidiListsConcurrency, FindOrCreateFromSeveralThreadsMakesEachAliasOnce)
{
    TMidiAliasManager* aliases = TMidiAliasManager::instance();
    constexpr int kThreads = 4;
    constexpr int kNames = 200;
    std::vector<std::vector<TMidiAlias*>> found(kThreads);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ready.fetch_add(1);
            while (ready.load() < kThreads)
                std::this_thread::yield();
            for (int i = 0; i < kNames; ++i)
                found[t].push_back(aliases->GetAliasByName(
                    BString("Name ") + BString::fromInt((i * (t + 1)) % kNames), atMidiIn, 1));
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(aliases->GetCountOfType(atMidiIn), kNames);
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kNames; ++i)
            EXPECT_EQ(found[t][i], aliases->GetAliasByName(
                                       BString("Name ") + BString::fromInt((i * (t + 1)) % kNames),
                                       atMidiIn, 0));
}

TEST_F(MidiListsConcurrency, DeviceListsAreWholeWhileAnotherThreadRebuildsTheCache)
{
    Tr::Test::FakeMidiFactory factory(MidiTypeSystem, true);
    std::atomic<bool> stop{false};
    Tr::Test::Latch running;
    std::thread reader([&] {
        while (!stop.load()) {
            const auto names = factory.listedNames(1);
            // Either list, never a mix.
            EXPECT_TRUE(names.empty() || names.size() == 1 || names.size() == 3) << names.size();
            running.set();
        }
    });
    ASSERT_TRUE(running.waitFor(Tr::Test::kEventually));
    for (int k = 0; k < 300; ++k) {
        if (k % 2 == 0)
            factory.setEndpoints(1, {{"A"}, {"B"}, {"C"}});
        else
            factory.setEndpoints(1, {{"A"}});
        factory.ClearCache();
        factory.requireCache();
    }
    stop.store(true);
    reader.join();
}

} // namespace
} // namespace Tr
