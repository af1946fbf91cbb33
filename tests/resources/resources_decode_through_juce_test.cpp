// The pictures and fonts decode through JUCE as the editor decodes them, and the two backgrounds differ only
// in the meter window.

#include "ResourceTestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <string>

using namespace resource_tests;

namespace
{
// One expected outcome per picture: the resource name, which table holds it (ProductResources when
// product is true, SharedResources otherwise), the decoded pixel size, and how many equal frames
// the height must split into.
struct Picture
{
    const char* name;
    bool product;
    int width, height, frames;
};

// Strips stack their frames vertically, so height divided by frames gives one frame's height:
// KnobBig is 23230 / 101 = 230 (square 230 x 230 frames), VUNeedle 17372 / 101 = 172, and Power
// 100 / 2 = 50.
const Picture pictures[] = {
    { "About_png", true, 2560, 470, 1 },       { "Background_png", true, 2560, 470, 1 },
    { "BackgroundOff_png", true, 2560, 470, 1 }, { "KnobBig_png", true, 230, 23230, 101 },
    { "Power_png", true, 50, 100, 2 },         { "VUNeedle_png", true, 550, 17372, 101 },
    { "banner_png", false, 342, 108, 2 },      { "settings_png", false, 46, 108, 2 },
};

// Goes through JUCE's image cache, as the editor does, so any format JUCE cannot read shows up
// here as an invalid image.
juce::Image decode (const char* data, int size) { return juce::ImageCache::getFromMemory (data, size); }

// The initialiser member lives exactly as long as each test, so JUCE's GUI side is set up before
// the test body decodes anything and is shut down after it.
class JuceFixture : public ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juce;
};
} // namespace

// Carries the same initialiser as JuceFixture so that each parameterised instance also runs with
// JUCE set up.
class DecodedPicture : public ::testing::TestWithParam<Picture>
{
    juce::ScopedJuceInitialiser_GUI juce;
};

TEST_P (DecodedPicture, HasItsPixelSizeAndWholeFrames)
{
    const Picture& p = GetParam();
    int size = 0;
    // getNamedResource fills size through its reference argument; a null return means the name is
    // not in that table, which the next assertion reports.
    const char* data = p.product ? ProductResources::getNamedResource (p.name, size)
                                 : SharedResources::getNamedResource (p.name, size);
    ASSERT_NE (data, nullptr);
    const juce::Image image = decode (data, size);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), p.width);
    EXPECT_EQ (image.getHeight(), p.height);
    // The frames must be whole: for KnobBig, 23230 % 101 is 0, so each of the 101 frames is
    // exactly 230 rows tall.
    EXPECT_EQ (image.getHeight() % p.frames, 0);
}

// The name generator uses each resource's name, so a failing case is reported as, for example,
// ResourcePictures/DecodedPicture.HasItsPixelSizeAndWholeFrames/KnobBig_png rather than by its
// index.
INSTANTIATE_TEST_SUITE_P (ResourcePictures, DecodedPicture, ::testing::ValuesIn (pictures),
                          [] (const auto& info) { return std::string (info.param.name); });

using ResourcePictures = JuceFixture;

// The backgrounds are opaque and equal pixel for pixel outside the meter window (504, 96, 275, 86 in editor
// pixels, twice that in the picture), and the lit window is brighter than the unlit one.
TEST_F (ResourcePictures, BackgroundsDifferOnlyInTheMeterWindow)
{
    const juce::Image on = decode (ProductResources::Background_png, ProductResources::Background_pngSize);
    const juce::Image off = decode (ProductResources::BackgroundOff_png, ProductResources::BackgroundOff_pngSize);
    ASSERT_TRUE (on.isValid() && off.isValid());
    // The editor's window doubled into picture pixels: 504 x 2 = 1008, 96 x 2 = 192, 275 x 2 =
    // 550, 86 x 2 = 172, covering columns 1008 to 1557 and rows 192 to 363.
    const juce::Rectangle<int> window (1008, 192, 550, 172);
    const juce::Image::BitmapData a (on, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData b (off, juce::Image::BitmapData::readOnly);
    int differentOutside = 0, translucent = 0;
    double brightnessOn = 0.0, brightnessOff = 0.0;
    for (int y = 0; y < on.getHeight(); ++y)
        for (int x = 0; x < on.getWidth(); ++x)
        {
            const juce::Colour ca = a.getPixelColour (x, y), cb = b.getPixelColour (x, y);
            // Opacity is checked in both pictures and over every pixel, including those inside the
            // window.
            translucent += (ca.getAlpha() != 255) + (cb.getAlpha() != 255);
            if (window.contains (x, y))
            {
                // Brightness is summed only inside the window, where the two pictures are meant to
                // differ.
                brightnessOn += ca.getBrightness();
                brightnessOff += cb.getBrightness();
            }
            else
                differentOutside += ca.getARGB() != cb.getARGB();
        }
    EXPECT_EQ (differentOutside, 0);
    EXPECT_EQ (translucent, 0);
    // The lit window must be more than twice as bright in total, not just slightly brighter.
    EXPECT_GT (brightnessOn, 2.0 * brightnessOff);
}

// Film strips drawn over the background keep it visible around the control: their frames' corners are clear.
TEST_F (ResourcePictures, StripFramesAreClearInTheirCorners)
{
    struct Strip
    {
        const char* data;
        int size, frames;
    };
    for (const Strip& s : { Strip { ProductResources::KnobBig_png, ProductResources::KnobBig_pngSize, 101 },
                            Strip { ProductResources::Power_png, ProductResources::Power_pngSize, 2 } })
    {
        const juce::Image image = decode (s.data, s.size);
        ASSERT_TRUE (image.isValid());
        // The frame height is 230 for the knob and 50 for the power strip.
        const int h = image.getHeight() / s.frames, w = image.getWidth();
        for (int k = 0; k < s.frames; ++k)
        {
            // Each frame is checked one pixel in from its top-left and bottom-right corners. For
            // knob frame 3 these are (1, 691) and (228, 918); streaming k identifies the failing
            // frame.
            EXPECT_EQ (image.getPixelAt (1, k * h + 1).getAlpha(), 0) << k;
            EXPECT_EQ (image.getPixelAt (w - 2, k * h + h - 2).getAlpha(), 0) << k;
        }
    }
}

// Frames differ where the control moves: the knob's ends and middle, the needle's rest and full scale.
TEST_F (ResourcePictures, StripFramesChangeAlongTheStrip)
{
    // Cuts frame k out of the strip. createCopy gives the result its own pixels, so it no longer
    // depends on the clipped view of the strip.
    auto frameOf = [] (const juce::Image& strip, int frames, int k) {
        const int h = strip.getHeight() / frames;
        return strip.getClippedImage ({ 0, k * h, strip.getWidth(), h }).createCopy();
    };
    // Stops at the first differing pixel. It assumes both images have the same size, which holds
    // for frames taken from one strip.
    auto differ = [] (const juce::Image& x, const juce::Image& y) {
        for (int j = 0; j < x.getHeight(); ++j)
            for (int i = 0; i < x.getWidth(); ++i)
                if (x.getPixelAt (i, j) != y.getPixelAt (i, j))
                    return true;
        return false;
    };
    const juce::Image knob = decode (ProductResources::KnobBig_png, ProductResources::KnobBig_pngSize);
    EXPECT_TRUE (differ (frameOf (knob, 101, 0), frameOf (knob, 101, 50)));
    EXPECT_TRUE (differ (frameOf (knob, 101, 50), frameOf (knob, 101, 100)));
    const juce::Image needle = decode (ProductResources::VUNeedle_png, ProductResources::VUNeedle_pngSize);
    EXPECT_TRUE (differ (frameOf (needle, 101, 0), frameOf (needle, 101, 100)));
    const juce::Image power = decode (ProductResources::Power_png, ProductResources::Power_pngSize);
    EXPECT_TRUE (differ (frameOf (power, 2, 0), frameOf (power, 2, 1)));
}

// The fonts load as typefaces (JUCE 7 crashes on font data it cannot read, so this also guards the editor).
TEST_F (ResourcePictures, FontsLoadAsTypefaces)
{
    struct FontEntry
    {
        const char* data;
        int size;
        const char* family;
    };
    for (const FontEntry& f : { FontEntry { SharedResources::source_sans_pro_otf, SharedResources::source_sans_pro_otfSize, "Source Sans" },
                                FontEntry { SharedResources::font_bold_otf, SharedResources::font_bold_otfSize, "Source Sans" },
                                FontEntry { SharedResources::font_regular_otf, SharedResources::font_regular_otfSize, "Source Sans" },
                                FontEntry { SharedResources::courier_new_ttf, SharedResources::courier_new_ttfSize, "Liberation Mono" },
                                FontEntry { SharedResources::courier_new_bold_ttf, SharedResources::courier_new_bold_ttfSize, "Liberation Mono" } })
    {
        // Loads the typeface from the raw bytes in memory; a null pointer means JUCE could not
        // read the font data.
        const auto typeface = juce::Typeface::createSystemTypefaceFor (f.data, size_t (f.size));
        ASSERT_NE (typeface, nullptr);
        // The family is the name the font data reports, not the resource's name, so the
        // courier_new entries must report Liberation Mono. Checking only the start of the name
        // allows for style suffixes.
        EXPECT_TRUE (typeface->getName().startsWith (f.family)) << typeface->getName();
        // A positive width at height 20 shows that the glyphs can actually be measured, not just
        // that a typeface object was created.
        EXPECT_GT (juce::Font (typeface).withHeight (20.0f).getStringWidthFloat ("TARVEX 3.2.0"), 0.0f);
    }
}
