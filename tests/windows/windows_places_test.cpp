// The plug-in's Windows places, reached through JUCE on Windows: the settings file in the roaming
// application-data folder and the manual in the maker's folder under Program Files. The folders are asked of
// Windows here directly, so a wrong folder on JUCE's side shows.

#include "dsp/BaseDsp.h"
#include "editor/TarvexEditor.h"
#include "processor/TarvexProcessor.h"

#include <gtest/gtest.h>

#include <shlobj.h>
#include <windows.h>

#include <fstream>
#include <memory>
#include <sstream>

namespace
{

// Uses EXPECT rather than ASSERT because gtest's ASSERT macros need a void function. A failure is
// recorded, and the function still returns a File.
juce::File windowsFolder (int csidl)
{
    wchar_t path[MAX_PATH] = {};
    EXPECT_EQ (SHGetFolderPathW (nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path), S_OK) << csidl;
    return juce::File (juce::String (path));
}

// Asks Win32 directly rather than going through juce::File, so a fault in JUCE's file code cannot
// hide a missing file. A directory at the path does not count as a file.
bool fileExists (const juce::File& file)
{
    const auto attributes = GetFileAttributesW (file.getFullPathName().toWideCharPointer());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Reads the file in binary mode so that \r\n line endings arrive exactly as written, which the
// content comparisons depend on.
std::string contentOf (const juce::File& file)
{
    std::ifstream in (file.getFullPathName().toWideCharPointer(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every override is empty, so the processor gets an engine that does nothing; only the editor's
// menu and files matter in these tests.
class SilentEngine : public Orv::BaseDsp
{
public:
    void prepare (double, int32_t, int32_t, int32_t, int32_t, int32_t) override {}
    void setParameter (int32_t, float) override {}
    void process (int32_t, float* const*, float* const*) override {}
    void process (int32_t, double* const*, double* const*) override {}
};

class WindowsPlaces : public testing::Test
{
protected:
    // The paths are worked out first so that cleanUp can remove anything left by earlier runs
    // before the processor and editor exist.
    void SetUp() override
    {
        appData = windowsFolder (CSIDL_APPDATA);
        programFiles = windowsFolder (CSIDL_PROGRAM_FILES);
        settings = appData.getChildFile ("Orvalyn").getChildFile ("TARVEX_settings.json");
        manual = programFiles.getChildFile ("Orvalyn").getChildFile ("Manuals").getChildFile ("TARVEX.pdf");
        cleanUp();

        processor = Orv::createTarvexProcessor (std::make_unique<SilentEngine>());
        ASSERT_NE (processor, nullptr);
    }

    void TearDown() override
    {
        // The editor is destroyed before the processor because it was built from a reference to
        // *processor.
        editor.reset();
        processor.reset();
        juce::Desktop::getInstance().setGlobalScaleFactor (1.0f);
        cleanUp();
    }

    // Deletes both Orvalyn folders recursively. It runs before and after each test, so no test
    // sees another test's files.
    void cleanUp()
    {
        appData.getChildFile ("Orvalyn").deleteRecursively();
        programFiles.getChildFile ("Orvalyn").deleteRecursively();
    }

    // The editor, with the desktop kept quiet: what it would open is recorded instead.
    Orv::TarvexEditor& openEditor()
    {
        editor = std::make_unique<Orv::TarvexEditor> (*processor);
        // Both hooks are replaced, so menu actions only record the page or file instead of opening
        // it on the desktop.
        editor->menu.openWebPage = [this] (const juce::URL& url) { openedPages.add (url.toString (false)); };
        editor->menu.openLocalFile = [this] (const juce::File& file) { openedFiles.add (file.getFullPathName()); };
        return *editor;
    }

    // Declared first, so it is constructed before, and destroyed after, every other member.
    juce::ScopedJuceInitialiser_GUI gui;
    juce::File appData, programFiles, settings, manual;
    std::unique_ptr<Orv::TarvexProcessor> processor;
    std::unique_ptr<Orv::TarvexEditor> editor;
    juce::StringArray openedPages, openedFiles;
};

TEST_F (WindowsPlaces, SettingsFileIsInTheRoamingAppDataFolder)
{
    auto& e = openEditor();
    EXPECT_TRUE (appData.getFullPathName().containsIgnoreCase ("AppData\\Roaming")) << appData.getFullPathName();
    EXPECT_EQ (juce::File (e.menu.settingsFilePath), settings) << e.menu.settingsFilePath;
    EXPECT_FALSE (fileExists (settings)) << "opening the editor writes nothing";

    e.menu.handleMenuResult (Orv::Menu::knobModeCircular);
    e.menu.handleMenuResult (Orv::Menu::sensitivityLow);
    // guiSizeM + 1 is saved as "l", so the size ids are consecutive from M upward.
    e.menu.handleMenuResult (Orv::Menu::guiSizeM + 1);
    ASSERT_TRUE (fileExists (settings));
    EXPECT_EQ (contentOf (settings),
               "{\r\n  \"knob_mode\": \"circular\",\r\n  \"knob_sensitivity\": \"low\",\r\n  \"gui_size\": \"l\"\r\n}");

    // Written beside the file and moved over it: nothing else is left in the folder.
    EXPECT_EQ (settings.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories
                                                                    | juce::File::ignoreHiddenFiles, "*"), 1);
    // Counting again without ignoreHiddenFiles catches a hidden temporary file left beside the
    // settings file.
    EXPECT_EQ (settings.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);

    // The next editor reads it back.
    editor.reset();
    // A fresh editor reads the saved file, so all three choices must come back unchanged.
    auto& next = openEditor();
    EXPECT_EQ (next.menu.knobModeId, Orv::Menu::knobModeCircular);
    EXPECT_EQ (next.menu.knobSensitivityId, Orv::Menu::sensitivityLow);
    EXPECT_EQ (next.menu.guiSizeId, Orv::Menu::guiSizeM + 1);
}

TEST_F (WindowsPlaces, ASavedSettingsFileIsReplacedWhole)
{
    ASSERT_TRUE (settings.getParentDirectory().createDirectory().wasOk());
    // The existing file is far longer than a rewritten one and carries an extra key, so any
    // leftover tail or unknown key would show in the later comparison.
    ASSERT_TRUE (settings.replaceWithText ("{\"knob_mode\": \"circular\", \"gui_size\": \"xl\", \"padding\": \""
                                           + juce::String::repeatedString ("x", 4000) + "\"}"));
    auto& e = openEditor();
    // "xl" is read as one step below XXL.
    EXPECT_EQ (e.menu.guiSizeId, Orv::Menu::guiSizeXXL - 1);

    e.menu.handleMenuResult (Orv::Menu::knobModeLinear);
    // After one change the file holds exactly three keys, with no padding left over.
    // knob_sensitivity, which was missing from the old file, is written out as normal.
    EXPECT_EQ (contentOf (settings),
               "{\r\n  \"knob_mode\": \"linear\",\r\n  \"knob_sensitivity\": \"normal\",\r\n  \"gui_size\": \"xl\"\r\n}");
}

TEST_F (WindowsPlaces, ManualIsOpenedFromTheMakersFolderUnderProgramFiles)
{
    ASSERT_TRUE (manual.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (manual.replaceWithText ("%PDF-1.4\n"));

    openEditor().menu.handleMenuResult (Orv::Menu::openManualId);
    // Exactly one local file is opened, and it is the manual at its full path.
    EXPECT_EQ (openedFiles, juce::StringArray (manual.getFullPathName()));
    EXPECT_TRUE (openedPages.isEmpty());
    EXPECT_TRUE (manual.getFullPathName().startsWithIgnoreCase (programFiles.getFullPathName() + "\\Orvalyn\\Manuals\\"));
}

TEST_F (WindowsPlaces, WithoutALocalManualTheMakersSiteIsOpened)
{
    // cleanUp has removed any manual, so the menu opens a single web page instead: a product path
    // ending in .pdf.
    openEditor().menu.handleMenuResult (Orv::Menu::openManualId);
    EXPECT_TRUE (openedFiles.isEmpty());
    ASSERT_EQ (openedPages.size(), 1);
    EXPECT_TRUE (openedPages[0].contains ("/files/content/products/tarvex/")) << openedPages[0];
    EXPECT_TRUE (openedPages[0].endsWith (".pdf")) << openedPages[0];
}

} // namespace
