// The (hidden) program selector: which records it lists and what choosing one does.

#include "EditorTestSupport.h"

using namespace EditorTest;

namespace
{
class ProgramSelector : public EditorFixture
{
};

TEST_F (ProgramSelector, ListsTheProductsOneProgramAndStartsUnselected)
{
    // The selector is built from the processor alone, with no editor around it.
    Orv::PresetManager selector (*processor);
    auto& box = selector.comboBox;

    ASSERT_EQ (box.getNumItems(), 1);
    EXPECT_EQ (box.getItemText (0), "Default");
    // The item ID is the record position plus one, so the Default program at position 0 has ID 1.
    // JUCE ComboBox IDs must not be 0.
    EXPECT_EQ (box.getItemId (0), 1);
    // Index -1 means nothing is selected, so the box shows the placeholder text checked next.
    EXPECT_EQ (box.getSelectedItemIndex(), -1);
    EXPECT_EQ (box.getTextWhenNothingSelected(), "No preset Selected");
    EXPECT_EQ (box.getParentComponent(), &selector);
}

TEST_F (ProgramSelector, ChoosingAnItemSetsThatProgram)
{
    // A block is processed first, because program changes before the first block are ignored.
    processOneBlock();
    parameter ("Mix").setValueNotifyingHost (0.9f);

    Orv::PresetManager selector (*processor);
    selector.comboBox.setSelectedItemIndex (0, juce::sendNotificationSync);

    EXPECT_EQ (processor->getCurrentProgram(), 0);
    // Mix moves away from 0.9 to the Default program's stored value.
    EXPECT_NEAR (parameter ("Mix").getValue(), 0.166f, 1e-6);
}

TEST_F (ProgramSelector, HiddenRecordsAreSkippedAndLaterOnesShiftDown)
{
    // Record 1 has a negative id and record 2 has an empty name, and both are left out of the
    // list. Only record 3 joins Default, which gives two items.
    processor->programs[1].id = -1;
    processor->programs[1].name = "Hidden";
    processor->programs[2].id = 5;
    processor->programs[2].name = {};
    processor->programs[3].id = 3;
    processor->programs[3].name = "Third";
    processor->numPrograms = 4;
    processOneBlock();

    Orv::PresetManager selector (*processor);
    auto& box = selector.comboBox;
    ASSERT_EQ (box.getNumItems(), 2);
    EXPECT_EQ (box.getItemText (1), "Third");
    // The ID follows the record position: 3 + 1 = 4.
    EXPECT_EQ (box.getItemId (1), 4);

    // Its position among the listed items (1), not its record position (3), goes to the processor.
    box.setSelectedItemIndex (1, juce::sendNotificationSync);
    EXPECT_EQ (processor->getCurrentProgram(), 1);
}

TEST_F (ProgramSelector, BoxFillsTheSelector)
{
    Orv::PresetManager selector (*processor);
    selector.setBounds (780, 236, 120, 20);
    // The box takes the selector's whole local area, whatever the selector's position in its
    // parent.
    EXPECT_EQ (selector.comboBox.getBounds(), juce::Rectangle<int> (0, 0, 120, 20));
}
} // namespace
