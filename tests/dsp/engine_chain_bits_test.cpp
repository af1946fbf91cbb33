// The engine's per-sample work around the convolvers, bit for bit: the send before them and everything after
// them, written out below one operation at a time in the order the engine keeps. The model takes what the
// engine's convolvers produced in each call and the engine's designed coefficients; a reordered, fused or
// skipped operation changes some bit of an output, a send or the meter and shows here.

#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

using namespace enginetest;

namespace
{

// One configuration replayed through both the engine and ChainModel; a change applies only at the
// start of a call whose first sample equals its sample index, so one falling inside a call is
// never applied.
struct BitsCase
{
    std::string name;
    double sampleRate;
    int32_t blockSize;
    int32_t numInputs, numOutputs;
    std::vector<int32_t> calls; // the host's call sizes, cycled; none exceeds blockSize, so a call is one part
    // Samples per input channel; the last call is shortened to what remains.
    size_t length;
    std::vector<ParameterChange> changes;
    bool doublePrecision;
    bool badSamples; // not-a-number, infinities and out-of-range values in the input now and then
};

// Makes gtest print a parameter by its name instead of dumping its bytes.
void PrintTo (const BitsCase& c, std::ostream* os) { *os << c.name; }

// Exact bit equality, so +0 and -0 differ, except that any two NaNs match whatever their sign or
// payload.
bool sameBits (double a, double b) { return std::memcmp (&a, &b, sizeof a) == 0 || (std::isnan (a) && std::isnan (b)); }

// Copies the five coefficients only, not any filter state.
Biquad biquadOf (const Orv::FilterSection& s)
{
    Biquad q;
    q.b0 = s.b0;
    q.b1 = s.b1;
    q.b2 = s.b2;
    q.a1 = s.a1;
    q.a2 = s.a2;
    return q;
}

// The per-sample work of the engine outside the convolvers, for one prepared configuration.
struct ChainModel
{
    // k is the engine's per-sample smoothing coefficient; maxDelay is the rate truncated to an
    // integer, less two: 44098 at 44100.
    double fs, k, maxDelay;
    // 0.166f is widened, so the start matches the float value bit for bit, not the double 0.166.
    double target[3] = { 1.0, 0.0, (double) 0.166f }; // Power, Delay in samples, Mix
    double current[3] = { 1.0, 0.0, (double) 0.166f };
    Biquad cut, eq[2][3];
    // Grows with the case length; delayed() indexes it from the newest end.
    std::vector<double> history[2]; // every equalised sample, newest last
    double fadeIn[2];
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0, published = 0; // the meter's filter
    bool unheard = true; // rebuilt, and no block with samples since: values handed over hold at once

    explicit ChainModel (const Orv::TarvexDsp& dsp)
        : fs (dsp.sampleRate), k (dsp.smootherCoefficient), maxDelay ((double) ((int32_t) fs - 2))
    {
        for (auto& channel : eq)
        {
            channel[0] = biquadOf (dsp.lowShelfSection);
            channel[1] = biquadOf (dsp.peakSection);
            channel[2] = biquadOf (dsp.highShelfSection);
        }
        // Truncated before negating: at 44100 it starts at -4410, so the active slot stays silent
        // for 0.1 s and then ramps to full over one second, since its gain is fadeIn / fs clamped
        // to [0, 1].
        fadeIn[0] = fadeIn[1] = -(double) (int64_t) (0.1 * fs);
    }

    void setParameter (int32_t index, float raw)
    {
        // Index 0 switches Power on above 0.5, 4 sets Mix as given, 3 maps Delay through a
        // millisecond curve; any other index changes no target here.
        if (index == 0)
            target[0] = raw > 0.5f ? 1.0 : 0.0;
        else if (index == 4)
            target[2] = raw;
        else if (index == 3)
        {
            const double v = raw;
            // Linear below 0.33, exponential above, the two meeting near 1.0 ms; e.g. raw 0.8
            // gives 0.0468 * e^7.42 ≈ 78 ms, and raw 1.0 gives about 499.6 ms, which snaps to 500.
            double ms = v > 0.33 ? 0.0468 * std::exp (9.2755 * v) : 3.03 * v;
            if (ms > 499.0)
                ms = 500.0;
            target[1] = std::clamp (fs * 0.001 * ms, 0.0, maxDelay);
        }
        // Until a call with samples has run, a change takes effect at once with no smoothing.
        if (unheard)
            std::copy (std::begin (target), std::end (target), std::begin (current));
    }

    // Anything beyond float's largest finite magnitude becomes zero, NaN included since its
    // comparison fails.
    static double finite (double x) { return std::abs (x) <= 3.4028234663852886e38 ? x : 0.0; }
    static float limit (float x) { return std::clamp (x, -1.0e9f, 1.0e9f); }

    // The send and its bass cut for one sample of the dry inputs.
    void send (double left, double right, int32_t numOutputs, float& sent, float& filtered)
    {
        // With one output the left input alone is sent, even when a right input exists; otherwise
        // the mean of both sanitised inputs.
        const double s = numOutputs == 1 ? finite (left) : (finite (left) + finite (right)) / 2.0;
        // Scaling happens in double and then rounds to float; that conversion can still overflow
        // to infinity, which becomes zero below.
        float x = (float) (s * G);
        if (! std::isfinite (x))
            x = 0.0f;
        sent = x = limit (x);
        // The cut runs in double on the float sample and rounds back; its state in cut persists
        // because runCase carries s1 and s2 into each refreshed section.
        float y = (float) cut ((double) x);
        if (! std::isfinite (y))
            y = 0.0f;
        filtered = limit (y);
    }

    // One sample's wet signal of channel ch from the convolvers' outputs.
    double wetOf (const Orv::TarvexDsp& dsp, int ch, size_t i, bool fading)
    {
        // slotOutputs interleaves slots by channel: channel ch of slot s is at index 2 * s + ch.
        const int active = ch == 0 ? dsp.activeLeft : dsp.activeRight;
        const float scale = Orv::TarvexDsp::wetScale;
        if (! fading)
            return (double) (dsp.slotOutputs[active][i] * scale);
        double sum = 0.0;
        for (int s = 0; s < Orv::TarvexDsp::numSlots; ++s)
        {
            // While fading, every slot's output is summed and only the active one is scaled by the
            // fade-in gain.
            double term = (double) (dsp.slotOutputs[2 * s + ch][i] * scale);
            if (2 * s + ch == active)
            {
                term *= std::clamp (fadeIn[ch] / fs, 0.0, 1.0);
                fadeIn[ch] += 1.0;
            }
            sum += term;
        }
        return sum;
    }

    double delayed (int ch, int32_t j) const
    {
        const auto& h = history[ch];
        // Delays not yet written read as zero; a negative j casts to a huge size and reads zero
        // too.
        return (size_t) j < h.size() ? h[h.size() - 1 - (size_t) j] : 0.0;
    }

    // One sample after the convolvers: the outputs' values and the meter's input.
    void chain (const Orv::TarvexDsp& dsp, size_t i, bool fading, int32_t channels, const double* dry,
                double* out)
    {
        for (int p = 0; p < 3; ++p)
            current[p] += (target[p] - current[p]) * k;
        const double power = current[0], delay = current[1], mix = current[2];
        // E.g. delay 3445.6 splits into whole 3445 and fraction 0.6, interpolating between the
        // samples 3445 and 3446 back.
        const auto whole = (int32_t) delay;
        const double fraction = delay - (double) whole;

        double level = 0.0;
        for (int ch = 0; ch < channels; ++ch)
        {
            double w = wetOf (dsp, ch, i, fading);
            for (auto& section : eq[ch])
                w = section (w);
            // Pushed before reading, so a delay of zero returns this same sample.
            history[ch].push_back (w);
            const double h0 = delayed (ch, whole), h1 = delayed (ch, whole + 1);
            const double wet = (h0 + fraction * (h1 - h0)) * dsp.outputGain[ch] * dsp.rateGain;
            // Mix and Power are each a crossfade from the dry term, in exactly this arithmetic
            // order; an algebraically equal rewrite could round to different bits.
            double m = (wet - G * dry[ch]) * mix + G * dry[ch];
            out[ch] = (G * m - dry[ch]) * power + dry[ch];
            // m now feeds only the meter: when a non-finite dry term spoils it, the meter follows
            // the wet part alone, while out already took the unreplaced value.
            if (! std::isfinite (m))
                m = wet * mix;
            // The meter's input is the larger scaled magnitude over the channels.
            level = std::max (level, std::abs (m * Orv::TarvexDsp::meterScale));
        }

        const auto& f = dsp.meterFilter;
        // Direct-form biquad on the level; the feedback state keeps y clamped to [0, 1], while
        // published keeps the unclamped output.
        const double y = f.b0 * level + f.b1 * x1 + f.b2 * x2 - f.a1 * y1 - f.a2 * y2;
        x2 = x1;
        x1 = level;
        y2 = y1;
        y1 = std::clamp (y, 0.0, 1.0);
        published = y;
    }
};

std::vector<double> input (size_t length, unsigned seed, bool bad)
{
    auto x = noise (length, seed, 0.8);
    if (bad)
    {
        const double values[] = { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity(), 1.0e300, -5.0e38 };
        // One bad value every 4999 samples from 1000 + seed, cycling through NaN, both infinities
        // and two values beyond float range; channel 0's seed 5 puts them at 1005, 6004 and so on.
        for (size_t i = 1000 + seed, n = 0; i < length; i += 4999, ++n)
            x[i] = values[n % 5];
    }
    return x;
}

std::vector<BitsCase> bitsCases()
{
    // Every case moves Delay, Mix, Power and BassCut, and runs through the crossfade of the prepare's slot
    // into its end.
    const std::vector<ParameterChange> moves = { { 0, 1, 0.4f },       { 0, 4, 0.6f },       { 0, 3, 0.45f },
                                                 { 9000, 3, 0.8f },    { 15000, 4, 1.0f },   { 21000, 0, 0.0f },
                                                 { 30000, 0, 1.0f },   { 36000, 1, 0.05f },  { 45000, 3, 0.2f },
                                                 { 60000, 4, 0.25f },  { 75000, 3, 0.7f } };
    auto withDamper = [&] (float value) {
        auto c = moves;
        c.insert (c.begin(), { 0, 2, value }); // handed over with the first block: switches at once
        return c;
    };
    // The cases span both precisions, rates from 44.1 to 96 kHz, mono and stereo inputs and
    // outputs, and ragged call sizes including 0 and 1.
    return {
        { "StereoFloat44k", 44100.0, 64, 2, 2, { 64 }, 90000, moves, false, true },
        { "StereoDoubleRagged96k", 96000.0, 300, 2, 2, { 300, 1, 77, 0, 256, 13 }, 170000, withDamper (7.0f),
          true, true },
        { "MonoToStereoFloat48k", 48000.0, 128, 1, 2, { 128, 5, 100 }, 100000, withDamper (2.0f), false, false },
        { "MonoDouble44k", 44100.0, 64, 1, 1, { 64, 31 }, 90000, moves, true, true },
        { "StereoInMonoOutFloat44k", 44100.0, 64, 2, 1, { 64 }, 90000, withDamper (9.0f), false, true },
    };
}

class EngineChainBits : public ::testing::TestWithParam<BitsCase>
{
};

template <typename Sample>
void runCase (const BitsCase& test)
{
    const TestResponses irs;
    auto dsp = std::make_unique<Orv::TarvexDsp>();
    irs.loadInto (*dsp);
    dsp->prepareToPlay (test.sampleRate, test.blockSize, test.numInputs, test.numOutputs, test.numInputs, 0);
    // Built after prepareToPlay so it takes that prepare's rate, smoothing coefficient and EQ
    // sections.
    ChainModel model (*dsp);

    std::vector<std::vector<double>> inputs;
    for (int c = 0; c < test.numInputs; ++c)
        inputs.push_back (input (test.length, 5u + (unsigned) c, test.badSamples));
    const bool monoToStereo = test.numInputs == 1 && test.numOutputs == 2;
    const int32_t channels = std::min (test.numOutputs, 2);
    const auto dryInput = [&] (int ch, size_t i) -> double {
        const int c = monoToStereo ? 0 : ch;
        // The dry value is the input rounded to Sample, as the engine received it; mono to stereo
        // feeds input 0 to both channels, and a channel with no input is zero.
        return c < test.numInputs ? (double) (Sample) inputs[(size_t) c][i] : 0.0;
    };

    // Processing is in place, so there is one buffer per channel of the wider side; outputs beyond
    // the inputs start at zero.
    const size_t numBuffers = (size_t) std::max (test.numInputs, test.numOutputs);
    std::vector<std::vector<Sample>> buffers (numBuffers, std::vector<Sample> ((size_t) test.blockSize));
    std::vector<Sample*> pointers (numBuffers);
    int failures = 0;
    size_t position = 0, call = 0;
    bool fadeEnded = false;
    // Stops after five mismatches so a broken case does not flood the log.
    while (position < test.length && failures < 5)
    {
        const auto n = (size_t) std::min<int64_t> (test.calls[call++ % test.calls.size()],
                                                   (int64_t) (test.length - position));
        for (const auto& change : test.changes)
            if (change.sample == (int64_t) position)
            {
                dsp->setParameter (change.index, change.value);
                model.setParameter (change.index, change.value);
            }
        for (size_t c = 0; c < numBuffers; ++c)
        {
            for (size_t i = 0; i < n; ++i)
                buffers[c][i] = c < inputs.size() ? (Sample) inputs[c][position + i] : Sample (0);
            pointers[c] = buffers[c].data();
        }
        dsp->process ((int32_t) n, pointers.data(), pointers.data());
        // After a call with samples the model starts smoothing; a zero-sample call leaves
        // hand-overs immediate.
        model.unheard = model.unheard && n == 0;

        // BassCut changes alter the section, so its coefficients are read back after every call
        // while the model's filter state carries on unbroken.
        model.cut = [&] {
            Biquad next = biquadOf (dsp->bassCutSection);
            next.s1 = model.cut.s1;
            next.s2 = model.cut.s2;
            return next;
        }();
        // The engine's fade state after the call decides whether the model sums every slot for
        // each of this call's samples.
        const bool fading = dsp->fadeActive >= 1;
        fadeEnded = fadeEnded || ! fading;
        for (size_t i = 0; i < n && failures < 5; ++i)
        {
            const double dry[2] = { dryInput (0, position + i), dryInput (1, position + i) };
            float sent = 0.0f, filtered = 0.0f;
            model.send (dry[0], dry[1], test.numOutputs, sent, filtered);
            double out[2] = {};
            model.chain (*dsp, i, fading, channels, dry, out);

            // Only send channel 0 is compared; the float send values are widened to double for the
            // bit test.
            bool same = sameBits (sent, dsp->sendBuffers[0][i]) && sameBits (filtered, dsp->filteredSends[0][i]);
            for (int ch = 0; ch < channels; ++ch)
                same = same && sameBits ((double) (Sample) out[ch], (double) buffers[(size_t) ch][i]);
            if (! same)
            {
                ++failures;
                ADD_FAILURE() << test.name << ": sample " << position + i << " differs (send " << sent << " / "
                              << dsp->sendBuffers[0][i] << ", output 0 " << (Sample) out[0] << " / "
                              << buffers[0][i] << ")";
            }
        }
        // The meter is compared once per call with samples, after its last sample; a zero-sample
        // call goes unchecked.
        if (n > 0)
            EXPECT_TRUE (sameBits (model.published, dsp->meterLevel.load())) << test.name << ": meter at sample "
                                                                             << position;
        position += n;
    }
    // Makes sure each case also reaches the non-fading path, not only the summed crossfade.
    EXPECT_TRUE (fadeEnded) << test.name << ": the crossfade should end within the case";
}

TEST_P (EngineChainBits, SendsOutputsAndMeterMatchTheOperationOrderBitForBit)
{
    const auto& test = GetParam();
    if (test.doublePrecision)
        runCase<double> (test);
    else
        runCase<float> (test);
}

// The name lambda gives each instantiated test its case's name.
INSTANTIATE_TEST_SUITE_P (Cases, EngineChainBits, ::testing::ValuesIn (bitsCases()),
                          [] (const auto& info) { return info.param.name; });

} // namespace
