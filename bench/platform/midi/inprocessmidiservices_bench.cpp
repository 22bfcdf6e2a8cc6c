// What a packet costs on its way through the in-process MIDI system: from the call that sends
// it to the read procedure that gets it on the receive thread (median and 99th percentile of
// that delay), messages per second, and heap allocations per message once warmed up (aim: 0).

#include "platform/midi/inprocess/inprocessmidiservices.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

#include "bench/support/countingnew.h"

namespace {

using namespace Tr::midisys;

// The receiving side: the delay of every packet (receipt minus its stamp, which is the time of
// sending), kept in a buffer reserved up front.
struct Sink {
    MidiServices* services = nullptr;
    std::atomic<uint64_t> received{0};
    std::vector<uint64_t> delays;  // receive thread only while traffic runs

    static void readProc(const PacketList* list, void* refCon, void*)
    {
        auto* s = static_cast<Sink*>(refCon);
        const HostTime now = s->services->HostTimeNow();
        const Packet* p = list->packet;
        for (uint32_t i = 0; i < list->numPackets; ++i, p = PacketNext(p)) {
            if (s->delays.size() < s->delays.capacity())
                s->delays.push_back(now - p->timeStamp);
        }
        s->received.fetch_add(list->numPackets, std::memory_order_release);
    }

    void waitFor(uint64_t count)
    {
        while (received.load(std::memory_order_acquire) < count) {
        }
    }
};

class CfName {
public:
    CfName() : ref_(Tr::cf::StringCreateWithCString("bench", Tr::cf::Encoding::UTF8)) {}
    ~CfName() { Tr::cf::Release(ref_); }
    operator Tr::cf::StringRef() const { return ref_; }

private:
    Tr::cf::StringRef ref_;
};

void report(benchmark::State& state, Sink& sink, long allocs, uint64_t messages)
{
    std::vector<uint64_t>& d = sink.delays;
    if (!d.empty()) {
        std::sort(d.begin(), d.end());
        state.counters["p50_us"] = static_cast<double>(d[d.size() / 2]) / 1000.0;
        state.counters["p99_us"] = static_cast<double>(d[d.size() * 99 / 100]) / 1000.0;
    }
    state.counters["allocs_per_msg"] =
        messages > 0 ? static_cast<double>(allocs) / static_cast<double>(messages) : 0.0;
    state.SetItemsProcessed(static_cast<int64_t>(messages));
}

// One note at a time, from an output port to this program's own virtual destination; the
// sender waits for each to arrive, so the delay is the whole hand-over to the receive thread.
void BM_SendToDestinationOneAtATime(benchmark::State& state)
{
    InProcessMidiServices sim;
    Sink sink;
    sink.services = &sim;
    CfName name;
    ClientRef client = 0;
    EndpointRef dest = 0;
    PortRef out = 0;
    sim.ClientCreate(name, nullptr, nullptr, &client);
    sim.DestinationCreate(client, name, &Sink::readProc, &sink, &dest);
    sim.OutputPortCreate(client, name, &out);
    alignas(8) uint8_t buf[272];
    auto* list = reinterpret_cast<PacketList*>(buf);
    const uint8_t note[] = {0x90, 0x3C, 0x7F};
    PacketListAdd(list, sizeof buf, PacketListInit(list), 0, sizeof note, note);

    // Warm-up: the job pool and the queue reach their working size.
    uint64_t sent = 0;
    for (int i = 0; i < 1000; ++i) {
        sim.Send(out, dest, list);
        sink.waitFor(++sent);
    }
    sink.delays.clear();
    sink.delays.reserve(1u << 20);
    const uint64_t first = sent;
    const long before = Tr::Bench::allocations();
    for (auto _ : state) {
        sim.Send(out, dest, list);
        sink.waitFor(++sent);
    }
    const long allocs = Tr::Bench::allocations() - before;
    report(state, sink, allocs, sent - first);
}
BENCHMARK(BM_SendToDestinationOneAtATime)->UseRealTime();

// The same from this program's own virtual source to a connected input port.
void BM_ReceivedToInputPortOneAtATime(benchmark::State& state)
{
    InProcessMidiServices sim;
    Sink sink;
    sink.services = &sim;
    CfName name;
    ClientRef client = 0;
    EndpointRef source = 0;
    PortRef in = 0;
    sim.ClientCreate(name, nullptr, nullptr, &client);
    sim.SourceCreate(client, name, &source);
    sim.InputPortCreate(client, name, &Sink::readProc, &sink, &in);
    sim.PortConnectSource(in, source, nullptr);
    alignas(8) uint8_t buf[272];
    auto* list = reinterpret_cast<PacketList*>(buf);
    const uint8_t note[] = {0x90, 0x3C, 0x7F};
    PacketListAdd(list, sizeof buf, PacketListInit(list), 0, sizeof note, note);

    uint64_t sent = 0;
    for (int i = 0; i < 1000; ++i) {
        sim.Received(source, list);
        sink.waitFor(++sent);
    }
    sink.delays.clear();
    sink.delays.reserve(1u << 20);
    const uint64_t first = sent;
    const long before = Tr::Bench::allocations();
    for (auto _ : state) {
        sim.Received(source, list);
        sink.waitFor(++sent);
    }
    const long allocs = Tr::Bench::allocations() - before;
    report(state, sink, allocs, sent - first);
}
BENCHMARK(BM_ReceivedToInputPortOneAtATime)->UseRealTime();

// A simulated device's source (the test interface's injection) to a connected input port.
void BM_InjectToInputPortOneAtATime(benchmark::State& state)
{
    InProcessMidiServices sim;
    Sink sink;
    sink.services = &sim;
    CfName name;
    ClientRef client = 0;
    PortRef in = 0;
    InProcessMidiServices::DeviceSpec spec;
    spec.name = "Keyboard";
    InProcessMidiServices::EntitySpec entity;
    entity.name = "Port 1";
    entity.sources = {{"Port 1", 1}};
    spec.entities = {entity};
    const InProcessMidiServices::AddedDevice dev = sim.addDevice(spec);
    sim.ClientCreate(name, nullptr, nullptr, &client);
    sim.InputPortCreate(client, name, &Sink::readProc, &sink, &in);
    sim.PortConnectSource(in, dev.sources[0], nullptr);
    const std::vector<uint8_t> note = {0x90, 0x3C, 0x7F};

    uint64_t sent = 0;
    for (int i = 0; i < 1000; ++i) {
        sim.inject(dev.sources[0], note);
        sink.waitFor(++sent);
    }
    sink.delays.clear();
    sink.delays.reserve(1u << 20);
    const uint64_t first = sent;
    const long before = Tr::Bench::allocations();
    for (auto _ : state) {
        sim.inject(dev.sources[0], note);
        sink.waitFor(++sent);
    }
    const long allocs = Tr::Bench::allocations() - before;
    report(state, sink, allocs, sent - first);
}
BENCHMARK(BM_InjectToInputPortOneAtATime)->UseRealTime();

// Bursts of notes sent back to back and waited for together: messages per second when the
// receive thread stays busy.
void BM_SendToDestinationBursts(benchmark::State& state)
{
    const int burst = static_cast<int>(state.range(0));
    InProcessMidiServices sim;
    Sink sink;
    sink.services = &sim;
    CfName name;
    ClientRef client = 0;
    EndpointRef dest = 0;
    PortRef out = 0;
    sim.ClientCreate(name, nullptr, nullptr, &client);
    sim.DestinationCreate(client, name, &Sink::readProc, &sink, &dest);
    sim.OutputPortCreate(client, name, &out);
    alignas(8) uint8_t buf[272];
    auto* list = reinterpret_cast<PacketList*>(buf);
    const uint8_t note[] = {0x90, 0x3C, 0x7F};
    PacketListAdd(list, sizeof buf, PacketListInit(list), 0, sizeof note, note);

    uint64_t sent = 0;
    for (int r = 0; r < 3; ++r) {
        for (int i = 0; i < burst; ++i)
            sim.Send(out, dest, list);
        sent += static_cast<uint64_t>(burst);
        sink.waitFor(sent);
    }
    sink.delays.clear();
    sink.delays.reserve(1u << 22);
    const uint64_t first = sent;
    const long before = Tr::Bench::allocations();
    for (auto _ : state) {
        for (int i = 0; i < burst; ++i)
            sim.Send(out, dest, list);
        sent += static_cast<uint64_t>(burst);
        sink.waitFor(sent);
    }
    const long allocs = Tr::Bench::allocations() - before;
    report(state, sink, allocs, sent - first);
}
BENCHMARK(BM_SendToDestinationBursts)->Arg(100)->Arg(1000)->UseRealTime();

}  // namespace
