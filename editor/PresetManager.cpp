#include "editor/PresetManager.h"

#include "processor/BaseProcessor.h"

namespace Orv
{

PresetManager::PresetManager (BaseProcessor& processorToUse) : processor (processorToUse)
{
    comboBox.setTextWhenNothingSelected ("No preset Selected");

    // Records without a name or with id -1 are not offered; the item's position, not its id, is the
    // program index handed back, so later records shift down.
    for (int i = 0; i < processor.getNumPrograms() && i < BaseProcessor::maxPrograms; ++i)
    {
        const auto& record = processor.programs[i];

        if (record.name.isNotEmpty() && record.id + 1 != 0)
            comboBox.addItem (record.name, record.id + 1);
    }

    comboBox.onChange = [this] { processor.setCurrentProgram (comboBox.getSelectedItemIndex()); };
    addAndMakeVisible (comboBox);
}

PresetManager::~PresetManager() = default;

void PresetManager::resized()
{
    comboBox.setBounds (0, 0, getWidth(), getHeight());
}

} // namespace Orv
