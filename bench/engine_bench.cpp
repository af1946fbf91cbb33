// The whole reverb engine at 44.1 kHz, stereo, Damper 9 (the recorded responses), against zita-convolver doing
// the same four convolutions per block (two short, two long, partitions from the block size to 8192).
//
//   ./tarvex_bench --benchmark_filter='Engine|ZitaEngine'
//
// Counters: cpu_ms_per_audio_s is process CPU time (all threads) per second of audio; *_frac is a single
// process call's wall time over the block's duration, *_cpu_frac its thread CPU time (less blurred by a busy
// machine); prepare_ms and rss_mb are one prepared instance's
// prepare time and resident memory, measured in a child process so that nothing else is counted.

#include "dsp/TarvexDsp.h"
#include "dsp/impulse_responses/ImpulseResponses.h"

#include "ZitaEngine.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <malloc.h>
#include <memory>
#include <random>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
constexpr double rate = 44100.0;

double cpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
    return double (t.tv_sec) + 1e-9 * double (t.tv_nsec);
}

double threadSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return double (t.tv_sec) + 1e-9 * double (t.tv_nsec);
}

double now()
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Ten seconds of stereo noise, block by block from a running position.
class Audio
{
public:
    explicit Audio (int32_t block) : block (block), left ((size_t) block), right ((size_t) block)
    {
        std::mt19937 random (3);
        std::uniform_real_distribution<float> value (-0.5f, 0.5f);
        source.resize (441000);
        for (auto& x : source)
            x = value (random);
    }

    float* const* next (bool silent = false)
    {
        for (int32_t i = 0; i < block; ++i, position = (position + 1) % source.size())
        {
            left[(size_t) i] = silent ? 0.0f : source[position];
            right[(size_t) i] = silent ? 0.0f : source[(position + 220500) % source.size()];
        }
        return channels;
    }

    const int32_t block;

private:
    std::vector<float> source, left, right;
    float* channels[2] = { left.data(), right.data() };
    size_t position = 0;
};

std::unique_ptr<Orv::TarvexDsp> engineWithDamper9 (int32_t block)
{
    auto dsp = std::make_unique<Orv::TarvexDsp>();
    dsp->prepareToPlay (rate, block, 2, 2, 2, 0);
    dsp->setParameter (2, 9.0f); // the first block's hand-over: loaded at once
    dsp->setParameter (4, 0.5f);
    return dsp;
}

// Runs until every ring-out has ended, so that only the active slot is convolved.
void settle (Orv::TarvexDsp& dsp, Audio& audio)
{
    for (int b = 0; b < 100000 && (b < 2 || dsp.fadeActive != 0); ++b)
    {
        float* const* channels = audio.next (true);
        dsp.process (audio.block, channels, channels);
    }
}

struct Run
{
    double cpuPerAudioSecond = 0.0, worstFraction = 0.0, worstCpuFraction = 0.0;

    void add (const Run& run)
    {
        cpuPerAudioSecond += run.cpuPerAudioSecond;
        worstFraction = std::max (worstFraction, run.worstFraction);
        worstCpuFraction = std::max (worstCpuFraction, run.worstCpuFraction);
    }

    void report (benchmark::State& state) const
    {
        state.counters["cpu_ms_per_audio_s"] = cpuPerAudioSecond / (double) state.iterations();
        state.counters["worst_block_frac"] = worstFraction;
        state.counters["worst_block_cpu_frac"] = worstCpuFraction;
    }
};

// changeEvery > 0: a Damper change between the two longest responses every that many seconds.
Run measure (Orv::TarvexDsp& dsp, Audio& audio, double seconds, double changeEvery = 0.0)
{
    const auto blocks = (int) (seconds * rate / audio.block);
    const double blockSeconds = audio.block / rate;
    const int changeBlocks = changeEvery > 0.0 ? std::max (1, (int) (changeEvery / blockSeconds)) : 0;
    Run run;
    const double cpu = cpuSeconds();
    for (int b = 0; b < blocks; ++b)
    {
        if (changeBlocks > 0 && b % changeBlocks == 0)
            dsp.setParameter (2, (b / changeBlocks) % 2 == 0 ? 8.0f : 9.0f);
        float* const* channels = audio.next();
        const double start = now(), threadStart = threadSeconds();
        dsp.process (audio.block, channels, channels);
        run.worstCpuFraction = std::max (run.worstCpuFraction, (threadSeconds() - threadStart) / blockSeconds);
        run.worstFraction = std::max (run.worstFraction, (now() - start) / blockSeconds);
    }
    run.cpuPerAudioSecond = 1e3 * (cpuSeconds() - cpu) / (blocks * blockSeconds);
    return run;
}

// Steady state: the active slot alone.
void BM_EngineSteady (benchmark::State& state)
{
    const auto block = (int32_t) state.range (0);
    Audio audio (block);
    auto dsp = engineWithDamper9 (block);
    settle (*dsp, audio);
    Run total;
    for (auto _ : state)
        total.add (measure (*dsp, audio, 5.0));
    total.report (state);
}
BENCHMARK (BM_EngineSteady)->Arg (64)->Arg (128)->Arg (512)->Iterations (3)->Unit (benchmark::kMillisecond);

// Damper changes every 1.2 s for 12 s: each switches after the debounce, so slots keep ringing out.
void BM_EngineDamperChanges (benchmark::State& state)
{
    const auto block = (int32_t) state.range (0);
    Audio audio (block);
    Run total;
    for (auto _ : state)
    {
        state.PauseTiming();
        auto dsp = engineWithDamper9 (block);
        settle (*dsp, audio);
        state.ResumeTiming();
        total.add (measure (*dsp, audio, 12.0, 1.2));
    }
    total.report (state);
}
BENCHMARK (BM_EngineDamperChanges)->Arg (64)->Arg (512)->Iterations (2)->Unit (benchmark::kMillisecond);

// Nine retired slots ringing out beside the active one. Nine quick switches are made in the hand-over of the
// first block after a prepare, where each switches at once; every retired slot then rings out for about 10 s.
void BM_EngineNineRingOuts (benchmark::State& state)
{
    const int32_t block = 512;
    Audio audio (block);
    Run total;
    for (auto _ : state)
    {
        state.PauseTiming();
        auto dsp = engineWithDamper9 (block);
        for (int s = 0; s < 9; ++s)
            dsp->setParameter (2, s % 2 == 0 ? 8.0f : 9.0f);
        int ringing = 0;
        for (int k = 0; k < 10; ++k)
            ringing += dsp->slotLife[k] > 0 && k != dsp->activeSlot;
        state.counters["ringing_slots"] = ringing;
        state.ResumeTiming();
        total.add (measure (*dsp, audio, 5.0));
    }
    total.report (state);
}
BENCHMARK (BM_EngineNineRingOuts)->Iterations (2)->Unit (benchmark::kMillisecond);

// Debounced Damper changes between the two longest responses. The block after a switch reloads the new
// slot's long convolvers at its start. Blocks that reload, the switching block (which also clears the new slot)
// and all other blocks of the run (one or two slots ringing out) are reported apart, by thread CPU time.
void BM_EngineReloadBlock (benchmark::State& state)
{
    const int32_t block = 512;
    Audio audio (block);
    auto dsp = engineWithDamper9 (block);
    settle (*dsp, audio);
    const double blockSeconds = block / rate;
    double reloadSum = 0.0, reloadWorst = 0.0, switchSum = 0.0, switchWorst = 0.0, otherWorst = 0.0;
    int reloads = 0, switches = 0, changes = 0;
    for (auto _ : state)
    {
        dsp->setParameter (2, changes++ % 2 == 0 ? 8.0f : 9.0f);
        for (int b = 0; b < 100; ++b)
        {
            const bool completing = dsp->reloadPending;
            const int32_t slot = dsp->activeSlot;
            float* const* channels = audio.next();
            const double start = threadSeconds();
            dsp->process (block, channels, channels);
            const double fraction = (threadSeconds() - start) / blockSeconds;
            if (dsp->activeSlot != slot)
            {
                switchSum += fraction;
                switchWorst = std::max (switchWorst, fraction);
                ++switches;
            }
            else if (completing)
            {
                reloadSum += fraction;
                reloadWorst = std::max (reloadWorst, fraction);
                ++reloads;
            }
            else
            {
                otherWorst = std::max (otherWorst, fraction);
            }
        }
    }
    state.counters["reload_block_frac"] = reloadSum / std::max (reloads, 1);
    state.counters["reload_block_worst_frac"] = reloadWorst;
    state.counters["switch_block_frac"] = switchSum / std::max (switches, 1);
    state.counters["switch_block_worst_frac"] = switchWorst;
    state.counters["other_block_worst_frac"] = otherWorst;
    state.counters["reload_blocks"] = reloads;
}
BENCHMARK (BM_EngineReloadBlock)->Iterations (8)->Unit (benchmark::kMillisecond);

// prepare time and resident memory of one prepared instance, by sample rate, in a child process.
long residentBytes()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen ("/proc/self/statm", "r"))
    {
        if (std::fscanf (f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose (f);
    }
    return resident * sysconf (_SC_PAGESIZE);
}

void BM_EnginePrepare (benchmark::State& state)
{
    const auto sampleRate = (double) state.range (0);
    double figures[5] = {};
    for (auto _ : state)
    {
        int pipeEnds[2];
        if (pipe (pipeEnds) != 0)
        {
            state.SkipWithError ("pipe");
            return;
        }
        const pid_t child = fork();
        if (child == 0)
        {
            // Touch the tables first: they are the library's constant data, not the instance's.
            for (int k = 0; k < 10; ++k)
                for (double base : { 44100.0, 48000.0 })
                {
                    const auto t = Orv::ImpulseResponses::damper (base, k);
                    volatile float sum = 0.0f;
                    for (size_t i = 0; i < t.size; i += 1024)
                        sum = sum + t.data[i];
                }
            // Memory the parent freed is still resident in the child's heap: hand it back first, so that the
            // instance's pages count as new ones.
            malloc_trim (0);
            // The first instance, then a second one at the same rate, which shares the first one's spectra.
            std::unique_ptr<Orv::TarvexDsp> instances[2];
            double result[5] = {};
            for (int k = 0; k < 2; ++k)
            {
                const long before = residentBytes();
                const auto heapBefore = mallinfo2();
                instances[k] = std::make_unique<Orv::TarvexDsp>();
                const double start = now();
                instances[k]->prepareToPlay (sampleRate, 512, 2, 2, 2, 0);
                const double seconds = now() - start;
                malloc_trim (0); // the resampler's temporary vectors are gone
                const auto heapAfter = mallinfo2();
                const double heap = (double) ((heapAfter.uordblks + heapAfter.hblkhd)
                                              - (heapBefore.uordblks + heapBefore.hblkhd))
                                    / 1048576.0;
                if (k == 0)
                {
                    result[0] = 1e3 * seconds;
                    result[1] = (double) (residentBytes() - before) / 1048576.0;
                    result[2] = heap;
                }
                else
                {
                    result[3] = 1e3 * seconds;
                    result[4] = heap;
                }
            }
            if (write (pipeEnds[1], result, sizeof result) != (ssize_t) sizeof result)
                _exit (1);
            _exit (0);
        }
        close (pipeEnds[1]);
        if (read (pipeEnds[0], figures, sizeof figures) != (ssize_t) sizeof figures)
            state.SkipWithError ("child");
        close (pipeEnds[0]);
        waitpid (child, nullptr, 0);
    }
    state.counters["prepare_ms"] = figures[0];
    state.counters["rss_mb"] = figures[1];
    state.counters["heap_mb"] = figures[2];
    state.counters["second_prepare_ms"] = figures[3];
    state.counters["second_heap_mb"] = figures[4];
}
BENCHMARK (BM_EnginePrepare)->Arg (44100)->Arg (48000)->Arg (96000)->Arg (192000)->Iterations (1)->Unit (benchmark::kMillisecond);

void BM_ZitaEngineConvolutions (benchmark::State& state)
{
    const auto block = (int32_t) state.range (0);
    Audio audio (block);
    ZitaPair zita (rate, (uint32_t) block);
    const double blockSeconds = block / rate;
    const auto blocks = (int) (5.0 * rate / block);
    std::vector<float> send ((size_t) block);
    double cpu = 0.0, worst = 0.0;
    for (auto _ : state)
    {
        const double cpuStart = cpuSeconds();
        for (int b = 0; b < blocks; ++b)
        {
            float* const* channels = audio.next();
            const double start = now();
            for (int32_t i = 0; i < block; ++i)
                send[(size_t) i] = 0.5f * (channels[0][i] + channels[1][i]);
            zita.process (send.data(), (uint32_t) block);
            benchmark::DoNotOptimize (zita.late.outdata (0));
            worst = std::max (worst, (now() - start) / blockSeconds);
        }
        cpu += cpuSeconds() - cpuStart;
    }
    state.counters["cpu_ms_per_audio_s"] = 1e3 * cpu / (double) state.iterations() / (blocks * blockSeconds);
    state.counters["worst_block_frac"] = worst;
}
BENCHMARK (BM_ZitaEngineConvolutions)->Arg (64)->Arg (128)->Arg (512)->Iterations (3)->Unit (benchmark::kMillisecond);

} // namespace
