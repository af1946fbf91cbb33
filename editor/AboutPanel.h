#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Orv
{

// The About panel: the About picture over the window's picture area with the version label. It normally
// sits behind every other child of the editor; a mouse release on the picture sends it back there.
class About : public juce::Component
{
public:
    About();
    ~About() override;

    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    juce::Label versionLabel;
    juce::ImageComponent background { "AboutBackground" };
    juce::String versionText;
};

// Width of a text set on one line in the font, with its whitespace.
float textWidthOnOneLine (const juce::Font& font, const juce::String& text);

// The font face the version label uses: the embedded Source Sans Pro, or null when the embedded data
// does not look like a font file (JUCE 7 crashes on data FreeType cannot open).
juce::Typeface::Ptr createVersionTypeface();

} // namespace Orv
