// The timer copies the engine's meter values into the meters and switches indicators.

#include "EditorTestSupport.h"

#include <cmath>

using namespace EditorTest;

namespace
{
class MeterPolling : public EditorFixture
{
protected:
    // Reads the first meter's value through the fixture's editor, so it is only usable after
    // openEditor has created that editor.
    double vuValue() { return editor->meters[0]->value; }
};

// Has an empty paint so that it can be instantiated, which leaves only its on flag for the tests
// to check.
struct Lamp : Orv::Indicator
{
    void paint (juce::Graphics&) override {}
};

TEST_F (MeterPolling, TimerRunsEvery41Milliseconds)
{
    auto& e = openEditor();
    EXPECT_TRUE (e.isTimerRunning());
    EXPECT_EQ (e.getTimerInterval(), 41);
}

TEST_F (MeterPolling, MeterStartsAtZeroAndFollowsTheEngineOnEachTick)
{
    auto& e = openEditor();
    engine->meter = 0.5;
    // Changing the engine's meter does nothing by itself, and the meter stays at 0 until a tick
    // copies the value across.
    EXPECT_EQ (vuValue(), 0.0);

    e.timerCallback();
    EXPECT_EQ (vuValue(), 0.5);

    engine->meter = 1.7; // the meter keeps to 0..1
    e.timerCallback();
    // A reading of 1.7 is clamped to the top of the range, so the meter shows 1.0.
    EXPECT_EQ (vuValue(), 1.0);
}

TEST_F (MeterPolling, TheRunningTimerFeedsTheMeter)
{
    openEditor();
    engine->meter = 0.7;
    // This test never calls timerCallback, so the only way the value can arrive is the editor's
    // own running timer while pumpUntil runs the message loop.
    EXPECT_TRUE (pumpUntil ([&] { return vuValue() == 0.7; }, 1000));
}

TEST_F (MeterPolling, EachTickAsksTheEngineOncePerMeter)
{
    auto& e = openEditor();
    // The timer is stopped so that any call counted between the two reads can only come from the
    // explicit tick.
    e.stopTimer();
    const int before = engine->meterCalls;
    e.timerCallback();
    EXPECT_EQ (engine->meterCalls - before, 1);
}

TEST_F (MeterPolling, WithoutMetersOrIndicatorsATickAsksNothing)
{
    // A bare BaseEditor has no meters and no indicators, so its tick has nothing to ask the engine
    // for.
    Orv::BaseEditor bare (*processor);
    const int before = engine->meterCalls;
    bare.timerCallback();
    EXPECT_EQ (engine->meterCalls, before);
    EXPECT_FALSE (bare.isTimerRunning()); // the base leaves starting it to the product
}

TEST_F (MeterPolling, IndicatorIsOnFromOneUpwardsAndOffForNaN)
{
    auto& e = openEditor();
    auto* lamp = new Lamp();
    e.indicators.set (0, lamp); // owned by the editor from here on

    struct Case
    {
        double meter;
        bool on;
    };
    // The switch-on point is 1.0 inclusive: 1.0 and 3.0 light the lamp, and the largest double
    // below 1.0 does not. NaN fails every comparison, so it stays off, and the final 1.0 shows
    // that the lamp comes back on after NaN.
    const Case cases[] = { { 1.0, true },  { std::nextafter (1.0, 0.0), false }, { 3.0, true },
                           { 0.0, false }, { std::nan (""), false },             { 1.0, true } };

    for (auto& c : cases)
    {
        engine->meter = c.meter;
        e.timerCallback();
        EXPECT_EQ (lamp->on, c.on) << c.meter;
    }
}

TEST_F (MeterPolling, NeedleFrameIsDrawnOverTheVuWindow)
{
    auto& e = openEditor();
    e.stopTimer();
    // Snapshots the given rectangle at scale 1 with child components included, so the meter drawn
    // inside it is captured.
    const auto at = [&] { return e.createComponentSnapshot ({ 504, 96, 275, 86 }, true, 1.0f); };

    engine->meter = 0.0;
    e.timerCallback();
    const auto rest = at();
    engine->meter = 1.0;
    e.timerCallback();
    const auto full = at();

    // Counts the pixels that change between a meter at rest and a meter at full, and more than 20
    // shows that a needle was drawn in this area.
    int differing = 0;

    for (int y = 0; y < 86; ++y)
        for (int x = 0; x < 275; ++x)
            differing += rest.getPixelAt (x, y) != full.getPixelAt (x, y) ? 1 : 0;

    EXPECT_GT (differing, 20);
}
} // namespace
