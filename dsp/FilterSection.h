#pragma once

#include <algorithm>
#include <cmath>

namespace Orv
{

// Biquad coefficients, normalised to a leading denominator coefficient of 1. First-order sections have
// b2 = a2 = 0.
struct FilterCoefficients
{
    double b0 = 1.0, b1 = 0.0, a1 = 0.0, b2 = 0.0, a2 = 0.0;
};

// One biquad (transposed direct form II) with its own state for up to 8 channels.
struct FilterSection
{
    static constexpr int maxChannels = 8;

    double b0 = 1.0, b1 = 0.0, a1 = 0.0, b2 = 0.0, a2 = 0.0;
    double state[maxChannels][2] = {};

    // New coefficients; the state carries on, so a redesign while running does not click.
    void setCoefficients(const FilterCoefficients& c) noexcept
    {
        b0 = c.b0; b1 = c.b1; a1 = c.a1; b2 = c.b2; a2 = c.a2;
    }

    FilterCoefficients coefficients() const noexcept { return { b0, b1, a1, b2, a2 }; }

    // Coefficients and state held in locals across a block; `keep` stores the state back. The state may be a
    // vector of channels that run side by side: the same operations on each, so the same results.
    template <typename State>
    struct RunOf
    {
        double b0, b1, a1, b2, a2;
        State s0, s1;

        State process(State x) noexcept
        {
            const State y = b0 * x + s0;
            s0 = b1 * x + s1 - a1 * y;
            s1 = b2 * x - a2 * y;
            return y;
        }
    };
    using Run = RunOf<double>;

    // `channel` must be 0..7.
    Run run(int channel) const noexcept
    {
        return { b0, b1, a1, b2, a2, state[channel][0], state[channel][1] };
    }

    void keep(int channel, const Run& r) noexcept
    {
        state[channel][0] = r.s0;
        state[channel][1] = r.s1;
    }

    // Filters one sample of `channel` (0..7; any other channel passes x through unchanged).
    double process(double x, int channel) noexcept
    {
        if (channel < 0 || channel >= maxChannels)
            return x;
        Run r = run(channel);
        const double y = r.process(x);
        keep(channel, r);
        return y;
    }

    void reset() noexcept
    {
        for (auto& s : state)
            s[0] = s[1] = 0.0;
    }
};

namespace FilterDesign
{
    // Corner limit of every section: just below the Nyquist frequency.
    inline double clampCorner(double frequency, double sampleRate) noexcept
    {
        return std::min(frequency, 0.4975 * sampleRate);
    }

    struct Angle
    {
        double c, s;
        bool valid;
    };

    inline Angle angleOf(double frequency, double sampleRate) noexcept
    {
        const double f = clampCorner(frequency, sampleRate);
        if (!(sampleRate > 0.0) || !std::isfinite(sampleRate) || !std::isfinite(f))
            return { 1.0, 0.0, false };
        const double w0 = 2.0 * 3.141592653589793 * f / sampleRate;
        return { std::cos(w0), std::sin(w0), true };
    }
} // namespace FilterDesign

// Without a usable sample rate every design gives a section that passes the signal unchanged.

// The send's bass cut: cookbook high-pass, Q = 1/sqrt(2).
inline FilterCoefficients designBassCut(double cornerHz, double sampleRate) noexcept
{
    const auto a = FilterDesign::angleOf(cornerHz, sampleRate);
    if (!a.valid)
        return {};
    const double alpha = a.s / (2.0 * 0.7071067811865475);
    const double norm = 1.0 + alpha;
    FilterCoefficients k;
    k.b0 = (1.0 + a.c) / 2.0 / norm;
    k.b1 = -(1.0 + a.c) / norm;
    k.b2 = k.b0;
    k.a1 = -2.0 * a.c / norm;
    k.a2 = (1.0 - alpha) / norm;
    return k;
}

// Fixed wet equaliser, first section: a low shelf at 53.9 Hz that cuts 4.34 dB (Q 0.71).
inline FilterCoefficients designLowShelf(double sampleRate) noexcept
{
    const auto a = FilterDesign::angleOf(53.9, sampleRate);
    if (!a.valid)
        return {};
    const double A = 1.2838077704724755;
    const double c = a.c, s = a.s;
    const double p0 = A * (2.2838077704724755 - 0.2838077704724755 * c + 1.5958484689316406 * s);
    const double p1 = 0.7287092421060657 - 5.863940323995968 * c;
    const double p2 = A * (2.2838077704724755 - 0.2838077704724755 * c - 1.5958484689316406 * s);
    const double q0 = 2.2838077704724755 + 0.2838077704724755 * c + 1.5958484689316406 * s;
    const double q1 = -0.567615540944951 - 4.567615540944951 * c;
    const double q2 = 2.2838077704724755 + 0.2838077704724755 * c - 1.5958484689316406 * s;
    return { q0 / p0, q1 / p0, p1 / p0, q2 / p0, p2 / p0 };
}

// Second section: a broad peaking cut of 11.5 dB at 129 Hz (Q 0.34).
inline FilterCoefficients designPeak(double sampleRate) noexcept
{
    const auto a = FilterDesign::angleOf(129.0, sampleRate);
    if (!a.valid)
        return {};
    const double d = 1.0 + 2.850959758753246 * a.s;
    FilterCoefficients k;
    k.b0 = (1.0 + 0.7585620074592729 * a.s) / d;
    k.b1 = -2.0 * a.c / d;
    k.b2 = (1.0 - 0.7585620074592729 * a.s) / d;
    k.a1 = -2.0 * a.c / d;
    k.a2 = (1.0 - 2.850959758753246 * a.s) / d;
    return k;
}

// Third section: first-order high shelf at 1560 Hz, gain 1 at DC and 10 at the Nyquist frequency.
inline FilterCoefficients designHighShelf(double sampleRate) noexcept
{
    const auto a = FilterDesign::angleOf(1560.0, sampleRate);
    if (!a.valid)
        return {};
    const double d = 1.0 + a.c + a.s;
    FilterCoefficients k;
    k.b0 = (10.0 * (1.0 + a.c) + a.s) / d;
    k.b1 = (a.s - 10.0 * (1.0 + a.c)) / d;
    k.a1 = (a.s - (1.0 + a.c)) / d;
    return k;
}

// The VU value's smoothing: cookbook low-pass at 2 Hz, Q 0.45.
inline FilterCoefficients designMeterLowPass(double sampleRate) noexcept
{
    const auto a = FilterDesign::angleOf(2.0, sampleRate);
    if (!a.valid)
        return {};
    const double alpha = 1.1111111111111112 * a.s;
    const double norm = 1.0 + alpha;
    FilterCoefficients k;
    k.b0 = (1.0 - a.c) / 2.0 / norm;
    k.b1 = (1.0 - a.c) / norm;
    k.b2 = k.b0;
    k.a1 = -2.0 * a.c / norm;
    k.a2 = (1.0 - alpha) / norm;
    return k;
}

// |H(e^jw)|^2 of a section at `frequency` Hz.
inline double magnitudeSquared(const FilterCoefficients& k, double frequency, double sampleRate) noexcept
{
    const double w = 2.0 * 3.141592653589793 * frequency / sampleRate;
    const double c1 = std::cos(w), s1 = std::sin(w), c2 = std::cos(2.0 * w), s2 = std::sin(2.0 * w);
    const double nr = k.b0 + k.b1 * c1 + k.b2 * c2, ni = -(k.b1 * s1 + k.b2 * s2);
    const double dr = 1.0 + k.a1 * c1 + k.a2 * c2, di = -(k.a1 * s1 + k.a2 * s2);
    return (nr * nr + ni * ni) / (dr * dr + di * di);
}

} // namespace Orv
