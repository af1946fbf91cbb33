#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Orv
{

class BaseProcessor;

// The program selector: a combo box listing the processor's program records; choosing one sets that
// program. The editor builds and lays it out but does not show it.
class PresetManager : public juce::Component
{
public:
    explicit PresetManager (BaseProcessor& processor);
    ~PresetManager() override;

    void resized() override;

    BaseProcessor& processor;
    juce::ComboBox comboBox;
};

} // namespace Orv
