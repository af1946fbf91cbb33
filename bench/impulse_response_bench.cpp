// Converting the whole impulse-response set (ten Damper tables and two short tables) to a host rate, as prepare
// does at rates other than 44.1 and 48 kHz, side by side on every processor: wall time per conversion and the peak
// extra memory it needs.

#include "dsp/ImpulseResponseResampler.h"
#include "dsp/impulse_responses/ImpulseResponses.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
// Resident-set figures of this process in bytes, from /proc/self/status.
long statusBytes(const char* field)
{
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (f == nullptr)
        return -1;
    char line[256];
    long kb = -1;
    const size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, f) != nullptr)
        if (std::strncmp(line, field, n) == 0)
            kb = std::atol(line + n + 1);
    std::fclose(f);
    return kb * 1024;
}

// Resets the peak resident size to the current one (Linux 4.0 and later).
bool resetPeak()
{
    std::FILE* f = std::fopen("/proc/self/clear_refs", "w");
    if (f == nullptr)
        return false;
    const bool ok = std::fputs("5", f) >= 0;
    return std::fclose(f) == 0 && ok;
}

void BM_ConvertWholeImpulseResponseSet(benchmark::State& state)
{
    using namespace Orv;
    const double rate = (double) state.range(0);
    const auto plan = ImpulseResponseResampler::plan(rate);
    static auto resampler = std::make_unique<ImpulseResponseResampler>();

    double peakExtra = 0.0;
    size_t samplesOut = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        std::vector<std::vector<float>> tables;
        for (int k = 0; k < ImpulseResponses::numDampers; ++k)
        {
            const auto t = ImpulseResponses::damper(plan.baseRate, k);
            tables.emplace_back(t.data, t.data + t.size);
        }
        for (int s = 0; s < ImpulseResponses::numShorts; ++s)
        {
            const auto t = ImpulseResponses::shortIr(plan.baseRate, s);
            tables.emplace_back(t.data, t.data + t.size);
        }
        const long before = statusBytes("VmRSS:");
        const bool peakKnown = resetPeak();
        state.ResumeTiming();

        std::vector<std::vector<float>*> pointers;
        for (auto& t : tables)
            pointers.push_back(&t);
        resampler->convertSet(pointers.data(), pointers.size(), plan.down, plan.up);

        state.PauseTiming();
        if (peakKnown)
            peakExtra = std::max(peakExtra, (double) (statusBytes("VmHWM:") - before));
        samplesOut = 0;
        for (const auto& t : tables)
            samplesOut += t.size();
        tables.clear();
        state.ResumeTiming();
    }
    state.counters["down"] = plan.down;
    state.counters["up"] = plan.up;
    state.counters["samples_out"] = (double) samplesOut;
    state.counters["peak_extra_MB"] = peakExtra / 1e6;
}

} // namespace

BENCHMARK(BM_ConvertWholeImpulseResponseSet)
    ->ArgName("rate")
    ->Arg(22050)
    ->Arg(32000)
    ->Arg(88200)
    ->Arg(96000)
    ->Arg(176400)
    ->Arg(192000)
    ->Arg(50000)
    ->Arg(12345) // exact factors do not fit: 7 / 25 from 44.1 kHz
    ->Arg(48048) // 572 / 525 from 44.1 kHz
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime() // the conversion runs on every processor
    ->Iterations(3);
