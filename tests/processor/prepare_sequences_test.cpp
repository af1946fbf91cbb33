// The processor with the product's engine: whatever the host's switch-ons were, the engine holds every
// parameter's current value, and a switch-on hands over what the first block would have, with the same sound.

#include "dsp/TarvexDsp.h"
#include "processor/TarvexProcessor.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

namespace
{
// Two channels of noise, the same for the same seed.
juce::AudioBuffer<float> noise (int numSamples, unsigned seed)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> value (-0.5f, 0.5f);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (c, i, value (random));
    return buffer;
}


// The product engine with short responses (quick to prepare at any rate), counting what it is handed.
struct CountingDsp : Orv::TarvexDsp
{
    int handedOver = 0;

    CountingDsp()
    {
        std::vector<std::vector<float>> dampers;
        for (size_t k = 0; k < 10; ++k)
        {
            std::vector<float> r (40 + 10 * k, 0.0f);
            r[0] = 0.5f;
            r[3 + k] = -0.25f;
            r.back() = 0.125f;
            dampers.push_back (r);
        }
        useImpulseResponses ({ 1.0f, 0.0f, 0.5f }, { 0.8f, 0.3f }, dampers);
    }

    void setParameter (int32_t index, float rawValue) override
    {
        ++handedOver;
        TarvexDsp::setParameter (index, rawValue);
    }
};

struct Product
{
    juce::ScopedJuceInitialiser_GUI juce;
    CountingDsp* engine = new CountingDsp();
    std::unique_ptr<Orv::TarvexProcessor> processor = Orv::createTarvexProcessor (std::unique_ptr<Orv::BaseDsp> (engine));

    void set (const char* id, float normalised) { processor->valueTreeState.getParameter (id)->setValueNotifyingHost (normalised); }
    float raw (int index) const { return processor->rawParameterValues[index]->load(); }

    juce::AudioBuffer<float> processBlock (int numSamples, unsigned seed)
    {
        auto buffer = noise (numSamples, seed);
        juce::MidiBuffer midi;
        processor->processBlock (buffer, midi);
        return buffer;
    }
};

// The engine's state against each parameter's current raw value.
void expectEngineHoldsTheParameters (const Product& p, const std::string& what)
{
    const auto& e = *p.engine;
    const double fs = e.sampleRate;
    EXPECT_EQ (e.powerOn.load(), p.raw (0) > 0.5f) << what;
    EXPECT_EQ (e.smoothedTarget[0], p.raw (0) > 0.5f ? 1.0 : 0.0) << what;
    const auto bassCut = Orv::designBassCut (std::min (0.4975 * fs, (double) (990.0f * p.raw (1) + 10.0f)), fs);
    EXPECT_NEAR (e.bassCutSection.b0, bassCut.b0, 1e-12) << what; // designed at a rate perhaps a bit away
    EXPECT_NEAR (e.bassCutSection.a1, bassCut.a1, 1e-12) << what;
    EXPECT_EQ (e.damperValue, p.raw (2)) << what;
    EXPECT_EQ (e.damperIrIndex, (int) p.raw (2)) << what;
    const double v = p.raw (3), ms = v > 0.33 ? 0.0468 * std::exp (9.2755 * v) : 3.03 * v;
    EXPECT_NEAR (e.smoothedTarget[2], fs * 0.001 * ms, 1e-9) << what;
    EXPECT_EQ (e.smoothedTarget[4], (double) p.raw (4)) << what;
}

struct Step
{
    double rate;
    int block;
    bool processAfter;
};

struct Sequence
{
    const char* name;
    std::vector<Step> steps; // the last one is usable
};

TEST (PrepareSequences, TheEngineHoldsEveryParameterAfterAnySequenceOfSwitchOns)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double justAbove = std::nextafter (44100.0, 1e9);
    const Sequence sequences[] = {
        { "0 Hz between", { { 44100, 512, true }, { 0, 512, true }, { 44100, 512, false } } },
        { "0 Hz between, nothing processed", { { 44100, 512, false }, { 0, 512, false }, { 44100, 512, false } } },
        { "not-a-number between", { { 44100, 512, true }, { nan, 512, true }, { 44100, 512, false } } },
        { "negative rate between", { { 44100, 512, true }, { -44100, 512, true }, { 44100, 512, false } } },
        { "block size 0 between", { { 44100, 512, true }, { 44100, 0, true }, { 44100, 512, false } } },
        { "first at 0 Hz", { { 0, 512, true }, { 48000, 256, false } } },
        { "first at not-a-number", { { nan, 512, true }, { 48000, 256, false } } },
        { "invalid twice", { { 44100, 512, true }, { 0, 0, true }, { nan, 512, true }, { 44100, 512, false } } },
        { "same configuration twice", { { 44100, 512, true }, { 44100, 512, true }, { 44100, 512, false } } },
        { "rate changes", { { 44100, 512, true }, { 48000, 512, true }, { 96000, 512, true }, { 32000, 128, false } } },
        { "one step of the last bit", { { 44100, 512, true }, { justAbove, 512, false } } },
        { "creeping by the last bit",
          { { 44100, 512, true }, { justAbove, 512, true }, { std::nextafter (justAbove, 1e9), 512, true },
            { 44100, 512, false } } },
    };

    for (const auto& sequence : sequences)
    {
        Product p;
        p.set ("Power", 0.0f);
        p.set ("BassCut", 0.7f);
        p.set ("Damper", 8.0f / 9.0f);
        p.set ("Delay", 0.6f);
        float mix = 0.9f;
        p.set ("Mix", mix);

        for (const auto& step : sequence.steps)
        {
            if (&step != &sequence.steps.front())
                p.set ("Mix", mix -= 0.1f); // a move the engine must learn about, whatever state it is in
            p.processor->prepareToPlay (step.rate, step.block);
            if (step.processAfter)
                p.processBlock (64, 1);
        }

        const auto& last = sequence.steps.back();
        ASSERT_TRUE (p.engine->configured) << sequence.name;
        expectEngineHoldsTheParameters (p, std::string (sequence.name) + ", after the switch-on");
        p.processBlock (last.block, 2);
        expectEngineHoldsTheParameters (p, std::string (sequence.name) + ", after a block");
    }
}

TEST (PrepareSequences, TheSwitchOnHandsOverWhatTheFirstBlockWouldWithTheSameSound)
{
    // Through the processor the values are handed over when the host switches on; a bare engine gets them,
    // as it used to, at the start of the first block. Both sound exactly alike, before and after a rebuild.
    Product p;
    p.set ("BassCut", 0.4f);
    p.set ("Damper", 8.0f / 9.0f);
    p.set ("Delay", 0.3f);
    p.set ("Mix", 0.9f);

    CountingDsp bare;
    using Values = std::vector<std::pair<int, float>>;
    auto runBare = [&] (int numSamples, unsigned seed, const Values& firstBlock) {
        auto buffer = noise (numSamples, seed);
        juce::ScopedNoDenormals noDenormals; // as the processor runs it
        for (auto [index, v] : firstBlock)
            bare.setParameter (index, v);
        bare.process (numSamples, buffer.getArrayOfWritePointers(), buffer.getArrayOfWritePointers());
        return buffer;
    };
    auto expectSame = [] (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, const std::string& what) {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < a.getNumSamples(); ++i)
                ASSERT_EQ (a.getSample (c, i), b.getSample (c, i)) << what << ", channel " << c << " sample " << i;
    };

    p.processor->prepareToPlay (44100.0, 512);
    EXPECT_EQ (p.engine->handedOver, 4) << "the four moved values, at the switch-on";
    EXPECT_EQ (p.engine->activeSlot, 0) << "Damper loaded at once into the rebuilt slot";
    EXPECT_FALSE (p.engine->reloadPending) << "and loaded: the first block has no reload to do";

    bare.prepareToPlay (44100.0, 512, 2, 2, 2, 0);
    const Values moved = { { 1, p.raw (1) }, { 2, p.raw (2) }, { 3, p.raw (3) }, { 4, p.raw (4) } };
    for (unsigned b = 0; b < 120; ++b) // beyond the Damper's fade-in
        expectSame (p.processBlock (512, b), runBare (512, b, b == 0 ? moved : Values {}), "block " + std::to_string (b));
    EXPECT_EQ (p.engine->handedOver, 4) << "the first block found nothing moved";

    // A changed block size rebuilds the engine; everything is handed over again.
    p.processor->prepareToPlay (44100.0, 256);
    EXPECT_EQ (p.engine->handedOver, 9);
    bare.prepareToPlay (44100.0, 256, 2, 2, 2, 0);
    Values all = moved;
    all.insert (all.begin(), { 0, p.raw (0) });
    for (unsigned b = 0; b < 200; ++b)
        expectSame (p.processBlock (256, 1000 + b), runBare (256, 1000 + b, b == 0 ? all : Values {}),
                    "after the rebuild, block " + std::to_string (b));
    EXPECT_EQ (p.engine->handedOver, 9);
}

} // namespace
