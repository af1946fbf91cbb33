#pragma once

#include "processor/BaseProcessor.h"

namespace Orv
{

// The product: five parameters, the program "Default" and its bus layouts.
class TarvexProcessor : public BaseProcessor
{
public:
    enum ParameterIndex { power, bassCut, damper, delay, mix };

    TarvexProcessor() = default;
    ~TarvexProcessor() override;

    juce::AudioProcessorEditor* createEditor() override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void createParameters() override;
    void createPrograms() override;

    // Texts of "BassCut" and "Delay", by normalised value.
    static juce::String bassCutToText (float value);
    static float textToBassCut (const juce::String& text);
    static juce::String delayToText (float value);
    static float textToDelay (const juce::String& text);
};

// Builds a processor the way the plug-in factory does: the engine first, then the parameters, the state
// tree "OK" and the programs. The processor owns the engine.
std::unique_ptr<TarvexProcessor> createTarvexProcessor (std::unique_ptr<BaseDsp> engine);

} // namespace Orv
