/*
 * Builds and runs host parameters that keep their value in the parameter's own range. makeFloat
 * and makeChoice pick the range, step count and text functions, and the constructor holds these as
 * constants beside one atomic value. Normalised values from the host pass through the range on the
 * way in (setValue) and on the way out (getValue, getText, getValueForText). readTypedNumber is
 * the default reader for typed float text.
 */
#include "processor/HostParameter.h"

#include <cmath>

namespace Orv
{

std::unique_ptr<HostParameter> HostParameter::makeFloat (const juce::ParameterID& id, const juce::String& name,
                                                         float defaultValue,
                                                         const juce::AudioParameterFloatAttributes& attributes)
{
    auto toText = attributes.getStringFromValueFunction();
    auto fromText = attributes.getValueFromStringFunction();

    // JUCE's texts for a continuous range.
    if (toText == nullptr)
        toText = [] (float v, int length)
        {
            // Seven decimals, then cut to the host's maximum length when one is given: 0.25 with
            // length 4 gives "0.25", with length 0 the full "0.2500000".
            const juce::String text (v, 7);
            return length > 0 ? text.substring (0, length) : text;
        };

    if (fromText == nullptr)
        fromText = readTypedNumber;

    // A 0..1 range with no interval and skew 1 maps a normalised value onto itself, so the stored
    // value and defaultValue are already normalised: a default of 0.166 reads back as 0.166.
    return std::make_unique<HostParameter> (id, name, juce::NormalisableRange<float> (0.0f, 1.0f, 0.0f, 1.0f, false),
                                            defaultValue, juce::AudioProcessor::getDefaultNumParameterSteps(), false,
                                            std::move (toText), std::move (fromText),
                                            attributes.getAudioProcessorParameterWithIDAttributes());
}

std::unique_ptr<HostParameter> HostParameter::makeChoice (const juce::ParameterID& id, const juce::String& name,
                                                          const juce::StringArray& choices, int defaultIndex)
{
    // JUCE's choice range: indices 0 .. n - 1, a normalised value snapping to the nearest.
    juce::NormalisableRange<float> range { 0.0f, (float) choices.size() - 1.0f,
                                           [] (float, float end, float v) { return juce::jlimit (0.0f, end, v * end); },
                                           [] (float, float end, float v) { return juce::jlimit (0.0f, 1.0f, v / end); },
                                           [] (float start, float end, float v) { return (float) juce::roundToInt (juce::jlimit (start, end, v)); } };
    // The lambdas map a normalised v to v * end and back by division, both clamped: with five
    // choices end is 4, so 0.5 gives index 2.
    range.interval = 1.0f;

    // Text that matches no choice gives indexOf's -1, which the range's clamp turns into
    // normalised 0, the first choice; the host is told one step per choice.
    return std::make_unique<HostParameter> (id, name, range, (float) defaultIndex, choices.size(), true,
                                            [choices] (float index, int) { return choices[(int) index]; },
                                            [choices] (const juce::String& text) { return (float) choices.indexOf (text); },
                                            juce::AudioProcessorParameterWithIDAttributes());
}

HostParameter::HostParameter (const juce::ParameterID& id, const juce::String& parameterName,
                              juce::NormalisableRange<float> r, float defaultInRange, int steps, bool isStepped,
                              ToText valueToText, FromText textToValue,
                              const juce::AudioProcessorParameterWithIDAttributes& attributes)
    : juce::RangedAudioParameter (id, parameterName, attributes),
      range (std::move (r)),
      value (defaultInRange),
      defaultValue (defaultInRange),
      numSteps (steps),
      discrete (isStepped),
      toText (std::move (valueToText)),
      fromText (std::move (textToValue))
{
}

float HostParameter::getValue() const { return convertTo0to1 (value.load()); }

void HostParameter::setValue (float newValue)
{
    if (std::isfinite (newValue))
        value = convertFrom0to1 (newValue);
    else
        triggerAsyncUpdate();
}

void HostParameter::handleAsyncUpdate()
{
    sendValueChangedMessageToListeners (getValue());
}

float HostParameter::getDefaultValue() const { return convertTo0to1 (defaultValue); }
int HostParameter::getNumSteps() const { return numSteps; }
bool HostParameter::isDiscrete() const { return discrete; }

juce::String HostParameter::getText (float normalisedValue, int maximumLength) const
{
    return toText (convertFrom0to1 (normalisedValue), maximumLength);
}

// The reader returns a value in the range, and converting it back clamps finite values outside it,
// so "2" typed into a 0..1 float parameter gives 1.
float HostParameter::getValueForText (const juce::String& text) const { return convertTo0to1 (fromText (text)); }
const juce::NormalisableRange<float>& HostParameter::getNormalisableRange() const { return range; }

float readTypedNumber (const juce::String& text)
{
    auto bytes = text.toStdString();
    const auto isDigit = [&] (size_t i) { return i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9'; };

    // Every 'e' or 'E' counts as a possible exponent marker, and leading zeros are skipped before
    // counting: "1e00012" keeps its three digits, "1e123456" becomes "1e9999" and reads as
    // infinity, and "1e-123456" becomes "1e-9999" and reads as zero.
    for (size_t i = 0; i < bytes.size(); ++i)
    {
        if (bytes[i] != 'e' && bytes[i] != 'E')
            continue;

        size_t start = i + 1;
        if (start < bytes.size() && (bytes[start] == '+' || bytes[start] == '-'))
            ++start;
        while (start < bytes.size() && bytes[start] == '0')
            ++start;
        size_t end = start;
        while (isDigit (end))
            ++end;
        if (end - start > 4)
            bytes.replace (start, end - start, "9999");
    }

    return juce::String (bytes).getFloatValue();
}

} // namespace Orv
