// The "Plugin/DAW Info..." text before and after the host prepares the plug-in.

#include "EditorTestSupport.h"

#include "editor/PluginInformation.h"

#include <cmath>

using namespace EditorTest;

namespace
{
// Builds the exact expected text with fixed name and version lines, then OS, CPU model and vendor,
// and the host from JUCE. It ends with the channels as inputs-outputs, the block size and the
// sample rate, and blank lines separate the sections, which gives 11 lines in all.
juce::String expectedText (const juce::String& format, const juce::String& channels, const juce::String& blockSize,
                           const juce::String& sampleRate)
{
    return "Plugin: TARVEX\nVersion: 3.2.0 BUILD 578\nFormat: " + format + "\n\nOS: "
         + juce::SystemStats::getOperatingSystemName() + " (" + juce::SystemStats::getCpuModel() + " "
         + juce::SystemStats::getCpuVendor() + ")\n\nHost: " + juce::PluginHostType().getHostDescription()
         + "\n\nChannel Config: " + channels + "\nBlocksize: " + blockSize + " Samples\nSamplerate: " + sampleRate + " Hz";
}

class PluginInformation : public EditorFixture
{
};

// Before prepareToPlay the processor reports zero inputs, zero outputs, block size 0 and sample
// rate 0.
TEST_F (PluginInformation, BeforeAnyPrepareTheHostValuesAreZero)
{
    // Built outside a plug-in wrapper, the format is JUCE's "Undefined"; in the host it is "VST".
    EXPECT_EQ (Orv::pluginInformationText (*processor), expectedText ("Undefined", "0-0", "0", "0"));
}

TEST_F (PluginInformation, AfterAPrepareItShowsTheHostsConfiguration)
{
    // The default layout gives 2-2, and the block size and sample rate passed here come back
    // unchanged.
    processor->prepareToPlay (48000.0, 512);
    EXPECT_EQ (Orv::pluginInformationText (*processor), expectedText ("Undefined", "2-2", "512", "48000"));
}

TEST_F (PluginInformation, SampleRateFractionIsCutOff)
{
    // 88199.9 prints as 88199, so the fraction is truncated, not rounded.
    processor->prepareToPlay (88199.9, 64);
    EXPECT_TRUE (Orv::pluginInformationText (*processor).endsWith ("\nSamplerate: 88199 Hz"));
}

TEST_F (PluginInformation, MonoToStereoShowsOneToTwo)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    // Asserted because the 1-2 text below only means something if the processor accepted the
    // layout.
    ASSERT_TRUE (processor->setBusesLayout (layout));

    processor->prepareToPlay (44100.0, 256);
    EXPECT_TRUE (Orv::pluginInformationText (*processor).contains ("\n\nChannel Config: 1-2\nBlocksize: 256 Samples\n"));
}

TEST_F (PluginInformation, AbsurdSampleRatesStillGiveANumber)
{
    // preparedSampleRate is written directly so that values prepareToPlay would not receive can be
    // tried. 1e300 saturates to the largest int, -5.5 truncates toward zero to -5, and NaN prints
    // as 0.
    const std::pair<double, const char*> cases[] = { { 1.0e300, "2147483647" }, { -5.5, "-5" }, { std::nan (""), "0" } };

    for (auto [rate, text] : cases)
    {
        processor->preparedSampleRate = rate;
        EXPECT_TRUE (Orv::pluginInformationText (*processor).endsWith (juce::String ("\nSamplerate: ") + text + " Hz")) << rate;
    }
}

TEST_F (PluginInformation, HasElevenLinesAndNoCarriageReturn)
{
    const auto text = Orv::pluginInformationText (*processor);
    EXPECT_FALSE (text.containsChar ('\r'));
    // fromLines splits at each newline, and the three empty separator lines count among the 11.
    EXPECT_EQ (juce::StringArray::fromLines (text).size(), 11);
    EXPECT_FALSE (text.endsWithChar ('\n'));
}
} // namespace
