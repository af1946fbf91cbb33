#include "dsp/ImpulseResponseResampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

namespace Orv
{
namespace
{
constexpr double pi = 3.141592653589793;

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
    // Symmetric about the centre; each half is evaluated from the same distance |n - L/2|.
    for (int32_t n = 0; n <= half; ++n)
    {
        const int32_t m = half - n;
        double s = 0.0;
        for (int32_t k = 1; k <= half; ++k)
            s += t[(size_t) k] * std::cos(2.0 * pi * k * m / (order + 1));
        w[(size_t) n] = w[(size_t) (order - n)] = (1.0 + scale * s) / norm;
    }
    return w;
}

int64_t gcd64(int64_t a, int64_t b)
{
    return std::gcd(a, b);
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

    // Fallback: the nearer set, unconverted (a tie takes 44100).
    ResamplePlan nearest;
    nearest.baseRate = std::fabs(sampleRate - 48000.0) < std::fabs(sampleRate - 44100.0) ? 48000.0 : 44100.0;
    // Beyond 640 * 48000 Hz no factor pair can fit; the bound also keeps the integer conversion defined.
    if (!(sampleRate >= 1.0 && sampleRate < 640.0 * 48000.0 + 1.0))
        return nearest;

    const auto n = (int64_t) sampleRate;
    const int64_t g44 = gcd64(44100, n), g48 = gcd64(48000, n);
    const double base = g44 >= g48 ? 44100.0 : 48000.0;
    const auto g = (double) std::max(g44, g48);
    const double down = std::trunc(base / g), up = std::trunc(sampleRate / g);
    if (down < 1.0 || down > maxFactor || up < 1.0 || up > maxFactor)
        return nearest;
    p.baseRate = base;
    p.down = (int32_t) down;
    p.up = (int32_t) up;
    p.convert = true;
    return p;
}

bool ImpulseResponseResampler::designFilters(int32_t down, int32_t up)
{
    if (!factorsFit(down, up))
        return false;
    if (down == designedDown && up == designedUp)
        return true; // same factors, same tables: every table of a set is converted with one pair

    // Interpolation: cutoff 0.95 pi / up (pi without interpolation), order 32 * up.
    {
        const double wu = up == 1 ? pi : 2.9845130209103035 / up;
        const int32_t order = 32 * up;
        const double gain = up * wu / pi;
        const auto w = chebyshevWindow(order);
        std::vector<double> h((size_t) order + 1);
        for (int32_t n = 0; n <= order; ++n)
            h[(size_t) n] = sinc(wu * (n - order / 2)) * gain * w[(size_t) n];
        phasesByTap.assign((size_t) phaseTaps * (size_t) up, 0.0);
        for (int32_t p = 0; p < up; ++p)
            for (int32_t j = 0; j < phaseTaps; ++j)
            {
                const int32_t n = j * up + p;
                upPhases[p][j] = n <= order ? h[(size_t) n] : 0.0;
                phasesByTap[(size_t) j * (size_t) up + (size_t) p] = upPhases[p][j];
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

void ImpulseResponseResampler::interpolate(const float* input, size_t count, int32_t up, float* output)
{
    double acc[maxFactor];
    const double* taps = phasesByTap.data();
    for (size_t i = 0; i < count; ++i)
    {
        upHistory->write(0, input[i]);
        const double* run = upHistory->history(0); // run[phaseTaps - 1 - j]: written j writes ago
        for (int32_t p = 0; p < up; ++p)
            acc[p] = 0.0;
        // Each phase sums its taps in order j = 0..32; the phases run side by side.
        for (int32_t j = 0; j < phaseTaps; ++j)
        {
            const double x = run[phaseTaps - 1 - j];
            const double* tap = taps + (size_t) j * (size_t) up;
            for (int32_t p = 0; p < up; ++p)
                acc[p] += tap[p] * x;
        }
        float* out = output + i * (size_t) up;
        for (int32_t p = 0; p < up; ++p)
            out[p] = (float) acc[p];
    }
}

bool ImpulseResponseResampler::convert(std::vector<float>& table, int32_t down, int32_t up)
{
    if (!designFilters(down, up))
        return false;

    const int32_t order = 32 * down;
    // Fresh histories for every table; the replaced ones live one generation longer.
    upHistory = std::make_unique<DelayBuffer>(std::move(upHistory), 1, phaseTaps);
    downHistory = std::make_unique<DelayBuffer>(std::move(downHistory), 1, order + 1);

    if (up < 2 && down < 2)
        return true;

    const size_t inCount = table.size();
    const size_t midCount = inCount * (size_t) up;

    if (down < 2)
    {
        std::vector<float> result(midCount);
        interpolate(table.data(), inCount, up, result.data());
        table.swap(result);
        return true;
    }

    // Decimation, streamed: the interpolated signal is made a chunk at a time and never held whole. Output k is
    // sum over j = 0..order of downFilter[j] * mid[k * down - 1 - j], mid[] = 0 before the start.
    const size_t outCount = midCount / (size_t) down;
    std::vector<float> result(outCount);

    const size_t chunkIn = std::max<size_t>(1, 16384 / (size_t) up);
    std::vector<float> chunk(up >= 2 ? chunkIn * (size_t) up : 0);

    const size_t taps = (size_t) order + 1;
    // window holds mid[windowStart ...] as doubles; it starts with `taps` zeros before mid[0].
    std::vector<double> window(taps + chunkIn * (size_t) up + (size_t) down + taps);
    int64_t windowStart = -(int64_t) taps;
    size_t windowSize = taps;
    const int64_t written = (int64_t) outCount * down; // mid samples the history takes in

    size_t k = 0;
    size_t consumed = 0;
    int64_t midIndex = 0;
    while (consumed < inCount && k < outCount)
    {
        const size_t n = std::min(chunkIn, inCount - consumed);
        const float* mid = table.data() + consumed;
        size_t midN = n;
        if (up >= 2)
        {
            interpolate(table.data() + consumed, n, up, chunk.data());
            mid = chunk.data();
            midN = n * (size_t) up;
        }
        consumed += n;

        for (size_t i = 0; i < midN; ++i, ++midIndex)
        {
            window[windowSize++] = mid[i];
            if (midIndex < written)
                downHistory->write(0, mid[i]);
        }

        const int64_t available = windowStart + (int64_t) windowSize; // mid[] known below this index
        const double* f = downFilter;
        // Four outputs at a time, each summing its taps in order; then the rest one by one.
        while (k + 4 <= outCount && (int64_t) (k + 3) * down <= available)
        {
            const double* x0 = window.data() + ((int64_t) k * down - 1 - windowStart);
            const double* x1 = x0 + down;
            const double* x2 = x1 + down;
            const double* x3 = x2 + down;
            double a0 = 0.0, a1 = 0.0, a2 = 0.0, a3 = 0.0;
            for (size_t j = 0; j < taps; ++j)
            {
                const double c = f[j];
                a0 += c * x0[-(ptrdiff_t) j];
                a1 += c * x1[-(ptrdiff_t) j];
                a2 += c * x2[-(ptrdiff_t) j];
                a3 += c * x3[-(ptrdiff_t) j];
            }
            result[k] = (float) a0;
            result[k + 1] = (float) a1;
            result[k + 2] = (float) a2;
            result[k + 3] = (float) a3;
            k += 4;
        }
        while (k < outCount && (int64_t) k * down <= available)
        {
            const double* x = window.data() + ((int64_t) k * down - 1 - windowStart);
            double a = 0.0;
            for (size_t j = 0; j < taps; ++j)
                a += f[j] * x[-(ptrdiff_t) j];
            result[k++] = (float) a;
        }

        // Keep only what later outputs still read: mid[k * down - 1 - order] onwards.
        const int64_t keepFrom = (int64_t) k * down - 1 - order;
        if (keepFrom > windowStart)
        {
            const auto drop = (size_t) (keepFrom - windowStart);
            std::memmove(window.data(), window.data() + drop, (windowSize - drop) * sizeof(double));
            windowSize -= drop;
            windowStart = keepFrom;
        }
    }

    table.swap(result);
    return true;
}

} // namespace Orv
