// The default engine moves convolution work to other places and times than the plain timing does (transformed
// responses made in prepare, tail work spread over host calls); its output must stay the same, sample for sample.
// Each scenario runs one engine in the reference configuration and one in the default one through the same host
// calls, parameter changes and prepares, and compares every output sample and meter value with ==.

#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <string>

using namespace enginetest;

namespace
{

struct Event
{
    int64_t sample;        // the first sample of the call it comes before
    int32_t parameter;     // 0..4, or prepare (below)
    float value = 0.0f;    // the parameter's value
    double sampleRate = 0; // a prepare's rate
};
constexpr int32_t prepare = -1;
constexpr int32_t emptyCall = -2; // a process call of no samples

struct Scenario
{
    std::string name;
    double sampleRate;
    int32_t blockSize; // as prepared, every prepare of the scenario
    int32_t numInputs, numOutputs;
    std::vector<int32_t> calls; // host call sizes, cycled
    size_t length;
    std::vector<Event> events; // in order of their samples
    bool doublePrecision = false;
    bool recordedTables = false; // the built-in set instead of the short test responses
    int64_t reloadPendingAt = -1; // a call start where a switch's reload must still be pending (the scenario's point)
};

void PrintTo (const Scenario& s, std::ostream* os) { *os << s.name; }

struct Outcome
{
    std::vector<std::vector<double>> outputs;
    std::vector<double> meter; // after every call
    bool reloadWasPending = false;
};

template <typename Sample>
Outcome runScenario (const Scenario& s, bool referenceTiming)
{
    const TestResponses irs;
    auto dsp = std::make_unique<Orv::TarvexDsp>();
    dsp->referenceTiming = referenceTiming;
    if (! s.recordedTables)
        irs.loadInto (*dsp);
    dsp->prepareToPlay (s.sampleRate, s.blockSize, s.numInputs, s.numOutputs, s.numInputs, 0);

    const size_t channels = (size_t) std::max (s.numInputs, s.numOutputs);
    std::vector<std::vector<Sample>> buffer (channels, std::vector<Sample> (s.length, Sample (0)));
    for (size_t c = 0; c < (size_t) s.numInputs; ++c)
    {
        const auto x = noise (s.length, 21u + (unsigned) c);
        std::copy (x.begin(), x.end(), buffer[c].begin());
    }

    Outcome run;
    std::vector<Sample*> pointers (channels);
    size_t position = 0, call = 0, next = 0;
    while (position < s.length)
    {
        if ((int64_t) position == s.reloadPendingAt)
            run.reloadWasPending = dsp->reloadPending;
        for (size_t c = 0; c < channels; ++c)
            pointers[c] = buffer[c].data() + position;
        for (; next < s.events.size() && s.events[next].sample <= (int64_t) position; ++next)
        {
            const auto& e = s.events[next];
            if (e.parameter == prepare)
                dsp->prepareToPlay (e.sampleRate, s.blockSize, s.numInputs, s.numOutputs, s.numInputs, 0);
            else if (e.parameter == emptyCall)
                dsp->process (0, pointers.data(), pointers.data());
            else
                dsp->setParameter (e.parameter, e.value);
        }
        const auto n = std::min ((size_t) s.calls[call++ % s.calls.size()], s.length - position);
        dsp->process ((int32_t) n, pointers.data(), pointers.data());
        run.meter.push_back (dsp->getMeterValue (0));
        position += n;
    }
    for (size_t c = 0; c < (size_t) s.numOutputs; ++c)
        run.outputs.emplace_back (buffer[c].begin(), buffer[c].end());
    return run;
}

Outcome runScenario (const Scenario& s, bool referenceTiming)
{
    return s.doublePrecision ? runScenario<double> (s, referenceTiming) : runScenario<float> (s, referenceTiming);
}

// Debounced changes at 44.1 kHz with 512-sample calls switch at the end of the 96th call counted from the one
// they arrive in.
constexpr int64_t b512 (int64_t calls) { return calls * 512; }

std::vector<Scenario> scenarios()
{
    std::vector<Scenario> list;
    list.push_back ({ "ChangeDuringTheDebounce", 44100.0, 512, 2, 2, { 512 }, (size_t) b512 (300),
                      { { 0, 4, 1.0f }, { b512 (1), 2, 3.0f }, { b512 (40), 2, 7.0f }, { b512 (170), 2, 0.0f } } });
    {
        Scenario s { "MovedEveryCallThenResting", 44100.0, 512, 2, 2, { 512 }, (size_t) b512 (160), { { 0, 4, 0.8f } } };
        for (int b = 1; b <= 30; ++b)
            s.events.push_back ({ b512 (b), 2, (float) ((b * 7) % 10) });
        list.push_back (s);
    }
    list.push_back ({ "ChangesInTheFirstCallsAfterPrepare", 44100.0, 512, 2, 2, { 512 }, (size_t) b512 (140),
                      { { 0, 2, 8.0f }, { 0, 2, 2.0f }, { 0, 4, 1.0f }, { b512 (1), 2, 6.0f }, { b512 (2), 2, 1.0f } },
                      true });
    {
        // Slot 1 sounds, an unchanged prepare, then ten switches at once: slots 0 and 1 come back still ringing.
        Scenario s { "UnchangedPrepareThenSwitchesReuseRingingSlots", 44100.0, 512, 2, 2, { 512 },
                     (size_t) b512 (110), { { 0, 2, 1.0f }, { 0, 4, 1.0f }, { b512 (40), prepare, 0.0f, 44100.0 } } };
        for (int v = 0; v < 10; ++v)
            s.events.push_back ({ b512 (40), 2, (float) v });
        list.push_back (s);
    }
    list.push_back ({ "RateChangeDuringTheDebounce", 44100.0, 512, 1, 2, { 512 }, (size_t) b512 (240),
                      { { 0, 4, 1.0f }, { b512 (1), 2, 6.0f }, { b512 (50), prepare, 0.0f, 48000.0 },
                        { b512 (50), 4, 1.0f }, { b512 (50), 2, 6.0f } } });
    list.push_back ({ "UnchangedPrepareBetweenSwitchAndReload", 44100.0, 512, 2, 2, { 512 }, (size_t) b512 (200),
                      { { 0, 4, 1.0f }, { b512 (1), 2, 2.0f }, { b512 (97), prepare, 0.0f, 44100.0 } }, true, false,
                      b512 (97) });
    list.push_back ({ "RatePrepareBetweenSwitchAndReload", 44100.0, 512, 2, 2, { 512 }, (size_t) b512 (200),
                      { { 0, 4, 1.0f }, { b512 (1), 2, 2.0f }, { b512 (97), prepare, 0.0f, 48000.0 },
                        { b512 (97), 2, 9.0f } },
                      false, false, b512 (97) });
    // A rebuild during playback whose hand-over brings two other Dampers: both load into the rebuilt slot 0.
    list.push_back ({ "RebuildHandsOverOtherDampers", 44100.0, 512, 2, 2, { 512 }, (size_t) b512 (200),
                      { { 0, 2, 0.0f }, { 0, 4, 1.0f }, { b512 (60), prepare, 0.0f, 48000.0 }, { b512 (60), 2, 9.0f },
                        { b512 (60), 2, 1.0f }, { b512 (60), 4, 1.0f } } });
    // Values handed over before the first block after a rebuild hold from its first sample: at switch-on, after
    // empty calls, and after a rebuild during playback; later changes glide.
    list.push_back ({ "HeldValuesAtSwitchOn", 44100.0, 512, 2, 2, { 512 }, (size_t) b512 (120),
                      { { 0, 0, 0.0f }, { 0, 4, 1.0f }, { 0, 3, 0.7f }, { 0, 2, 1.0f }, { b512 (30), 0, 1.0f },
                        { b512 (50), 3, 0.2f }, { b512 (60), 4, 0.5f } } });
    list.push_back ({ "HeldValuesAfterEmptyCalls", 48000.0, 256, 1, 2, { 256 }, 256 * 300,
                      { { 0, emptyCall }, { 0, 4, 1.0f }, { 0, emptyCall }, { 0, 2, 0.0f }, { 0, 3, 0.5f },
                        { 256 * 100, prepare, 0.0f, 44100.0 }, { 256 * 100, emptyCall }, { 256 * 100, 4, 0.8f },
                        { 256 * 100, 2, 6.0f }, { 256 * 100, 0, 0.0f }, { 256 * 160, 0, 1.0f } } });
    list.push_back ({ "HeldValuesAfterARebuildDuringPlayback", 44100.0, 512, 2, 2, { 512 }, (size_t) b512 (200),
                      { { 0, 4, 0.3f }, { 0, 3, 0.2f }, { b512 (60), prepare, 0.0f, 48000.0 }, { b512 (60), 4, 1.0f },
                        { b512 (60), 3, 0.6f }, { b512 (60), 2, 8.0f }, { b512 (61), 4, 0.4f } },
                      true });
    // Calls of every size: single samples, empty calls, calls longer than prepared. One cycle is 1647 samples.
    list.push_back ({ "RaggedCalls", 48000.0, 300, 1, 2, { 300, 1, 77, 0, 256, 1000, 13 }, 1647 * 90,
                      { { 0, 4, 0.9f }, { 1647 * 2, 2, 7.0f }, { 1647 * 40, 2, 1.0f }, { 1647 * 41, 3, 0.4f } } });
    list.push_back ({ "At96kHzIn32SampleCalls", 96000.0, 32, 2, 2, { 32 }, 140000,
                      { { 0, 2, 3.0f }, { 0, 4, 1.0f }, { 320, 2, 8.0f } } });
    {
        // One switch every 13 calls of 4096 (the debounce is 12): slots 2..9, then 0 and 1 again, long after
        // their ring-outs ended.
        Scenario s { "SlotsReusedAfterTheirRingOut", 44100.0, 4096, 2, 2, { 4096 }, 4096 * 145,
                     { { 0, 2, 0.0f }, { 0, 4, 1.0f } }, true };
        for (int k = 1; k <= 10; ++k)
            s.events.push_back ({ 4096 * 13 * k - 4096 * 12, 2, (float) (k % 9 + 1) });
        list.push_back (s);
    }
    list.push_back ({ "RecordedTablesFirstCallDamper", 44100.0, 64, 2, 2, { 64 }, 100000,
                      { { 0, 2, 9.0f }, { 0, 4, 1.0f }, { 64, 2, 0.0f } }, false, true });
    list.push_back ({ "RecordedTablesDoubleAt48kHz", 48000.0, 128, 1, 1, { 128, 5, 128, 250 }, 70000,
                      { { 0, 4, 1.0f } }, true, true });
    return list;
}

class EngineTiming : public ::testing::TestWithParam<Scenario>
{
};

TEST_P (EngineTiming, DefaultMatchesReferenceBitForBit)
{
    const auto& s = GetParam();
    const Outcome reference = runScenario (s, true);
    const Outcome engine = runScenario (s, false);
    if (s.reloadPendingAt >= 0)
        ASSERT_TRUE (reference.reloadWasPending) << "the scenario misses its moment";

    for (size_t c = 0; c < reference.outputs.size(); ++c)
    {
        const auto& r = reference.outputs[c];
        const auto& e = engine.outputs[c];
        ASSERT_GT (peak (r), 0.0);
        size_t i = 0;
        while (i < r.size() && r[i] == e[i])
            ++i;
        EXPECT_EQ (i, r.size()) << "channel " << c << " first differs at sample " << i << ": " << e[i] << " instead of "
                                << r[i];
    }
    EXPECT_TRUE (engine.meter == reference.meter);
}

INSTANTIATE_TEST_SUITE_P (Scenarios, EngineTiming, ::testing::ValuesIn (scenarios()),
                          [] (const auto& info) { return info.param.name; });

} // namespace
