#pragma once

// Delays measured one by one during a benchmark, reported as median and 99th percentile.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

namespace Tr {
namespace Bench {

/** Nanosecond samples in a buffer reserved up front: adding never allocates, and samples past
    the capacity are counted but not kept. One thread at a time. */
class LatencySamples {
public:
    explicit LatencySamples(std::size_t capacity = std::size_t(1) << 20) { kept_.reserve(capacity); }

    void clear()
    {
        kept_.clear();
        dropped_ = 0;
    }
    void add(uint64_t nanos)
    {
        if (kept_.size() < kept_.capacity())
            kept_.push_back(nanos);
        else
            ++dropped_;
    }
    /** Sets the counters p50_us and p99_us (and dropped_samples when any was dropped). */
    void report(benchmark::State& state)
    {
        if (kept_.empty())
            return;
        std::sort(kept_.begin(), kept_.end());
        state.counters["p50_us"] = static_cast<double>(kept_[kept_.size() / 2]) / 1000.0;
        state.counters["p99_us"] = static_cast<double>(kept_[kept_.size() * 99 / 100]) / 1000.0;
        if (dropped_ > 0)
            state.counters["dropped_samples"] = static_cast<double>(dropped_);
    }

private:
    std::vector<uint64_t> kept_;
    uint64_t dropped_ = 0;
};

} // namespace Bench
} // namespace Tr
