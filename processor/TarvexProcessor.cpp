/*
 * Makes the product's processor: it owns the engine through the base's raw pointer and builds its
 * editor without letting a failure reach the host. It limits the buses to one or two inputs with
 * matching or stereo outputs. It registers five parameters and one program, with its own paired
 * text conversions for BassCut and Delay.
 */
#include "processor/TarvexProcessor.h"

#include "processor/HostParameter.h"

#include "dsp/TarvexDsp.h"
#include "editor/TarvexEditor.h"

#include <cmath>

namespace Orv
{

TarvexProcessor::~TarvexProcessor()
{
    delete dsp;
    dsp = nullptr;
}

juce::AudioProcessorEditor* TarvexProcessor::createEditor()
{
    juce::AudioProcessorEditor* editor = nullptr; // none: the host shows no window
    // A constructor that throws, a failed allocation included, leaves editor null instead of
    // throwing into the host.
    withoutThrowing ([&] { editor = new TarvexEditor (*this); });
    return editor;
}

bool TarvexProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();

    if (in.isDisabled() || out.isDisabled())
        return false;

    const int ins = in.size();
    const int outs = out.size();
    // Mono to mono, mono to stereo and stereo to stereo pass; stereo to mono and any other count
    // fail.
    return (ins == 1 && (outs == 1 || outs == 2)) || (ins == 2 && outs == 2);
}

// The corner the engine applies is linear in the value (990 v + 10 Hz, summed in single precision);
// the text shows and accepts exactly that frequency.
juce::String TarvexProcessor::bassCutToText (float value)
{
    const float hz = 990.0f * value + 10.0f;
    return formatFixed (hz, 1, " Hz");
}

float TarvexProcessor::textToBassCut (const juce::String& text)
{
    float hz = readTypedNumber (text);
    // NaN falls to the lowest corner and infinity is clamped to 1000 Hz; "109 Hz" reads as 109 and
    // maps back to 0.1, which bassCutToText shows as "109.0 Hz".
    hz = std::isnan (hz) ? 10.0f : juce::jlimit (10.0f, 1000.0f, hz);
    return (hz - 10.0f) / 990.0f;
}

juce::String TarvexProcessor::delayToText (float value)
{
    const double v = value;
    // Linear up to 0.33, exponential above, the two meeting near 1 ms; 1.0 gives about 499.5 ms,
    // which the cap shows as 500 ms, and 0.5 gives about 4.8 ms with two decimals.
    double ms = (v <= 0.33) ? 3.03 * v : 0.0468 * std::exp (9.2755 * v);

    if (ms > 499.0)
        ms = 500.0;

    return formatFixed (ms, ms < 100.0 ? 2 : 1, " ms");
}

float TarvexProcessor::textToDelay (const juce::String& text)
{
    float ms = readTypedNumber (text);
    ms = std::isnan (ms) ? 500.0f : juce::jlimit (0.0f, 500.0f, ms);

    if (ms > 1.0f)
        return std::log (ms / 0.0468f) / 9.2755f;

    return 0.33f * ms;
}

void TarvexProcessor::createParameters()
{
    createChoiceParameter (power, "Power", { "Off", "On" }, 1);
    createMappedFloatParameter (bassCut, "BassCut", 0.1f,
                                [] (float v, int) { return bassCutToText (v); },
                                [] (const juce::String& t) { return textToBassCut (t); });
    createChoiceParameter (damper, "Damper", { "1", "2", "3", "4", "5", "6", "7", "8", "9", "10" }, 4);
    createMappedFloatParameter (delay, "Delay", 0.0f,
                                [] (float v, int) { return delayToText (v); },
                                [] (const juce::String& t) { return textToDelay (t); });
    createFloatParameter (mix, "Mix", 0.0f, 100.0f, 0.166f, "%", 0, false);
}

void TarvexProcessor::createPrograms()
{
    auto& program = programs[numPrograms];
    program.id = 0;
    program.name = "Default";
    // Values in ParameterIndex order: Power 1 (the second choice, On), BassCut 0.1 (109 Hz),
    // Damper 0.4, Delay 0 (0 ms), Mix 0.166.
    const float values[] = { 1.0f, 0.1f, 0.4f, 0.0f, 0.166f };
    std::copy (std::begin (values), std::end (values), program.values);
    program.numValues = 5;
    ++numPrograms;
}

std::unique_ptr<TarvexProcessor> createTarvexProcessor (std::unique_ptr<BaseDsp> engine)
{
    auto processor = std::make_unique<TarvexProcessor>();
    // release comes only after the processor exists, so if its construction throws the engine is
    // still freed by its unique_ptr; from here on the processor's destructor frees it.
    processor->dsp = engine.release();
    processor->createParameters();
    processor->valueTreeState.state = juce::ValueTree (juce::Identifier ("OK"));
    processor->createPrograms();
    return processor;
}

} // namespace Orv

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return Orv::createTarvexProcessor (std::make_unique<Orv::TarvexDsp>()).release();
}
