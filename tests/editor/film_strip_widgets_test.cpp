// Film-strip widgets draw the frame their state selects, scaled to their size.

#include "editor/FilmStripWidgets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
// A strip whose frame k is filled with a colour that encodes k, so a drawn pixel tells the frame.
juce::Image codedStrip (int frames, int frameWidth, int frameHeight, int extraRows = 0)
{
    // Cleared to transparent, so any pixel not filled stays at alpha 0, which frameAt reads as
    // noFrame; extraRows are added below the last frame.
    juce::Image strip (juce::Image::ARGB, frameWidth, frames * frameHeight + extraRows, true);
    juce::Graphics g (strip);
    for (int k = 0; k < frames; ++k)
    {
        // Red k and green 255 - k sum to 255 with blue 77, the code frameAt checks; frame 3 is (3,
        // 252, 77). k fits in a byte because the tests here use at most 101 frames.
        g.setColour (juce::Colour (juce::uint8 (k), juce::uint8 (255 - k), juce::uint8 (77)));
        g.fillRect (0, k * frameHeight, frameWidth, frameHeight);
    }
    if (extraRows > 0)
    {
        // The extra rows use blue 250, which fails frameAt's check, so a drawn extra row reads as
        // -2.
        g.setColour (juce::Colour (juce::uint8 (250), juce::uint8 (0), juce::uint8 (250)));
        g.fillRect (0, frames * frameHeight, frameWidth, extraRows);
    }
    return strip;
}

constexpr int noFrame = -1;

// The frame a drawn pixel shows, or noFrame where nothing was drawn.
int frameAt (const juce::Image& drawn, int x, int y)
{
    const juce::Colour c = drawn.getPixelAt (x, y);
    // Fully transparent means the widget drew nothing at this pixel.
    if (c.getAlpha() == 0)
        return noFrame;
    // A pixel outside the colour code gives -2, which differs from every frame number and from
    // noFrame.
    if (c.getBlue() != 77 || c.getRed() + c.getGreen() != 255)
        return -2; // a blend of frames, or something else
    // Red holds the frame number.
    return c.getRed();
}

template <typename Paint>
juce::Image drawInto (int width, int height, Paint&& paint)
{
    // Starts transparent, so untouched pixels read as noFrame.
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    paint (g);
    return image;
}

// Counts repaints: a component with a cached image has it invalidated by every repaint.
struct RepaintCounter : juce::CachedComponentImage
{
    // Both invalidate overloads raise the count, since a whole-component repaint and an area
    // repaint call different ones.
    int count = 0;
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { ++count; return true; }
    bool invalidate (const juce::Rectangle<int>&) override { ++count; return true; }
    void releaseResources() override {}
};

class FilmStrips : public ::testing::Test
{
protected:
    // Sets up the JUCE message manager and GUI state for each test and shuts it down afterwards.
    juce::ScopedJuceInitialiser_GUI juce;
};

template <typename Widget>
void useCodedStrip (Widget& w, int frames, int frameWidth, int frameHeight)
{
    // Swaps in a coded strip after construction so a drawn pixel gives its frame number instead of
    // the product artwork; the frame sizes are replaced with it so they describe the new strip.
    w.filmStrip = codedStrip (frames, frameWidth, frameHeight);
    w.frameWidth = frameWidth;
    w.frameHeight = frameHeight;
}
} // namespace

//==============================================================================
TEST_F (FilmStrips, WidgetsLoadTheirProductStrips)
{
    // The resource strips are drawn at twice the widget size: the 115-pixel knob has 230-pixel
    // frames, the 25-pixel toggle 50, and the 275 by 86 meter 550 by 172.
    const Orv::Knob knob ("KnobBig_png", 101, { 161, 86, 115, 115 });
    EXPECT_EQ (knob.frameWidth, 230);
    EXPECT_EQ (knob.frameHeight, 230);
    EXPECT_EQ (knob.numFrames, 101);
    EXPECT_EQ (knob.initialBounds, juce::Rectangle<int> (161, 86, 115, 115));
    EXPECT_EQ (knob.getBounds(), juce::Rectangle<int> (161, 86, 115, 115));
    EXPECT_EQ (knob.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
    EXPECT_EQ (knob.getTextBoxPosition(), juce::Slider::NoTextBox);

    const Orv::Toggle toggle ("Power_png", { 756, 33, 25, 25 });
    EXPECT_EQ (toggle.frameWidth, 50);
    EXPECT_EQ (toggle.frameHeight, 50);
    // A toggle starts with secondFrameState false; the editor sets it true for its power toggle.
    EXPECT_FALSE (toggle.secondFrameState);
    EXPECT_EQ (toggle.getBounds(), juce::Rectangle<int> (756, 33, 25, 25));

    const Orv::ImageMeter meter ("VUNeedle_png", 101, { 504, 96, 275, 86 });
    EXPECT_EQ (meter.frameWidth, 550);
    EXPECT_EQ (meter.frameHeight, 172);
    EXPECT_EQ (meter.value, 0.0);
    EXPECT_EQ (meter.getBounds(), juce::Rectangle<int> (504, 96, 275, 86));

    // The four knobs share one decoded strip.
    const Orv::Knob other ("KnobBig_png", 101, { 326, 86, 115, 115 });
    // Equal juce::Images share the same pixel data, so building a second knob reuses the decoded
    // strip instead of decoding the resource again.
    EXPECT_EQ (other.filmStrip, knob.filmStrip);
}

TEST_F (FilmStrips, UnknownResourceGivesANullStripThatDrawsNothing)
{
    // Resource names are matched exactly: "knobbig_png" differs from "KnobBig_png" only in case
    // and still finds nothing.
    Orv::Knob knob ("NoSuch_png", 101, { 0, 0, 40, 40 });
    Orv::Toggle toggle ("knobbig_png", { 0, 0, 40, 40 });
    Orv::ImageMeter meter ("", 101, { 0, 0, 40, 40 });
    EXPECT_TRUE (knob.filmStrip.isNull());
    EXPECT_TRUE (toggle.filmStrip.isNull());
    EXPECT_TRUE (meter.filmStrip.isNull());
    for (juce::Component* c : std::initializer_list<juce::Component*> { &knob, &toggle, &meter })
    {
        // Each widget with a null strip must leave the image transparent at its centre.
        const juce::Image drawn = drawInto (40, 40, [&] (juce::Graphics& g) { c->paint (g); });
        EXPECT_EQ (frameAt (drawn, 20, 20), noFrame);
    }
    // Summed so that one check covers all six frame sizes staying zero when no strip is found.
    EXPECT_EQ (knob.frameWidth + knob.frameHeight + toggle.frameWidth + toggle.frameHeight + meter.frameWidth
                   + meter.frameHeight,
               0);
}

//==============================================================================
struct KnobCase
{
    // Slider range lo to hi, the value set on it, and the frame expected at the knob's centre.
    double lo, hi, value;
    int frame;
};

class KnobFrames : public FilmStrips, public ::testing::WithParamInterface<KnobCase>
{
};

TEST_P (KnobFrames, ValueSelectsFrameByTruncation)
{
    const KnobCase& c = GetParam();
    Orv::Knob knob ("KnobBig_png", 101, { 0, 0, 115, 115 });
    // 101 coded frames of 6 by 6 pixels, scaled up to the 115-pixel knob, so the centre pixel
    // reads back the frame number.
    useCodedStrip (knob, 101, 6, 6);
    knob.setRange (c.lo, c.hi);
    knob.setValue (c.value, juce::dontSendNotification);
    const juce::Image drawn = drawInto (115, 115, [&] (juce::Graphics& g) { knob.paint (g); });
    EXPECT_EQ (frameAt (drawn, 57, 57), c.frame);
}

// The frame is the value's share of the range times 100 (numFrames - 1), truncated: 4 on 0 to 9
// gives 44.4, so frame 44, and 0 on -1 to 1 is halfway, frame 50. The 0.57 case shows truncation
// of the floating product, not rounding.
INSTANTIATE_TEST_SUITE_P (FilmStrips, KnobFrames,
                          ::testing::Values (KnobCase { 0, 1, 0.0, 0 }, KnobCase { 0, 1, 1.0, 100 },
                                             KnobCase { 0, 1, 0.5, 50 }, KnobCase { 0, 1, 0.999, 99 },
                                             KnobCase { 0, 1, 0.57, 56 }, // 100 * 0.57 is 56.99999999999999
                                             KnobCase { 0, 9, 1.0, 11 }, KnobCase { 0, 9, 4.0, 44 },
                                             KnobCase { 0, 9, 8.0, 88 }, KnobCase { 0, 9, 9.0, 100 },
                                             KnobCase { -1, 1, 0.0, 50 }));

TEST_F (FilmStrips, KnobDrawsAtItsConstructionSize)
{
    // Built at 115 pixels and then resized to 200: the drawing stays 115 pixels square at the top
    // left, so pixels past 114 on either axis are undrawn.
    Orv::Knob knob ("KnobBig_png", 101, { 10, 10, 115, 115 });
    useCodedStrip (knob, 101, 6, 6);
    knob.setRange (0.0, 1.0);
    knob.setValue (0.3, juce::dontSendNotification);
    knob.setBounds (0, 0, 200, 200);
    const juce::Image drawn = drawInto (200, 200, [&] (juce::Graphics& g) { knob.paint (g); });
    // 0.3 of the range times 100 truncates to frame 30.
    EXPECT_EQ (frameAt (drawn, 1, 1), 30);
    EXPECT_EQ (frameAt (drawn, 113, 113), 30);
    EXPECT_EQ (frameAt (drawn, 117, 60), noFrame);
    EXPECT_EQ (frameAt (drawn, 60, 117), noFrame);
    EXPECT_EQ (frameAt (drawn, 180, 180), noFrame);
}

//==============================================================================
TEST_F (FilmStrips, ToggleShowsFrameOneWhileItsStateEqualsSecondFrameState)
{
    Orv::Toggle toggle ("Power_png", { 0, 0, 25, 25 });
    // Two 5-pixel frames on a 25-pixel toggle; the table shows frame 1 is drawn exactly when the
    // toggle state equals secondFrameState, so with it false the off state shows frame 1.
    useCodedStrip (toggle, 2, 5, 5);
    struct Case
    {
        bool secondFrameState, on;
        int frame;
    };
    for (const Case& c : { Case { true, true, 1 }, Case { true, false, 0 }, Case { false, true, 0 },
                           Case { false, false, 1 } })
    {
        toggle.secondFrameState = c.secondFrameState;
        toggle.setToggleState (c.on, juce::dontSendNotification);
        // Drawn into 30 pixels to show that the toggle fills its own 25 and no more: x 24 is drawn
        // and x 27 is not.
        const juce::Image drawn = drawInto (30, 30, [&] (juce::Graphics& g) { toggle.paint (g); });
        EXPECT_EQ (frameAt (drawn, 12, 12), c.frame) << c.secondFrameState << c.on;
        EXPECT_EQ (frameAt (drawn, 24, 24), c.frame);
        EXPECT_EQ (frameAt (drawn, 27, 12), noFrame);
    }
}

TEST_F (FilmStrips, ToggleTogglesOnClickAsItsBaseDoes)
{
    const Orv::Toggle toggle ("Power_png", { 0, 0, 25, 25 });
    EXPECT_TRUE (toggle.getClickingTogglesState());
    EXPECT_FALSE (toggle.getToggleState());
    EXPECT_TRUE (toggle.getButtonText().isEmpty());
}

//==============================================================================
TEST_F (FilmStrips, ImageButtonShowsFrameOneOnlyWhilePressed)
{
    // Built with a null image and empty bounds, then given a two-frame strip, so setImage alone
    // sets numFrames and the frame size.
    Orv::ImageButton button (juce::Image(), {});
    button.setBounds (0, 0, 23, 27);
    // Frames of 46 by 54 drawn into the 23 by 27 button are scaled to half size and cover the
    // whole button, the corner (0, 0) included.
    button.setImage (codedStrip (2, 46, 54), 2);
    EXPECT_EQ (button.getName(), "ImageButton");
    EXPECT_EQ (button.numFrames, 2);
    EXPECT_EQ (button.frameWidth, 46);
    EXPECT_EQ (button.frameHeight, 54);
    struct Case
    {
        bool highlighted, down;
        int frame;
    };
    // Highlighting has no frame of its own; only the down flag selects frame 1.
    for (const Case& c : { Case { false, false, 0 }, Case { true, false, 0 }, Case { false, true, 1 },
                           Case { true, true, 1 } })
    {
        const juce::Image drawn =
            drawInto (23, 27, [&] (juce::Graphics& g) { button.paintButton (g, c.highlighted, c.down); });
        EXPECT_EQ (frameAt (drawn, 11, 13), c.frame);
        EXPECT_EQ (frameAt (drawn, 21, 25), c.frame);
        EXPECT_EQ (frameAt (drawn, 0, 0), c.frame);
    }
}

// Built with its own strip the button has one frame, so pressed it shows nothing beyond the strip's end.
TEST_F (FilmStrips, ImageButtonBuiltWithAStripHasOneFrame)
{
    // Given a strip at construction, the button counts one frame of the strip's full height, 8,
    // and draws it scaled to 16 by 16.
    Orv::ImageButton button (codedStrip (1, 8, 8), { 0, 0, 16, 16 });
    EXPECT_EQ (button.numFrames, 1);
    EXPECT_EQ (button.frameHeight, 8);
    EXPECT_EQ (button.getBounds(), juce::Rectangle<int> (0, 0, 16, 16));
    auto draw = [&] (bool down) {
        return drawInto (16, 16, [&] (juce::Graphics& g) { button.paintButton (g, false, down); });
    };
    EXPECT_EQ (frameAt (draw (false), 8, 8), 0);
    // Pressed selects frame 1, which would start at row 8, past the end of the 8-row strip, so
    // nothing is drawn.
    EXPECT_EQ (frameAt (draw (true), 8, 8), noFrame);
}

TEST_F (FilmStrips, ImageButtonWithoutAStripDrawsNothingUntilGivenOne)
{
    Orv::ImageButton button (juce::Image(), { 0, 0, 20, 20 });
    // A null image still gives one frame, but frame sizes of zero.
    EXPECT_EQ (button.numFrames, 1);
    EXPECT_EQ (button.frameWidth, 0);
    EXPECT_EQ (button.frameHeight, 0);
    auto draw = [&] { return drawInto (20, 20, [&] (juce::Graphics& g) { button.paintButton (g, false, false); }); };
    EXPECT_EQ (frameAt (draw(), 10, 10), noFrame);
    button.setImage (codedStrip (2, 4, 4), 2);
    EXPECT_EQ (frameAt (draw(), 10, 10), 0);
    // Setting a null image resets both sizes to zero even though two frames are asked for.
    button.setImage (juce::Image(), 2);
    EXPECT_EQ (button.frameWidth, 0);
    EXPECT_EQ (button.frameHeight, 0);
    EXPECT_EQ (frameAt (draw(), 10, 10), noFrame);
}

// With a two-frame strip of odd height the frame height is truncated and the last row is never drawn.
TEST_F (FilmStrips, OddStripHeightLeavesTheLastRowUndrawn)
{
    Orv::ImageButton button (juce::Image(), { 0, 0, 46, 54 });
    // A 109-row strip split into two frames gives 109 / 2 = 54 in integer division, so the extra
    // row 108 falls in neither frame.
    button.setImage (codedStrip (2, 46, 54, 1), 2);
    EXPECT_EQ (button.frameHeight, 54);
    for (bool down : { false, true })
    {
        const juce::Image drawn = drawInto (46, 54, [&] (juce::Graphics& g) { button.paintButton (g, false, down); });
        // Samples the four corners, y 0 and 53 by x 0 and 45; each must show the selected frame,
        // never the extra row.
        for (int y = 0; y < 54; y += 53)
            for (int x = 0; x < 46; x += 45)
                EXPECT_EQ (frameAt (drawn, x, y), down ? 1 : 0) << x << "," << y;
    }
}

TEST_F (FilmStrips, TransparentButtonDrawsNothing)
{
    // Named but painting nothing, pressed or not, so only its bounds and clicks matter.
    Orv::TransparentButton button;
    button.setBounds (0, 0, 140, 35);
    EXPECT_EQ (button.getName(), "TransparentButton");
    for (bool down : { false, true })
    {
        const juce::Image drawn = drawInto (140, 35, [&] (juce::Graphics& g) { button.paintButton (g, true, down); });
        EXPECT_EQ (frameAt (drawn, 70, 17), noFrame);
    }
}

//==============================================================================
class MeterFrames : public FilmStrips
{
protected:
    // A 55 by 17 meter that SetUp gives 101 coded frames of 10 by 4, so each frame is scaled up to
    // the meter's size.
    Orv::ImageMeter meter { "VUNeedle_png", 101, { 0, 0, 55, 17 } };
    // Kept as a plain pointer after the meter takes ownership in SetUp, so tests can read the
    // count while the meter lives.
    RepaintCounter* repaints = new RepaintCounter();

    void SetUp() override
    {
        useCodedStrip (meter, 101, 10, 4);
        meter.setCachedComponentImage (repaints); // owned by the meter
        meter.setVisible (true);
        repaints->count = 0; // showing it repainted it
    }

    int shownFrame()
    {
        const juce::Image drawn = drawInto (55, 17, [&] (juce::Graphics& g) { meter.paint (g); });
        // The corner (53, 15) and the centre (27, 8) must agree, so the whole meter shows one
        // frame; the centre's frame is returned.
        EXPECT_EQ (frameAt (drawn, 53, 15), frameAt (drawn, 27, 8));
        return frameAt (drawn, 27, 8);
    }
};

// A new meter has value 0, which selects frame 0.
TEST_F (MeterFrames, NewMeterShowsFrameZero) { EXPECT_EQ (shownFrame(), 0); }

TEST_F (MeterFrames, ValueSelectsFrameByTruncation)
{
    struct Case
    {
        double value;
        int frame;
    };
    // The same truncation as the knob, on a fixed 0 to 1 range: 0.0101 gives 1.01, so frame 1, and
    // 0.29 gives frame 28.
    for (const Case& c : { Case { 1.0, 100 }, Case { 0.5, 50 }, Case { 0.29, 28 } /* 100 * 0.29 is 28.999999999999996 */,
                           Case { 0.999, 99 }, Case { 0.0101, 1 }, Case { 0.0, 0 } })
    {
        meter.setValue (c.value);
        // The value is stored as passed, unrounded; only drawing truncates it.
        EXPECT_EQ (meter.value, c.value);
        EXPECT_EQ (shownFrame(), c.frame) << c.value;
    }
}

TEST_F (MeterFrames, SetValueClampsAndRepaintsWhenTheValueMoves)
{
    // Values outside 0 to 1 are clamped before they are stored, and each move that counts triggers
    // one repaint.
    meter.setValue (1.7);
    EXPECT_EQ (meter.value, 1.0);
    EXPECT_EQ (repaints->count, 1);
    meter.setValue (1.7); // compared with the stored 1.0, so it stores and repaints again
    EXPECT_EQ (meter.value, 1.0);
    EXPECT_EQ (repaints->count, 2);
    // Clamped to 0, which is a move from 1, so a third repaint.
    meter.setValue (-0.3);
    EXPECT_EQ (meter.value, 0.0);
    EXPECT_EQ (repaints->count, 3);
    EXPECT_EQ (shownFrame(), 0);
}

TEST_F (MeterFrames, SetValueSkipsTinyMovesAndNonFiniteValues)
{
    meter.setValue (0.5);
    ASSERT_EQ (repaints->count, 1);
    // Once 0.5 is stored, each of these is turned away: the same value, a change within the
    // tolerance, NaN and both infinities; none is stored and none repaints.
    const double skipped[] = { 0.5,
                               std::nextafter (0.5, 1.0), // one ulp: within the relative tolerance
                               std::numeric_limits<double>::quiet_NaN(),
                               std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity() };
    for (double v : skipped)
    {
        meter.setValue (v);
        EXPECT_EQ (meter.value, 0.5) << v;
    }
    EXPECT_EQ (repaints->count, 1);

    // From zero, only a move beyond the smallest normal double counts.
    meter.setValue (0.0);
    ASSERT_EQ (repaints->count, 2);
    // denorm_min and min (about 2.2e-308) both fall within the tolerance around 0, so neither is
    // stored; 1e-300 is far larger and counts as a move.
    meter.setValue (std::numeric_limits<double>::denorm_min());
    meter.setValue (std::numeric_limits<double>::min());
    EXPECT_EQ (meter.value, 0.0);
    EXPECT_EQ (repaints->count, 2);
    meter.setValue (1e-300);
    EXPECT_EQ (meter.value, 1e-300);
    EXPECT_EQ (repaints->count, 3);
}

TEST_F (MeterFrames, DrawsScaledToItsCurrentSize)
{
    meter.setValue (0.5);
    // Unlike the knob, the meter draws at its current size: after shrinking to 30 by 9, (29, 8) is
    // the last drawn pixel, while (31, 4) and (10, 10) lie outside.
    meter.setSize (30, 9);
    const juce::Image drawn = drawInto (55, 17, [&] (juce::Graphics& g) { meter.paint (g); });
    EXPECT_EQ (frameAt (drawn, 29, 8), 50);
    EXPECT_EQ (frameAt (drawn, 31, 4), noFrame);
    EXPECT_EQ (frameAt (drawn, 10, 10), noFrame);
}
