// Host calls into the processor while memory runs out: whichever allocation fails, no exception reaches the host.
// A save that fails gives no chunk rather than part of one, and after a switch-on that failed, the next one at the
// same configuration hands every value to the rebuilt engine, which then sounds as a fresh instance's.

#include "FailingAllocator.h"

#include "dsp/TarvexDsp.h"
#include "processor/TarvexProcessor.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace
{

struct Plugin
{
    // All wet, with the shortest room: anything of the start values would show.
    Plugin()
    {
        processor->valueTreeState.getParameter ("Damper")->setValueNotifyingHost (0.0f);
        processor->valueTreeState.getParameter ("Mix")->setValueNotifyingHost (1.0f);
    }

    // 0.3 s of noise at 48 kHz through the processor in blocks of 256, in place.
    juce::AudioBuffer<float> play()
    {
        juce::AudioBuffer<float> audio (2, 56 * 256), part (2, 256);
        juce::Random random (3);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                audio.setSample (c, i, random.nextFloat() - 0.5f);
        juce::MidiBuffer midi;
        for (int at = 0; at < audio.getNumSamples(); at += 256)
        {
            for (int c = 0; c < 2; ++c)
                part.copyFrom (c, 0, audio, c, at, 256);
            processor->processBlock (part, midi);
            for (int c = 0; c < 2; ++c)
                audio.copyFrom (c, at, part, c, 0, 256);
        }
        return audio;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<Orv::TarvexProcessor> processor = Orv::createTarvexProcessor (std::make_unique<Orv::TarvexDsp>());
};

bool same (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (a.getSample (c, i) != b.getSample (c, i))
                return false;
    return true;
}

// Runs `call` once for every allocation it makes (at most `most` of them, spread), that allocation failing. A first
// call makes what the call makes only once (JUCE's own tables, say), so that the others count alike.
void failingInTurn (Plugin& plugin, const std::function<void (Orv::TarvexProcessor&)>& call, long most,
                    const std::function<void (long)>& after = {})
{
    call (*plugin.processor);
    failing::start();
    call (*plugin.processor);
    const long allocations = failing::stop();
    EXPECT_GT (allocations, 0) << "nothing to fail";
    for (const long failAt : failing::spread (allocations, most))
    {
        SCOPED_TRACE ("allocation " + std::to_string (failAt) + " of " + std::to_string (allocations));
        failing::start (failAt);
        EXPECT_NO_THROW (call (*plugin.processor));
        failing::stop();
        EXPECT_TRUE (failing::failed());
        if (after)
            after (failAt);
    }
}

struct HostCall
{
    std::string name;
    std::function<void (Orv::TarvexProcessor&)> call;
    long most = 400; // allocations tried
};

void PrintTo (const HostCall& c, std::ostream* os) { *os << c.name; }

juce::MemoryBlock savedState (Orv::TarvexProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

class HostCallsWithoutMemory : public ::testing::TestWithParam<HostCall>
{
};

TEST_P (HostCallsWithoutMemory, LetNoExceptionOut)
{
    Plugin plugin;
    plugin.processor->prepareToPlay (48000.0, 256);
    failingInTurn (plugin, GetParam().call, GetParam().most);
}

INSTANTIATE_TEST_SUITE_P (
    Calls, HostCallsWithoutMemory,
    ::testing::Values (
        HostCall { "SwitchOnAtANewRate",
                   [] (Orv::TarvexProcessor& p) {
                       p.prepareToPlay (96000.0, 256);
                       p.prepareToPlay (48000.0, 256);
                   },
                   40 },
        HostCall { "SaveState", [] (Orv::TarvexProcessor& p) { savedState (p); } },
        HostCall { "RestoreState",
                   [] (Orv::TarvexProcessor& p) {
                       static const auto chunk = [&] {
                           juce::MemoryBlock block;
                           p.copyXmlToBinary (*juce::parseXML (R"(<OK><PARAM id="Mix" value="0.25"/></OK>)"), block);
                           return block;
                       }();
                       p.setStateInformation (chunk.getData(), (int) chunk.getSize());
                   } },
        // The values move under a listener that allocates for each, as an open editor's controls do.
        HostCall { "ProgramChange",
                   [] (Orv::TarvexProcessor& p) {
                       struct Recorder : juce::AudioProcessorParameter::Listener
                       {
                           void parameterValueChanged (int, float value) override { values.push_back (value); }
                           void parameterGestureChanged (int, bool) override {}
                           std::vector<float> values;
                       } recorder;
                       for (auto* parameter : p.getParameters())
                           parameter->addListener (&recorder);
                       p.suppressProgramChange = false;
                       p.setCurrentProgram (0);
                       for (auto* parameter : p.getParameters())
                           parameter->removeListener (&recorder);
                   } },
        HostCall { "Name", [] (Orv::TarvexProcessor& p) { p.getName(); } }),
    [] (const auto& info) { return info.param.name; });

TEST (SaveWithoutMemory, GivesNoChunkRatherThanPartOfOne)
{
    Plugin plugin;
    const auto whole = savedState (*plugin.processor);
    ASSERT_GT (whole.getSize(), 0u);
    juce::MemoryBlock block;
    failingInTurn (
        plugin, [&] (Orv::TarvexProcessor& p) { block.reset(); p.getStateInformation (block); }, 1000,
        [&] (long) { EXPECT_TRUE (block.getSize() == 0 || block == whole); });
}

TEST (SwitchOnWithoutMemory, TheNextOneAtTheSameConfigurationHandsEveryValueOver)
{
    const auto fresh = [] {
        Plugin plugin;
        plugin.processor->prepareToPlay (48000.0, 256);
        return plugin.play();
    }();

    Plugin plugin;
    // Failing early, half way, and last, when the engine has taken most of what it needs.
    for (const double share : { 0.0, 0.5, 1.0 })
    {
        plugin.processor->prepareToPlay (44100.0, 512);
        failing::start();
        plugin.processor->prepareToPlay (48000.0, 256);
        const long allocations = failing::stop();
        const auto failAt = (long) (share * (double) (allocations - 1));
        SCOPED_TRACE ("allocation " + std::to_string (failAt) + " of " + std::to_string (allocations));

        plugin.processor->prepareToPlay (44100.0, 512);
        failing::start (failAt);
        plugin.processor->prepareToPlay (48000.0, 256);
        failing::stop();
        ASSERT_TRUE (failing::failed());
        ASSERT_TRUE (plugin.processor->dsp->switchOnFailed);
        EXPECT_EQ (plugin.processor->getTailLengthSeconds(), 0.0);

        plugin.processor->prepareToPlay (48000.0, 256);
        EXPECT_FALSE (plugin.processor->dsp->switchOnFailed);
        EXPECT_TRUE (same (plugin.play(), fresh)) << "sounds otherwise than a fresh instance";
    }
}

} // namespace
