#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "midi/midibytes.h"
#include "midi/midimanager.h"
#include "midi/midimanagerlisteners.h"
#include "midi/tmidialiaslist.h"
#include "midi/tmididevicelistlistener.h"
#include "tests/support/midifakebackend.h"
#include "tests/support/midisingletons.h"

namespace Tr {
namespace Test {

/** Stands where the engine will: records (or only counts) the messages the manager delivers
    and the thru notifications; leaves messages unhandled unless told otherwise. */
class RecordingMidiEngine : public MidiManagerDataListener, public MidiManagerThruListener {
public:
    virtual ~RecordingMidiEngine() = default;
    void OnMidiMessage(int devIndex, unsigned long long, unsigned char* bytes, int count,
                       int& handled) override
    {
        ++messages;
        handled = handle.load() ? 1 : 0;
        if (!recording)
            return;
        std::lock_guard<std::mutex> guard(mutex);
        log.push_back({devIndex, std::vector<unsigned char>(bytes, bytes + count)});
    }
    void OnMidiThru(TMidiAliasList& outputs) override
    {
        ++thrus;
        lastThruCount = outputs.count;
    }

    struct Message {
        int devIndex;
        std::vector<unsigned char> bytes;
    };
    std::mutex mutex;
    std::vector<Message> log; // under mutex
    std::atomic<int> messages{0};
    std::atomic<int> thrus{0};
    std::atomic<int> lastThruCount{0};
    std::atomic<bool> handle{false};
    bool recording = true;
};

/** Records the device-control calls as text lines, e.g. "open<1:0", "text 1:0 Opened MIDI IN:
    Keys", "open>1:0" (< before, > after; index:direction). */
class RecordingControlListener : public MidiManagerDeviceControlListener {
public:
    explicit RecordingControlListener(std::string aName = "") : name(std::move(aName)) {}
    virtual ~RecordingControlListener() = default;
    void OnBeforeOpenMidiDevice(int i, int d) override { add("open<", i, d, ""); }
    void OnAfterOpenMidiDevice(int i, int d) override { add("open>", i, d, ""); }
    void OnBeforeCloseMidiDevice(int i, int d) override { add("close<", i, d, ""); }
    void OnAfterCloseMidiDevice(int i, int d) override { add("close>", i, d, ""); }
    void OnMidiStringMessage(int i, int d, const BString& t) override { add("text ", i, d, t); }
    void OnMidiErrorMessage(int i, int d, const BString& t) override { add("error ", i, d, t); }

    void add(const char* what, int i, int d, const BString& text)
    {
        std::string line = name + what + std::to_string(i) + ":" + std::to_string(d);
        if (!text.isEmpty())
            line += std::string(" ") + text.c_str();
        std::lock_guard<std::mutex> guard(mutex);
        (shared != nullptr ? *shared : lines).push_back(line);
    }
    std::vector<std::string> take()
    {
        std::lock_guard<std::mutex> guard(mutex);
        std::vector<std::string> out;
        out.swap(shared != nullptr ? *shared : lines);
        return out;
    }

    std::string name;
    std::mutex mutex;
    std::vector<std::string> lines;
    std::vector<std::string>* shared = nullptr; ///< when set, lines go there
};

/** Counts the device-list notifications. */
class CountingDevListListener : public TMidiDeviceListListener {
public:
    virtual ~CountingDevListListener() = default;
    void OnMidiDeviceListChanged() override { ++calls; }
    std::atomic<int> calls{0};
};

/** Registers the fake backends the way the backends register themselves: initializers made
    before the manager, adding their factories (without refresh) when it is initialised, in
    the order controller units, virtual ports, system MIDI. */
class FakeBackendsInitializer : public MidiManagerInitializer {
public:
    explicit FakeBackendsInitializer(std::vector<FakeMidiFactory*> factories)
        : factories_(std::move(factories))
    {
    }
    void OnMidiManagerInited() override
    {
        for (FakeMidiFactory* f : factories_)
            MidiManager::instance()->AddFactory(f, 0);
    }

private:
    std::vector<FakeMidiFactory*> factories_;
};

/** Fresh singletons and the three fake backends; the manager is made suspended. */
class MidiManagerFixture : public MidiSingletonsTest {
protected:
    void SetUp() override
    {
        MidiSingletonsTest::SetUp();
        // Deleted by the shutdown registry, after the manager.
        units = new FakeMidiFactory(MidiTypeUnit, true);
        virtualPorts = new FakeMidiFactory(MidiTypeVirtual, true);
        system = new FakeMidiFactory(MidiTypeSystem, true);
        MidiManager::AddInitializer(new FakeBackendsInitializer({units, virtualPorts, system}));
        midi = MidiManager::instance();
    }
    void TearDown() override
    {
        if (MidiManager::IsInstanceAllocated())
            midi->ReleaseListeners(&engine, &engine);
        MidiSingletonsTest::TearDown();
    }

    /** Makes the recording engine the data and thru listener. */
    void attachEngine()
    {
        midi->dataListener = &engine;
        midi->thruListener = &engine;
    }

    MMDevIn* in(int index) { return static_cast<MMDevIn*>(midi->GetDevDescriptor(index, 1)); }
    MMDevOut* out(int index) { return static_cast<MMDevOut*>(midi->GetDevDescriptor(index, 0)); }
    FakeMidiInput* inputDevice(int index)
    {
        return dynamic_cast<FakeMidiInput*>(in(index)->GetDevIfAny());
    }
    FakeMidiOutput* outputDevice(int index)
    {
        return dynamic_cast<FakeMidiOutput*>(out(index)->GetDevIfAny());
    }

    MidiManager* midi = nullptr;
    FakeMidiFactory* units = nullptr;
    FakeMidiFactory* virtualPorts = nullptr;
    FakeMidiFactory* system = nullptr;
    RecordingMidiEngine engine;
};

} // namespace Test
} // namespace Tr
