#include "processor/BaseProcessor.h"

#include "processor/HostParameter.h"
#include "processor/XmlCheck.h"

#include <cfloat>
#include <cmath>
#include <limits>

namespace Orv
{

BaseProcessor::BaseProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      valueTreeState (*this, nullptr)
{
}

BaseProcessor::~BaseProcessor() = default;

const juce::String BaseProcessor::getName() const
{
    juce::String name;
    withoutThrowing ([&] { name = JucePlugin_Name; });
    return name;
}

void BaseProcessor::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    withoutThrowing ([&] { prepareEngine (sampleRate, maximumBlockSize); });
}

void BaseProcessor::prepareEngine (double sampleRate, int maximumBlockSize)
{
    const auto numIns = getTotalNumInputChannels();
    const auto numOuts = getTotalNumOutputChannels();
    const double previousRate = preparedSampleRate.load();

    if (previousRate == 0.0)
    {
        suppressProgramChange = true;

        // An earlier switch-on at 0 Hz left an engine that could not take what it was handed since.
        if (preparedBefore)
            pushAllParameters = true;
    }
    else if (dsp->switchOnFailed || ! sameSampleRate (previousRate, sampleRate)
             || maximumBlockSize != preparedBlockSize.load() || numIns != preparedNumInputs.load()
             || numOuts != preparedNumOutputs.load())
    {
        // An engine whose last switch-on could not get its memory is built anew by this one, even at the same
        // configuration, and starts from its start values.
        pushAllParameters = true;
    }

    preparedSampleRate.exchange (sampleRate);
    preparedBlockSize.exchange (maximumBlockSize);
    preparedNumInputs.exchange (numIns);
    preparedNumOutputs.exchange (numOuts);

    preparedBefore = true;

    dsp->prepareToPlay (sampleRate, maximumBlockSize, numIns, numOuts, getChannelCountOfBus (true, 0),
                        getChannelCountOfBus (true, 1));
    setLatencySamples (dsp->latencySamples);

    // The hand-over that the first block would make happens here, so that a Damper change it carries is
    // loaded now and not on the audio thread; the first block then finds nothing moved.
    pushParameters();
}

void BaseProcessor::releaseResources() {}

template <typename Sample>
void BaseProcessor::processWithEngine (juce::AudioBuffer<Sample>& buffer)
{
    juce::ScopedNoDenormals noDenormals;
    suppressProgramChange.store (false, std::memory_order_relaxed);
    pushParameters();
    auto* const* channels = buffer.getArrayOfWritePointers();
    dsp->process (buffer.getNumSamples(), channels, channels);
}

void BaseProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) { processWithEngine (buffer); }
void BaseProcessor::processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer&) { processWithEngine (buffer); }

void BaseProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    auto* const* channels = buffer.getArrayOfWritePointers();
    dsp->processBypassed (buffer.getNumSamples(), channels, channels);
}

void BaseProcessor::processBlockBypassed (juce::AudioBuffer<double>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    auto* const* channels = buffer.getArrayOfWritePointers();
    dsp->processBypassed (buffer.getNumSamples(), channels, channels);
}

bool BaseProcessor::supportsDoublePrecisionProcessing() const { return true; }
double BaseProcessor::getTailLengthSeconds() const { return dsp != nullptr ? dsp->getTailLengthSeconds() : 0.0; }
bool BaseProcessor::acceptsMidi() const { return false; }
bool BaseProcessor::producesMidi() const { return false; }
juce::AudioProcessorEditor* BaseProcessor::createEditor() { return new juce::GenericAudioProcessorEditor (*this); }
bool BaseProcessor::hasEditor() const { return true; }

bool BaseProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();

    if (in.isDisabled() || out.isDisabled() || in.size() > 2 || out.size() > 2)
        return false;

    return in == out;
}

void BaseProcessor::parameterChanged (int32_t, float) {}
void BaseProcessor::createPrograms() {}

void BaseProcessor::setParameterValue (int32_t index, float normalisedValue)
{
    if (auto* parameter = valueTreeState.getParameter (parameterNames[index]))
    {
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (normalisedValue);
        parameter->endChangeGesture();
    }
}

void BaseProcessor::pushParameters()
{
    const bool pushAll = pushAllParameters.load (std::memory_order_relaxed);

    for (int32_t i = 0; i < numParameters; ++i)
    {
        const float value = rawParameterValues[i]->load (std::memory_order_relaxed);

        if (std::abs (lastPushedValues[i] - value) >= 9.999999747378752e-05f || pushAll)
        {
            lastPushedValues[i] = value;
            dsp->setParameter (i, value);
            parameterChanged (i, value);
        }
    }

    pushAllParameters.store (false, std::memory_order_relaxed);

    for (int32_t j = 0; j < numOutputParameters; ++j)
    {
        const auto value = static_cast<float> (dsp->getOutputValue (j));

        if (auto* parameter = valueTreeState.getParameter (outputParameterNames[j]))
        {
            parameter->beginChangeGesture();
            parameter->setValueNotifyingHost (value);
            parameter->endChangeGesture();
        }
    }
}

//============================================================================ programs and state
int BaseProcessor::getNumPrograms() { return numPrograms; }
int BaseProcessor::getCurrentProgram() { return currentProgram; }

void BaseProcessor::setCurrentProgram (int index)
{
    if (suppressProgramChange.exchange (false, std::memory_order_relaxed) || numPrograms <= 0)
        return;

    const int k = juce::jlimit (0, numPrograms - 1, index);
    currentProgram = k;

    const auto& program = programs[k];

    withoutThrowing ([&] {
        for (int v = 0; v < program.numValues; ++v)
            if (auto* parameter = valueTreeState.getParameter (parameterNames[v]))
                parameter->setValueNotifyingHost (program.values[v]);
    });

    suppressProgramChange.store (false, std::memory_order_relaxed);
}

const juce::String BaseProcessor::getProgramName (int index)
{
    if (numPrograms <= 0)
        return {};

    return programs[juce::jlimit (0, numPrograms - 1, index)].name;
}

void BaseProcessor::changeProgramName (int, const juce::String&) {}

void BaseProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    bool saved = false;
    withoutThrowing ([&] {
        const auto state = valueTreeState.copyState();

        if (auto xml = state.createXml())
            copyXmlToBinary (*xml, destData);

        saved = true;
    });

    if (! saved)
        destData.reset(); // no chunk rather than part of one
}

void BaseProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    withoutThrowing ([&] { restoreState (data, sizeInBytes); });
}

void BaseProcessor::restoreState (const void* data, int sizeInBytes)
{
    // JUCE's XML reader trusts its input: it sees only text that passes our own strict check.
    const auto text = stateChunkText (data, sizeInBytes);

    if (text.empty() || ! isAcceptedXml (text))
        return;

    const auto xml = juce::parseXML (juce::String::fromUTF8 (text.data(), (int) text.size()));

    if (xml == nullptr || ! xml->hasTagName (valueTreeState.state.getType().toString()))
        return;

    // JUCE's state would take a parameter's value from any element that carries its "id", reset a parameter whose
    // element has no value to its default, and keep what it does not know, to be saved again with every session.
    // The tree holds one "PARAM" child per parameter, in the order the chunk names them, with a value that is a
    // plain number (nothing JUCE's number reader could overflow on); other elements restore nothing and are not
    // kept. Where a parameter is named twice, the later element decides.
    juce::ValueTree tree (xml->getTagName());

    for (const auto* element : xml->getChildIterator())
    {
        if (element->getTagName() != "PARAM")
            continue;

        const auto id = element->getStringAttribute ("id");
        const auto* current = valueTreeState.getRawParameterValue (id);

        if (current == nullptr)
            continue;

        auto child = tree.getChildWithProperty ("id", id);

        if (! child.isValid())
        {
            child = juce::ValueTree ("PARAM", { { "id", id } });
            tree.appendChild (child, nullptr);
        }

        // A value that is not a plain finite number (a session saved while a host sent not-a-number, or a hostile
        // chunk), or none at all, keeps the parameter as it is, written out so that the next save holds a number.
        const auto value = element->getStringAttribute ("value");

        if (element->hasAttribute ("value") && isPlainNumber (value.toRawUTF8()) && std::isfinite (value.getFloatValue()))
            child.setProperty ("value", value, nullptr);
        else
            child.setProperty ("value", current->load(), nullptr);
    }

    // A parameter the chunk does not mention keeps its value. Its child is appended here, in ID order, with
    // that value written out, so that the next save still carries it (an appended child without a value
    // would bring the default back on the next restore).
    juce::StringArray missing;
    for (int i = 0; i < numParameters; ++i)
        if (! tree.getChildWithProperty ("id", parameterNames[i]).isValid())
            missing.addIfNotAlreadyThere (parameterNames[i]);

    std::sort (missing.begin(), missing.end(), [] (const juce::String& a, const juce::String& b) { return a.compare (b) < 0; });

    for (const auto& id : missing)
        if (auto* value = valueTreeState.getRawParameterValue (id))
            tree.appendChild (juce::ValueTree ("PARAM", { { "id", id }, { "value", value->load() } }), nullptr);

    valueTreeState.replaceState (tree);
}

//============================================================================ parameter registry
void BaseProcessor::registerParameter (int index, const juce::String& name, float defaultRawValue,
                                       std::unique_ptr<juce::RangedAudioParameter> parameter)
{
    valueTreeState.createAndAddParameter (std::move (parameter));
    rawParameterValues[index] = valueTreeState.getRawParameterValue (name);
    lastPushedValues[index] = defaultRawValue;
    parameterNames[index] = name;
    ++numParameters;
}

void BaseProcessor::addFloatParameter (int index, const juce::String& name, float defaultValue,
                                       const juce::AudioParameterFloatAttributes& attributes)
{
    registerParameter (index, name, defaultValue,
                       HostParameter::makeFloat (juce::ParameterID { name, 1 }, name, defaultValue, attributes));
}

void BaseProcessor::createMappedFloatParameter (int index, const juce::String& name, float defaultValue,
                                                std::function<juce::String (float, int)> valueToText,
                                                std::function<float (const juce::String&)> textToValue)
{
    addFloatParameter (index, name, defaultValue,
                       juce::AudioParameterFloatAttributes()
                           .withStringFromValueFunction (std::move (valueToText))
                           .withValueFromStringFunction (std::move (textToValue))
                           .withMeta (false));
}

void BaseProcessor::createFloatParameter (int index, const juce::String& name, float minValue, float maxValue,
                                          float defaultValue, const juce::String& suffix, int, bool)
{
    auto valueToText = [minValue, maxValue, suffix] (float value, int)
    {
        const auto x = static_cast<float> ((double) value * ((double) maxValue - minValue) + minValue);
        return formatFixed (x, 2, suffix);
    };

    auto textToValue = [minValue, maxValue] (const juce::String& text)
    {
        const float t = readTypedNumber (text);
        const auto v = static_cast<float> (((double) t - minValue) / ((double) maxValue - minValue));
        return std::isnan (v) ? 0.0f : v; // typed "nan" gives the range's start
    };

    addFloatParameter (index, name, defaultValue,
                       juce::AudioParameterFloatAttributes()
                           .withStringFromValueFunction (std::move (valueToText))
                           .withValueFromStringFunction (std::move (textToValue))
                           .withMeta (false));
}

void BaseProcessor::createChoiceParameter (int index, const juce::String& name, const juce::StringArray& choices,
                                           int defaultIndex)
{
    registerParameter (index, name, static_cast<float> (defaultIndex),
                       HostParameter::makeChoice (juce::ParameterID { name, 1 }, name, choices, defaultIndex));
}

juce::String BaseProcessor::formatFixed (double x, int decimals, const juce::String& suffix)
{
    const double scale = std::pow (2.0, decimals * 3.321928094887362); // just below 10 or 100
    const double scaled = std::round (x * scale);

    // Truncation to a 32-bit integer; out-of-range and not-a-number inputs are held at the limits.
    int64_t n = 0;
    if (scaled >= 2147483647.0)
        n = 2147483647;
    else if (scaled <= -2147483648.0)
        n = -2147483648LL;
    else if (! std::isnan (scaled))
        n = static_cast<int32_t> (scaled);

    auto digits = juce::String (n < 0 ? -n : n);

    while (digits.length() <= decimals)
        digits = "0" + digits;

    auto text = digits.dropLastCharacters (decimals) + "." + digits.getLastCharacters (decimals);

    if (n < 0)
        text = "-" + text;

    return text.substring (0, 5) + suffix;
}

} // namespace Orv
