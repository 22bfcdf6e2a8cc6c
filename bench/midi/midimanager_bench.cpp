// One 3-byte message from a backend's input through the MIDI manager to the engine (a no-op
// here) and along one thru route to an open output: how long it takes, and that it allocates
// nothing.

#include <benchmark/benchmark.h>

#include "bench/support/countingnew.h"
#include "midi/midibytes.h"
#include "midi/mididevicedescriptor.h"
#include "midi/mididevicefactory.h"
#include "midi/midimanager.h"
#include "midi/tmidialiasmanager.h"
#include "midi/tmidiinputbase.h"
#include "midi/tmidioutputbase.h"
#include "midi/tmidirouter.h"

namespace {

int handle = 0;

class BenchInput : public Tr::TMidiInputBase {
public:
    explicit BenchInput(Tr::MidiDeviceDescriptor* d) : TMidiInputBase(d) {}
    ~BenchInput() override { Close(); }
    void OpenImpl() override { SetHandle(&handle); }
    void CloseImpl(void*) override {}
    void Start() override {}
    void Stop() override {}
    bool IsStarted() const override { return true; }
};

class BenchOutput : public Tr::TMidiOutputBase {
public:
    explicit BenchOutput(Tr::MidiDeviceDescriptor* d) : TMidiOutputBase(d) {}
    ~BenchOutput() override { Close(); }
    void OpenImpl() override { SetHandle(&handle); }
    void CloseImpl(void*) override {}
    int SendShort(unsigned char status, unsigned char, unsigned char) override
    {
        sent += status;
        return 1;
    }
    int SendLongWait(void*, int, Tr::TMidiOutWaitCallback*) override { return 1; }
    long sent = 0;
};

class BenchFactory : public Tr::MidiDeviceFactory {
public:
    void recreateCache(int direction, Tr::BList<Tr::MidiDeviceDescriptor*>& cache) override
    {
        while (cache.count > 0)
            cache.remove(cache.count - 1);
        cache.add(new Tr::MidiDeviceDescriptor(this, direction, 0,
                                               direction != 0 ? "Bench In" : "Bench Out", "",
                                               "", ""));
    }
    uint32_t GetType() const override { return Tr::MidiTypeSystem; }
    Tr::BString GetTypeName(int) const override { return "Bench"; }
    Tr::TMidiDeviceBase* CreateDevice(const Tr::MidiDeviceDescriptor* d) override
    {
        if (d->IsInput())
            return new BenchInput(d->Clone());
        return new BenchOutput(d->Clone());
    }
};

class NoOpEngine : public Tr::MidiManagerDataListener, public Tr::MidiManagerThruListener {
public:
    virtual ~NoOpEngine() = default;
    void OnMidiMessage(int, unsigned long long, unsigned char*, int, int& handled) override
    {
        handled = 0;
    }
    void OnMidiThru(Tr::TMidiAliasList&) override { ++thrus; }
    long thrus = 0;
};

void BM_InputThroughManagerAndThru(benchmark::State& state) {
    Tr::MidiManager* midi = Tr::MidiManager::instance();
    auto* factory = new BenchFactory; // deleted by the shutdown registry
    midi->AddFactory(factory, 0);
    midi->SetSuspended(0);
    NoOpEngine engine;
    midi->dataListener = &engine;
    midi->thruListener = &engine;
    Tr::TMidiAliasManager* aliases = Tr::TMidiAliasManager::instance();
    aliases->AddAlias("In", "Bench In", Tr::atMidiIn);
    aliases->AddAlias("Out", "Bench Out", Tr::atMidiOut);
    Tr::TMidiRouter::instance()->AddRoute(aliases->GetAliasByName("In", Tr::atMidiIn, 0),
                                          aliases->GetAliasByName("Out", Tr::atMidiOut, 0));
    midi->Open(0, 1, 0);
    midi->Open(0, 0, 0);
    auto* input = static_cast<Tr::TMidiInputBase*>(midi->GetMidiInputByIndex(0));
    auto* output = static_cast<BenchOutput*>(midi->GetMidiOutputByIndex(0));
    unsigned char note[] = {0x90, 0x3C, 0x40};

    const long before = Tr::Bench::allocations();
    long messages = 0;
    for (auto _ : state) {
        input->SplitAndDispatchMidiMessage(0, note, 3);
        ++messages;
    }
    const long made = Tr::Bench::allocations() - before;
    state.counters["allocs/msg"] = messages > 0 ? static_cast<double>(made) / messages : 0;
    state.counters["thru"] = static_cast<double>(engine.thrus) / (messages > 0 ? messages : 1);
    benchmark::DoNotOptimize(output->sent);
    midi->ReleaseListeners(&engine, &engine);
    midi->CloseAll(1);
}
BENCHMARK(BM_InputThroughManagerAndThru);

} // namespace
