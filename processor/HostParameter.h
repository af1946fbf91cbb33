#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace Orv
{

// A host parameter that shows the host and the editors what JUCE's float and choice parameters show, but
// that a value which is not finite never reaches: JUCE's own parameters store whatever the host sends (a
// not-a-number from broken automation would then be read back, saved and handed to the engine). Such a
// value leaves the parameter as it was; the listeners, which JUCE has told the bad value, are told the
// kept one afterwards on the message thread.
class HostParameter : public juce::RangedAudioParameter, private juce::AsyncUpdater
{
public:
    using ToText = std::function<juce::String (float value, int maximumLength)>; // value in the range
    using FromText = std::function<float (const juce::String&)>;                 // value in the range

    // A float parameter from 0 to 1 with the attributes' texts.
    static std::unique_ptr<HostParameter> makeFloat (const juce::ParameterID&, const juce::String& name,
                                                     float defaultValue,
                                                     const juce::AudioParameterFloatAttributes& attributes);

    // A choice parameter: its value is the index of the choice, its texts the choices.
    static std::unique_ptr<HostParameter> makeChoice (const juce::ParameterID&, const juce::String& name,
                                                      const juce::StringArray& choices, int defaultIndex);

    HostParameter (const juce::ParameterID&, const juce::String& name, juce::NormalisableRange<float> range,
                   float defaultValue, int numSteps, bool discrete, ToText toText, FromText fromText,
                   const juce::AudioProcessorParameterWithIDAttributes& attributes);

    float getValue() const override;
    void setValue (float newValue) override;
    float getDefaultValue() const override;
    int getNumSteps() const override;
    bool isDiscrete() const override;
    juce::String getText (float normalisedValue, int maximumLength) const override;
    float getValueForText (const juce::String& text) const override;
    const juce::NormalisableRange<float>& getNormalisableRange() const override;

private:
    void handleAsyncUpdate() override;

    const juce::NormalisableRange<float> range; // the value's own range
    std::atomic<float> value;                   // in the range
    const float defaultValue;                   // in the range
    const int numSteps;                         // what the host is told
    const bool discrete;                        // whether values between steps exist
    const ToText toText;
    const FromText fromText;
};

// Typed text read as juce::String::getFloatValue reads it, except that an exponent of more than four
// digits after its leading zeros is read as 9999: JUCE's reader would overflow an int on it. What is read
// stays the same, infinity or zero.
float readTypedNumber (const juce::String& text);

} // namespace Orv
