/*
 * Builds TARVEX's editor on top of BaseEditor: four knobs bound to parameters 1 to 4, the power
 * toggle attached to parameter 0, and the VU meter in meter slot 0. A ParameterAttachment on that
 * same power parameter swaps between the lit and unlit background pictures.
 */
#include "editor/TarvexEditor.h"

#include "editor/FloatCompare.h"
#include "processor/TarvexProcessor.h"
#include "resources/ProductResources.h"

namespace Orv
{

TarvexEditor::TarvexEditor (TarvexProcessor& processorToUse) : BaseEditor (processorToUse)
{
    int parameterIndex = 1; // BassCut, Damper, Delay, Mix from left to right

    // Each knob sits at y 86 in a 115-pixel square; parameterIndex runs 1, 2, 3, 4 across these
    // four positions.
    for (int x : { 161, 326, 841, 1006 })
        addKnob (new Knob ("KnobBig_png", knobFrameCount, { x, 86, knobSize, knobSize }), parameterIndex++);

    auto* power = new Toggle ("Power_png", { powerTogglePosition.x, powerTogglePosition.y, powerToggleSize, powerToggleSize });
    power->secondFrameState = true; // frame 1 while on
    addAndMakeVisible (power);
    toggles.add (power);
    // The ID must hold the parameter name before the attachment is made, because the attachment is
    // created from getComponentID.
    power->setComponentID (baseProcessor.parameterNames[0]);
    buttonAttachments.add (new juce::AudioProcessorValueTreeState::ButtonAttachment (baseProcessor.valueTreeState,
                                                                                     power->getComponentID(), *power));

    auto* vu = new ImageMeter ("VUNeedle_png", knobFrameCount, meterBounds);
    addAndMakeVisible (vu);
    meters.set (0, vu);

    // Started only if not already running; 41 ms gives about 24 ticks a second.
    if (! isTimerRunning())
        startTimer (41);

    aboutButton.setBounds (569, 34, 140, 35); // the product name in the artwork
    about.versionLabel.setTopLeftPosition (editorWidth - 140, 15);

    menu.loadSettings();

    backgroundOn = juce::ImageCache::getFromMemory (ProductResources::Background_png, ProductResources::Background_pngSize);
    backgroundOff = juce::ImageCache::getFromMemory (ProductResources::BackgroundOff_png, ProductResources::BackgroundOff_pngSize);
    backgroundComponent.setImage (backgroundOn);

    if (auto* parameter = baseProcessor.valueTreeState.getParameter (baseProcessor.parameterNames[0]))
    {
        auto* tie = parameterAttachments.add (new juce::ParameterAttachment (
            *parameter, [this] (float value) { showBackgroundFor (value); }, nullptr));
        // Sets the background for the current power value at once, rather than waiting for the
        // next change.
        tie->sendInitialUpdate();
    }
}

TarvexEditor::~TarvexEditor()
{
    backgroundOff = {};
    backgroundOn = {};
}

void TarvexEditor::showBackgroundFor (float powerValue)
{
    // ImageComponent repaints only when the picture really changes.
    backgroundComponent.setImage (approximatelyEqualFloat (powerValue, 1.0f) ? backgroundOn : backgroundOff);
}

} // namespace Orv
