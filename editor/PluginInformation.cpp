/*
 * Builds the diagnostic text for the plugin information box from the product constants, JUCE's
 * system and host queries, and the channel counts, block size and sample rate that the processor
 * stored at its last prepare. Menu::showPluginInfo puts that text in an asynchronous native
 * message box placed relative to the editor.
 */
#include "editor/PluginInformation.h"

#include "editor/BaseEditor.h"
#include "editor/Menu.h"
#include "editor/ProductInfo.h"
#include "processor/BaseProcessor.h"

#include <cmath>
#include <limits>

namespace Orv
{

namespace
{
// Cuts the fraction off; values outside the int range (or NaN) from a misbehaving host stay printable.
int truncateToInt (double value)
{
    // Not-a-number has no integer value, so it prints as 0.
    if (std::isnan (value))
        return 0;

    // Clamping before the cast keeps the conversion defined: a rate of 1e12 prints as 2147483647.
    if (value >= (double) std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();

    if (value <= (double) std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();

    // In range, the fraction is simply dropped: 44100.9 prints as 44100.
    return (int) value;
}
} // namespace

juce::String pluginInformationText (const BaseProcessor& processor)
{
    juce::String text;
    // Each prepared value is read once through load(); a stereo session at 48 kHz reads "Channel
    // Config: 2-2" and "Samplerate: 48000 Hz".
    text << "Plugin: " << ProductInfo::productName
         << "\nVersion: " << ProductInfo::versionText << " BUILD " << ProductInfo::buildNumber
         << "\nFormat: " << juce::AudioProcessor::getWrapperTypeDescription (processor.wrapperType)
         << "\n\nOS: " << juce::SystemStats::getOperatingSystemName()
         << " (" << juce::SystemStats::getCpuModel() << " " << juce::SystemStats::getCpuVendor() << ")"
         << "\n\nHost: " << juce::PluginHostType().getHostDescription()
         << "\n\nChannel Config: " << juce::String (processor.preparedNumInputs.load())
         << "-" << juce::String (processor.preparedNumOutputs.load())
         << "\nBlocksize: " << juce::String (processor.preparedBlockSize.load()) << " Samples"
         << "\nSamplerate: " << juce::String (truncateToInt (processor.preparedSampleRate.load())) << " Hz";
    return text;
}

void Menu::showPluginInfo()
{
    const auto options = juce::MessageBoxOptions()
                             .withIconType (juce::MessageBoxIconType::InfoIcon)
                             .withTitle (ProductInfo::productName)
                             .withMessage (pluginInformationText (editor.baseProcessor))
                             .withButton (TRANS ("OK"))
                             .withAssociatedComponent (&editor);

    // No callback: the button only closes the box, which JUCE keeps alive until then.
    juce::NativeMessageBox::showAsync (options, static_cast<juce::ModalComponentManager::Callback*> (nullptr));
}

} // namespace Orv
