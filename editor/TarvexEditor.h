#pragma once

#include "editor/BaseEditor.h"

namespace Orv
{

class TarvexProcessor;

// TARVEX's window: four film-strip knobs (BassCut, Damper, Delay, Mix), the power switch, the VU meter,
// and a background picture that follows "Power" (VU window lit while on, unlit while off).
class TarvexEditor : public BaseEditor
{
public:
    explicit TarvexEditor (TarvexProcessor& processor);
    ~TarvexEditor() override;

    int knobFrameCount = 101; // knob strip frames; the VU strip has as many
    juce::Rectangle<int> meterBounds { 504, 96, 275, 86 };
    int knobSize = 115;
    int powerToggleSize = 25;
    juce::Point<int> powerTogglePosition { 756, 33 };
    juce::Image backgroundOn;
    juce::Image backgroundOff;

private:
    void showBackgroundFor (float powerValue);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TarvexEditor)
};

} // namespace Orv
