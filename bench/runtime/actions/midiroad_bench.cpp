// The whole road of one note: input bytes at a backend's input device, the MIDI manager, the
// engine's matching pass over a MIDI-to-MIDI translator carrying one variable, the MIDI
// action's send through the manager, down to the output device's send call. How long it
// takes, and that it allocates nothing.

#include <benchmark/benchmark.h>

#include "bench/support/countingnew.h"
#include "midi/midibytes.h"
#include "midi/mididevicedescriptor.h"
#include "midi/mididevicefactory.h"
#include "midi/midimanager.h"
#include "midi/tmidialiasmanager.h"
#include "midi/tmidiinputbase.h"
#include "midi/tmidioutputbase.h"
#include "model/tpresethandler.h"
#include "model/ttranslist.h"
#include "model/ttransmsg.h"
#include "runtime/ttransengine.h"

namespace {

int handle = 0;

class RoadInput : public Tr::TMidiInputBase {
public:
    explicit RoadInput(Tr::MidiDeviceDescriptor* d) : TMidiInputBase(d) {}
    ~RoadInput() override { Close(); }
    void OpenImpl() override { SetHandle(&handle); }
    void CloseImpl(void*) override {}
    void Start() override {}
    void Stop() override {}
    bool IsStarted() const override { return true; }
};

class RoadOutput : public Tr::TMidiOutputBase {
public:
    explicit RoadOutput(Tr::MidiDeviceDescriptor* d) : TMidiOutputBase(d) {}
    ~RoadOutput() override { Close(); }
    void OpenImpl() override { SetHandle(&handle); }
    void CloseImpl(void*) override {}
    int SendShort(unsigned char status, unsigned char data1, unsigned char data2) override
    {
        sent += status + data1 + data2;
        ++messages;
        return 1;
    }
    int SendLongWait(void*, int, Tr::TMidiOutWaitCallback*) override { return 1; }
    long sent = 0;
    long messages = 0;
};

class RoadFactory : public Tr::MidiDeviceFactory {
public:
    void recreateCache(int direction, Tr::BList<Tr::MidiDeviceDescriptor*>& cache) override
    {
        while (cache.count > 0)
            cache.remove(cache.count - 1);
        cache.add(new Tr::MidiDeviceDescriptor(this, direction, 0,
                                               direction != 0 ? "Road In" : "Road Out", "", "",
                                               ""));
    }
    uint32_t GetType() const override { return Tr::MidiTypeSystem; }
    Tr::BString GetTypeName(int) const override { return "Road"; }
    Tr::TMidiDeviceBase* CreateDevice(const Tr::MidiDeviceDescriptor* d) override
    {
        if (d->IsInput())
            return new RoadInput(d->Clone());
        return new RoadOutput(d->Clone());
    }
};

void BM_NoteFromInputDeviceToOutputDevice(benchmark::State& state)
{
    // The benchmark library may call this more than once: the ports are set up once.
    static RoadInput* input = nullptr;
    static RoadOutput* output = nullptr;
    Tr::MidiManager* midi = Tr::MidiManager::instance();
    if (input == nullptr) {
        midi->AddFactory(new RoadFactory, 0); // deleted by the shutdown registry
        midi->SetSuspended(0);
        Tr::TMidiAliasManager::instance()->AddAlias("Main", "Road Out", Tr::atMidiOut);
        midi->Open(0, 1, 0);
        midi->Open(0, 0, 0);
        input = static_cast<RoadInput*>(midi->GetMidiInputByIndex(0));
        output = static_cast<RoadOutput*>(midi->GetMidiOutputByIndex(0));
    }
    Tr::TTransEngine engine; // the manager's data and thru listener while it lives
    Tr::TPresetHandler* project = engine.GetPresetHandler();
    project->AddPreset(Tr::BString("Main"));
    auto* translator = new Tr::TTransMsg();
    translator->CreateEmpty(Tr::BString("Velocity to volume"));
    translator->SetupFromExportedStrings(Tr::BString("MID1903Cpp"),
                                         Tr::BString("MID2MIDA00010004MainB007pp"), nullptr);
    project->GetPreset(0)->Add(translator);
    unsigned char note[] = {0x90, 0x3C, 0x40};
    const long sentBefore = output->messages;
    input->SplitAndDispatchMidiMessage(0, note, 3);
    if (output->messages != sentBefore + 1)
        state.SkipWithError("the translator did not send one message to the output device");
    const long before = Tr::Bench::allocations();
    for (auto _ : state)
        input->SplitAndDispatchMidiMessage(0, note, 3);
    state.counters["allocs/msg"] = benchmark::Counter(
        static_cast<double>(Tr::Bench::allocations() - before), benchmark::Counter::kAvgIterations);
    benchmark::DoNotOptimize(output->sent);
}
BENCHMARK(BM_NoteFromInputDeviceToOutputDevice);

} // namespace
