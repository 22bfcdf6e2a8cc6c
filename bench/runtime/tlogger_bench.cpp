// The logger on the translating threads: queueing one line costs one lock, one bounded copy
// and one wake-up, and never allocates; delivery makes one text copy per line on the
// dispatcher's thread.

#include <atomic>

#include <benchmark/benchmark.h>

#include "bench/support/countingnew.h"
#include "foundation/text/bstring.h"
#include "runtime/tlogger.h"

namespace {

const Tr::BString kLine("OUT  00.01: MIDI B0 07 64, on port(s) Synth with some more text to cut at 149 bytes");

class Discard final : public Tr::TLogMessageCallback {
public:
    void LogMessageCallback(const Tr::BString&) override { ++delivered; }
    std::atomic<long> delivered{0};
};

// Queue and take back on one thread (polling mode: no dispatcher thread).
void BM_QueueLinePolling(benchmark::State& state) {
    Tr::TLogger logger;
    logger.setPolling(1);
    logger.startLogDispatcher();
    logger.removeAllLogMessages();
    const long before = Tr::Bench::allocations();
    for (auto _ : state) {
        logger.log(kLine);
        logger.removeReadMessage();
    }
    state.counters["allocs/line"] =
        benchmark::Counter(static_cast<double>(Tr::Bench::allocations() - before) /
                           static_cast<double>(state.iterations()));
}
BENCHMARK(BM_QueueLinePolling);

// Queueing with the dispatcher thread delivering (the count includes its one copy per line;
// lines dropped on a full ring are not delivered).
void BM_QueueLineDelivered(benchmark::State& state) {
    Discard callback;
    Tr::TLogger logger;
    logger.setLogMessage(&callback);
    logger.startLogDispatcher();
    const long before = Tr::Bench::allocations();
    for (auto _ : state)
        logger.log(kLine);
    logger.killLogDispatcher();
    state.counters["delivered"] = benchmark::Counter(static_cast<double>(callback.delivered.load()));
    state.counters["allocs/delivered"] =
        benchmark::Counter(static_cast<double>(Tr::Bench::allocations() - before) /
                           static_cast<double>(callback.delivered.load() ? callback.delivered.load() : 1));
}
BENCHMARK(BM_QueueLineDelivered);

}  // namespace
