// Several instances of the plug-in share one settings file: a save keeps what the others chose, and a
// load never sees a file half replaced by another instance's save.

#include "EditorTestSupport.h"

#include <atomic>
#include <cstdio>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>

using namespace EditorTest;

namespace
{
class SharedSettingsFile : public EditorFixture
{
protected:
    std::tuple<int, int, int> ids (const Orv::TarvexEditor& e) const
    {
        return { e.menu.knobModeId, e.menu.knobSensitivityId, e.menu.guiSizeId };
    }
};

TEST_F (SharedSettingsFile, ASaveChangesOnlyWhatItsOwnUserChose)
{
    struct Choice
    {
        int editor; // 0 or 1
        int id;
    };
    struct Case
    {
        const char* what;
        std::vector<Choice> choices;
        juce::String expected;
    };
    const Case cases[] = {
        { "A circular, then B low", { { 0, 2 }, { 1, 5 } }, settingsFileText ("circular", "low", "m") },
        { "A's size, then B's mode", { { 0, 11 }, { 1, 2 } }, settingsFileText ("circular", "normal", "xl") },
        { "the later choice of one setting wins", { { 0, 2 }, { 1, 1 } }, settingsFileText ("linear", "normal", "m") },
        { "A again after B", { { 0, 2 }, { 1, 5 }, { 0, 4 } }, settingsFileText ("circular", "medium", "m") },
        { "B twice, then A", { { 1, 5 }, { 1, 12 }, { 0, 2 } }, settingsFileText ("circular", "low", "xxl") },
    };

    for (auto& c : cases)
    {
        settingsFile().getParentDirectory().deleteRecursively();
        Orv::TarvexEditor a (*processor), b (*processor);
        Orv::TarvexEditor* editors[] = { &a, &b };

        for (auto [editor, id] : c.choices)
            editors[editor]->menu.handleMenuResult (id);

        EXPECT_EQ (settingsFile().loadFileAsString(), c.expected) << c.what;
    }
}

TEST_F (SharedSettingsFile, AChoiceThatCouldNotBeWrittenGoesWithTheNextSave)
{
    Orv::TarvexEditor a (*processor), b (*processor);
    b.menu.handleMenuResult (5);
    ASSERT_TRUE (settingsFile().setReadOnly (true));

    a.menu.handleMenuResult (2); // not written
    ASSERT_TRUE (settingsFile().setReadOnly (false));
    a.menu.handleMenuResult (10);

    EXPECT_EQ (settingsFile().loadFileAsString(), settingsFileText ("circular", "low", "l"));
}

// The other instance's save is what every save is: a whole new file renamed over the old one. Here it
// alternates between two files that say the same, one led by spaces, so a read cut to the length of
// the other holds no settings at all.
TEST_F (SharedSettingsFile, ALoadRacingAnotherInstancesSaveNeverReadsTheDefaults)
{
    const auto folder = settingsFile().getParentDirectory();
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto text = settingsFileText ("circular", "low", "l");
    const auto shortFile = folder.getChildFile (".short"), longFile = folder.getChildFile (".long");
    const auto incoming = folder.getChildFile (".incoming").getFullPathName().toStdString();
    const auto target = settingsFile().getFullPathName().toStdString();
    ASSERT_TRUE (shortFile.replaceWithText (text, false, false, "\n"));
    ASSERT_TRUE (longFile.replaceWithText (juce::String::repeatedString (" ", 4096) + text, false, false, "\n"));
    ASSERT_TRUE (shortFile.copyFileTo (settingsFile()));

    auto& e = openEditor();
    std::atomic<bool> stop { false };
    std::thread saver ([&] {
        while (! stop)
            for (auto& source : { shortFile, longFile })
                if (::link (source.getFullPathName().toRawUTF8(), incoming.c_str()) == 0)
                    std::rename (incoming.c_str(), target.c_str());
    });

    int misread = 0;

    for (int i = 0; i < 5000; ++i)
    {
        e.menu.loadSettings();
        misread += ids (e) != std::make_tuple (2, 5, 10) ? 1 : 0;
    }

    stop = true;
    saver.join();
    EXPECT_EQ (misread, 0) << "loads that read the defaults out of 5000";
}
} // namespace
