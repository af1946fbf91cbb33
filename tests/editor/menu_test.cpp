// The popup menu's items and what each choice does.

#include "EditorTestSupport.h"

#include "editor/ProductInfo.h"

#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sys/socket.h>
#include <unistd.h>

using namespace EditorTest;

namespace
{
class MenuChoices : public EditorFixture
{
protected:
    // Replaces the menu's web-page and local-file openers with recorders, so choices that would
    // start a browser or viewer only add strings to webPages and localFiles.
    Orv::TarvexEditor& openQuietEditor()
    {
        auto& e = openEditor();
        e.menu.openWebPage = [this] (const juce::URL& url) { webPages.add (url.toString (false)); };
        e.menu.openLocalFile = [this] (const juce::File& file) { localFiles.add (file.getFullPathName()); };
        return e;
    }

    // Collects every modal component that is an AlertWindow, in the modal manager's order.
    static juce::Array<juce::AlertWindow*> openBoxes()
    {
        juce::Array<juce::AlertWindow*> boxes;
        auto* modal = juce::ModalComponentManager::getInstance();

        for (int i = 0; i < modal->getNumModalComponents(); ++i)
            if (auto* box = dynamic_cast<juce::AlertWindow*> (modal->getModalComponent (i)))
                boxes.add (box);

        return boxes;
    }

    static void closeBoxes()
    {
        // Cancels every modal component, then pumps the message loop so the windows have closed
        // before the next step checks for boxes.
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        pumpFor (50);
    }

    juce::StringArray webPages, localFiles;
};

// Text, id and tick of each item, submenus flattened under their title.
juce::StringArray describe (const juce::PopupMenu& menu, const juce::String& prefix = {})
{
    juce::StringArray lines;

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();

        if (item.isSeparator)
            lines.add (prefix + "---");
        else if (item.subMenu != nullptr)
        {
            lines.add (prefix + item.text + " >");
            // Submenu items get two more spaces of indent, which the expected lists below depend
            // on.
            lines.addArray (describe (*item.subMenu, prefix + "  "));
        }
        else
            lines.add (prefix + item.text + " #" + juce::String (item.itemID) + (item.isTicked ? " *" : "")
                       + (item.isEnabled ? "" : " (disabled)"));
    }

    return lines;
}

TEST_F (MenuChoices, MenuListsEveryItemWithTheCurrentSettingsTicked)
{
    auto& e = openQuietEditor();

    // Item ids run 1 to 16 in menu order; a ticked line ends in " *", and the defaults are Linear,
    // Normal and M (100%).
    const juce::StringArray expected {
        "Knob Mode >",          "  Linear #1 *",   "  Circular #2",       "Knob Sensitivity >",
        "  Normal #3 *",        "  Medium #4",     "  Low #5",            "GUI Size >",
        "  XXS (60%) #6",       "  XS (80%) #7",   "  S (90%) #8",        "  M (100%) #9 *",
        "  L (110%) #10",       "  XL (150%) #11", "  XXL (200%) #12",    "---",
        "Check for Updates... #13", "Open Manual... #14", "About... #15", "---",
        "Plugin/DAW Info... #16",
    };
    EXPECT_EQ (describe (e.menu.buildMenu()), expected);

    // One choice in each of the three groups moves that group's tick on its own; the former choice
    // in each group loses its tick.
    e.menu.handleMenuResult (2);
    e.menu.handleMenuResult (5);
    e.menu.handleMenuResult (11);
    const auto ticked = describe (e.menu.buildMenu());
    EXPECT_TRUE (ticked.contains ("  Circular #2 *"));
    EXPECT_TRUE (ticked.contains ("  Linear #1"));
    EXPECT_TRUE (ticked.contains ("  Low #5 *"));
    EXPECT_TRUE (ticked.contains ("  XL (150%) #11 *"));
    EXPECT_TRUE (ticked.contains ("  M (100%) #9"));
}

TEST_F (MenuChoices, KnobModeSetsTheSliderStyleOfEveryKnobButVerticalOnes)
{
    auto& e = openQuietEditor();
    // Knob 0 is set to LinearVertical first, to show that both knob modes leave a knob in that
    // style untouched.
    e.knobs[0]->setSliderStyle (juce::Slider::LinearVertical);

    // Circular (2) gives the plain Rotary style; Linear (1) restores RotaryHorizontalVerticalDrag.
    e.menu.handleMenuResult (2);
    EXPECT_EQ (e.menu.knobModeId, 2);
    EXPECT_EQ (e.knobs[0]->getSliderStyle(), juce::Slider::LinearVertical);

    for (int i = 1; i < 4; ++i)
        EXPECT_EQ (e.knobs[i]->getSliderStyle(), juce::Slider::Rotary);

    e.menu.handleMenuResult (1);
    EXPECT_EQ (e.knobs[0]->getSliderStyle(), juce::Slider::LinearVertical);

    for (int i = 1; i < 4; ++i)
        EXPECT_EQ (e.knobs[i]->getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
}

TEST_F (MenuChoices, SensitivitySetsTheDragDistanceInEitherMode)
{
    auto& e = openQuietEditor();
    // Sensitivity id to drag distance in pixels: Medium 290, Low 370, Normal 215; a longer
    // distance needs more mouse movement for the same turn.
    const std::pair<int, int> cases[] = { { 4, 290 }, { 5, 370 }, { 3, 215 } };

    // Repeated under each knob mode, so the drag distance is set whichever slider style is active.
    for (int mode : { 1, 2 })
    {
        e.menu.handleMenuResult (mode);

        for (auto [id, pixels] : cases)
        {
            e.menu.handleMenuResult (id);
            EXPECT_EQ (e.menu.knobSensitivityId, id);

            for (auto* knob : e.knobs)
                EXPECT_EQ (knob->getMouseDragSensitivity(), pixels) << "id " << id;
        }
    }
}

TEST_F (MenuChoices, GuiSizeSetsTheGlobalScaleFactorFromItsTable)
{
    auto& e = openQuietEditor();
    // Size id to global scale factor; the last case goes back to M, so the test ends at a factor
    // of 1.0.
    const std::pair<int, float> cases[] = { { 6, 0.5f },  { 7, 0.75f }, { 8, 0.85f }, { 9, 1.0f },
                                            { 10, 1.1f }, { 11, 1.5f }, { 12, 2.0f }, { 9, 1.0f } };

    for (auto [id, factor] : cases)
    {
        e.menu.handleMenuResult (id);
        EXPECT_EQ (e.menu.guiSizeId, id);
        // The factor belongs to the desktop, not to an editor, which the next test depends on.
        EXPECT_EQ (juce::Desktop::getInstance().getGlobalScaleFactor(), factor) << "id " << id;
    }
}

TEST_F (MenuChoices, SizeIsSharedByAllEditorsButEachMenuKeepsItsOwnTicks)
{
    auto& first = openQuietEditor();
    // A second editor on the same processor, built outside the fixture and destroyed when this
    // test returns.
    Orv::TarvexEditor second (*processor);
    second.menu.openWebPage = first.menu.openWebPage;

    first.menu.handleMenuResult (11);
    EXPECT_EQ (juce::Desktop::getInstance().getGlobalScaleFactor(), 1.5f);
    // The second menu still ticks M although the desktop factor is now 1.5, so each menu keeps its
    // own size choice.
    EXPECT_EQ (second.menu.guiSizeId, 9);
    EXPECT_TRUE (describe (second.menu.buildMenu()).contains ("  M (100%) #9 *"));

    // A save from the other editor changes only its own choice: the size stays the first editor's.
    second.menu.handleMenuResult (2);
    EXPECT_TRUE (settingsFile().loadFileAsString().contains ("\"gui_size\": \"xl\""));
    // The knob-mode choice made in the second editor does not reach the first editor's knobs.
    EXPECT_EQ (first.knobs[0]->getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
}

TEST_F (MenuChoices, ChoosingTheCurrentSizeAgainRewritesTheFile)
{
    auto& e = openQuietEditor();
    // Choosing M while M is current still saves: the file is deleted and must be written again.
    e.menu.handleMenuResult (9);
    ASSERT_TRUE (settingsFile().existsAsFile());
    ASSERT_TRUE (settingsFile().deleteFile());

    e.menu.handleMenuResult (9);
    EXPECT_TRUE (settingsFile().existsAsFile());
    EXPECT_EQ (juce::Desktop::getInstance().getGlobalScaleFactor(), 1.0f);
}

TEST_F (MenuChoices, EverySettingChoiceSavesAndNoOtherChoiceDoes)
{
    auto& e = openQuietEditor();

    // Ids -1 to 17 cover out-of-range values on both sides, dismissal 0 and the actions 13 to 16;
    // only the setting ids 1 to 12 write the file, and boxes opened by id 16 are closed in each
    // round.
    for (int id = -1; id <= 17; ++id)
    {
        settingsFile().deleteFile();
        e.menu.handleMenuResult (id);
        closeBoxes();
        EXPECT_EQ (settingsFile().existsAsFile(), id >= 1 && id <= 12) << "id " << id;
    }
}

TEST_F (MenuChoices, UpdatesItemOpensTheUpdatesPage)
{
    auto& e = openQuietEditor();
    e.menu.handleMenuResult (13);
    // Only the recorded web opener is used; nothing passes through the local-file opener.
    EXPECT_EQ (webPages, juce::StringArray (Orv::ProductInfo::updatesPageAddress));
    EXPECT_TRUE (localFiles.isEmpty());
}

TEST_F (MenuChoices, ManualItemOpensTheLocalPdfOrElseTheWebCopy)
{
    auto& e = openQuietEditor();
    // The global applications folder is expected to resolve as asserted next, with the local
    // manual beneath it.
    const auto local = juce::File::getSpecialLocation (juce::File::globalApplicationsDirectory)
                           .getChildFile ("Orvalyn/Manuals/TARVEX.pdf");
    EXPECT_EQ (local.getFullPathName(), "/usr/Orvalyn/Manuals/TARVEX.pdf");

    e.menu.handleMenuResult (14);

    // Which branch runs depends on whether the manual is installed on the machine; either way
    // exactly one opener is called once.
    if (local.exists())
    {
        EXPECT_EQ (localFiles, juce::StringArray (local.getFullPathName()));
        EXPECT_TRUE (webPages.isEmpty());
    }
    else
    {
        EXPECT_TRUE (localFiles.isEmpty());
        EXPECT_EQ (webPages, juce::StringArray (juce::String (Orv::ProductInfo::manualSiteAddress)
                                                + "/files/content/products/tarvex/Orvalyn_TARVEX_Manual.pdf"));
    }
}

TEST_F (MenuChoices, InfoItemOpensOneInformationBoxPerChoice)
{
    auto& e = openQuietEditor();

    // Each choice opens a new box with one button, even while another is already showing.
    e.menu.handleMenuResult (16);
    auto boxes = openBoxes();
    ASSERT_EQ (boxes.size(), 1);
    EXPECT_EQ (boxes[0]->getName(), "TARVEX");
    EXPECT_EQ (boxes[0]->getNumButtons(), 1);

    e.menu.handleMenuResult (16);
    EXPECT_EQ (openBoxes().size(), 2);

    // Clicking OK on one box closes only that box; closeBoxes cancels the other.
    openBoxes()[0]->triggerButtonClick ("OK");
    EXPECT_TRUE (pumpUntil ([] { return openBoxes().size() == 1; }));
    closeBoxes();
}

TEST_F (MenuChoices, DismissingTheMenuChangesNothing)
{
    auto& e = openQuietEditor();
    const auto before = describe (e.menu.buildMenu());

    // 0 is the result a dismissed menu gives; it moves no tick, saves nothing and opens nothing.
    e.menu.handleMenuResult (0);
    EXPECT_EQ (describe (e.menu.buildMenu()), before);
    EXPECT_FALSE (settingsFile().exists());
    EXPECT_TRUE (webPages.isEmpty());
    EXPECT_TRUE (openBoxes().isEmpty());
}

TEST_F (MenuChoices, ShowOpensAPopupAndReturnsAtOnce)
{
    auto& e = openQuietEditor();
    e.addToDesktop (0);
    e.setVisible (true);

    // closeOpenMenus must find a menu to close, which shows the popup is still open after show()
    // has returned.
    e.menu.show();
    EXPECT_TRUE (closeOpenMenus());
    EXPECT_FALSE (settingsFile().exists()); // dismissed: nothing chosen
}
} // namespace

namespace
{
// Children of this process that have exited but were never reaped.
int zombieChildren()
{
    int zombies = 0;

    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        // /proc files report a size of 0, so they are read as streams. The command name in parentheses
        // may hold spaces; state and parent follow the last ')'.
        if (! entry.getFile().getFileName().containsOnly ("0123456789"))
            continue;

        std::ifstream in (entry.getFile().getChildFile ("stat").getFullPathName().toStdString());
        const std::string stat ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
        const auto fields = juce::StringArray::fromTokens (juce::String (stat).fromLastOccurrenceOf (")", false, false).trim(), " ", {});

        // After the last ')' the fields are the state and then the parent pid, so fields[0] is the
        // state letter and fields[1] the parent; a process that vanished mid-scan reads as empty
        // and fails the size check.
        if (fields.size() > 2 && fields[0] == "Z" && fields[1].getIntValue() == (int) getpid())
            ++zombies;
    }

    return zombies;
}

// Web pages and the manual go through the real launcher, with a stub xdg-open first on PATH that
// records its arguments instead of starting a browser.
class DesktopLauncher : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        // The stub folder and the log live in the fixture's home folder, and the log is deleted so
        // every test starts with an empty one.
        stubFolder = environment->home.getChildFile ("stub_bin");
        ASSERT_TRUE (stubFolder.createDirectory().wasOk());
        log = environment->home.getChildFile ("xdg_open.log");
        log.deleteFile();

        // The stub appends one line per call, its argument count, a bar and its first argument, so
        // "1|x" means xdg-open got x as a single argument.
        writeStub ("printf '%s|%s\\n' \"$#\" \"$1\" >> '" + log.getFullPathName() + "'\n");

        originalPath = juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/bin:/bin");
        // The stub folder goes first on PATH so this xdg-open is found before any other; TearDown
        // puts back the saved PATH.
        setenv ("PATH", (stubFolder.getFullPathName() + ":" + originalPath).toRawUTF8(), 1);
    }

    void TearDown() override
    {
        setenv ("PATH", originalPath.toRawUTF8(), 1);
        stubFolder.deleteRecursively();
        EditorFixture::TearDown();
    }

    void writeStub (const juce::String& body)
    {
        const auto stub = stubFolder.getChildFile ("xdg-open");
        // Written with Unix line endings after a shell shebang, then made executable; an xdg-open
        // without the execute bit is passed over, as a later test shows.
        ASSERT_TRUE (stub.replaceWithText ("#!/bin/sh\n" + body, false, false, "\n"));
        ASSERT_TRUE (stub.setExecutePermission (true));
    }

    juce::StringArray launches() const
    {
        juce::StringArray lines;
        log.readLines (lines);
        // Drops empty lines, such as one after the final newline.
        lines.removeEmptyStrings();
        return lines;
    }

    juce::File stubFolder, log;
    juce::String originalPath;
};

TEST_F (DesktopLauncher, TwentyOpeningsPassTheAddressAsOneArgumentAndLeaveNoZombie)
{
    auto& e = openEditor();
    const auto manual = juce::File ("/usr/Orvalyn/Manuals/TARVEX.pdf");
    const juce::String manualTarget = manual.exists() ? manual.getFullPathName()
                                                      : juce::String (Orv::ProductInfo::manualSiteAddress)
                                                            + "/files/content/products/tarvex/Orvalyn_TARVEX_Manual.pdf";
    juce::StringArray expected;

    for (int i = 0; i < 20; ++i)
    {
        // Cycles the three launch paths: the banner's home page, the updates page and the manual,
        // which is the local file or its web copy as in the menu test.
        switch (i % 3)
        {
            case 0:
                e.bannerButton.onClick();
                expected.add (juce::String ("1|") + Orv::ProductInfo::homePageAddress);
                break;
            case 1:
                e.menu.handleMenuResult (Orv::Menu::checkForUpdates);
                expected.add (juce::String ("1|") + Orv::ProductInfo::updatesPageAddress);
                break;
            default:
                e.menu.handleMenuResult (Orv::Menu::openManualId);
                expected.add ("1|" + manualTarget);
                break;
        }
    }

    // Launches finish in the background, so messages are pumped until all 20 log lines appear or
    // the wait runs out; on failure the log is printed.
    ASSERT_TRUE (pumpUntil ([this] { return launches().size() >= 20; }, 10000)) << launches().joinIntoString ("\n");
    pumpFor (300); // time for any launching shell to exit after its command
    // A launched child left unreaped would show up here in state Z with this process as its
    // parent.
    EXPECT_EQ (zombieChildren(), 0);

    auto seen = launches();
    // Both lists are sorted because launches run concurrently and may log in any order.
    seen.sort (false);
    expected.sort (false);
    EXPECT_EQ (seen, expected);
}
} // namespace

namespace
{
TEST_F (DesktopLauncher, AnXdgOpenWithoutExecutePermissionEarlierOnPathIsPassedOver)
{
    // A folder put ahead of the stub on PATH holds an xdg-open written without the execute bit.
    const auto blocked = environment->home.getChildFile ("blocked_bin");
    ASSERT_TRUE (blocked.createDirectory().wasOk());
    ASSERT_TRUE (blocked.getChildFile ("xdg-open").replaceWithText ("#!/bin/sh\nexit 0\n", false, false, "\n"));
    const auto path = juce::SystemStats::getEnvironmentVariable ("PATH", {});
    setenv ("PATH", (blocked.getFullPathName() + ":" + path).toRawUTF8(), 1);

    openEditor().menu.handleMenuResult (Orv::Menu::checkForUpdates);

    // One line in the stub's log shows the launcher skipped the non-executable file and ran the
    // stub.
    EXPECT_TRUE (pumpUntil ([this] { return launches().size() == 1; }));
    setenv ("PATH", path.toRawUTF8(), 1);
    blocked.deleteRecursively();
}

// A host holds files, pipes and sockets that nobody marked close-on-exec; the browser must get none of them.
TEST_F (DesktopLauncher, TheLaunchedProgramInheritsOnlyStandardInputOutputAndError)
{
    const auto listing = environment->home.getChildFile ("xdg_open_fds.txt");
    // The stub lists its own open descriptors into a .part file and then renames it, so the test
    // never reads a half-written listing.
    writeStub ("ls -l /proc/self/fd > '" + listing.getFullPathName() + ".part'\nmv '" + listing.getFullPathName()
               + ".part' '" + listing.getFullPathName() + "'\n");

    // A plain file, both ends of a pipe and a socket pair, all opened without close-on-exec, stay
    // open while the launch happens.
    const int heldFile = ::open (log.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT, 0600);
    int heldPipe[2], heldSockets[2];
    ASSERT_GE (heldFile, 0);
    ASSERT_EQ (::pipe (heldPipe), 0);
    ASSERT_EQ (::socketpair (AF_UNIX, SOCK_STREAM, 0, heldSockets), 0);

    openEditor().menu.handleMenuResult (Orv::Menu::checkForUpdates);
    const bool launched = pumpUntil ([&] { return listing.existsAsFile(); }, 10000);

    // Closed before any assertion can return, so a failed launch does not leave them open for
    // later tests.
    for (int fd : { heldFile, heldPipe[0], heldPipe[1], heldSockets[0], heldSockets[1] })
        ::close (fd);

    ASSERT_TRUE (launched);
    juce::StringArray lines;
    listing.readLines (lines);

    // Besides 0, 1 and 2 only the listing's own view of the folder it lists may be open.
    juce::StringArray leaked;

    for (auto& line : lines)
    {
        // Each ls line ends in "N -> target"; the descriptor number is the last word before the
        // arrow.
        const auto fd = line.upToFirstOccurrenceOf (" -> ", false, false).fromLastOccurrenceOf (" ", false, false).getIntValue();
        const auto target = line.fromFirstOccurrenceOf (" -> ", false, false);

        // Lines without an arrow, such as the "total" header, are skipped.
        if (line.contains (" -> ") && fd > 2 && ! (target.startsWith ("/proc/") && target.endsWith ("/fd")))
            leaked.add (juce::String (fd) + " -> " + target);
    }

    EXPECT_TRUE (leaked.isEmpty()) << leaked.joinIntoString (", ");
    EXPECT_GE (lines.size(), 4) << "0, 1, 2 and the listing's own";
}
} // namespace
