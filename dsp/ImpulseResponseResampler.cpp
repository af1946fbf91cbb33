#include "dsp/ImpulseResponseResampler.h"

#include "dsp/ResampleKernels.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <numeric>
#include <exception>
#include <thread>

namespace Orv
{
namespace
{
constexpr double pi = 3.141592653589793;

// Threads a conversion may use: the processors there are, within reason.
size_t processors()
{
    return std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 256);
}

// Calls body(item, worker) for every item below `count` on up to `workers` threads, the caller's among them, each
// taking the next item as it comes free. Where the system gives fewer threads, those there are share the items.
template <typename Body>
void shareOut(size_t count, size_t workers, const Body& body)
{
    std::atomic<size_t> next { 0 };
    const auto work = [&](size_t worker) {
        for (size_t item; (item = next.fetch_add(1, std::memory_order_relaxed)) < count;)
            body(item, worker);
    };
    std::vector<std::thread> helpers;
    helpers.reserve(std::min(workers, count)); // nothing can fail between starting a thread and keeping it
    try
    {
        for (size_t w = 1; w < std::min(workers, count); ++w)
            helpers.emplace_back(work, w);
    }
    catch (const std::exception&) // no thread or no memory for one: those started share the items
    {
    }
    work(0);
    for (auto& helper : helpers)
        helper.join();
}

double sinc(double x)
{
    return std::fabs(x) <= 2.220446049250313e-16 ? 1.0 : std::sin(x) / x;
}

// Dolph-Chebyshev window of order L (L + 1 points, L even) with 72 dB side lobes, by its cosine sum.
std::vector<double> chebyshevWindow(int32_t order)
{
    const int32_t half = order / 2;
    const double x0 = std::cosh(8.982453499564576 / order);
    std::vector<double> t((size_t) half + 1, 0.0);
    double s0 = 0.0;
    for (int32_t k = 1; k <= half; ++k)
    {
        const double x = x0 * std::cos(k * pi / (order + 1));
        t[(size_t) k] = std::fabs(x) > 1.0 ? std::cosh(order * std::log(x + std::sqrt(x * x - 1.0)))
                                           : std::cos(order * std::acos(x));
        s0 += t[(size_t) k];
    }
    const double scale = 0.0005023772863019159;
    const double norm = 1.0 + scale * s0;
    std::vector<double> w((size_t) order + 1);
    // Symmetric about the centre; each half is evaluated from the same distance |n - L/2|. The points are
    // independent sums, shared out in runs among the processors.
    constexpr int32_t run = 64;
    shareOut((size_t) (half / run + 1), processors(), [&](size_t item, size_t) {
        for (int32_t n = (int32_t) item * run; n <= std::min(half, (int32_t) item * run + run - 1); ++n)
        {
            const int32_t m = half - n;
            double s = 0.0;
            for (int32_t k = 1; k <= half; ++k)
                s += t[(size_t) k] * std::cos(2.0 * pi * k * m / (order + 1));
            w[(size_t) n] = w[(size_t) (order - n)] = (1.0 + scale * s) / norm;
        }
    });
    return w;
}

int64_t gcd64(int64_t a, int64_t b)
{
    return std::gcd(a, b);
}

// How far a set converted by up / down from `base` lies from the host rate, as a fraction.
double rateError(double sampleRate, double base, int32_t down, int32_t up)
{
    return std::fabs(base * up / down / sampleRate - 1.0);
}

// Time and pitch may be this far off where the exact factors do not fit: 3.5 cents, inaudible in a reverb.
constexpr double rateTolerance = 0.002;

// The fraction from either set with the fewest interpolation phases, then the smallest decimation factor, that
// comes within the tolerance (the nearer set on a tie); up = 0 when none does.
ResamplePlan cheapestFraction(double sampleRate, double nearer)
{
    ResamplePlan best;
    best.up = 0;
    for (int32_t up = 1; up <= ImpulseResponseResampler::maxFactor && best.up == 0; ++up)
        for (const double base : { nearer, nearer == 44100.0 ? 48000.0 : 44100.0 })
        {
            // The factors within the tolerance lie around up * base / rate; the first that passes is the smallest.
            const double centre = up * base / sampleRate;
            const auto first = (int32_t) std::max(1.0, std::floor(centre * (1.0 - 2.0 * rateTolerance)));
            const auto last = (int32_t) std::min((double) ImpulseResponseResampler::maxFactor,
                                                 std::ceil(centre * (1.0 + 2.0 * rateTolerance)));
            for (int32_t down = first; down <= last; ++down)
                if (rateError(sampleRate, base, down, up) <= rateTolerance)
                {
                    if (best.up == 0 || down < best.down)
                    {
                        best.baseRate = base;
                        best.down = down;
                        best.up = up;
                        best.convert = up != down; // 1/1 plays the set as it is
                    }
                    break;
                }
        }
    return best;
}

// The nearer set with the fitting fraction closest to the ratio of the rates (for each denominator the numerator
// that rounds best; a tie keeps the smaller terms).
ResamplePlan closestFraction(double sampleRate, double nearer)
{
    ResamplePlan p;
    p.baseRate = nearer;
    const double ratio = sampleRate / nearer;
    double bestError = HUGE_VAL;
    for (int32_t d = 1; d <= ImpulseResponseResampler::maxFactor; ++d)
    {
        const auto u = (int32_t) std::clamp(std::round(ratio * d), 1.0, (double) ImpulseResponseResampler::maxFactor);
        const double error = std::fabs((double) u / d - ratio);
        if (error < bestError)
        {
            bestError = error;
            p.down = d;
            p.up = u;
        }
    }
    p.convert = p.up != p.down;
    return p;
}
} // namespace

ImpulseResponseResampler::ImpulseResponseResampler()
    : upHistory(std::make_unique<DelayBuffer>()), downHistory(std::make_unique<DelayBuffer>())
{
}

bool ImpulseResponseResampler::factorsFit(int32_t down, int32_t up) noexcept
{
    return down >= 1 && down <= maxFactor && up >= 1 && up <= maxFactor;
}

ResamplePlan ImpulseResponseResampler::plan(double sampleRate) noexcept
{
    ResamplePlan p;
    if (sampleRate == 44100.0 || sampleRate == 48000.0)
    {
        p.baseRate = sampleRate;
        return p;
    }

    // The nearer set (a tie takes 44100).
    ResamplePlan nearest;
    nearest.baseRate = std::fabs(sampleRate - 48000.0) < std::fabs(sampleRate - 44100.0) ? 48000.0 : 44100.0;
    // Below 1 Hz or beyond 640 * 48000 Hz no factor pair can come near; the bound also keeps the integer
    // conversion defined. Such rates play the nearer set unconverted.
    if (!(sampleRate >= 1.0 && sampleRate < 640.0 * 48000.0 + 1.0))
        return nearest;

    const auto n = (int64_t) sampleRate;
    const int64_t g44 = gcd64(44100, n), g48 = gcd64(48000, n);
    const double base = g44 >= g48 ? 44100.0 : 48000.0;
    const auto g = (double) std::max(g44, g48);
    const double down = std::trunc(base / g), up = std::trunc(sampleRate / g);
    p.convert = true;
    if (down >= 1.0 && down <= maxFactor && up >= 1.0 && up <= maxFactor)
    {
        p.baseRate = base;
        p.down = (int32_t) down;
        p.up = (int32_t) up;
        return p;
    }

    // The exact factors do not fit: the cheapest fraction within 0.2 %, else the closest one.
    if (const ResamplePlan cheap = cheapestFraction(sampleRate, nearest.baseRate); cheap.up > 0)
        return cheap;
    return closestFraction(sampleRate, nearest.baseRate);
}

bool ImpulseResponseResampler::designFilters(int32_t down, int32_t up)
{
    if (!factorsFit(down, up))
        return false;
    if (down == designedDown && up == designedUp)
        return true; // same factors, same tables: every table of a set is converted with one pair
    designedDown = designedUp = 0; // half-written tables, should memory run out below, match no factors

    // Interpolation: cutoff 0.95 pi / up (pi without interpolation), order 32 * up.
    {
        const double wu = up == 1 ? pi : 2.9845130209103035 / up;
        const int32_t order = 32 * up;
        const double gain = up * wu / pi;
        const auto w = chebyshevWindow(order);
        std::vector<double> h((size_t) order + 1);
        for (int32_t n = 0; n <= order; ++n)
            h[(size_t) n] = sinc(wu * (n - order / 2)) * gain * w[(size_t) n];
        for (int32_t p = 0; p < up; ++p)
            for (int32_t j = 0; j < phaseTaps; ++j)
            {
                const int32_t n = j * up + p;
                upPhases[p][j] = n <= order ? h[(size_t) n] : 0.0;
            }
    }

    // Decimation: cutoff 0.95 pi / down (pi without decimation), order 32 * down.
    {
        const double wd = down == 1 ? pi : 2.9845130209103035 / down;
        const int32_t order = 32 * down;
        const double gain = wd / pi;
        const auto w = chebyshevWindow(order);
        for (int32_t n = 0; n <= order; ++n)
            downFilter[n] = sinc(wd * (n - order / 2)) * gain * w[(size_t) n];
    }

    designedDown = down;
    designedUp = up;
    return true;
}

namespace
{
using Kernels = ResampleKernels::Set;
constexpr size_t batch = ResampleKernels::batchInputs;
constexpr int64_t lead = ImpulseResponseResampler::phaseTaps - 1; // earlier inputs an interpolated sample reads
static_assert(ResampleKernels::phaseTaps == ImpulseResponseResampler::phaseTaps, "the kernels read the designed phases");

int64_t floorDiv(int64_t a, int64_t b)
{
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// One conversion: what every worker reads.
struct Conversion
{
    const Kernels* kernels;
    int64_t down, up, order;
    const double* phases;     // the interpolation filter, phase by phase
    std::vector<double> skew; // the decimation filter laid out for the kernels' lanes
    size_t steps;             // rows of skew
    size_t pieceSize;         // outputs of a piece; inputs when there is no decimation
};

struct Piece
{
    const std::vector<float>* table;
    float* result;
    size_t begin, end; // outputs (inputs without decimation)
};

// A worker's buffers, sized before the workers start: a conversion allocates nothing on another thread.
struct Scratch
{
    std::vector<double> inputs;  // a piece's input samples (with `lead` before them), zero beyond the table
    std::vector<double> byPhase; // one interpolation batch, phase by phase
    std::vector<double> window;  // interpolated samples the decimation reads
    std::vector<float> round;    // one decimation round's outputs

    Scratch(const Conversion& c)
    {
        const auto piece = (int64_t) c.pieceSize;
        const auto outputs = (int64_t) c.kernels->outputsPerRound;
        // Decimation spans up to (piece + outputs) * down + order interpolated samples; with interpolation they
        // come from whole batches of inputs.
        const int64_t span = (piece + outputs) * c.down + c.order + 1;
        if (c.up >= 2)
        {
            const int64_t batches = (c.down >= 2 ? span / c.up + 2 : piece) / (int64_t) batch + 1;
            inputs.resize((size_t) (lead + batches * (int64_t) batch));
            byPhase.resize((size_t) c.up * batch);
            if (c.down >= 2)
                window.resize((size_t) windowCapacity(c));
        }
        else
        {
            inputs.resize((size_t) span);
        }
        round.resize((size_t) outputs);
    }

    // Keeps what the next round reads and room for a few batches, so the window moves back seldom.
    static int64_t windowCapacity(const Conversion& c)
    {
        const int64_t kept = c.order + 1 + (int64_t) c.kernels->outputsPerRound * c.down + c.up;
        return 2 * kept + 2 * c.up * (int64_t) batch;
    }
};

// x[from .. from + count) as doubles, zero outside the table.
void widen(const std::vector<float>& x, int64_t from, size_t count, double* to)
{
    for (size_t i = 0; i < count; ++i)
    {
        const int64_t at = from + (int64_t) i;
        to[i] = at >= 0 && at < (int64_t) x.size() ? (double) x[(size_t) at] : 0.0;
    }
}

// Without decimation: the interpolated samples are the result. Sample i * up + p of a batch comes from phase p.
void interpolatePiece(const Conversion& c, const Piece& piece, Scratch& s)
{
    const size_t count = piece.end - piece.begin, up = (size_t) c.up;
    const size_t batches = (count + batch - 1) / batch;
    widen(*piece.table, (int64_t) piece.begin - lead, (size_t) lead + batches * batch, s.inputs.data());
    for (size_t b = 0; b < batches; ++b)
    {
        c.kernels->interpolate(c.phases, (int32_t) up, s.inputs.data() + lead + b * batch, batch, s.byPhase.data());
        float* out = piece.result + (piece.begin + b * batch) * up;
        for (size_t i = 0; i < std::min(batch, count - b * batch); ++i)
            for (size_t p = 0; p < up; ++p)
                out[i * up + p] = (float) s.byPhase[p * batch + i];
    }
}

// With decimation: rounds of outputs, each summing the interpolated samples (or, without interpolation, the
// inputs) that the window holds.
void decimatePiece(const Conversion& c, const Piece& piece, Scratch& s)
{
    const int64_t down = c.down, up = c.up, lanes = c.kernels->lanes;
    const auto round = (int64_t) c.kernels->outputsPerRound;
    const auto begin = (int64_t) piece.begin, end = (int64_t) piece.end;
    const int64_t rounds = (end - begin + round - 1) / round;
    const int64_t first = begin * down - 1 - c.order; // the first sample the piece reads (before 0: silence)
    const int64_t last = (begin + rounds * round - 1) * down - 1;

    double* window = up >= 2 ? s.window.data() : s.inputs.data();
    int64_t base = first, filled = last - first + 1; // the window holds samples [base, base + filled)
    int64_t nextInput = 0;
    const double* x = nullptr;
    if (up >= 2)
    {
        nextInput = floorDiv(first, up);
        base = nextInput * up;
        filled = 0;
        const int64_t inputs = floorDiv(last, up) - nextInput + 1;
        const int64_t batches = (inputs + (int64_t) batch - 1) / (int64_t) batch;
        widen(*piece.table, nextInput - lead, (size_t) (lead + batches * (int64_t) batch), s.inputs.data());
        x = s.inputs.data() + lead - nextInput; // x[i] is input i
    }
    else
    {
        widen(*piece.table, first, (size_t) filled, window);
    }

    const int64_t capacity = up >= 2 ? Scratch::windowCapacity(c) : filled;
    const int64_t batchSamples = up * (int64_t) batch;
    for (int64_t k = begin; k < end; k += round)
    {
        const int64_t from = k * down - 1 - c.order, to = (k + round - 1) * down; // the round reads [from, to)
        while (base + filled < to)
        {
            if (filled + batchSamples > capacity)
            {
                const int64_t drop = floorDiv(from, up) * up - base;
                std::memmove(window, window + drop, (size_t) (filled - drop) * sizeof(double));
                base += drop;
                filled -= drop;
            }
            c.kernels->interpolate(c.phases, (int32_t) up, x + nextInput, batch, s.byPhase.data());
            c.kernels->toTimeOrder(s.byPhase.data(), (int32_t) up, batch, window + filled);
            nextInput += (int64_t) batch;
            filled += batchSamples;
        }
        // Lane q of group g is output k + g * lanes + q; they all read from the group's last output's newest sample.
        const double* top = window + ((k + lanes - 1) * down - 1 - base);
        c.kernels->decimate(c.skew.data(), c.steps, top, (ptrdiff_t) (lanes * down), s.round.data());
        std::copy_n(s.round.data(), std::min(round, end - k), piece.result + k);
    }
}

// The decimation filter for `lanes` lanes skewed by `down` taps each (ResampleKernels::Decimate).
std::vector<double> skewedFilter(const double* filter, int64_t order, int64_t down, int64_t lanes, size_t& steps)
{
    steps = (size_t) (order + 1 + (lanes - 1) * down);
    std::vector<double> skew(steps * (size_t) lanes, 0.0);
    for (size_t t = 0; t < steps; ++t)
        for (int64_t q = 0; q < lanes; ++q)
        {
            const int64_t tap = (int64_t) t - (lanes - 1 - q) * down;
            if (tap >= 0 && tap <= order)
                skew[t * (size_t) lanes + (size_t) q] = filter[tap];
        }
    return skew;
}

// The vector kernels add a padding zero times a sample, which is 0 only for finite samples; beyond this the
// interpolated samples could overflow to infinity too.
bool allModest(const std::vector<float>* const* tables, size_t count)
{
    for (size_t t = 0; t < count; ++t)
        for (float v : *tables[t])
            if (!(std::fabs(v) <= 1.0e30f))
                return false;
    return true;
}
} // namespace

bool ImpulseResponseResampler::convert(std::vector<float>& table, int32_t down, int32_t up)
{
    std::vector<float>* tables[] = { &table };
    return convertSet(tables, 1, down, up);
}

bool ImpulseResponseResampler::convertSet(std::vector<float>* const* tables, size_t count, int32_t down, int32_t up)
{
    if (!designFilters(down, up))
        return false;

    const int32_t order = 32 * down;
    // Fresh histories for every conversion; the replaced ones live one generation longer.
    upHistory = std::make_unique<DelayBuffer>(std::move(upHistory), 1, phaseTaps);
    downHistory = std::make_unique<DelayBuffer>(std::move(downHistory), 1, order + 1);

    if (up < 2 && down < 2)
        return true;

    Conversion c;
    c.kernels = allModest(tables, count) ? &ResampleKernels::best() : &ResampleKernels::plain();
    c.down = down;
    c.up = up;
    c.order = order;
    c.phases = &upPhases[0][0];
    if (down >= 2)
        c.skew = skewedFilter(downFilter, order, down, c.kernels->lanes, c.steps);

    // Pieces of equal size across all tables, a dozen or so for every thread, so that they end together.
    const size_t threads = processors();
    std::vector<std::vector<float>> results(count);
    size_t units = 0;
    for (size_t t = 0; t < count; ++t)
    {
        const size_t in = tables[t]->size(), mid = in * (size_t) up;
        results[t].resize(down >= 2 ? mid / (size_t) down : mid);
        units += down >= 2 ? results[t].size() : in;
    }
    const size_t granule = down >= 2 ? c.kernels->outputsPerRound : batch;
    c.pieceSize = std::max<size_t>(4096, units / (threads * 12) + 1);
    c.pieceSize = (c.pieceSize + granule - 1) / granule * granule;

    std::vector<Piece> pieces;
    for (size_t t = 0; t < count; ++t)
    {
        const size_t size = down >= 2 ? results[t].size() : tables[t]->size();
        for (size_t begin = 0; begin < size; begin += c.pieceSize)
            pieces.push_back({ tables[t], results[t].data(), begin, std::min(size, begin + c.pieceSize) });
    }

    const size_t workers = std::min(threads, pieces.size());
    std::vector<Scratch> scratch;
    scratch.reserve(workers);
    for (size_t w = 0; w < workers; ++w)
        scratch.emplace_back(c);
    shareOut(pieces.size(), workers, [&](size_t piece, size_t worker) {
        (down >= 2 ? decimatePiece : interpolatePiece)(c, pieces[piece], scratch[worker]);
    });

    for (size_t t = 0; t < count; ++t)
        tables[t]->swap(results[t]);
    return true;
}

} // namespace Orv
