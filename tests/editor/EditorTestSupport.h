#pragma once

// Shared pieces of the editor tests: a JUCE GUI environment on the test's main thread (which becomes
// the message thread), a private HOME so the user's real settings file is never touched, a message
// pump, and a processor built with an engine whose meter value the test sets.

#include <gtest/gtest.h>

#include "dsp/BaseDsp.h"
#include "editor/TarvexEditor.h"
#include "processor/TarvexProcessor.h"

#include <atomic>
#include <cstdlib>
#include <dlfcn.h>
#include <functional>
#include <memory>
#include <string>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); // JUCE's Linux message loop step
}

namespace EditorTest
{

// Without a window manager some of JUCE's window requests fail (e.g. a property with an atom only a
// window manager defines); Xlib's default handler would end the process. A host keeps its own handler;
// the tests install one that counts and carries on.
inline std::atomic<int> xErrors { 0 };

inline int countXError (void*, void*)
{
    ++xErrors;
    return 0;
}

inline void installXErrorHandler()
{
    if (auto* x11 = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_GLOBAL))
        if (auto* setHandler = reinterpret_cast<void* (*) (int (*) (void*, void*))> (dlsym (x11, "XSetErrorHandler")))
            setHandler (countXError);
}

class GuiEnvironment : public testing::Environment
{
public:
    void SetUp() override
    {
        const char* display = std::getenv ("DISPLAY");
        ASSERT_TRUE (display != nullptr && *display != 0)
            << "The editor tests need an X display: start Xvfb (e.g. `Xvfb :99 &`) and set DISPLAY=:99";

        if (const char* currentHome = std::getenv ("HOME"))
            originalHome = currentHome;

        // mkdtemp makes a folder no other test process can have picked: parallel runs never share a file.
        auto pattern = (juce::File::getSpecialLocation (juce::File::tempDirectory).getFullPathName()
                        + "/tarvex_editor_home_XXXXXX").toStdString();
        ASSERT_NE (mkdtemp (pattern.data()), nullptr);
        home = juce::File (pattern);
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        installXErrorHandler();
    }

    void TearDown() override
    {
        gui.reset();
        home.deleteRecursively();

        if (originalHome.isNotEmpty())
            setenv ("HOME", originalHome.toRawUTF8(), 1);
    }

    juce::File home;
    juce::String originalHome;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
};

inline GuiEnvironment* const environment
    = static_cast<GuiEnvironment*> (testing::AddGlobalTestEnvironment (new GuiEnvironment));

// Runs the message loop until the condition holds or the time is up; returns the condition.
inline bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 2000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;

        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    }

    return true;
}

inline void pumpFor (int ms)
{
    pumpUntil ([] { return false; }, ms);
}

// Clicks through JUCE's own mouse dispatch, as the windowing system would: the component must be on
// the desktop. Returns after the release.
inline void click (juce::Component& window, juce::Point<int> at, bool rightButton)
{
    auto* peer = window.getPeer();

    if (peer == nullptr)
    {
        ADD_FAILURE() << "click needs a window on the desktop";
        return;
    }

    const auto source = juce::MouseInputSource::InputSourceType::mouse;
    const auto pressure = juce::MouseInputSource::defaultPressure;
    const auto orientation = juce::MouseInputSource::defaultOrientation;
    const auto position = at.toFloat();
    const juce::ModifierKeys button (rightButton ? juce::ModifierKeys::rightButtonModifier
                                                 : juce::ModifierKeys::leftButtonModifier);
    auto time = juce::Time::currentTimeMillis();

    peer->handleMouseEvent (source, position, {}, pressure, orientation, time);
    peer->handleMouseEvent (source, position, button, pressure, orientation, ++time);
    peer->handleMouseEvent (source, position, {}, pressure, orientation, ++time);
}

// True when a popup menu was open (it is closed on the way).
inline bool closeOpenMenus()
{
    const bool wasOpen = juce::PopupMenu::dismissAllActiveMenus();
    pumpFor (20);
    return wasOpen;
}

inline juce::File settingsFile()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Orvalyn")
        .getChildFile ("TARVEX_settings.json");
}

// The settings file as the editor writes it.
inline juce::String settingsFileText (const char* knobMode, const char* sensitivity, const char* size)
{
    return juce::String ("{\r\n  \"knob_mode\": \"") + knobMode + "\",\r\n  \"knob_sensitivity\": \"" + sensitivity
         + "\",\r\n  \"gui_size\": \"" + size + "\"\r\n}";
}

class MeterEngine : public Orv::BaseDsp
{
public:
    void prepare (double, int32_t, int32_t, int32_t, int32_t, int32_t) override {}
    void setParameter (int32_t, float) override {}
    void process (int32_t, float* const*, float* const*) override {}
    void process (int32_t, double* const*, double* const*) override {}

    double getMeterValue (int32_t channel) override
    {
        ++meterCalls;
        return channel == 0 ? meter.load() : 0.0;
    }

    std::atomic<double> meter { 0.0 };
    std::atomic<int> meterCalls { 0 };
};

// A processor with a MeterEngine and an editor on it; the settings file starts absent.
class EditorFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        settingsFile().getParentDirectory().deleteRecursively();
        auto ownedEngine = std::make_unique<MeterEngine>();
        engine = ownedEngine.get();
        processor = Orv::createTarvexProcessor (std::move (ownedEngine));
        ASSERT_NE (processor, nullptr);
    }

    void TearDown() override
    {
        closeOpenMenus();
        editor.reset();
        processor.reset();
        juce::Desktop::getInstance().setGlobalScaleFactor (1.0f);
        settingsFile().getParentDirectory().deleteRecursively();
    }

    Orv::TarvexEditor& openEditor()
    {
        editor = std::make_unique<Orv::TarvexEditor> (*processor);
        return *editor;
    }

    // The editor in a window of its own, so that mouse events reach it as they would from the host.
    Orv::TarvexEditor& openEditorWindow()
    {
        auto& e = openEditor();
        e.setOpaque (true);
        e.addToDesktop (0);
        e.setVisible (true);
        pumpFor (50);
        return e;
    }

    juce::RangedAudioParameter& parameter (const char* id)
    {
        return *processor->valueTreeState.getParameter (id);
    }

    // Lets the processor take program changes (the first one after construction is ignored).
    void processOneBlock()
    {
        processor->prepareToPlay (48000.0, 64);
        juce::AudioBuffer<float> buffer (2, 64);
        buffer.clear();
        juce::MidiBuffer midi;
        processor->processBlock (buffer, midi);
    }

    MeterEngine* engine = nullptr;
    std::unique_ptr<Orv::TarvexProcessor> processor;
    std::unique_ptr<Orv::TarvexEditor> editor;
};

} // namespace EditorTest
