/*
 * Builds the About panel, which shows the product's About picture with a version label in its
 * top-right corner and goes behind its siblings when a mouse button is released over it. The
 * label's face comes from embedded font data, used only when its first bytes carry a font-file
 * tag; otherwise the label uses JUCE's default font. The label's width is measured with the text
 * one size larger than the text it draws, so the drawn text has spare room and is not clipped.
 */
#include "editor/AboutPanel.h"

#include "editor/ProductInfo.h"
#include "resources/ProductResources.h"
#include "resources/SharedResources.h"

#include <cmath>

namespace Orv
{

namespace
{
constexpr float labelFontHeight = 14.0f;   // JUCE's default font height
constexpr float labelMeasureHeight = 16.0f; // the label is sized for the text at this height

// Accepts OpenType, Apple TrueType, collection and TrueType 1.0 version tags; under 12 bytes
// cannot even hold a font's header, so such data is rejected before any byte is read.
bool looksLikeFontFile (const char* data, int size)
{
    if (data == nullptr || size < 12)
        return false;

    const juce::String tag (data, 4);
    const auto* bytes = reinterpret_cast<const unsigned char*> (data);
    const bool trueTypeVersion = bytes[0] == 0 && bytes[1] == 1 && bytes[2] == 0 && bytes[3] == 0;
    return tag == "OTTO" || tag == "true" || tag == "ttcf" || trueTypeVersion;
}

juce::Font versionFont (const juce::Typeface::Ptr& typeface, float height)
{
    return typeface != nullptr ? juce::Font (typeface).withHeight (height) : juce::Font (height);
}
} // namespace

float textWidthOnOneLine (const juce::Font& font, const juce::String& text)
{
    // The text is laid out as glyphs at the origin, and the width is taken over all of them with
    // whitespace included, so trailing spaces count.
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    return glyphs.getBoundingBox (0, glyphs.getNumGlyphs(), true).getWidth();
}

juce::Typeface::Ptr createVersionTypeface()
{
    if (! looksLikeFontFile (SharedResources::source_sans_pro_otf, SharedResources::source_sans_pro_otfSize))
        return nullptr;

    return juce::Typeface::createSystemTypefaceFor (SharedResources::source_sans_pro_otf,
                                                    (size_t) SharedResources::source_sans_pro_otfSize);
}

About::About() : juce::Component ("About")
{
    setOpaque (true);

    background.setImage (juce::ImageCache::getFromMemory (ProductResources::About_png, ProductResources::About_pngSize));
    background.addMouseListener (this, true);
    addAndMakeVisible (background);

    versionText = juce::String ("VERSION ") + ProductInfo::versionText + " BUILD " + ProductInfo::buildNumber;

    // Without the embedded face the label falls back to JUCE's default sans-serif.
    const auto typeface = createVersionTypeface();
    // Rounded up so a fractional width such as 101.2 becomes 102 and the last glyph keeps its full
    // width.
    const auto width = (int) std::ceil (textWidthOnOneLine (versionFont (typeface, labelMeasureHeight), versionText));
    versionLabel.setSize (width, (int) labelFontHeight);
    versionLabel.setText (versionText, juce::dontSendNotification);
    versionLabel.setFont (versionFont (typeface, labelFontHeight));
    addAndMakeVisible (versionLabel);
}

About::~About() = default;

void About::mouseUp (const juce::MouseEvent&)
{
    // Behind the editor's other children the panel is covered by the editor's picture, which hides
    // it.
    toBack();
}

void About::paint (juce::Graphics& g)
{
    g.setColour (juce::Colours::black);
    g.fillRect (getLocalBounds());
}

void About::resized()
{
    background.setBounds (0, 0, getWidth(), getHeight());
    // Pins the label's right edge 115 pixels in from the panel's right and its top 115 pixels
    // down.
    versionLabel.setTopLeftPosition (getWidth() - versionLabel.getWidth() - 115, 115);
}

} // namespace Orv
