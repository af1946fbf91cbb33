#include "dsp/ImpulseResponseResampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

    // The exact factors do not fit: the nearer set with the fitting fraction closest to the ratio of the rates
    // (for each denominator the numerator that rounds best; a tie keeps the smaller terms).
    p.baseRate = nearest.baseRate;
    const double ratio = sampleRate / p.baseRate;
    double bestError = HUGE_VAL;
    for (int32_t d = 1; d <= maxFactor; ++d)
    {
        const auto u = (int32_t) std::clamp(std::round(ratio * d), 1.0, (double) maxFactor);
        const double error = std::fabs((double) u / d - ratio);
        if (error < bestError)
        {
            bestError = error;
            p.down = d;
            p.up = u;
        }
    }
    p.convert = p.up != p.down; // 1/1 plays the set as it is, unfiltered, as before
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

void ImpulseResponseResampler::interpolate(const double* x, size_t count, int32_t up, float* output) const
{
    // y_p(i) = sum over j = 0..32 of upPhases[p][j] * x[i - j], summed in that order. Neighbouring inputs are
    // independent sums, so they run side by side in vector lanes with the very same arithmetic.
    for (int32_t p = 0; p < up; ++p)
    {
        const double* h = upPhases[p];
        size_t i = 0;
#if defined(__SSE2__)
        for (; i + 8 <= count; i += 8)
        {
            __m128d a0 = _mm_setzero_pd(), a1 = a0, a2 = a0, a3 = a0;
            for (int32_t j = 0; j < phaseTaps; ++j)
            {
                const __m128d c = _mm_set1_pd(h[j]);
                const double* v = x + i - j;
                a0 = _mm_add_pd(a0, _mm_mul_pd(c, _mm_loadu_pd(v)));
                a1 = _mm_add_pd(a1, _mm_mul_pd(c, _mm_loadu_pd(v + 2)));
                a2 = _mm_add_pd(a2, _mm_mul_pd(c, _mm_loadu_pd(v + 4)));
                a3 = _mm_add_pd(a3, _mm_mul_pd(c, _mm_loadu_pd(v + 6)));
            }
            double lanes[8];
            _mm_storeu_pd(lanes, a0);
            _mm_storeu_pd(lanes + 2, a1);
            _mm_storeu_pd(lanes + 4, a2);
            _mm_storeu_pd(lanes + 6, a3);
            for (size_t q = 0; q < 8; ++q)
                output[(i + q) * (size_t) up + (size_t) p] = (float) lanes[q];
        }
#endif
        for (; i < count; ++i)
        {
            double a = 0.0;
            for (int32_t j = 0; j < phaseTaps; ++j)
                a += h[j] * x[(ptrdiff_t) i - j];
            output[i * (size_t) up + (size_t) p] = (float) a;
        }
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

    // Everything is streamed a chunk of input at a time: the interpolated signal is never held whole. The
    // histories receive every sample the stages take in, as they would one by one.
    const size_t inCount = table.size();
    const size_t midCount = inCount * (size_t) up;
    const size_t outCount = down >= 2 ? midCount / (size_t) down : midCount;
    std::vector<float> result(outCount);

    const size_t chunkIn = std::max<size_t>(64, 16384 / (size_t) up);
    const size_t lead = phaseTaps - 1;
    std::vector<double> inputs(up >= 2 ? lead + chunkIn : 0, 0.0); // 32 earlier inputs, then the chunk
    std::vector<float> chunk(up >= 2 && down >= 2 ? chunkIn * (size_t) up : 0);

    // Decimation state: window holds mid[windowStart ...] as doubles, starting with `taps` zeros before
    // mid[0]; pairs[i] = { window[i], window[i + down] } lets two neighbouring outputs share vector lanes.
    const size_t taps = (size_t) order + 1;
    const size_t windowCapacity = taps + chunkIn * (size_t) up + (size_t) down;
    std::vector<double> window(down >= 2 ? windowCapacity : 0, 0.0);
    std::vector<double> pairs(down >= 2 ? 2 * windowCapacity : 0);
    int64_t windowStart = -(int64_t) taps;
    size_t windowSize = taps;
    const auto taken = (int64_t) outCount * down; // mid samples the decimation history takes in
    int64_t midIndex = 0;
    size_t k = 0;

    for (size_t consumed = 0; consumed < inCount;)
    {
        const size_t n = std::min(chunkIn, inCount - consumed);
        const float* mid = table.data() + consumed;
        size_t midN = n;
        if (up >= 2)
        {
            for (size_t i = 0; i < n; ++i)
            {
                inputs[lead + i] = table[consumed + i];
                upHistory->write(0, table[consumed + i]);
            }
            float* target = down >= 2 ? chunk.data() : result.data() + consumed * (size_t) up;
            interpolate(inputs.data() + lead, n, up, target);
            std::copy(inputs.begin() + (ptrdiff_t) n, inputs.begin() + (ptrdiff_t) (n + lead), inputs.begin());
            mid = target;
            midN = n * (size_t) up;
        }
        consumed += n;
        if (down < 2)
            continue;

        for (size_t i = 0; i < midN; ++i, ++midIndex)
        {
            window[windowSize++] = mid[i];
            if (midIndex < taken)
                downHistory->write(0, mid[i]);
        }
        const int64_t available = windowStart + (int64_t) windowSize; // mid[] is known below this index
        const double* f = downFilter;

#if defined(__SSE2__)
        // Eight outputs at a time, each summing its taps in order j = 0..order.
        const int64_t usable = (int64_t) windowSize - down;
        for (int64_t i = 0; i < usable; ++i)
        {
            pairs[(size_t) (2 * i)] = window[(size_t) i];
            pairs[(size_t) (2 * i + 1)] = window[(size_t) (i + down)];
        }
        while (k + 8 <= outCount && (int64_t) (k + 7) * down <= available)
        {
            const double* p0 = pairs.data() + 2 * ((int64_t) k * down - 1 - windowStart);
            const ptrdiff_t step = 2 * 2 * (ptrdiff_t) down; // from output pair (k, k+1) to (k+2, k+3)
            __m128d a0 = _mm_setzero_pd(), a1 = a0, a2 = a0, a3 = a0;
            for (size_t j = 0; j < taps; ++j)
            {
                const __m128d c = _mm_set1_pd(f[j]);
                const double* v = p0 - 2 * (ptrdiff_t) j;
                a0 = _mm_add_pd(a0, _mm_mul_pd(c, _mm_loadu_pd(v)));
                a1 = _mm_add_pd(a1, _mm_mul_pd(c, _mm_loadu_pd(v + step)));
                a2 = _mm_add_pd(a2, _mm_mul_pd(c, _mm_loadu_pd(v + 2 * step)));
                a3 = _mm_add_pd(a3, _mm_mul_pd(c, _mm_loadu_pd(v + 3 * step)));
            }
            double lanes[8];
            _mm_storeu_pd(lanes, a0);
            _mm_storeu_pd(lanes + 2, a1);
            _mm_storeu_pd(lanes + 4, a2);
            _mm_storeu_pd(lanes + 6, a3);
            for (size_t q = 0; q < 8; ++q)
                result[k + q] = (float) lanes[q];
            k += 8;
        }
#endif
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
