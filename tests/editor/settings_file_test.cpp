// The settings file: where it lives, what is read from it in every state it can be in, and the exact
// bytes written back.

#include "EditorTestSupport.h"

#include "editor/SettingsText.h"

#include <string>
#include <sys/stat.h>
#include <utility>

using namespace EditorTest;

namespace
{
// Compares raw bytes, not text, so line endings and trailing spaces count too. If the file is
// missing, the block stays empty.
juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    return data;
}

juce::MemoryBlock bytesOf (const juce::String& text)
{
    // Holds exactly the UTF-8 bytes without a terminating NUL, so it can be compared byte for byte
    // with a file's contents.
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

class SettingsFile : public EditorFixture
{
protected:
    void write (const juce::String& text)
    {
        ASSERT_TRUE (settingsFile().getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE (settingsFile().replaceWithData (text.toRawUTF8(), text.getNumBytesAsUTF8()));
    }

    // The order is knob mode, knob sensitivity, GUI size.
    std::tuple<int, int, int> ids() { return { editor->menu.knobModeId, editor->menu.knobSensitivityId, editor->menu.guiSizeId }; }

    // The menu IDs follow from the cases below: 1 is linear and 2 is circular; 3, 4 and 5 are
    // normal, medium and low; 6 to 12 are xxs up to xxl. So the defaults are linear, normal and m.
    static std::tuple<int, int, int> defaults() { return { 1, 3, 9 }; }
};

TEST_F (SettingsFile, LivesUnderTheUsersConfigFolder)
{
    auto& e = openEditor();
    const auto expected = environment->home.getChildFile (".config/Orvalyn/TARVEX_settings.json");
    EXPECT_EQ (e.menu.settingsFilePath, expected.getFullPathName());
    EXPECT_EQ (juce::File (e.menu.settingsFilePath), settingsFile());
}

TEST_F (SettingsFile, AbsentFileGivesDefaultsAndCreatesNothing)
{
    auto& e = openEditor();

    EXPECT_EQ (ids(), defaults());

    for (auto* knob : e.knobs)
    {
        EXPECT_EQ (knob->getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
        // A drag sensitivity of 215 goes with the normal setting, and
        // ASavedFileIsReadBackByTheNextEditor shows 290 for medium.
        EXPECT_EQ (knob->getMouseDragSensitivity(), 215);
    }

    EXPECT_EQ (juce::Desktop::getInstance().getGlobalScaleFactor(), 1.0f);
    // Reading with no file present must not create even the folder.
    EXPECT_FALSE (settingsFile().getParentDirectory().exists());
}

TEST_F (SettingsFile, PickingCircularCreatesFolderAndFileInTheExactLayout)
{
    auto& e = openEditor();
    // Choosing circular saves immediately, and since the file did not exist, the folder and the
    // file are both created.
    e.menu.handleMenuResult (2);

    EXPECT_EQ (bytesOf (settingsFile()), bytesOf (settingsFileText ("circular", "normal", "m")));
}

TEST_F (SettingsFile, DefaultsAreWrittenAs82Bytes)
{
    auto& e = openEditor();
    e.menu.saveSettings();

    // The default layout comes to exactly 82 bytes, so any change in spacing or key order shows up
    // here.
    EXPECT_EQ (settingsFile().getSize(), 82);
    EXPECT_EQ (bytesOf (settingsFile()), bytesOf (settingsFileText ("linear", "normal", "m")));
}

TEST_F (SettingsFile, ASavedFileIsReadBackByTheNextEditor)
{
    // IDs 2, 4 and 7 are circular, medium and xs. The global scale factor is process-wide Desktop
    // state, so it is reset before reopening to make the new editor take 0.75 from the file.
    openEditor().menu.handleMenuResult (2);
    editor->menu.handleMenuResult (4);
    editor->menu.handleMenuResult (7);
    editor.reset();
    juce::Desktop::getInstance().setGlobalScaleFactor (1.0f);

    auto& e = openEditor();
    EXPECT_EQ (ids(), std::make_tuple (2, 4, 7));
    EXPECT_EQ (e.knobs[0]->getSliderStyle(), juce::Slider::Rotary);
    EXPECT_EQ (e.knobs[0]->getMouseDragSensitivity(), 290);
    EXPECT_EQ (juce::Desktop::getInstance().getGlobalScaleFactor(), 0.75f);
}

TEST_F (SettingsFile, ContentsAreReadKeyByKeyAndAnythingUnknownIsTheDefault)
{
    struct Case
    {
        const char* what;
        juce::String content;
        std::tuple<int, int, int> expected;
    };
    // Values must match exactly: capitals, surrounding spaces and non-string values all fall back
    // to that key's default, while the other keys are still read and unknown keys are ignored.
    // Anything that is not a JSON object gives the defaults for everything, and so does valid JSON
    // padded to 70000 bytes.
    const Case cases[] = {
        { "all set", settingsFileText ("circular", "low", "xxl"), { 2, 5, 12 } },
        { "every size", "{\"gui_size\": \"xxs\"}", { 1, 3, 6 } },
        { "xs", "{\"gui_size\": \"xs\"}", { 1, 3, 7 } },
        { "s", "{\"gui_size\": \"s\"}", { 1, 3, 8 } },
        { "l", "{\"gui_size\": \"l\"}", { 1, 3, 10 } },
        { "xl", "{\"gui_size\": \"xl\"}", { 1, 3, 11 } },
        { "medium", "{\"knob_sensitivity\": \"medium\"}", { 1, 4, 9 } },
        { "capital C", "{\"knob_mode\": \"Circular\"}", { 1, 3, 9 } },
        { "surrounding space", "{\"knob_sensitivity\": \" low\"}", { 1, 3, 9 } },
        { "number size", "{\"gui_size\": 2}", { 1, 3, 9 } },
        { "boolean mode", "{\"knob_mode\": true, \"gui_size\": \"l\"}", { 1, 3, 10 } },
        { "one good key among bad", "{\"knob_mode\": \"spiral\", \"knob_sensitivity\": \"low\"}", { 1, 5, 9 } },
        { "extra keys", "{\"theme\": \"dark\", \"knob_mode\": \"circular\"}", { 2, 3, 9 } },
        { "empty file", "", defaults() },
        { "not JSON", "knob_mode=circular", defaults() },
        { "bare word", "circular", defaults() },
        { "array", "[\"circular\", \"low\"]", defaults() },
        { "truncated object", "{\"knob_mode\": \"circular\"", defaults() },
        { "deep nesting", juce::String::repeatedString ("[", 60000), defaults() },
        { "huge file", "{\"knob_mode\": \"circular\"}" + juce::String::repeatedString (" ", 70000), defaults() },
    };

    for (auto& c : cases)
    {
        write (c.content);
        openEditor();
        EXPECT_EQ (ids(), c.expected) << c.what;
        // Resetting the editor makes the next case's openEditor read the newly written file.
        editor.reset();
    }
}

TEST_F (SettingsFile, BinaryGarbageReadsAsDefaults)
{
    // These bytes are not valid UTF-8 text.
    const unsigned char garbage[] = { 0xff, 0xfe, 0x00, 0x7b, 0x22, 0x80, 0xc3, 0x28 };
    ASSERT_TRUE (settingsFile().getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (settingsFile().replaceWithData (garbage, sizeof (garbage)));

    openEditor();
    EXPECT_EQ (ids(), defaults());
}

// Each of these once reached JUCE's JSON reader: a stack overflow, signed overflow or a read past the
// end there; a good key beside the fault must not be taken either.
TEST_F (SettingsFile, HostileContentNeverReachesTheReaderAndReadsAsDefaults)
{
    const std::pair<const char*, std::string> cases[] = {
        { "deep nesting after a single-quoted string", "['\"'," + std::string (65000, '[') },
        { "integer beyond 64 bits", R"({"knob_mode": "circular", "n": 99999999999999999999})" },
        { "exponent beyond 32 bits", R"({"knob_mode": "circular", "n": 2e8888888888})" },
        { "minus at the end", R"({"knob_mode": "circular", "n": -)" },
        { "minus before a letter", R"({"knob_mode": "circular", "n": -x})" },
        { "invalid UTF-8 in a value", "{\"knob_mode\": \"circular\", \"x\": \"\xc3\x28\"}" },
        { "escaped half of a surrogate pair", R"({"knob_mode": "circular", "x": "\ud800"})" },
        { "NUL inside", std::string ("{\"knob_mode\": \"circular\"}\0[", 27) },
    };

    // Five leading characters plus 65000 brackets make 65005 bytes, which checks that the string
    // was built at full length.
    ASSERT_EQ (cases[0].second.size(), 65005u);

    // Every case holds a valid knob_mode key, so getting all defaults back shows that the whole
    // file was rejected, not just the faulty part.
    for (auto& [what, content] : cases)
    {
        ASSERT_TRUE (settingsFile().getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE (settingsFile().replaceWithData (content.data(), content.size()));
        openEditor();
        EXPECT_EQ (ids(), defaults()) << what;
        editor.reset();
    }
}

TEST_F (SettingsFile, EveryFuzzCorpusFileReadsAsDefaults)
{
    const auto corpus = juce::File (TARVEX_SETTINGS_CORPUS).findChildFiles (juce::File::findFiles, false, "*");
    // Requiring at least three files makes a wrong or empty corpus path fail instead of passing
    // with no cases.
    ASSERT_GE (corpus.size(), 3) << TARVEX_SETTINGS_CORPUS;

    for (auto& file : corpus)
    {
        ASSERT_TRUE (settingsFile().getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE (file.copyFileTo (settingsFile()));
        openEditor();
        EXPECT_EQ (ids(), defaults()) << file.getFileName();
        editor.reset();
    }
}

TEST_F (SettingsFile, EveryFileWeWritePassesOurOwnCheckAndReadsBack)
{
    auto& e = openEditor();

    // Goes through all 2 × 3 × 7 = 42 combinations. Each saved file must pass isSafeJsonText and
    // parse back to the values the settings object holds.
    for (int mode : { 1, 2 })
        for (int sensitivity : { 3, 4, 5 })
            for (int size = 6; size <= 12; ++size)
            {
                e.menu.setKnobMode (mode);
                e.menu.setKnobSensitivity (sensitivity);
                e.menu.setGuiSize (size);
                e.menu.saveSettings();

                const auto bytes = bytesOf (settingsFile());
                EXPECT_TRUE (Orv::isSafeJsonText (bytes.getData(), bytes.getSize())) << bytes.toString();

                const auto json = Orv::parseSettingsText (bytes.getData(), bytes.getSize());
                EXPECT_EQ (json.getProperty ("gui_size", {}).toString(), e.menu.settings->getProperty ("gui_size").toString());
                EXPECT_EQ (json.getProperty ("knob_mode", {}).toString(), e.menu.settings->getProperty ("knob_mode").toString());
                EXPECT_EQ (json.getProperty ("knob_sensitivity", {}).toString(),
                           e.menu.settings->getProperty ("knob_sensitivity").toString());
            }
}

TEST_F (SettingsFile, ReadingNeverWritesAndTheNextSaveWritesWhatIsInForce)
{
    write ("{\"theme\": \"dark\", \"knob_mode\": \"Circular\", \"gui_size\": \"l\"}");
    auto& e = openEditor();
    // Opening leaves the file byte for byte as it was, keeping the unknown key and the capitalised
    // value.
    EXPECT_EQ (bytesOf (settingsFile()), bytesOf (juce::String ("{\"theme\": \"dark\", \"knob_mode\": \"Circular\", \"gui_size\": \"l\"}")));

    e.menu.handleMenuResult (3);
    // ID 3 saves. The unknown key is dropped, the rejected "Circular" is written as linear, and
    // the accepted size l is kept.
    EXPECT_EQ (bytesOf (settingsFile()), bytesOf (settingsFileText ("linear", "normal", "l")));
}

TEST_F (SettingsFile, ALongerOldFileIsReplacedWholeNotAppendedTo)
{
    write (settingsFileText ("circular", "medium", "xxl") + juce::String::repeatedString (" ", 500));
    auto& e = openEditor();
    e.menu.handleMenuResult (1);

    EXPECT_EQ (bytesOf (settingsFile()), bytesOf (settingsFileText ("linear", "medium", "xxl")));
    // Only one entry is left, whether hidden files are counted or not.
    EXPECT_EQ (settingsFile().getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1);
    EXPECT_EQ (settingsFile().getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1)
        << "no temporary file may be left behind";
}

TEST_F (SettingsFile, AReadOnlyFileIsReadButNeverRewritten)
{
    const auto content = settingsFileText ("circular", "low", "l");
    write (content);
    ASSERT_TRUE (settingsFile().setReadOnly (true));

    auto& e = openEditor();
    EXPECT_EQ (ids(), std::make_tuple (2, 5, 10));

    e.menu.handleMenuResult (1); // takes effect, writes nothing, says nothing
    // The choice of linear still reaches the knobs even though it cannot be saved.
    EXPECT_EQ (e.knobs[1]->getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
    EXPECT_EQ (bytesOf (settingsFile()), bytesOf (content));

    // The file is made writable again before the test ends.
    settingsFile().setReadOnly (false);
}

TEST_F (SettingsFile, ADirectoryAtTheFilesPathReadsAsDefaultsAndStaysPut)
{
    // The settings path is a directory holding a file of its own.
    ASSERT_TRUE (settingsFile().createDirectory().wasOk());
    ASSERT_TRUE (settingsFile().getChildFile ("keep.txt").replaceWithText ("mine"));

    auto& e = openEditor();
    EXPECT_EQ (ids(), defaults());

    // The choice takes effect while the directory and its contents stay untouched.
    e.menu.handleMenuResult (2);
    EXPECT_TRUE (settingsFile().isDirectory());
    EXPECT_EQ (settingsFile().getChildFile ("keep.txt").loadFileAsString(), "mine");
    EXPECT_EQ (e.knobs[0]->getSliderStyle(), juce::Slider::Rotary);
}

TEST_F (SettingsFile, AnEmptyDirectoryAtTheFilesPathIsNotRemovedEither)
{
    ASSERT_TRUE (settingsFile().createDirectory().wasOk());
    openEditor().menu.handleMenuResult (2);
    EXPECT_TRUE (settingsFile().isDirectory());
}

TEST_F (SettingsFile, APlainFileWhereTheFolderBelongsIsLeftAlone)
{
    const auto folder = settingsFile().getParentDirectory();
    ASSERT_TRUE (folder.getParentDirectory().createDirectory().wasOk());
    // A plain file sits where the settings folder belongs.
    ASSERT_TRUE (folder.replaceWithText ("someone else's"));

    auto& e = openEditor();
    EXPECT_EQ (ids(), defaults());
    e.menu.handleMenuResult (2);

    EXPECT_TRUE (folder.existsAsFile());
    EXPECT_EQ (folder.loadFileAsString(), "someone else's");
    // The knob mode choice is applied in memory even though no folder can be made.
    EXPECT_EQ (e.menu.knobModeId, 2);
    folder.deleteFile();
}

TEST_F (SettingsFile, APipeAtTheFilesPathDoesNotBlock)
{
    ASSERT_TRUE (settingsFile().getParentDirectory().createDirectory().wasOk());
    // Opening a POSIX FIFO for reading with no writer blocks, so this test needs the load to
    // return defaults instead of hanging.
    ASSERT_EQ (::mkfifo (settingsFile().getFullPathName().toRawUTF8(), 0600), 0);

    openEditor();
    EXPECT_EQ (ids(), defaults());
}
} // namespace
