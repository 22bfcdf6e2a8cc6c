// The delay of one 3-byte message from another application into a virtual port's
// destination until the port's input device hands it to its data listener (on the "ZMIDI
// Input" thread), over the in-process MIDI system.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

#include "foundation/system/autodelete.h"
#include "midi/mididevicedescriptor.h"
#include "midi/tmididevicelisteners.h"
#include "midi/virtual/tvmidiinput.h"
#include "midi/virtual/zmidifactory.h"
#include "midi/virtual/zmidilib.h"
#include "midi/virtual/zmidiportcount.h"
#include "platform/cf/cfstring.h"
#include "platform/midi/inprocess/inprocessmidiservices.h"

namespace {

using namespace Tr;
using Clock = std::chrono::steady_clock;

class CountingListener : public TMidiDeviceDataListener {
public:
    virtual ~CountingListener() = default;
    void OnMidiDeviceMessage(TMidiInputBase*, unsigned long long, unsigned char*, int) override
    {
        delivered.fetch_add(1, std::memory_order_release);
    }
    std::atomic<long> delivered{0};
};

midisys::EndpointRef findDestination(midisys::InProcessMidiServices& sim, const char* name)
{
    for (std::size_t i = 0; i < sim.GetNumberOfDestinations(); ++i) {
        cf::StringRef value = nullptr;
        const midisys::EndpointRef ref = sim.GetDestination(i);
        if (sim.ObjectGetStringProperty(ref, midisys::Property::Name, &value) != 0)
            continue;
        const bool match = BString(value) == name;
        cf::Release(value);
        if (match)
            return ref;
    }
    return 0;
}

void BM_AppToVirtualInputListener(benchmark::State& state)
{
    midisys::InProcessMidiServices sim;
    midisys::install(&sim);
    InitMidiManagerVirtualPortID("XQV1Celvix");
    SetVirtualMidiPortCount("XQV.1 Celvix", 1, 0, 0, 1);
    ZMIDIFactory* factory = ZMIDIFactory::instance();
    auto* descriptor = new MidiDeviceDescriptor(factory, 1, 0, "XQV.1 Celvix Virtual In", "", "", "");
    std::unique_ptr<TMidiDeviceBase> device(factory->CreateDevice(descriptor));
    delete descriptor;
    auto* input = static_cast<TVMidiInput*>(device.get());
    CountingListener listener;
    input->SetDataListener(&listener);
    input->Open();
    input->Start();
    const midisys::ObjectRef app = sim.addApp("Sender");
    const midisys::EndpointRef to = findDestination(sim, "To XQV.1 Celvix");
    const std::vector<uint8_t> note = {0x90, 0x3C, 0x7F};

    std::vector<double> micros;
    micros.reserve(1 << 16);
    long expected = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        sim.appSendTo(app, to, note);
        ++expected;
        while (listener.delivered.load(std::memory_order_acquire) < expected) {
        }
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    std::sort(micros.begin(), micros.end());
    if (!micros.empty()) {
        state.counters["p50_us"] = micros[micros.size() / 2];
        state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
    }
    input->Close();
    device.reset();
    ZorvanSystem::shutdown();
    zmidilib::shutdownLibrary();
    ZMIDIFactory::ForgetDestructionForTesting();
    midisys::install(nullptr);
}
BENCHMARK(BM_AppToVirtualInputListener)->Iterations(20000)->UseRealTime();

} // namespace
