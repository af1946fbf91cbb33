// The window's fixed geometry, its children and their order, and which parameter each control drives.

#include "EditorTestSupport.h"

using namespace EditorTest;

namespace
{
// Checks the editor that openEditor builds from the fixture: its fixed 1280 by 264 bounds, the
// bounds of the frame parts and of each knob, toggle and meter, the z-order of its children, and
// the link from each control's component ID to a parameter. Each test opens its own editor through
// the fixture and reads its public members directly. The knob tests then move values across the
// slider attachments in both directions. Later tests resize the editor, snapshot what it paints,
// and open and reset it several times to show that each opening builds a new component tree.
class EditorLayout : public EditorFixture
{
};

// The picture height 235 plus the bar height 29 gives the window height 264, so the bar fills
// every row below the background component.
TEST_F (EditorLayout, WindowIs1280By264WithA235PixelPictureAndA29PixelBar)
{
    auto& e = openEditor();

    EXPECT_EQ (e.getBounds(), juce::Rectangle<int> (0, 0, 1280, 264));
    EXPECT_EQ (e.editorWidth, 1280);
    EXPECT_EQ (e.editorHeight, 264);
    EXPECT_EQ (e.bottomBarHeight, 29);
    EXPECT_TRUE (e.isOpaque());
}

TEST_F (EditorLayout, FrameComponentsHaveTheirFixedBounds)
{
    auto& e = openEditor();

    // The about panel has exactly the background's rectangle, so only the stacking order decides
    // which one is seen; the children-order test below fixes that order.
    EXPECT_EQ (e.backgroundComponent.getBounds(), juce::Rectangle<int> (0, 0, 1280, 235));
    // The bottom-bar controls start at y 236 or 237, just below the 235-pixel picture; the
    // banner's 237 plus 27 reaches the window's bottom edge at 264.
    EXPECT_EQ (e.bannerButton.getBounds(), juce::Rectangle<int> (2, 237, 171, 27));
    EXPECT_EQ (e.presetManager.getBounds(), juce::Rectangle<int> (780, 236, 120, 20));
    EXPECT_EQ (e.settingsButton.getBounds(), juce::Rectangle<int> (1234, 236, 23, 27));
    EXPECT_EQ (e.about.getBounds(), juce::Rectangle<int> (0, 0, 1280, 235));
    EXPECT_EQ (e.aboutButton.getBounds(), juce::Rectangle<int> (569, 34, 140, 35));
    // Only the label's position is fixed here, not its size.
    EXPECT_EQ (e.about.versionLabel.getPosition(), juce::Point<int> (1140, 15));
}

TEST_F (EditorLayout, ControlsHaveTheirBoundsAndParameterIds)
{
    auto& e = openEditor();

    // Pairs each expected knob rectangle with the component ID that names its parameter; the array
    // order must match the order of e.knobs.
    struct Expected
    {
        juce::Rectangle<int> bounds;
        const char* id;
    };
    const Expected knobs[] = { { { 161, 86, 115, 115 }, "BassCut" },
                               { { 326, 86, 115, 115 }, "Damper" },
                               { { 841, 86, 115, 115 }, "Delay" },
                               { { 1006, 86, 115, 115 }, "Mix" } };

    ASSERT_EQ (e.knobs.size(), 4);
    ASSERT_EQ (e.sliderAttachments.size(), 4);

    for (int i = 0; i < 4; ++i)
    {
        // The ID is streamed into a bounds failure so the message names the knob and not just an
        // index.
        EXPECT_EQ (e.knobs[i]->getBounds(), knobs[i].bounds) << knobs[i].id;
        EXPECT_EQ (e.knobs[i]->getComponentID(), knobs[i].id);
    }

    ASSERT_EQ (e.toggles.size(), 1);
    ASSERT_EQ (e.buttonAttachments.size(), 1);
    EXPECT_EQ (e.toggles[0]->getBounds(), juce::Rectangle<int> (756, 33, 25, 25));
    EXPECT_EQ (e.toggles[0]->getComponentID(), "Power");
    // With secondFrameState true, the power toggle draws its second frame while its toggle state
    // is on.
    EXPECT_TRUE (e.toggles[0]->secondFrameState);

    ASSERT_EQ (e.meters.size(), 1);
    // Checked before meters[0] is dereferenced below, so a missing meter fails here instead of
    // crashing the test.
    ASSERT_TRUE (e.meters.contains (0));
    EXPECT_EQ (e.meters[0]->getBounds(), juce::Rectangle<int> (504, 96, 275, 86));
    EXPECT_EQ (e.indicators.size(), 0);
    EXPECT_EQ (e.parameterAttachments.size(), 1);
}

TEST_F (EditorLayout, ChildrenRunFromAboutPanelAtTheBackToTheMeterInFront)
{
    auto& e = openEditor();

    // Child index 0 is the back of the z-order, so the about panel lies under the background of
    // the same bounds, and the meter is the front-most child.
    const std::vector<juce::Component*> expected {
        &e.about,    &e.backgroundComponent, &e.bannerButton, &e.settingsButton, &e.aboutButton, e.knobs[0],
        e.knobs[1],  e.knobs[2],             e.knobs[3],      e.toggles[0],      e.meters[0],
    };

    // The counts are asserted equal first, so the index loop below never reads past either list.
    ASSERT_EQ (e.getNumChildComponents(), (int) expected.size());

    for (int i = 0; i < (int) expected.size(); ++i)
        EXPECT_EQ (e.getChildComponent (i), expected[(size_t) i]) << "child " << i;

    // Every listed child counts as visible, the about panel included, even though it is stacked
    // behind the background.
    for (auto* child : expected)
        EXPECT_TRUE (child->isVisible());
}

TEST_F (EditorLayout, ProgramSelectorIsBuiltAndLaidOutButNotShown)
{
    auto& e = openEditor();

    // presetManager has bounds, checked earlier, but no parent, so it is never added as a child
    // and never appears on screen; its combo box is still filled with one item and laid out to
    // fill it.
    EXPECT_EQ (e.presetManager.getParentComponent(), nullptr);
    EXPECT_EQ (e.presetManager.comboBox.getNumItems(), 1);
    EXPECT_EQ (e.presetManager.comboBox.getBounds(), juce::Rectangle<int> (0, 0, 120, 20));
}

TEST_F (EditorLayout, AnyOtherSizeSnapsBackToTheFixedSize)
{
    auto& e = openEditor();

    // Three requests: a smaller rectangle away from the origin, one of double size, and an empty
    // one; each must snap back to the origin and the fixed size.
    for (auto size : { juce::Rectangle<int> (10, 20, 500, 500), juce::Rectangle<int> (0, 0, 2560, 528),
                       juce::Rectangle<int> (0, 0, 0, 0) })
    {
        e.setBounds (size);
        EXPECT_EQ (e.getBounds(), juce::Rectangle<int> (0, 0, 1280, 264));
        // Children placed by the layout keep their fixed bounds after each snap.
        EXPECT_EQ (e.backgroundComponent.getBounds(), juce::Rectangle<int> (0, 0, 1280, 235));
        EXPECT_EQ (e.settingsButton.getBounds(), juce::Rectangle<int> (1234, 236, 23, 27));
    }

    // Neither the About button nor the version label is touched by the base's layout.
    EXPECT_EQ (e.aboutButton.getBounds(), juce::Rectangle<int> (569, 34, 140, 35));
    EXPECT_EQ (e.about.versionLabel.getPosition(), juce::Point<int> (1140, 15));
}

TEST_F (EditorLayout, ControlParameterIndexFollowsTheComponentId)
{
    auto& e = openEditor();

    // Knob i maps to parameter index i + 1 and the power toggle to 0, so as far as these IDs show,
    // the order is Power, BassCut, Damper, Delay, Mix.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (e.getControlParameterIndex (*e.knobs[i]), i + 1);

    EXPECT_EQ (e.getControlParameterIndex (*e.toggles[0]), 0);
    // -1 means no parameter; the meter and the background carry no parameter ID.
    EXPECT_EQ (e.getControlParameterIndex (*e.meters[0]), -1);
    EXPECT_EQ (e.getControlParameterIndex (e.backgroundComponent), -1);

    juce::Component stranger;
    // A component the editor does not own is looked up by its ID alone, so ownership plays no part
    // in the result.
    stranger.setComponentID ("NotAParameter");
    EXPECT_EQ (e.getControlParameterIndex (stranger), -1);
    stranger.setComponentID ("power"); // IDs are case-sensitive
    EXPECT_EQ (e.getControlParameterIndex (stranger), -1);
}

TEST_F (EditorLayout, KnobsTakeTheirParametersRangesAndDefaults)
{
    auto& e = openEditor();
    // Index 1 is the Damper knob, per the bounds table in the test above.
    auto* damper = e.knobs[1];

    EXPECT_EQ (damper->getMinimum(), 0.0);
    EXPECT_EQ (damper->getMaximum(), 9.0);
    EXPECT_EQ (damper->getInterval(), 1.0);
    // A stepped 0 to 9 range with step 1 and default 4, shown as "5": the displayed text is one
    // more than the stored value.
    EXPECT_EQ (damper->getValue(), 4.0);
    EXPECT_EQ (damper->getDoubleClickReturnValue(), 4.0);
    EXPECT_EQ (damper->getTextFromValue (4.0), "5");

    // Defaults of the other knobs: BassCut 0.1, Delay 0 and Mix 0.166, which is shown with two
    // decimals as 16.60%.
    EXPECT_NEAR (e.knobs[0]->getValue(), 0.1, 1e-6);
    EXPECT_EQ (e.knobs[2]->getValue(), 0.0);
    EXPECT_NEAR (e.knobs[3]->getValue(), 0.166, 1e-6);
    EXPECT_EQ (e.knobs[3]->getTextFromValue (e.knobs[3]->getValue()), "16.60%");
}

TEST_F (EditorLayout, MovingAKnobMovesItsParameter)
{
    auto& e = openEditor();

    // The synchronous notification makes the attachment pass the value to the parameter before the
    // next line reads it.
    e.knobs[3]->setValue (0.5, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (parameter ("Mix").getValue(), 0.5f);

    // In the other direction, a change made on the parameter reaches the knob; the tolerance
    // allows for the float parameter value.
    parameter ("Delay").setValueNotifyingHost (0.25f);
    EXPECT_NEAR (e.knobs[2]->getValue(), 0.25, 1e-6);
}

TEST_F (EditorLayout, BottomBarIsPaintedBlack)
{
    auto& e = openEditor();
    // Snapshot at scale 1 with children included, so pixel coordinates match component
    // coordinates.
    const auto snapshot = e.createComponentSnapshot (e.getLocalBounds(), true, 1.0f);

    EXPECT_EQ (snapshot.getWidth(), 1280);
    EXPECT_EQ (snapshot.getHeight(), 264);

    // Row 250 lies inside the bar (rows 235 to 263); the sampled x values avoid the banner (x 2 to
    // 172) and the settings button (x 1234 to 1256).
    for (int x : { 200, 640, 1000, 1275 })
        EXPECT_EQ (snapshot.getPixelAt (x, 250).getARGB(), juce::Colours::black.getARGB()) << "x " << x;
}

TEST_F (EditorLayout, ReopeningBuildsAFreshWindow)
{
    // editor.reset() destroys the editor between rounds, so each openEditor call builds all 11
    // children again.
    for (int i = 0; i < 5; ++i)
    {
        auto& e = openEditor();
        EXPECT_EQ (e.knobs.size(), 4);
        EXPECT_EQ (e.getNumChildComponents(), 11);
        editor.reset();
    }
}
} // namespace
