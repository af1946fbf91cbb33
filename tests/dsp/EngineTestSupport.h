#pragma once

// Shared by the engine tests: short known responses, a driver that runs the engine block by block in place,
// and an offline double-precision model of the whole wet/dry chain.

#include "dsp/TarvexDsp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <utility>
#include <vector>

namespace enginetest
{

constexpr double G = 1.024911;

// A sparse response: spikes at the given lags, zero elsewhere, `length` samples long.
inline std::vector<float> spikes (size_t length, const std::vector<std::pair<size_t, float>>& taps)
{
    std::vector<float> r (length, 0.0f);
    for (const auto& [lag, value] : taps)
        r[lag] = value;
    return r;
}

// Test responses in the shape of the real set: two short ones of 4410 samples, ten Damper responses that grow
// with the index (Damper 9 the longest). Sparse, so that the model's direct convolution stays cheap; long enough
// that the longer ones reach the convolvers' second and third stages (beyond 8192 and 16384 samples).
struct TestResponses
{
    std::vector<float> shortIrs[2];
    std::vector<std::vector<float>> dampers;

    static size_t damperLength (int k) { return 3000 + 2000 * (size_t) k; }

    TestResponses()
    {
        shortIrs[0] = spikes (4410, { { 0, 0.9f }, { 1, -0.3f }, { 37, 0.25f }, { 701, 0.2f }, { 2500, -0.15f },
                                      { 4409, 0.1f } });
        shortIrs[1] = spikes (4410, { { 0, 0.8f }, { 3, 0.35f }, { 90, -0.2f }, { 1234, 0.18f }, { 3999, 0.12f },
                                      { 4409, -0.05f } });
        std::mt19937 random (7);
        std::uniform_real_distribution<float> value (-1.0f, 1.0f);
        for (int k = 0; k < 10; ++k)
        {
            const size_t length = damperLength (k);
            std::vector<std::pair<size_t, float>> taps { { 0, 1.0f }, { 1, 0.5f } };
            // Spread over the response, decaying; the last 100 samples stay silent so that a ring-out that ends
            // at the response's length has nothing left to say.
            for (int t = 1; t <= 12; ++t)
            {
                const size_t lag = (length - 100) * (size_t) t / 12 - (size_t) (7 * k);
                taps.push_back ({ lag, value (random) * std::exp (-2.0f * (float) t / 12.0f) });
            }
            dampers.push_back (spikes (length, taps));
        }
    }

    void loadInto (Orv::TarvexDsp& dsp) const { dsp.useImpulseResponses (shortIrs[0], shortIrs[1], dampers); }
};

// An engine with the built-in responses, prepared for stereo at the rate and block size.
inline std::unique_ptr<Orv::TarvexDsp> prepared (double fs, int32_t block, bool referenceTiming = false)
{
    auto dsp = std::make_unique<Orv::TarvexDsp>();
    dsp->referenceTiming = referenceTiming;
    dsp->prepareToPlay (fs, block, 2, 2, 2, 0);
    return dsp;
}

inline std::vector<double> noise (size_t n, unsigned seed, double amplitude = 0.5)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<double> value (-amplitude, amplitude);
    std::vector<double> x (n);
    for (auto& v : x)
        v = value (random);
    return x;
}

struct ParameterChange
{
    int64_t sample; // the first sample of the block in which it is handed over
    int32_t index;
    float value;
};

// Runs the engine in place over whole signals: per block, the changes of that block, then process.
// `channels` holds max(inputs, outputs) channels, inputs in the first ones; returns the outputs.
template <typename Sample>
std::vector<std::vector<double>> runEngine (Orv::TarvexDsp& dsp, const std::vector<std::vector<double>>& inputs,
                                            int32_t numOutputs, const std::vector<int32_t>& blockSizes,
                                            const std::vector<ParameterChange>& changes)
{
    const size_t length = inputs.empty() ? 0 : inputs[0].size();
    const size_t numChannels = std::max (inputs.size(), (size_t) numOutputs);
    std::vector<std::vector<Sample>> buffer (numChannels, std::vector<Sample> (length, Sample (0)));
    for (size_t c = 0; c < inputs.size(); ++c)
        for (size_t i = 0; i < length; ++i)
            buffer[c][i] = (Sample) inputs[c][i];

    std::vector<Sample*> pointers (numChannels);
    size_t position = 0, block = 0;
    while (position < length)
    {
        const auto n = (size_t) std::min<int64_t> (blockSizes[block % blockSizes.size()], (int64_t) (length - position));
        for (const auto& change : changes)
            if (change.sample == (int64_t) position)
                dsp.setParameter (change.index, change.value);
        for (size_t c = 0; c < numChannels; ++c)
            pointers[c] = buffer[c].data() + position;
        dsp.process ((int32_t) n, pointers.data(), pointers.data());
        position += n;
        ++block;
    }

    std::vector<std::vector<double>> out ((size_t) numOutputs, std::vector<double> (length));
    for (size_t c = 0; c < (size_t) numOutputs; ++c)
        for (size_t i = 0; i < length; ++i)
            out[c][i] = (double) buffer[c][i];
    return out;
}

// One biquad in double precision, transposed direct form II.
struct Biquad
{
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0, s1 = 0, s2 = 0;
    double operator() (double x)
    {
        const double y = b0 * x + s1;
        s1 = b1 * x + s2 - a1 * y;
        s2 = b2 * x - a2 * y;
        return y;
    }
};

inline Biquad highPass (double f, double fs)
{
    const double w = 2.0 * M_PI * std::min (f, 0.4975 * fs) / fs, c = std::cos (w), s = std::sin (w);
    const double alpha = s / (2.0 * 0.7071067811865475);
    Biquad q;
    q.b0 = q.b2 = (1.0 + c) / 2.0 / (1.0 + alpha);
    q.b1 = -(1.0 + c) / (1.0 + alpha);
    q.a1 = -2.0 * c / (1.0 + alpha);
    q.a2 = (1.0 - alpha) / (1.0 + alpha);
    return q;
}

// The wet equaliser from its description: cookbook low shelf (-4.34 dB, 53.9 Hz, Q 0.71) and peak (-11.5 dB,
// 129 Hz, Q 0.34) taken reciprocally, and the first-order shelf (1 at DC, 10 at Nyquist, 1560 Hz).
inline Biquad lowShelfCut (double fs)
{
    const double A = std::pow (10.0, 4.34 / 40.0), w = 2.0 * M_PI * std::min (53.9, 0.4975 * fs) / fs;
    const double c = std::cos (w), s = std::sin (w), alpha = s / (2.0 * 0.71), r = 2.0 * std::sqrt (A) * alpha;
    // Cookbook low shelf (boost A): numerator B, denominator D. The cut swaps them.
    const double B0 = A * ((A + 1) - (A - 1) * c + r), B1 = 2 * A * ((A - 1) - (A + 1) * c),
                 B2 = A * ((A + 1) - (A - 1) * c - r);
    const double D0 = (A + 1) + (A - 1) * c + r, D1 = -2 * ((A - 1) + (A + 1) * c), D2 = (A + 1) + (A - 1) * c - r;
    Biquad q;
    q.b0 = D0 / B0;
    q.b1 = D1 / B0;
    q.b2 = D2 / B0;
    q.a1 = B1 / B0;
    q.a2 = B2 / B0;
    return q;
}

inline Biquad peakCut (double fs)
{
    const double A = std::pow (10.0, 11.5 / 40.0), w = 2.0 * M_PI * std::min (129.0, 0.4975 * fs) / fs;
    const double c = std::cos (w), s = std::sin (w), alpha = s / (2.0 * 0.34);
    // Cookbook peak (boost A): numerator 1 + alpha A, -2c, 1 - alpha A; denominator 1 + alpha/A, -2c, 1 - alpha/A.
    const double B0 = 1 + alpha * A, B2 = 1 - alpha * A, D0 = 1 + alpha / A, D2 = 1 - alpha / A;
    Biquad q;
    q.b0 = D0 / B0;
    q.b1 = -2 * c / B0;
    q.b2 = D2 / B0;
    q.a1 = -2 * c / B0;
    q.a2 = B2 / B0;
    return q;
}

inline Biquad highShelf (double fs)
{
    // Bilinear first-order shelf H(s) = (10 s + K) / (s + K) with its corner at 1560 Hz (prewarped).
    const double w = 2.0 * M_PI * std::min (1560.0, 0.4975 * fs) / fs, t = std::tan (w / 2.0);
    Biquad q;
    q.b0 = (10.0 + t) / (1.0 + t);
    q.b1 = (t - 10.0) / (1.0 + t);
    q.a1 = (t - 1.0) / (1.0 + t);
    return q;
}

// One convolver slot's part in the wet signal: which Damper response it holds, when it became active (its
// history starts there and its output fades in from there), when it was retired (its send fades out from
// there) and the first sample from which its ring-out is over.
struct SlotPlan
{
    int slot;
    int damper;
    int64_t activeStart;
    int64_t activeEnd = INT64_MAX;
    int64_t lifeEnd = INT64_MAX;
};

// The whole chain in double precision: send, bass cut, per slot the direct convolution with short response ⊛
// Damper response, crossfade factors, equaliser, smoothed pre-delay, fixed gains, smoothed mix and power. The
// engine was rebuilt just before sample 0: what is handed over there holds from the first sample.
inline std::vector<std::vector<double>> runModel (double fs, const TestResponses& irs,
                                                  const std::vector<std::vector<double>>& inputs,
                                                  int32_t numOutputs, const std::vector<ParameterChange>& changes,
                                                  const std::vector<SlotPlan>& slots)
{
    const size_t length = inputs[0].size();
    const int numIn = (int) inputs.size();
    const int C = std::min (numOutputs, 2);
    auto input = [&] (int c, size_t i) { return c < numIn ? inputs[(size_t) c][i] : 0.0; };
    const bool monoToStereo = numIn == 1 && numOutputs == 2;
    auto dryOf = [&] (int ch, size_t i) { return monoToStereo ? inputs[0][i] : input (ch, i); };

    auto changesAt = [&] (size_t i, int index, double& target) {
        for (const auto& c : changes)
            if (c.sample == (int64_t) i && c.index == index)
                target = c.value;
    };

    // Send and bass cut.
    std::vector<double> send (length);
    {
        Biquad hp = highPass (990.0f * 0.1f + 10.0f, fs);
        for (size_t i = 0; i < length; ++i)
        {
            double v = -1.0;
            changesAt (i, 1, v);
            if (v >= 0.0)
            {
                const Biquad next = highPass (990.0f * (float) v + 10.0f, fs);
                const double s1 = hp.s1, s2 = hp.s2;
                hp = next;
                hp.s1 = s1;
                hp.s2 = s2;
            }
            const double x = numOutputs == 1 ? input (0, i) : (dryOf (0, i) + dryOf (1, i)) / 2.0;
            send[i] = hp (x * G);
        }
    }

    const double cross = (double) (int64_t) (0.1 * fs);
    std::vector<std::vector<double>> wet ((size_t) C, std::vector<double> (length, 0.0));
    for (const auto& plan : slots)
    {
        // Sparse chain response of the slot per channel.
        for (int ch = 0; ch < C; ++ch)
        {
            std::vector<double> chain (irs.shortIrs[ch].size() + irs.dampers[(size_t) plan.damper].size(), 0.0);
            for (size_t a = 0; a < irs.shortIrs[ch].size(); ++a)
                if (irs.shortIrs[ch][a] != 0.0f)
                    for (size_t b = 0; b < irs.dampers[(size_t) plan.damper].size(); ++b)
                        if (irs.dampers[(size_t) plan.damper][b] != 0.0f)
                            chain[a + b] += (double) irs.shortIrs[ch][a] * irs.dampers[(size_t) plan.damper][b];
            std::vector<std::pair<size_t, double>> taps;
            for (size_t k = 0; k < chain.size(); ++k)
                if (chain[k] != 0.0)
                    taps.push_back ({ k, chain[k] });

            std::vector<double> slotSend (length, 0.0);
            for (size_t i = (size_t) plan.activeStart; i < length; ++i)
            {
                double factor = 1.0;
                if ((int64_t) i >= plan.activeEnd)
                {
                    const double position = -1.2 * cross + (double) ((int64_t) i - plan.activeEnd);
                    factor = 1.0f - std::clamp ((float) (position / fs), 0.0f, 1.0f);
                }
                slotSend[i] = send[i] * factor;
            }
            const auto end = (size_t) std::min<int64_t> (plan.lifeEnd, (int64_t) length);
            for (size_t i = (size_t) plan.activeStart; i < end; ++i)
            {
                double y = 0.0;
                for (const auto& [lag, value] : taps)
                {
                    if (lag > i - (size_t) plan.activeStart)
                        break;
                    y += value * slotSend[i - lag];
                }
                double factor = 1.0;
                if ((int64_t) i < plan.activeEnd)
                    factor = std::clamp ((-cross + (double) ((int64_t) i - plan.activeStart)) / fs, 0.0, 1.0);
                wet[(size_t) ch][i] += y * 0.014 * factor;
            }
        }
    }

    // Equaliser, pre-delay, gains, mix, power.
    const double coefficient = 1.0 - std::exp (-20.0 / fs);
    double power = 1.0, delay = 0.0, mix = (double) 0.166f;
    double powerTarget = power, delayTarget = delay, mixTarget = mix;
    const double outputGain[2] = { (double) std::pow (2.0f, 0.325059f * -0.1660964f), 1.0 };
    const double rateGain = fs < 48000.0 ? 1.0 : 0.6894455931709226; // the rates the model is run at
    Biquad eq[2][3] = { { lowShelfCut (fs), peakCut (fs), highShelf (fs) }, { lowShelfCut (fs), peakCut (fs), highShelf (fs) } };
    std::vector<std::vector<double>> filtered ((size_t) C, std::vector<double> (length, 0.0));
    std::vector<std::vector<double>> out ((size_t) numOutputs, std::vector<double> (length, 0.0));
    for (size_t i = 0; i < length; ++i)
    {
        double v = -1.0;
        changesAt (i, 0, v);
        if (v >= 0.0)
            powerTarget = v > 0.5 ? 1.0 : 0.0;
        v = -1.0;
        changesAt (i, 3, v);
        if (v >= 0.0)
        {
            double ms = v > 0.33 ? 0.0468 * std::exp (9.2755 * v) : 3.03 * v;
            delayTarget = fs * 0.001 * (ms > 499.0 ? 500.0 : ms);
        }
        v = -1.0;
        changesAt (i, 4, v);
        if (v >= 0.0)
            mixTarget = v;
        if (i == 0)
        {
            // Handed over before the first block after the rebuild: no glide from the start values.
            power = powerTarget;
            delay = delayTarget;
            mix = mixTarget;
        }
        power += (powerTarget - power) * coefficient;
        delay += (delayTarget - delay) * coefficient;
        mix += (mixTarget - mix) * coefficient;

        for (int ch = 0; ch < C; ++ch)
        {
            double w = wet[(size_t) ch][i];
            for (auto& section : eq[ch])
                w = section (w);
            filtered[(size_t) ch][i] = w;
            const auto k = (size_t) delay;
            const double f = delay - (double) k;
            auto h = [&] (size_t j) { return j <= i ? filtered[(size_t) ch][i - j] : 0.0; };
            const double delayed = h (k) + f * (h (k + 1) - h (k));
            const double wetOut = delayed * outputGain[ch] * rateGain;
            const double dry = dryOf (ch, i);
            const double m = (wetOut - G * dry) * mix + G * dry;
            out[(size_t) ch][i] = (G * m - dry) * power + dry;
        }
    }
    return out;
}

inline double peak (const std::vector<double>& x, size_t from = 0, size_t to = SIZE_MAX)
{
    double p = 0.0;
    for (size_t i = from; i < std::min (to, x.size()); ++i)
        p = std::max (p, std::abs (x[i]));
    return p;
}

inline double largestDifference (const std::vector<double>& a, const std::vector<double>& b, size_t from = 0,
                                 size_t to = SIZE_MAX)
{
    double d = 0.0;
    for (size_t i = from; i < std::min ({ to, a.size(), b.size() }); ++i)
        d = std::max (d, std::abs (a[i] - b[i]));
    return d;
}

// Every channel of the engine's output against the model's, within what single-precision convolution leaves.
inline ::testing::AssertionResult matchesModel (const std::vector<std::vector<double>>& engine,
                                                const std::vector<std::vector<double>>& model)
{
    for (size_t ch = 0; ch < model.size(); ++ch)
    {
        const double scale = peak (model[ch]), error = largestDifference (engine[ch], model[ch]);
        if (! (error < 5e-7 * scale))
            return ::testing::AssertionFailure() << "channel " << ch << ": largest difference " << error
                                                 << " at output peak " << scale;
    }
    return ::testing::AssertionSuccess();
}

} // namespace enginetest
