// The background picture follows "Power" whichever way the parameter changes, and the power switch
// reaches the host as one complete gesture.

#include "EditorTestSupport.h"

#include "editor/FloatCompare.h"

#include <thread>

using namespace EditorTest;

namespace
{
class PowerBackground : public EditorFixture
{
protected:
    // The first test shows that the two pictures differ, so at most one of showsOn and showsOff
    // holds at a time.
    bool showsOn() { return editor->backgroundComponent.getImage() == editor->backgroundOn; }
    bool showsOff() { return editor->backgroundComponent.getImage() == editor->backgroundOff; }
};

TEST_F (PowerBackground, TheTwoPicturesAreDistinctAndFillThePictureArea)
{
    auto& e = openEditor();

    ASSERT_TRUE (e.backgroundOn.isValid());
    ASSERT_TRUE (e.backgroundOff.isValid());
    EXPECT_NE (e.backgroundOn, e.backgroundOff);
    // Both pictures must cover the full 2560 by 470 area.
    EXPECT_EQ (e.backgroundOn.getBounds(), juce::Rectangle<int> (0, 0, 2560, 470));
    EXPECT_EQ (e.backgroundOff.getBounds(), juce::Rectangle<int> (0, 0, 2560, 470));
}

TEST_F (PowerBackground, OpeningWhilePowerIsOnShowsTheLitPicture)
{
    openEditor();
    EXPECT_TRUE (showsOn());
    // toggles[0] is the power switch, and its state must match the parameter, just as the picture
    // does.
    EXPECT_TRUE (editor->toggles[0]->getToggleState());
}

TEST_F (PowerBackground, OpeningWhilePowerIsOffShowsTheUnlitPictureFromTheStart)
{
    // Power is turned off before the editor exists, so the constructor has to choose the picture
    // from the parameter's current value.
    parameter ("Power").setValueNotifyingHost (0.0f);
    openEditor();
    EXPECT_TRUE (showsOff());
    EXPECT_FALSE (editor->toggles[0]->getToggleState());
}

TEST_F (PowerBackground, ClickingTheSwitchSwapsThePictureAndSendsOneGesture)
{
    // Records begin, change and end in the order they arrive, so one array comparison checks that
    // each event happens exactly once and in sequence. audioProcessorChanged is pure virtual in
    // JUCE, so it has to be overridden even though it is not checked.
    struct GestureLog : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
        {
            events.add ("change " + juce::String (index) + " " + juce::String (value));
        }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
        {
            events.add ("begin " + juce::String (index));
        }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
        {
            events.add ("end " + juce::String (index));
        }
        juce::StringArray events;
    } log;

    openEditor();
    // The listener is added after opening, so anything the editor sends while it is being built
    // stays out of the log.
    processor->addListener (&log);

    editor->toggles[0]->triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return showsOff(); }));
    EXPECT_FALSE (editor->toggles[0]->getToggleState());
    EXPECT_EQ (parameter ("Power").getValue(), 0.0f);
    // Index 0 is Power's parameter index, and the change carries the normalised value 0.
    EXPECT_EQ (log.events, juce::StringArray ({ "begin 0", "change 0 0", "end 0" }));

    // A second click must turn Power back on and bring back the lit picture.
    editor->toggles[0]->triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return showsOn(); }));
    EXPECT_EQ (parameter ("Power").getValue(), 1.0f);

    processor->removeListener (&log);
}

TEST_F (PowerBackground, HostChangesOnTheMessageThreadApplyAtOnce)
{
    openEditor();

    // This call is made on the test's message thread, and the picture and switch are checked
    // straight away without pumping.
    parameter ("Power").setValueNotifyingHost (0.0f);
    EXPECT_TRUE (showsOff());
    EXPECT_FALSE (editor->toggles[0]->getToggleState());

    parameter ("Power").setValueNotifyingHost (1.0f);
    EXPECT_TRUE (showsOn());
}

TEST_F (PowerBackground, AutomationFromAnotherThreadArrivesOnTheMessageThread)
{
    openEditor();

    // The thread is joined before the checks, so the parameter change has already finished when
    // the picture is tested.
    std::thread automation ([this] { parameter ("Power").setValueNotifyingHost (0.0f); });
    automation.join();

    EXPECT_TRUE (showsOn()); // not yet: the change is handed over asynchronously
    ASSERT_TRUE (pumpUntil ([&] { return showsOff() && ! editor->toggles[0]->getToggleState(); }));
}

TEST_F (PowerBackground, AProgramChangeTurnsPowerBackOn)
{
    openEditor();
    processOneBlock(); // program changes before the first block are ignored

    parameter ("Power").setValueNotifyingHost (0.0f);
    ASSERT_TRUE (showsOff());

    // After a block has been processed, choosing program 0 turns Power back on, and the picture
    // follows at once.
    processor->setCurrentProgram (0);
    EXPECT_TRUE (showsOn());
}

TEST_F (PowerBackground, ARestoredStateWithPowerOffShowsTheUnlitPicture)
{
    openEditor();

    juce::MemoryBlock chunk;
    parameter ("Power").setValueNotifyingHost (0.0f);
    // The state is saved with Power off and then Power is turned on, so restoring the state must
    // switch the picture back to off.
    processor->getStateInformation (chunk);
    parameter ("Power").setValueNotifyingHost (1.0f);
    ASSERT_TRUE (showsOn());

    processor->setStateInformation (chunk.getData(), (int) chunk.getSize());
    EXPECT_TRUE (pumpUntil ([&] { return showsOff(); }));
}

TEST_F (PowerBackground, SnapshotDiffersInTheVuWindowBetweenOnAndOff)
{
    auto& e = openEditor();
    // The snapshot is taken straight after opening, while Power is still on.
    const auto on = e.createComponentSnapshot (e.getLocalBounds(), true, 1.0f);
    parameter ("Power").setValueNotifyingHost (0.0f);
    const auto off = e.createComponentSnapshot (e.getLocalBounds(), true, 1.0f);

    int differing = 0;

    // Samples every second pixel in both directions inside the region, which gives 43 rows by 138
    // columns, or 5934 samples, and more than 100 of them must differ.
    for (int y = 96; y < 96 + 86; y += 2)
        for (int x = 504; x < 504 + 275; x += 2)
            differing += on.getPixelAt (x, y) != off.getPixelAt (x, y) ? 1 : 0;

    EXPECT_GT (differing, 100);
}

TEST (PowerIsOnWhen, ValueIsWithinOneEpsilonOfOne)
{
    struct Case
    {
        float value;
        bool on;
    };
    // The float next above 1 and the float next below 1 both count as on. 0.9999 is far more than
    // one epsilon away, and 2, NaN and infinity are all off.
    const Case cases[] = {
        { 1.0f, true },
        { std::nextafter (1.0f, 2.0f), true },
        { std::nextafter (1.0f, 0.0f), true },
        { 0.9999f, false },
        { 0.0f, false },
        { 2.0f, false },
        { std::numeric_limits<float>::quiet_NaN(), false },
        { std::numeric_limits<float>::infinity(), false },
    };

    for (auto& c : cases)
        EXPECT_EQ (Orv::approximatelyEqualFloat (c.value, 1.0f), c.on) << c.value;

    // Negative values close together count as equal too (JUCE 7's own test says they differ).
    EXPECT_TRUE (Orv::approximatelyEqualFloat (-1.0f, std::nextafter (-1.0f, -2.0f)));
    // Infinity compared with infinity counts as equal.
    EXPECT_TRUE (Orv::approximatelyEqualFloat (std::numeric_limits<float>::infinity(),
                                               std::numeric_limits<float>::infinity()));
}
} // namespace
