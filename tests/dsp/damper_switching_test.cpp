// Damper changes: the debounce, the switch to the next slot, fade and ring-out start values, slots ringing out
// together, a reused slot starting from silence, and no click under a steady tone.

#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <string>

using namespace enginetest;

namespace
{

// An engine on the short test responses, prepared stereo, with a reusable block of audio.
class Switching : public ::testing::Test
{
protected:
    void prepare (double fs, int32_t block, int32_t ins = 2, int32_t outs = 2)
    {
        dsp = std::make_unique<Orv::TarvexDsp>();
        irs.loadInto (*dsp);
        dsp->prepareToPlay (fs, block, ins, outs, ins, 0);
        buffer.assign ((size_t) std::max (ins, outs), std::vector<float> ((size_t) block, 0.0f));
        pointers.clear();
        for (auto& channel : buffer)
            pointers.push_back (channel.data());
    }

    // One block; `fill` gives each input sample (0 for silence).
    template <typename Fill>
    void block (int32_t n, Fill fill)
    {
        for (auto& channel : buffer)
            for (int32_t i = 0; i < n; ++i)
                channel[(size_t) i] = (float) fill (position + i);
        dsp->process (n, pointers.data(), pointers.data());
        position += n;
    }
    void silentBlock (int32_t n) { block (n, [] (int64_t) { return 0.0; }); }

    double blockPeak (int32_t n) const
    {
        double p = 0.0;
        for (const auto& channel : buffer)
            for (int32_t i = 0; i < n; ++i)
                p = std::max (p, (double) std::abs (channel[(size_t) i]));
        return p;
    }

    TestResponses irs;
    std::unique_ptr<Orv::TarvexDsp> dsp;
    std::vector<std::vector<float>> buffer;
    std::vector<float*> pointers;
    int64_t position = 0;
};

struct DebounceCase
{
    double sampleRate;
    int32_t blockSize;
    int switchBlock; // counted from the block the value arrives in, which is block 1
};

void PrintTo (const DebounceCase& c, std::ostream* os)
{
    *os << c.sampleRate << " Hz, blocks of " << c.blockSize << ": block " << c.switchBlock;
}

class Debounce : public Switching, public ::testing::WithParamInterface<DebounceCase>
{
};

TEST_P (Debounce, SwitchesAtTheEndOfTheBlockThatReachesTheLimit)
{
    const auto test = GetParam();
    prepare (test.sampleRate, test.blockSize);
    silentBlock (test.blockSize); // the first block ends the prepare phase
    ASSERT_EQ (dsp->activeSlot, 0);

    dsp->setParameter (2, 7.0f);
    EXPECT_EQ (dsp->damperPending, 1);
    for (int b = 1; b < test.switchBlock; ++b)
    {
        silentBlock (test.blockSize);
        ASSERT_EQ (dsp->activeSlot, 0) << "switched early, at the end of block " << b;
    }
    silentBlock (test.blockSize);
    EXPECT_EQ (dsp->activeSlot, 1);
    EXPECT_EQ (dsp->damperIrIndex, 7);
    EXPECT_EQ (dsp->damperPending, 0);
    silentBlock (test.blockSize);
    EXPECT_FALSE (dsp->reloadPending) << "the new response is in place once the next block has run";
}

INSTANTIATE_TEST_SUITE_P (Limits, Debounce,
                          ::testing::Values (DebounceCase { 44100.0, 512, 96 }, DebounceCase { 44100.0, 4096, 12 },
                                             DebounceCase { 44100.0, 65536, 1 }, DebounceCase { 88200.0, 512, 192 },
                                             DebounceCase { 96000.0, 1024, 96 }, DebounceCase { 192000.0, 4096, 48 }));

TEST_F (Switching, TheBlockAfterASwitchLoadsTheNewSlotBeforeItsAudio)
{
    // The slot switched to is silent, or still rings out (quick switches in the hand-over of an unchanged prepare
    // leave slot 1 ringing); either way nothing is loaded before the switch and the whole pair right after it.
    for (const bool ringing : { false, true })
    {
        prepare (44100.0, 512);
        if (ringing)
        {
            silentBlock (512);
            dsp->prepareToPlay (44100.0, 512, 2, 2, 2, 0);
            for (int s = 0; s < 10; ++s)
                dsp->setParameter (2, (float) s);
        }
        ASSERT_EQ (dsp->activeSlot, 0);
        silentBlock (512);
        dsp->setParameter (2, 5.0f);
        for (int b = 1; b < 96; ++b)
        {
            silentBlock (512);
            ASSERT_FALSE (dsp->reloadPending);
        }
        silentBlock (512);
        ASSERT_EQ (dsp->activeSlot, 1);
        EXPECT_EQ (dsp->slotLife[1] > 512, ringing);
        EXPECT_TRUE (dsp->reloadPending);
        EXPECT_EQ (dsp->reloadSlot, 1);
        silentBlock (512);
        EXPECT_FALSE (dsp->reloadPending);
    }
}

TEST_F (Switching, AValueThatKeepsMovingRestartsTheCountUntilItRests)
{
    prepare (44100.0, 512);
    silentBlock (512);
    for (int b = 0; b < 200; ++b)
    {
        dsp->setParameter (2, b % 2 == 0 ? 3.0f : 6.0f);
        silentBlock (512);
        ASSERT_EQ (dsp->activeSlot, 0);
    }
    // The last value (6) arrived in the loop's last block, the first of its count of 96.
    for (int b = 2; b < 96; ++b)
        silentBlock (512);
    EXPECT_EQ (dsp->activeSlot, 0);
    silentBlock (512);
    EXPECT_EQ (dsp->activeSlot, 1);
    EXPECT_EQ (dsp->damperIrIndex, 6);
}

TEST_F (Switching, AValueHandedOverWhilePreparingLoadsAtOnce)
{
    prepare (44100.0, 512);
    EXPECT_TRUE (dsp->preparing);
    EXPECT_EQ (dsp->activeSlot, 0);
    EXPECT_EQ (dsp->damperIrIndex, 4);
    EXPECT_EQ (dsp->slotIrLength[0], TestResponses::damperLength (4));

    // The parameter hand-over of the first block, here after an unchanged prepare as well: the rebuilt slot takes
    // it and still enters from silence; no other slot has anything to ring out.
    dsp->prepareToPlay (44100.0, 512, 2, 2, 2, 0);
    dsp->setParameter (2, 8.0f);
    EXPECT_EQ (dsp->activeSlot, 0);
    EXPECT_EQ (dsp->damperIrIndex, 8);
    EXPECT_EQ (dsp->slotIrLength[0], TestResponses::damperLength (8));
    EXPECT_FALSE (dsp->reloadPending) << "loaded before the block is processed";
    EXPECT_EQ (dsp->damperPending, 0);
    EXPECT_EQ (dsp->fadeInPosition[0], -4410.0);
    EXPECT_EQ (dsp->fadeInPosition[1], -4410.0);
    for (int s = 1; s < 10; ++s)
        EXPECT_EQ (dsp->slotLife[s], 0) << s;

    silentBlock (512);
    EXPECT_FALSE (dsp->preparing);
    dsp->setParameter (2, 2.0f);
    EXPECT_EQ (dsp->activeSlot, 0) << "after the first block a change is debounced";
    EXPECT_EQ (dsp->damperPending, 1);

    // Once a block has run, an unchanged prepare keeps what sounds: a value handed over then switches at once.
    dsp->prepareToPlay (44100.0, 512, 2, 2, 2, 0);
    dsp->setParameter (2, 3.0f);
    EXPECT_EQ (dsp->activeSlot, 1);
    EXPECT_EQ (dsp->damperIrIndex, 3);
    EXPECT_FALSE (dsp->reloadPending);
}

TEST_F (Switching, RawValuesLoadTheNearestResponse)
{
    const std::pair<float, int> cases[] = { { 4.99f, 4 }, { 4.0f, 4 }, { 0.7f, 0 }, { -3.0f, 0 }, { 12.0f, 9 },
                                            { 9.0f, 9 }, { 1e30f, 9 }, { -1e30f, 0 } };
    prepare (44100.0, 512);
    for (const auto& [raw, index] : cases)
    {
        dsp->setParameter (2, raw); // still preparing: every value switches at once
        EXPECT_EQ (dsp->damperIrIndex, index) << raw;
        EXPECT_EQ (dsp->slotIrLength[2 * dsp->activeSlot], TestResponses::damperLength (index)) << raw;
    }
}

TEST_F (Switching, FadeAndRingOutStartValues)
{
    // Responses of the recorded set's lengths for Damper 0 and 9, so that the count can be checked by number.
    std::vector<std::vector<float>> dampers;
    for (int k = 0; k < 10; ++k)
        dampers.push_back (spikes (k == 0 ? 41663 : (k == 9 ? 396854 : 50000), { { 0, 0.5f } }));
    dsp = std::make_unique<Orv::TarvexDsp>();
    dsp->useImpulseResponses (irs.shortIrs[0], irs.shortIrs[1], dampers);
    dsp->prepareToPlay (44100.0, 512, 2, 2, 2, 0);
    buffer.assign (2, std::vector<float> (512, 0.0f));
    pointers = { buffer[0].data(), buffer[1].data() };

    // Right after the configuration change: slot 0 fades in from silence.
    EXPECT_EQ (dsp->fadeInPosition[0], -4410.0);
    EXPECT_EQ (dsp->fadeInPosition[1], -4410.0);
    EXPECT_EQ (dsp->slotLife[0], 5292 + 44100 + 50000);

    dsp->setParameter (2, 0.0f); // slot 0, response 0 in place of the start value's
    silentBlock (512);
    dsp->setParameter (2, 9.0f);
    for (int b = 0; b < 96; ++b)
        silentBlock (512);
    ASSERT_EQ (dsp->activeSlot, 1);
    EXPECT_EQ (dsp->fadeInPosition[0], -4410.0);
    EXPECT_EQ (dsp->fadeInPosition[1], -4410.0);
    EXPECT_EQ (dsp->fadeOutPosition[0], -5292.0);
    EXPECT_EQ (dsp->fadeOutPosition[1], -5292.0);
    EXPECT_EQ (dsp->slotLife[0], 446246);
    EXPECT_EQ (dsp->activeLeft, 2);
    EXPECT_EQ (dsp->activeRight, 3);
    EXPECT_EQ (dsp->fadeActive, 1);

    // Both ramps move one step per sample; the ring-out count runs down by the block.
    silentBlock (512);
    EXPECT_EQ (dsp->fadeInPosition[0], -4410.0 + 512);
    EXPECT_EQ (dsp->fadeInPosition[1], -4410.0 + 512);
    EXPECT_EQ (dsp->fadeOutPosition[0], -5292.0 + 512);
    EXPECT_EQ (dsp->slotLife[0], 446246 - 512);
}

TEST_F (Switching, TenSwitchesCycleThroughTheSlotsWithSeveralRingingOutAtOnce)
{
    // With blocks longer than the debounce limit a change switches at the end of its own block.
    prepare (44100.0, 65536);
    silentBlock (65536);
    int mostRinging = 0;
    for (int s = 1; s <= 10; ++s)
    {
        dsp->setParameter (2, (float) (s % 10));
        block (65536, [] (int64_t i) { return 0.25 * std::sin (0.05 * (double) i); });
        EXPECT_EQ (dsp->activeSlot, s % 10);
        int ringing = 0;
        for (int k = 0; k < 10; ++k)
            ringing += (dsp->slotLife[k] > 0 && k != dsp->activeSlot) ? 1 : 0;
        mostRinging = std::max (mostRinging, ringing);
    }
    EXPECT_GE (mostRinging, 2);
    for (auto& channel : buffer)
        for (float x : channel)
            ASSERT_TRUE (std::isfinite (x));
}

TEST_F (Switching, AReusedSlotStartsFromSilence)
{
    // The input sounds only until slot 0's send has faded out after its first life, then stays silent, so once
    // the ring-outs are over the output must stay silent. Slots 0 and 1 later come back with longer responses
    // than they had; their convolvers would otherwise still hold audio of their earlier lives and replay it.
    const int32_t n = 4096; // a debounce of 12 blocks; the convolvers keep several partitions of history
    prepare (44100.0, n);
    const int64_t silenceFrom = 13 * n + 49392;
    auto input = [&] (int64_t i) { return i < silenceFrom ? 0.5 * std::sin (0.37 * (double) i) : 0.0; };

    dsp->setParameter (2, 0.0f); // slot 0 with response 0, at once
    block (n, input);
    const float values[] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 9, 9 }; // slots 1..9, then 0 and 1, both with response 9
    double loudestAfterRingOut = 0.0;
    int blocks = 1;
    for (float value : values)
    {
        dsp->setParameter (2, value);
        for (int b = 0; b < 12; ++b, ++blocks)
        {
            block (n, input);
            if (blocks >= 40) // every legitimate ring-out of the input has ended
                loudestAfterRingOut = std::max (loudestAfterRingOut, blockPeak (n));
        }
    }
    ASSERT_EQ (dsp->activeSlot, 1);
    EXPECT_EQ (dsp->damperIrIndex, 9);
    for (int b = 0; b < 8; ++b)
    {
        block (n, input);
        loudestAfterRingOut = std::max (loudestAfterRingOut, blockPeak (n));
    }
    EXPECT_LT (loudestAfterRingOut, 1e-9);
}

TEST_F (Switching, ASlotStillRingingOutKeepsItsHistoryWhenChosenAgain)
{
    prepare (44100.0, 512);
    dsp->setParameter (2, 1.0f); // slot 0, response 1
    for (int b = 0; b < 40; ++b)
        block (512, [] (int64_t i) { return 0.5 * std::sin (0.3 * (double) i); });

    // A prepare with the same configuration, then eleven quick switches in its first block's hand-over: slots 1 to 9
    // start from silence, slot 0 comes back while still ringing out and is retired again, summed at full output.
    dsp->prepareToPlay (44100.0, 512, 2, 2, 2, 0);
    for (int s = 0; s < 11; ++s)
        dsp->setParameter (2, (float) (s % 10));
    ASSERT_EQ (dsp->activeSlot, 1);
    EXPECT_GT (dsp->slotLife[0], 0);

    // The input is silent from here: whatever sounds is the audio the two slots kept.
    double loudest = 0.0;
    for (int b = 0; b < 8; ++b)
    {
        silentBlock (512);
        loudest = std::max (loudest, blockPeak (512));
    }
    EXPECT_GT (loudest, 1e-4);
}

TEST (DamperClick, NoStepDuringASwitchBeyondTheSteadySignalsLargest)
{
    // The recorded responses, a steady tone, fully wet; Damper 5 to 1 after the start's fade-in.
    auto dsp = std::make_unique<Orv::TarvexDsp>();
    dsp->prepareToPlay (44100.0, 512, 2, 2, 2, 0);
    const int32_t n = 512;
    std::vector<float> left (n), right (n);
    float* channels[] = { left.data(), right.data() };
    std::vector<double> out;
    const int blocks = 820;
    const int changeBlock = 100, switchBlock = 195;
    for (int b = 0; b < blocks; ++b)
    {
        for (int32_t i = 0; i < n; ++i)
            left[(size_t) i] = right[(size_t) i] = (float) (0.5 * std::sin (2.0 * M_PI * 440.0 / 44100.0 * (double) (b * n + i)));
        if (b == 0)
            dsp->setParameter (4, 1.0f);
        if (b == changeBlock)
            dsp->setParameter (2, 0.0f);
        dsp->process (n, channels, channels);
        for (int32_t i = 0; i < n; ++i)
            out.push_back (left[(size_t) i]);
        if (b == switchBlock)
        {
            ASSERT_EQ (dsp->activeSlot, 1);
        }
    }

    auto largestStep = [&] (size_t from, size_t to) {
        double step = 0.0;
        for (size_t i = from + 1; i < to; ++i)
            step = std::max (step, std::abs (out[i] - out[i - 1]));
        return step;
    };
    const size_t switchSample = (size_t) (switchBlock + 1) * n;
    const size_t ringOutEnd = switchSample + 5292 + 44100 + 249518;
    // Steady before the switch (the start's fade-in is complete) and after the old slot has rung out.
    const double steady = std::max (largestStep (50000, switchSample), largestStep (ringOutEnd, out.size()));
    const double during = largestStep (switchSample, ringOutEnd);
    EXPECT_GT (steady, 0.0);
    EXPECT_LT (during, 1.3 * steady) << "steady " << steady;
}

TEST_F (Switching, APrepareKeepsARunningDebounce)
{
    prepare (44100.0, 512);
    silentBlock (512);
    dsp->setParameter (2, 6.0f);
    for (int b = 0; b < 50; ++b)
        silentBlock (512);
    const int32_t counted = dsp->damperPending;
    EXPECT_EQ (counted, 51);
    dsp->prepareToPlay (44100.0, 512, 2, 2, 2, 0); // unchanged configuration
    EXPECT_EQ (dsp->damperPending, counted);
    for (int b = 0; b < 45; ++b)
        silentBlock (512);
    EXPECT_EQ (dsp->activeSlot, 0);
    silentBlock (512);
    EXPECT_EQ (dsp->activeSlot, 1);
    EXPECT_EQ (dsp->damperIrIndex, 6);
}

// A Damper change still counting its debounce when the host prepares again is carried out once, by whatever
// carries it out first: the hand-over of the first block after the prepare (a switch after an unchanged prepare,
// a load into the rebuilt slot 0 after a new block size), or, without a hand-over, the debounce itself.
struct PendingChangeCase
{
    std::string name;
    int32_t preparedBlock; // 512: unchanged
    bool handedOver;       // the parameter hand-over gives the pending value again
    int switches;          // slot switches from the prepare on
    int32_t damper;        // the response then sounding
};

void PrintTo (const PendingChangeCase& c, std::ostream* os) { *os << c.name; }

class PendingChangeAtAPrepare : public Switching, public ::testing::WithParamInterface<PendingChangeCase>
{
};

TEST_P (PendingChangeAtAPrepare, IsCarriedOutOnce)
{
    const auto& test = GetParam();
    prepare (44100.0, 512);
    silentBlock (512);
    dsp->setParameter (2, 6.0f);
    for (int b = 0; b < 50; ++b)
        silentBlock (512);
    ASSERT_GT (dsp->damperPending, 0);

    int switches = 0;
    int32_t slot = dsp->activeSlot;
    const auto count = [&] {
        switches += dsp->activeSlot != slot ? 1 : 0;
        slot = dsp->activeSlot;
    };
    dsp->prepareToPlay (44100.0, test.preparedBlock, 2, 2, 2, 0);
    const int32_t block = test.preparedBlock;
    buffer.assign (2, std::vector<float> ((size_t) block, 0.0f));
    pointers = { buffer[0].data(), buffer[1].data() };
    if (test.handedOver)
        dsp->setParameter (2, 6.0f);
    count();

    // Three debounce limits: a count left running would have fired long before the end.
    for (int32_t done = 0; done < 3 * 49152; done += block)
    {
        silentBlock (block);
        count();
    }
    EXPECT_EQ (switches, test.switches);
    EXPECT_EQ (dsp->damperIrIndex, test.damper);
    EXPECT_EQ (dsp->damperPending, 0);
}

INSTANTIATE_TEST_SUITE_P (
    Cases, PendingChangeAtAPrepare,
    ::testing::Values (PendingChangeCase { "UnchangedPrepareThenTheValueHandedOver", 512, true, 1, 6 },
                       PendingChangeCase { "UnchangedPrepareAlone", 512, false, 1, 6 },
                       PendingChangeCase { "RebuildThenTheValueHandedOver", 256, true, 0, 6 },
                       PendingChangeCase { "RebuildAlone", 256, false, 0, 4 }),
    [] (const auto& info) { return info.param.name; });

} // namespace
