#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/AboutPanel.h"
#include "editor/FilmStripWidgets.h"
#include "editor/Menu.h"
#include "editor/PresetManager.h"

namespace Orv
{

class BaseProcessor;

// A product's lamp: the editor switches it on while the engine's meter value for its key is 1 or more.
class Indicator : public juce::Component
{
public:
    bool on = false;
};

// The maker-wide plug-in window: background picture over a black bottom bar with the banner and
// settings buttons, the About panel, the program selector (built, not shown) and the menu. It owns the
// controls, attachments and meters a product editor registers and feeds the meters from the engine on
// every timer tick. Message thread only.
class BaseEditor : public juce::AudioProcessorEditor, public juce::Timer
{
public:
    explicit BaseEditor (BaseProcessor& processor);
    ~BaseEditor() override;

    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    int getControlParameterIndex (juce::Component& control) override;
    void timerCallback() override;

    // Shows the knob, keeps it and binds it to the parameter of that index.
    void addKnob (Knob* knob, int parameterIndex);

    BaseProcessor& baseProcessor;
    int bottomBarHeight = 29;
    Menu menu;
    int editorWidth = 0;
    int editorHeight = 0;
    juce::ImageComponent backgroundComponent;
    ImageButton settingsButton { juce::Image(), {} };
    TransparentButton aboutButton;
    ImageButton bannerButton { juce::Image(), {} };
    PresetManager presetManager;
    About about;
    juce::OwnedArray<Knob> knobs;
    juce::OwnedArray<juce::AudioProcessorValueTreeState::SliderAttachment> sliderAttachments;
    juce::OwnedArray<Toggle> toggles;
    juce::OwnedArray<juce::AudioProcessorValueTreeState::ButtonAttachment> buttonAttachments;
    juce::HashMap<int, Meter*> meters;         // owned; key = the engine's meter index
    juce::HashMap<int, Indicator*> indicators; // owned; key = the engine's meter index
    juce::OwnedArray<juce::ParameterAttachment> parameterAttachments;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BaseEditor)
};

} // namespace Orv
