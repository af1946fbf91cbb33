// Convolution core against its peers: our real FFT against FFTW, our two-stage convolver against
// zita-convolver at the same partition sizes, and the worst single call at several host block sizes.
//
//   ./tarvex_bench --benchmark_filter='FftPair|Products|BM_TwoStage|BM_Zita/|ZitaAgreement'
//   ./tarvex_bench --benchmark_filter='Spread|RingOut|Reload'
//
// Counters: cpu_ms_per_audio_s is process CPU time (all threads) per second of audio; worst_call_frac
// is the slowest single call over the block's duration at 44.1 kHz (ours by the call's CPU time, zita's
// by wall time, as its calls wait for its threads); max_rel_diff compares our output with zita's after
// its latency, relative to the output's peak.

#include "convolution/PartitionSpectra.h"
#include "convolution/RealFFT.h"
#include "convolution/TwoStageConvolver.h"
#include "convolution/UniformConvolver.h"
#include "convolution/VectorPath.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>
#include <zita-convolver.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <random>
#include <string>
#include <sched.h>
#include <vector>

namespace
{
constexpr double sampleRate = 44100.0;
constexpr size_t responseLength = 396854;
constexpr size_t audioLength = 441000; // 10 s

std::vector<float> noise(size_t length, unsigned seed, double decay = 0.0)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> v(length);
    for (size_t i = 0; i < length; ++i)
        v[i] = dist(rng) * float(std::exp(-decay * double(i) / double(length)));
    return v;
}

const std::vector<float>& response()
{
    static const std::vector<float> ir = noise(responseLength, 1, 6.0);
    return ir;
}

const std::vector<float>& audio()
{
    static const std::vector<float> x = noise(audioLength, 2);
    return x;
}

double processCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// ---------------------------------------------------------------------------------------------
// 1. FFT pair (forward + inverse)

void fftPair(benchmark::State& state, conv::VectorPath path)
{
    if (!conv::SelectVectorPath(path))
    {
        state.SkipWithError("this processor lacks the instruction set");
        return;
    }
    const size_t n = size_t(state.range(0));
    realfft::RealFFT fft;
    fft.init(n);
    std::vector<float> x = noise(n, 3), re(n / 2 + 1), im(n / 2 + 1), y(n);
    for (auto _ : state)
    {
        fft.fft(x.data(), re.data(), im.data());
        fft.ifft(y.data(), re.data(), im.data());
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
    }
    conv::SelectVectorPath(conv::BestVectorPath());
}

// The best path this processor has (AVX2 where present), and SSE2 forced.
void BM_FftPair_Ours(benchmark::State& state) { fftPair(state, conv::BestVectorPath()); }
void BM_FftPair_OursSse2(benchmark::State& state) { fftPair(state, conv::VectorPath::sse2); }

void BM_FftPair_FftwDouble(benchmark::State& state)
{
    const int n = int(state.range(0));
    double* x = fftw_alloc_real(size_t(n));
    double* y = fftw_alloc_real(size_t(n));
    fftw_complex* spectrum = fftw_alloc_complex(size_t(n / 2 + 1));
    fftw_plan forward = fftw_plan_dft_r2c_1d(n, x, spectrum, FFTW_MEASURE);
    fftw_plan inverse = fftw_plan_dft_c2r_1d(n, spectrum, y, FFTW_MEASURE);
    const std::vector<float> source = noise(size_t(n), 3);
    std::copy(source.begin(), source.end(), x);
    for (auto _ : state)
    {
        fftw_execute(forward);
        fftw_execute(inverse);
        benchmark::DoNotOptimize(y);
        benchmark::ClobberMemory();
    }
    fftw_destroy_plan(forward);
    fftw_destroy_plan(inverse);
    fftw_free(x);
    fftw_free(y);
    fftw_free(spectrum);
}

void BM_FftPair_FftwFloat(benchmark::State& state)
{
    const int n = int(state.range(0));
    float* x = fftwf_alloc_real(size_t(n));
    float* y = fftwf_alloc_real(size_t(n));
    fftwf_complex* spectrum = fftwf_alloc_complex(size_t(n / 2 + 1));
    fftwf_plan forward = fftwf_plan_dft_r2c_1d(n, x, spectrum, FFTW_MEASURE);
    fftwf_plan inverse = fftwf_plan_dft_c2r_1d(n, spectrum, y, FFTW_MEASURE);
    const std::vector<float> source = noise(size_t(n), 3);
    std::copy(source.begin(), source.end(), x);
    for (auto _ : state)
    {
        fftwf_execute(forward);
        fftwf_execute(inverse);
        benchmark::DoNotOptimize(y);
        benchmark::ClobberMemory();
    }
    fftwf_destroy_plan(forward);
    fftwf_destroy_plan(inverse);
    fftwf_free(x);
    fftwf_free(y);
    fftwf_free(spectrum);
}

BENCHMARK(BM_FftPair_OursSse2)->Arg(128)->Arg(1024)->Arg(16384);
BENCHMARK(BM_FftPair_Ours)->Arg(128)->Arg(1024)->Arg(16384);
BENCHMARK(BM_FftPair_FftwDouble)->Arg(128)->Arg(1024)->Arg(16384);
BENCHMARK(BM_FftPair_FftwFloat)->Arg(128)->Arg(1024)->Arg(16384);

// Spectrum product-accumulate over the bins of one partition (513 for n = 1024, 8193 for 16384).
void products(benchmark::State& state, conv::VectorPath path)
{
    if (!conv::SelectVectorPath(path))
    {
        state.SkipWithError("this processor lacks the instruction set");
        return;
    }
    const size_t bins = size_t(state.range(0));
    const std::vector<float> aRe = noise(bins, 4), aIm = noise(bins, 5), bRe = noise(bins, 6), bIm = noise(bins, 7);
    std::vector<float> re(bins, 0.0f), im(bins, 0.0f);
    for (auto _ : state)
    {
        conv::ComplexMultiplyAccumulate(re.data(), im.data(), aRe.data(), aIm.data(), bRe.data(), bIm.data(), bins);
        benchmark::DoNotOptimize(re.data());
        benchmark::ClobberMemory();
    }
    conv::SelectVectorPath(conv::BestVectorPath());
}

void BM_Products(benchmark::State& state) { products(state, conv::BestVectorPath()); }
void BM_ProductsSse2(benchmark::State& state) { products(state, conv::VectorPath::sse2); }

BENCHMARK(BM_ProductsSse2)->Arg(513)->Arg(8193);
BENCHMARK(BM_Products)->Arg(513)->Arg(8193);

// ---------------------------------------------------------------------------------------------
// 2 and 3. Two-stage convolver over 10 s of audio; head = host block, tail 8192.

void BM_TwoStage(benchmark::State& state)
{
    const size_t block = size_t(state.range(0));
    const std::vector<float>& x = audio();
    std::vector<float> y(block);
    conv::TwoStageConvolver convolver;
    convolver.init(block, std::max<size_t>(8192, 2 * block), response().data(), response().size());
    double worst = 0.0, worstWall = 0.0, cpu = 0.0;
    for (auto _ : state)
    {
        convolver.clearHistory();
        const double cpuStart = processCpuSeconds();
        for (size_t done = 0; done + block <= x.size(); done += block)
        {
            const auto start = std::chrono::steady_clock::now();
            const double threadStart = threadCpuSeconds();
            convolver.process(x.data() + done, y.data(), block);
            worst = std::max(worst, threadCpuSeconds() - threadStart);
            worstWall = std::max(worstWall,
                                 std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            benchmark::DoNotOptimize(y.data());
        }
        cpu += processCpuSeconds() - cpuStart;
    }
    const double audioSeconds = double(x.size() / block * block) / sampleRate;
    state.counters["cpu_ms_per_audio_s"] = 1e3 * cpu / double(state.iterations()) / audioSeconds;
    // The worst call by its own CPU time, so that being preempted on a busy machine does not count;
    // the wall-clock worst is there too.
    state.counters["worst_call_us"] = 1e6 * worst;
    state.counters["worst_call_frac"] = worst / (double(block) / sampleRate);
    state.counters["worst_wall_us"] = 1e6 * worstWall;
}

BENCHMARK(BM_TwoStage)->Arg(64)->Arg(128)->Arg(512)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// Runs the convolvers over the first `length` samples of the audio in calls of `block` samples, all of
// them in each call, and reports the slowest and the mean call's own CPU time over the block's duration.
void timeCalls(benchmark::State& state, std::vector<conv::TwoStageConvolver>& convolvers, size_t block,
               size_t length)
{
    const std::vector<float>& x = audio();
    std::vector<float> y(block);
    double worst = 0.0, total = 0.0;
    size_t calls = 0;
    for (auto _ : state)
    {
        for (conv::TwoStageConvolver& c : convolvers)
            c.clearHistory();
        for (size_t done = 0; done + block <= length; done += block)
        {
            const double start = threadCpuSeconds();
            for (conv::TwoStageConvolver& c : convolvers)
                c.process(x.data() + done, y.data(), block);
            const double seconds = threadCpuSeconds() - start;
            worst = std::max(worst, seconds);
            total += seconds;
            ++calls;
            benchmark::DoNotOptimize(y.data());
        }
    }
    const double blockSeconds = double(block) / sampleRate;
    state.counters["worst_call_frac"] = worst / blockSeconds;
    state.counters["mean_call_frac"] = total / double(calls) / blockSeconds;
}

// Worst call with the tail stage's work all in the call that completes a tail block (spread 0) or
// spread over the next tail block's calls (spread 1), the response as shared spectra, at the
// engine's sizes. worst_call_frac is the slowest call's own CPU time over the block's duration.
void BM_TwoStageSpread(benchmark::State& state)
{
    const size_t block = size_t(state.range(0)), tail = std::max<size_t>(8192, 2 * block);
    conv::TwoStageSpectra spectra;
    spectra.make(block, tail, response().data(), response().size());
    std::vector<conv::TwoStageConvolver> convolver(1);
    convolver[0].init(block, tail, spectra);
    convolver[0].spreadTailWork(state.range(1) != 0, 1.0);
    timeCalls(state, convolver, block, audio().size());
}

BENCHMARK(BM_TwoStageSpread)
    ->ArgsProduct({{32, 64, 128, 512}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();

// Twenty convolvers sharing one set of spectra, all sounding and completing their tail blocks in the
// same calls, as the engine's long convolvers do: the worst call of all twenty together, with the tail
// work in the completing call (spread 0) or spread with each convolver's own deadline (spread 1).
void BM_TwoStageGroupSpread(benchmark::State& state)
{
    const size_t block = size_t(state.range(0)), count = 20, length = 4 * 44100;
    conv::TwoStageSpectra spectra;
    spectra.make(block, 8192, response().data(), response().size());
    std::vector<conv::TwoStageConvolver> convolvers(count);
    for (conv::TwoStageConvolver& c : convolvers)
    {
        c.init(block, 8192, spectra);
        c.spreadTailWork(state.range(1) != 0);
    }
    timeCalls(state, convolvers, block, length);
}

BENCHMARK(BM_TwoStageGroupSpread)
    ->ArgsProduct({{64, 512}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();

// A ring-out: 1 s of noise, then silence (a send faded to zero) for 11 s, host block 64, spread on.
// Mean call cost over the block's duration while the input sounds, while the 9 s response still rings
// (its history holds fewer and fewer sounding blocks), and once all of it is silence.
void BM_TwoStageRingOut(benchmark::State& state)
{
    const size_t block = 64, sounding = 44100, length = 12 * 44100;
    std::vector<float> x(length, 0.0f);
    std::copy(audio().begin(), audio().begin() + long(sounding), x.begin());
    std::vector<float> y(block);
    conv::TwoStageSpectra spectra;
    spectra.make(block, 8192, response().data(), response().size());
    conv::TwoStageConvolver convolver;
    convolver.init(block, 8192, spectra);
    convolver.spreadTailWork(true);
    const size_t ringEnd = sounding + responseLength + 2 * 8192;
    double cost[3] = {0.0, 0.0, 0.0}, worst[3] = {0.0, 0.0, 0.0};
    size_t calls[3] = {0, 0, 0};
    for (auto _ : state)
    {
        convolver.clearHistory();
        for (size_t done = 0; done + block <= x.size(); done += block)
        {
            const double start = threadCpuSeconds();
            convolver.process(x.data() + done, y.data(), block);
            const double seconds = threadCpuSeconds() - start;
            const int phase = done < sounding ? 0 : done < ringEnd ? 1 : 2;
            cost[phase] += seconds;
            worst[phase] = std::max(worst[phase], seconds);
            ++calls[phase];
            benchmark::DoNotOptimize(y.data());
        }
    }
    const double blockSeconds = double(block) / sampleRate;
    const char* names[3] = {"sounding", "ringing", "silent"};
    for (int i = 0; i < 3; ++i)
    {
        state.counters[std::string(names[i]) + "_mean_frac"] = cost[i] / double(calls[i]) / blockSeconds;
        state.counters[std::string(names[i]) + "_worst_frac"] = worst[i] / blockSeconds;
    }
}

BENCHMARK(BM_TwoStageRingOut)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// A Damper switch's reload of the long response: re-transforming it (raw) or pointing at spectra made
// beforehand. Per reload, over a 64-sample block's duration.
void BM_TwoStageReload(benchmark::State& state)
{
    const bool fromSpectra = state.range(0) != 0;
    const std::vector<float> zeros(responseLength, 0.0f);
    const std::vector<float> shorter(response().begin(), response().begin() + 200000);
    conv::TwoStageSpectra full, half;
    full.make(64, 8192, response().data(), response().size());
    half.make(64, 8192, shorter.data(), shorter.size());
    conv::TwoStageConvolver convolver;
    convolver.init(64, 8192, response().data(), response().size());
    if (fromSpectra)
        convolver.init(64, 8192, full);
    bool which = false;
    for (auto _ : state)
    {
        which = !which;
        if (fromSpectra)
            convolver.reloadSpectra(which ? half : full);
        else
            convolver.reloadImpulseResponse(which ? shorter.data() : response().data(), zeros.data(),
                                            which ? shorter.size() : responseLength);
    }
    // Cost of one reload in 64-sample blocks' durations.
    state.counters["block64_frac"] =
        benchmark::Counter(double(state.iterations()) * 64.0 / sampleRate,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_TwoStageReload)->Arg(0)->Arg(1);

// zita-convolver, one input and output, partitions 512 to 8192, FFTW plans measured.
struct Zita
{
    explicit Zita(size_t quantum)
    {
        proc.set_options(Convproc::OPT_FFTW_MEASURE);
        proc.configure(1, 1, responseLength, uint32_t(quantum), uint32_t(quantum), 8192, 0.0f);
        proc.impdata_create(0, 0, 1, const_cast<float*>(response().data()), 0, int32_t(responseLength));
        proc.start_process(0, SCHED_OTHER);
        // Its threads may miss the very first cycles after starting; silence lets them settle.
        for (int i = 0; i < 64; ++i)
        {
            std::fill(proc.inpdata(0), proc.inpdata(0) + quantum, 0.0f);
            proc.process(true);
        }
    }
    ~Zita()
    {
        proc.stop_process();
        while (!proc.check_stop())
            sched_yield();
        proc.cleanup();
    }
    Convproc proc;
};

void BM_Zita(benchmark::State& state)
{
    const size_t block = size_t(state.range(0));
    const std::vector<float>& x = audio();
    std::vector<float> y(block);
    Zita zita(block);
    double worst = 0.0, cpu = 0.0;
    for (auto _ : state)
    {
        const double cpuStart = processCpuSeconds();
        for (size_t done = 0; done + block <= x.size(); done += block)
        {
            const auto start = std::chrono::steady_clock::now();
            std::copy(x.begin() + long(done), x.begin() + long(done + block), zita.proc.inpdata(0));
            zita.proc.process(true); // waits for its own threads, so every call is complete
            std::copy(zita.proc.outdata(0), zita.proc.outdata(0) + block, y.begin());
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            worst = std::max(worst, seconds);
            benchmark::DoNotOptimize(y.data());
        }
        cpu += processCpuSeconds() - cpuStart;
    }
    const double audioSeconds = double(x.size() / block * block) / sampleRate;
    state.counters["cpu_ms_per_audio_s"] = 1e3 * cpu / double(state.iterations()) / audioSeconds;
    state.counters["worst_call_us"] = 1e6 * worst;
    state.counters["worst_call_frac"] = worst / (double(block) / sampleRate);
}

BENCHMARK(BM_Zita)->Arg(512)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// Independent check: ours and zita's outputs for the same input, after zita's latency (found as the
// shift that matches best).
void BM_ZitaAgreement(benchmark::State& state)
{
    const size_t block = 512, length = 8 * 44100;
    const std::vector<float> x(audio().begin(), audio().begin() + long(length));
    std::vector<float> ours(length), theirs(length);
    for (auto _ : state)
    {
        conv::TwoStageConvolver convolver;
        convolver.init(block, 8192, response().data(), response().size());
        for (size_t done = 0; done + block <= length; done += block)
            convolver.process(x.data() + done, ours.data() + done, block);
        Zita zita(block);
        for (size_t done = 0; done + block <= length; done += block)
        {
            std::copy(x.begin() + long(done), x.begin() + long(done + block), zita.proc.inpdata(0));
            zita.proc.process(true);
            std::copy(zita.proc.outdata(0), zita.proc.outdata(0) + block, theirs.begin() + long(done));
        }
    }
    const size_t usable = length / block * block;
    double bestDiff = 1e30, bestPeak = 1.0;
    size_t bestShift = 0;
    for (size_t shift = 0; shift <= 4 * block; shift += block)
    {
        double diff = 0.0, peak = 0.0;
        for (size_t i = 0; i + shift < usable; ++i)
        {
            peak = std::max(peak, double(std::fabs(ours[i])));
            diff = std::max(diff, double(std::fabs(ours[i] - theirs[i + shift])));
        }
        if (diff < bestDiff)
        {
            bestDiff = diff;
            bestPeak = peak;
            bestShift = shift;
        }
    }
    state.counters["zita_latency"] = double(bestShift);
    state.counters["max_rel_diff"] = bestDiff / bestPeak;
}

BENCHMARK(BM_ZitaAgreement)->Iterations(1)->Unit(benchmark::kMillisecond);
} // namespace
