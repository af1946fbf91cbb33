#include "RecordingDsp.h"

#include <gtest/gtest.h>

#include <cmath>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); // JUCE's Linux message loop step
}

namespace
{

struct ValueLog : juce::AudioProcessorParameter::Listener
{
    std::vector<float> values;
    void parameterValueChanged (int, float v) override { values.push_back (v); }
    void parameterGestureChanged (int, bool) override {}
};

// A value that is not finite leaves every parameter, float or choice, as it was; listeners, which JUCE
// tells the bad value, hear the kept one afterwards.
TEST (HostParameter, ValueThatIsNotFiniteChangesNothing)
{
    RecordedProcessor p;
    const std::pair<const char*, float> cases[] = { { "Power", 0.0f }, { "BassCut", 0.3f }, { "Damper", 1.0f },
                                                    { "Delay", 0.6f }, { "Mix", 0.9f } };

    for (const auto& [id, value] : cases)
    {
        auto& parameter = p.param (id);
        parameter.setValueNotifyingHost (value);
        const float raw = p.processor->valueTreeState.getRawParameterValue (id)->load();

        ValueLog log;
        parameter.addListener (&log);

        for (float broken : { std::nanf (""), INFINITY, -INFINITY })
            parameter.setValueNotifyingHost (broken);

        EXPECT_EQ (parameter.getValue(), value) << id;
        EXPECT_EQ (p.processor->valueTreeState.getRawParameterValue (id)->load(), raw) << id;

        for (int i = 0; i < 100 && (log.values.empty() || ! std::isfinite (log.values.back())); ++i)
            juce::dispatchNextMessageOnSystemQueue (true);

        ASSERT_FALSE (log.values.empty()) << id;
        EXPECT_EQ (log.values.back(), value) << id;
        parameter.removeListener (&log);
    }
}

} // namespace
