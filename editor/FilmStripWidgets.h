#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Controls and displays drawn from film strips: one picture holding every frame stacked from the top, frame 0
// first, each as wide as the picture. A widget draws the one frame its state selects, scaled into its bounds.
// The strips of Knob, Toggle and ImageMeter are product resources looked up by name; a name the resources do
// not hold leaves the strip null, and the widget then draws nothing.
namespace Orv
{
// Frame 0 at rest, frame 1 while pressed.
class ImageButton : public juce::Button
{
public:
    ImageButton (juce::Image strip, juce::Rectangle<int> bounds);
    ~ImageButton() override;

    void setImage (const juce::Image& strip, int numFramesInStrip);
    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    juce::Image filmStrip;
    int numFrames = 1;
    int frameWidth = 0;
    int frameHeight = 0;
};

// A rotary slider showing one of numFrames frames, chosen by its value within its range.
class Knob : public juce::Slider
{
public:
    Knob (const juce::String& resourceName, int numFramesInStrip, juce::Rectangle<int> bounds);
    ~Knob() override;

    void paint (juce::Graphics& g) override;

    juce::Rectangle<int> initialBounds; // frames are drawn at this size, whatever the later bounds
    juce::Image filmStrip;
    int numFrames = 1;
    int frameWidth = 0;
    int frameHeight = 0;
};

// A toggle button drawn from a strip of two frames: frame 1 while its state equals secondFrameState.
class Toggle : public juce::ToggleButton
{
public:
    Toggle (const juce::String& resourceName, juce::Rectangle<int> bounds);
    ~Toggle() override;

    void paint (juce::Graphics& g) override;

    bool secondFrameState = false;
    juce::Image filmStrip;
    int frameWidth = 0;
    int frameHeight = 0;
};

// An invisible button: a click area over artwork.
class TransparentButton : public juce::Button
{
public:
    TransparentButton();

    void paintButton (juce::Graphics&, bool, bool) override {}
};

// A display of a value from 0 to 1.
class Meter : public juce::Component
{
public:
    explicit Meter (juce::Rectangle<int> bounds);
    ~Meter() override;

    void paint (juce::Graphics& g) override = 0;

    // Shows newValue clamped to 0..1; repaints only when it moved beyond rounding noise. Not-a-number and
    // infinities change nothing.
    virtual void setValue (double newValue);

    double value = 0.0;
};

// A meter showing one of numFrames frames, chosen by its value.
class ImageMeter : public Meter
{
public:
    ImageMeter (const juce::String& resourceName, int numFramesInStrip, juce::Rectangle<int> bounds);
    ~ImageMeter() override;

    void paint (juce::Graphics& g) override;

    juce::Image filmStrip;
    int numFrames = 1;
    int frameWidth = 0;
    int frameHeight = 0;
};
} // namespace Orv
