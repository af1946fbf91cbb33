/*
 * Draws buttons, knobs, toggles and meters from film strips. Each widget works out its frame size
 * from the strip's height divided by its frame count, picks a frame from its state, and hands both
 * to one shared drawing routine. That routine skips drawing when the strip is null or a frame has
 * no size. Knobs and image meters turn a continuous value into a frame through a clamping index
 * function.
 */
#include "editor/FilmStripWidgets.h"

#include "resources/ProductResources.h"

#include <cmath>
#include <limits>

namespace Orv
{
namespace
{
    // A product resource decoded through the image cache, which shares it between widgets and editors.
    juce::Image stripFromProductResources (const juce::String& resourceName)
    {
        int size = 0;
        const char* data = ProductResources::getNamedResource (resourceName.toRawUTF8(), size);
        // A missing name or an empty resource gives a null image rather than a decode attempt.
        return data != nullptr && size > 0 ? juce::ImageCache::getFromMemory (data, size) : juce::Image();
    }

    // The frame a position k selects: truncated toward zero. Callers keep k within the strip; anything else
    // (an empty slider range, a value written from outside) is held to the strip rather than read past it.
    int frameIndex (double k, int numFrames)
    {
        // Zero, negatives and NaN (for example 0/0 from a knob whose minimum equals its maximum)
        // all give frame 0.
        if (! (k > 0.0))
            return 0;
        // With 5 frames, k = 4.7 or an infinity gives frame 4, and k = 2.9 gives frame 2.
        return k >= double (numFrames - 1) ? numFrames - 1 : static_cast<int> (k);
    }

    void drawFrame (juce::Graphics& g, const juce::Image& strip, int frame, int frameWidth, int frameHeight,
                    int width, int height)
    {
        if (strip.isNull() || frameWidth <= 0 || frameHeight <= 0)
            return;
        // The source rectangle starts frame × frameHeight pixels down, so frame 3 of 40-pixel
        // frames is read from row 120. The frame is then scaled into the target width and height.
        g.drawImage (strip, 0, 0, width, height, 0, frame * frameHeight, frameWidth, frameHeight, false);
    }
} // namespace

//==============================================================================
ImageButton::ImageButton (juce::Image strip, juce::Rectangle<int> bounds) : juce::Button ("ImageButton")
{
    setBounds (bounds);
    setImage (strip, 1);
}

ImageButton::~ImageButton() = default;

void ImageButton::setImage (const juce::Image& strip, int numFramesInStrip)
{
    // At least one frame, so the frame height below never divides by zero.
    numFrames = juce::jmax (1, numFramesInStrip);
    filmStrip = strip;
    frameWidth = filmStrip.isValid() ? filmStrip.getWidth() : 0;
    // Integer division drops leftover rows: a 101-pixel strip of 2 frames gives 50-pixel frames.
    frameHeight = filmStrip.isValid() ? filmStrip.getHeight() / numFrames : 0;
    repaint();
}

void ImageButton::paintButton (juce::Graphics& g, bool, bool shouldDrawButtonAsDown)
{
    drawFrame (g, filmStrip, shouldDrawButtonAsDown ? 1 : 0, frameWidth, frameHeight,
               getWidth(), getHeight());
}

//==============================================================================
Knob::Knob (const juce::String& resourceName, int numFramesInStrip, juce::Rectangle<int> bounds)
    : juce::Slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox),
      initialBounds (bounds),
      filmStrip (stripFromProductResources (resourceName)),
      numFrames (juce::jmax (1, numFramesInStrip))
{
    frameWidth = filmStrip.isValid() ? filmStrip.getWidth() : 0;
    frameHeight = filmStrip.isValid() ? filmStrip.getHeight() / numFrames : 0;
    setBounds (bounds);
}

Knob::~Knob() = default;

void Knob::paint (juce::Graphics& g)
{
    const double v = getValue(), lo = getMinimum(), hi = getMaximum();
    // Multiply before dividing: 0.57 of 100 frames is 56.99999999999999 and shows frame 56.
    const double k = double (numFrames - 1) * (v - lo) / (hi - lo);
    drawFrame (g, filmStrip, frameIndex (k, numFrames), frameWidth, frameHeight, initialBounds.getWidth(),
               initialBounds.getHeight());
}

//==============================================================================
Toggle::Toggle (const juce::String& resourceName, juce::Rectangle<int> bounds)
    : filmStrip (stripFromProductResources (resourceName))
{
    frameWidth = filmStrip.isValid() ? filmStrip.getWidth() : 0;
    frameHeight = filmStrip.isValid() ? filmStrip.getHeight() / 2 : 0;
    setBounds (bounds);
}

Toggle::~Toggle() = default;

void Toggle::paint (juce::Graphics& g)
{
    // With secondFrameState false, frame 1 shows while the toggle is off.
    drawFrame (g, filmStrip, getToggleState() == secondFrameState ? 1 : 0, frameWidth, frameHeight, getWidth(),
               getHeight());
}

//==============================================================================
TransparentButton::TransparentButton() : juce::Button ("TransparentButton") {}

//==============================================================================
Meter::Meter (juce::Rectangle<int> bounds)
{
    setBounds (bounds);
}

Meter::~Meter() = default;

void Meter::setValue (double newValue)
{
    // Compared unclamped with the stored, clamped value; NaN fails both tests, and so does an infinity,
    // whose relative tolerance is infinite.
    const double d = std::abs (value - newValue);
    // The first test catches gaps at or below the smallest normal double. The second catches gaps
    // within one epsilon of the larger magnitude, so 0.5 against 0.5 plus 1e-17 returns early.
    if (! (d > std::numeric_limits<double>::min())
        || ! (d > juce::jmax (std::abs (value), std::abs (newValue)) * std::numeric_limits<double>::epsilon()))
        return;

    // For example, 1.3 is stored as 1 and -0.2 as 0.
    value = newValue < 0.0 ? 0.0 : (newValue > 1.0 ? 1.0 : newValue);
    repaint();
}

//==============================================================================
ImageMeter::ImageMeter (const juce::String& resourceName, int numFramesInStrip, juce::Rectangle<int> bounds)
    : Meter (bounds),
      filmStrip (stripFromProductResources (resourceName)),
      numFrames (juce::jmax (1, numFramesInStrip))
{
    frameWidth = filmStrip.isValid() ? filmStrip.getWidth() : 0;
    frameHeight = filmStrip.isValid() ? filmStrip.getHeight() / numFrames : 0;
}

ImageMeter::~ImageMeter() = default;

void ImageMeter::paint (juce::Graphics& g)
{
    // With 10 frames and a value of 0.5, k is 4.5 and frame 4 is shown.
    drawFrame (g, filmStrip, frameIndex (double (numFrames - 1) * value, numFrames), frameWidth, frameHeight,
               getWidth(), getHeight());
}
} // namespace Orv
