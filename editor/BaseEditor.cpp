#include "editor/BaseEditor.h"

#include "editor/ProductInfo.h"
#include "processor/BaseProcessor.h"
#include "resources/ProductResources.h"
#include "resources/SharedResources.h"

namespace Orv
{

namespace
{
juce::Image sharedStrip (const char* name)
{
    int size = 0;
    const auto* data = SharedResources::getNamedResource (name, size);
    return data != nullptr ? juce::ImageCache::getFromMemory (data, size) : juce::Image();
}
} // namespace

BaseEditor::BaseEditor (BaseProcessor& processorToUse)
    : juce::AudioProcessorEditor (processorToUse),
      juce::Timer(),
      baseProcessor (processorToUse),
      menu (*this),
      presetManager (processorToUse)
{
    setOpaque (true);

    // The artwork is drawn at half its pixel size; the picture's size gives the window's.
    const auto picture = juce::ImageCache::getFromMemory (ProductResources::Background_png, ProductResources::Background_pngSize);
    editorWidth = picture.getWidth() / 2;
    editorHeight = picture.getHeight() / 2 + bottomBarHeight;
    setBounds (0, 0, editorWidth, editorHeight);

    addAndMakeVisible (backgroundComponent);
    backgroundComponent.addMouseListener (this, true); // right clicks on the picture open the menu
    backgroundComponent.setImage (picture);

    addAndMakeVisible (bannerButton);
    bannerButton.setImage (sharedStrip ("banner_png"), 2);
    bannerButton.onClick = [this] { menu.openWebPage (juce::URL (ProductInfo::homePageAddress)); };

    addAndMakeVisible (settingsButton);
    settingsButton.setImage (sharedStrip ("settings_png"), 2);
    settingsButton.onClick = [this] { menu.show(); };

    aboutButton.setBounds (115, 105, 75, 75);
    addAndMakeVisible (aboutButton);
    aboutButton.onClick = [this] { about.toFront (true); };

    addAndMakeVisible (about);
    about.toBack();

    // presetManager is deliberately not added: program changes come from the host.
}

BaseEditor::~BaseEditor()
{
    for (juce::HashMap<int, Meter*>::Iterator i (meters); i.next();)
        delete i.getValue();

    meters.clear();

    for (juce::HashMap<int, Indicator*>::Iterator i (indicators); i.next();)
        delete i.getValue();

    indicators.clear();
    // The members follow in reverse order, so every attachment goes before its control.
}

void BaseEditor::mouseUp (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
        menu.show();
}

void BaseEditor::paint (juce::Graphics& g)
{
    g.setColour (juce::Colours::black);
    g.fillRect (getLocalBounds());
}

void BaseEditor::resized()
{
    const int w = editorWidth, h = editorHeight, bar = bottomBarHeight;

    // The window has a fixed size: any other size given from outside is replaced at once.
    setBounds (0, 0, w, h);
    backgroundComponent.setBounds (0, 0, w, h - bar);
    bannerButton.setBounds (2, h - bar + 2, 171, 27);
    presetManager.setBounds (w - 500, h - 28, 120, 20);
    settingsButton.setBounds (w - 46, h - 28, 23, 27);
    about.setBounds (0, 0, w, h - bar);
}

int BaseEditor::getControlParameterIndex (juce::Component& control)
{
    const auto id = control.getComponentID();

    if (id.isEmpty())
        return -1;

    if (auto* parameter = baseProcessor.valueTreeState.getParameter (id))
        return parameter->getParameterIndex();

    return -1;
}

void BaseEditor::timerCallback()
{
    auto* engine = baseProcessor.dsp;

    if (engine == nullptr)
        return;

    for (juce::HashMap<int, Meter*>::Iterator i (meters); i.next();)
        i.getValue()->setValue (engine->getMeterValue (i.getKey()));

    for (juce::HashMap<int, Indicator*>::Iterator i (indicators); i.next();)
    {
        const bool on = engine->getMeterValue (i.getKey()) >= 1.0; // NaN counts as off
        auto* indicator = i.getValue();

        if (indicator->on != on)
        {
            indicator->on = on;
            indicator->repaint();
        }
    }
}

void BaseEditor::addKnob (Knob* knob, int parameterIndex)
{
    // A null knob is not kept: the menu walks `knobs` and would have nothing to set.
    if (knob == nullptr)
        return;

    addAndMakeVisible (knob);
    knobs.add (knob);

    if (parameterIndex < 0 || parameterIndex >= BaseProcessor::maxParameters)
        return;

    const auto& id = baseProcessor.parameterNames[parameterIndex];
    knob->setComponentID (id);
    sliderAttachments.add (new juce::AudioProcessorValueTreeState::SliderAttachment (baseProcessor.valueTreeState, id, *knob));
}

} // namespace Orv
