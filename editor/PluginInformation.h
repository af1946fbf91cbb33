#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace Orv
{

class BaseProcessor;

// The text that "Plugin/DAW Info..." shows: product, version, format, system, host and the channel
// count, block size and sample rate of the host's last prepare. Lines end in a single line feed.
juce::String pluginInformationText (const BaseProcessor& processor);

} // namespace Orv
