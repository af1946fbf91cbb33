#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <exception>

#include "dsp/BaseDsp.h"

namespace Orv
{

// The maker-wide plug-in processor: parameter registry and per-block hand-over to the engine, programs and
// saved state. The bookkeeping is plain data that products, the registry and the editors read directly.
class BaseProcessor : public juce::AudioProcessor
{
public:
    static constexpr int maxParameters = 128;
    static constexpr int maxPrograms = 32;

    // A fixed program: normalised values by parameter index.
    struct Program
    {
        int32_t id = 0;            // selector item id - 1; -1 hides the record
        juce::String name;         // shown to the host and in the selector
        float values[maxParameters] {}; // normalised 0..1, by parameter index
        int32_t numValues = 0;     // leading entries of values that the program sets
    };

    BaseProcessor();
    ~BaseProcessor() override;

    //==================================================================== juce::AudioProcessor
    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<double>&, juce::MidiBuffer&) override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlockBypassed (juce::AudioBuffer<double>&, juce::MidiBuffer&) override;
    bool supportsDoublePrecisionProcessing() const override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==================================================================== own hooks
    virtual void createParameters() = 0;
    virtual void parameterChanged (int32_t index, float rawValue);
    virtual void createPrograms();
    virtual void setParameterValue (int32_t index, float normalisedValue);

    // Hands moved parameter values (all after a configuration change) to the engine: at the end of every
    // prepare and before every processed block, never while another of these runs.
    void pushParameters();

    // Fixed-point text with 1 or 2 decimals, cut to five characters, then the suffix.
    static juce::String formatFixed (double x, int decimals, const juce::String& suffix);

    //==================================================================== bookkeeping
    // Both flags cross threads (host dispatcher, message thread, audio thread), hence atomic.
    std::atomic<bool> suppressProgramChange { true }; // the next setCurrentProgram is ignored
    std::atomic<bool> pushAllParameters { false };    // the next push hands every parameter over
    juce::String outputParameterNames[maxParameters];  // IDs of parameters the engine drives
    int32_t numOutputParameters = 0;                   // output parameters in use
    std::atomic<float>* rawParameterValues[maxParameters] {}; // value-tree state's raw value, by index
    float lastPushedValues[maxParameters] {};          // raw value last handed to the engine, by index
    int32_t numParameters = 0;                         // registered parameters
    Program programs[maxPrograms];                     // program records
    int32_t numPrograms = 0;                           // records in use
    int32_t currentProgram = 0;                        // index of the current record
    BaseDsp* dsp = nullptr;                            // the engine; deleted by the product's destructor
    juce::AudioProcessorValueTreeState valueTreeState; // parameters and the saved state tree
    juce::String parameterNames[maxParameters];        // name (= ID) by index
    std::atomic<double> preparedSampleRate { 0.0 };    // configuration of the last prepare
    std::atomic<int32_t> preparedBlockSize { 0 };
    std::atomic<int32_t> preparedNumInputs { 0 };
    std::atomic<int32_t> preparedNumOutputs { 0 };
    bool preparedBefore = false;                       // a prepare has run (its rate may have been 0)

protected:
    // Host calls end in here: what fails inside one (memory, above all) is dropped and the call does no more, since
    // an exception thrown into the host would end it.
    template <typename Call>
    static void withoutThrowing (Call&& call) noexcept
    {
        try
        {
            call();
        }
        catch (const std::exception&)
        {
        }
    }

    //==================================================================== parameter registry
    void createFloatParameter (int index, const juce::String& name, float minValue, float maxValue,
                               float defaultValue, const juce::String& suffix, int, bool);
    void createMappedFloatParameter (int index, const juce::String& name, float defaultValue,
                                     std::function<juce::String (float, int)> valueToText,
                                     std::function<float (const juce::String&)> textToValue);
    void addFloatParameter (int index, const juce::String& name, float defaultValue,
                            const juce::AudioParameterFloatAttributes& attributes);
    void createChoiceParameter (int index, const juce::String& name, const juce::StringArray& choices,
                                int defaultIndex);

private:
    void registerParameter (int index, const juce::String& name, float defaultRawValue,
                            std::unique_ptr<juce::RangedAudioParameter> parameter);

    void prepareEngine (double sampleRate, int maximumBlockSize);
    void restoreState (const void* data, int sizeInBytes);
    template <typename Sample>
    void processWithEngine (juce::AudioBuffer<Sample>&);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BaseProcessor)
};

} // namespace Orv
