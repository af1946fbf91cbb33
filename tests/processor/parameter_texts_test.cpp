/*
 * Checks the parameters as the host sees them: fixed-point display texts, the registry of names,
 * defaults and flags, text entry back to normalised values, what registering a name twice does,
 * and which bus layouts the product and its base class accept. Most tests reach the parameters
 * through the recording fixture.
 */
#include "RecordingDsp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{

using Orv::BaseProcessor;
using Orv::TarvexProcessor;

TEST (FormatFixed, FixedPointTexts)
{
    struct Case { double x; int decimals; const char* suffix; const char* text; };
    // The number takes at most five characters before the suffix, so decimals drop as the integer
    // part grows: 100 with two decimals gives "100.0", 1000 with one gives "1000."; negatives that
    // round to zero lose the sign, NaN prints as zero and 1e12 gives "21474".
    const Case cases[] = {
        { 16.6, 2, "%", "16.60%" },   { 100.0, 2, "%", "100.0%" }, { 0.0, 2, "%", "0.00%" },
        { 5.0, 2, "%", "5.00%" },     { 0.125, 2, "", "0.12" },    { -12.0, 2, "", "-12.0" },
        { 1000.0, 1, " Hz", "1000. Hz" }, { 109.0, 1, " Hz", "109.0 Hz" }, { 0.05, 1, "", "0.0" },
        { -0.004, 2, "", "0.00" },    { 499.5, 1, " ms", "499.5 ms" }, { 1e12, 2, "", "21474" },
        { std::numeric_limits<double>::quiet_NaN(), 2, "", "0.00" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (BaseProcessor::formatFixed (c.x, c.decimals, c.suffix), c.text) << c.x;
}

struct ParameterTexts : ::testing::Test, RecordedProcessor
{
    // A length limit of 1024 keeps any text from being cut by it.
    juce::String text (const char* id, float v) { return param (id).getText (v, 1024); }
    float fromText (const char* id, const char* t) { return param (id).getValueForText (t); }
};

TEST_F (ParameterTexts, RegistryTables)
{
    EXPECT_EQ (processor->numParameters, 5);
    const char* names[] = { "Power", "BassCut", "Damper", "Delay", "Mix" };
    const float defaults[] = { 1.0f, 0.1f, 4.0f, 0.0f, 0.166f };

    const auto& hostParams = processor->getParameters();
    ASSERT_EQ (hostParams.size(), 5);

    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ (processor->parameterNames[i], names[i]);
        // The last pushed values start at the defaults, which is why a first block with no moves
        // hands over nothing.
        EXPECT_FLOAT_EQ (processor->lastPushedValues[i], defaults[i]);
        EXPECT_FLOAT_EQ (processor->rawParameterValues[i]->load(), defaults[i]);
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (hostParams[i]);
        ASSERT_NE (withId, nullptr);
        EXPECT_EQ (withId->getParameterID(), names[i]);
        EXPECT_EQ (withId->getVersionHint(), 1);
        EXPECT_EQ (withId->getName (100), names[i]);
        EXPECT_TRUE (withId->getLabel().isEmpty());
        EXPECT_TRUE (withId->isAutomatable());
    }
}

TEST_F (ParameterTexts, DisplayTexts)
{
    struct Case { const char* id; float v; const char* text; };
    // Damper steps from 1 to 10 over the normalised range: 0.4 gives 1 + 0.4 × 9 = 4.6, shown as
    // 5. Delay texts fit 3.03 v ms up to v = 0.33 and 0.0468 e^(9.2755 v) ms above: 0.1 gives
    // 0.303, shown "0.30 ms", and 0.5 gives about 4.83 ms.
    const Case cases[] = {
        { "Power", 0.0f, "Off" }, { "Power", 1.0f, "On" },
        { "Damper", 0.0f, "1" }, { "Damper", 0.4f, "5" }, { "Damper", 1.0f, "10" },
        // BassCut shows the corner the engine applies: 990 v + 10 Hz.
        { "BassCut", 0.0f, "10.0 Hz" }, { "BassCut", 0.1f, "109.0 Hz" }, { "BassCut", 0.5f, "505.0 Hz" },
        { "BassCut", 0.9999f, "999.9 Hz" }, { "BassCut", 1.0f, "1000. Hz" },
        { "Delay", 0.0f, "0.00 ms" }, { "Delay", 0.1f, "0.30 ms" }, { "Delay", 0.33f, "1.00 ms" },
        { "Delay", 0.5f, "4.83 ms" }, { "Delay", 0.8f, "78.14 ms" }, { "Delay", 0.83f, "103.2 ms" },
        { "Delay", 1.0f, "500.0 ms" },
        { "Mix", 0.166f, "16.60%" }, { "Mix", 0.0f, "0.00%" }, { "Mix", 1.0f, "100.0%" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (text (c.id, c.v), c.text) << c.id << " " << c.v;
}

TEST_F (ParameterTexts, TextEntry)
{
    struct Case { const char* id; const char* text; float value; float tolerance; };
    // Entries are clamped to the range: "5" is under the 10 Hz floor and gives 0, "2000" gives 1;
    // a trailing unit is accepted; unreadable text gives 0, while "nan" gives 0 for BassCut and
    // Mix but 1 for Delay. Delay "0.5" maps back through the linear piece, 0.5 / 3.03 ≈ 0.165.
    const Case cases[] = {
        { "BassCut", "109", 0.1f, 1e-6f }, { "BassCut", "505 Hz", 0.5f, 1e-6f }, { "BassCut", "5", 0.0f, 0.0f },
        { "BassCut", "2000", 1.0f, 0.0f }, { "BassCut", "1000", 1.0f, 0.0f }, { "BassCut", "abc", 0.0f, 0.0f },
        { "BassCut", "nan", 0.0f, 0.0f }, { "BassCut", "inf", 1.0f, 0.0f }, { "BassCut", "-inf", 0.0f, 0.0f },
        { "Delay", "100", 0.8266f, 1e-4f }, { "Delay", "0.5", 0.165f, 1e-6f }, { "Delay", "500", 1.0f, 0.0f },
        { "Delay", "600", 1.0f, 0.0f }, { "Delay", "-5", 0.0f, 0.0f }, { "Delay", "nan", 1.0f, 0.0f },
        { "Mix", "50", 0.5f, 1e-6f }, { "Mix", "150", 1.0f, 0.0f }, { "Mix", "-10", 0.0f, 0.0f },
        { "Mix", "nan", 0.0f, 0.0f }, { "Mix", "x", 0.0f, 0.0f },
        // Exponents too long for the number reader's int: read as what they are, infinity or zero.
        { "BassCut", "1e4294967296", 1.0f, 0.0f }, { "BassCut", "1e-4294967296 Hz", 0.0f, 0.0f },
        { "Delay", "1e000000000002", 0.8266f, 1e-4f }, { "Delay", "5E+99999999999999999999", 1.0f, 0.0f },
        { "Mix", "1e4294967296", 1.0f, 0.0f }, { "Mix", "-1e99999999999", 0.0f, 0.0f },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (fromText (c.id, c.text), c.value, c.tolerance) << c.id << " '" << c.text << "'";

    // Typed delays come back as the same text.
    for (auto* typed : { "100", "10", "0.5", "250" })
        EXPECT_EQ (text ("Delay", fromText ("Delay", typed)).getFloatValue(), juce::String (typed).getFloatValue()) << typed;
}

TEST_F (ParameterTexts, SecondRegistrationOfANameFollowsTheFirstParameter)
{
    struct Twice : TarvexProcessor
    {
        void createParameters() override
        {
            TarvexProcessor::createParameters();
            // Registers Mix again, under index 5, with its own default of 0.5.
            createFloatParameter (5, "Mix", 0.0f, 1.0f, 0.5f, "", 0, false);
        }
    };

    // Declared before the instance, so it is destroyed after it.
    juce::ScopedJuceInitialiser_GUI init;
    Twice twice;
    twice.dsp = new RecordingDsp();
    twice.createParameters();
    twice.valueTreeState.state = juce::ValueTree ("OK");

    // The host still sees five parameters; index 5 exists only in the processor's tables, sharing
    // Mix's raw value while keeping its own last pushed value.
    EXPECT_EQ (twice.getParameters().size(), 5);
    EXPECT_EQ (twice.numParameters, 6);
    EXPECT_EQ (twice.rawParameterValues[5], twice.rawParameterValues[4]);
    EXPECT_FLOAT_EQ (twice.lastPushedValues[5], 0.5f);
}

TEST_F (ParameterTexts, BusLayouts)
{
    using Set = juce::AudioChannelSet;
    struct Case { Set in, out; bool product, base; };
    // "product" is the processor's rule and "base" the base class's: the product also takes mono
    // in with stereo out, and neither takes a disabled bus, other channel sets or stereo folded to
    // mono.
    const Case cases[] = {
        { Set::mono(), Set::mono(), true, true },
        { Set::mono(), Set::stereo(), true, false },
        { Set::stereo(), Set::stereo(), true, true },
        { Set::stereo(), Set::mono(), false, false },
        { Set::createLCR(), Set::stereo(), false, false },
        { Set::stereo(), Set::quadraphonic(), false, false },
        { Set::disabled(), Set::stereo(), false, false },
        { Set::stereo(), Set::disabled(), false, false },
    };

    struct BaseOnly : TarvexProcessor
    {
        // The qualified call reaches the base class's rule, past TarvexProcessor's override.
        bool baseRule (const BusesLayout& l) const { return BaseProcessor::isBusesLayoutSupported (l); }
    };
    BaseOnly base;

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (processor->isBusesLayoutSupported (layout), c.product) << c.in.getDescription() << " > " << c.out.getDescription();
        EXPECT_EQ (base.baseRule (layout), c.base) << c.in.getDescription() << " > " << c.out.getDescription();
    }

    // A layout with no input bus at all is refused.
    juce::AudioProcessor::BusesLayout noInput;
    noInput.outputBuses.add (Set::stereo());
    EXPECT_FALSE (processor->isBusesLayoutSupported (noInput));
}

} // namespace
