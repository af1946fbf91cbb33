#include "editor/Menu.h"

#include "editor/BaseEditor.h"
#include "editor/FloatCompare.h"
#include "editor/ProductInfo.h"
#include "editor/SettingsText.h"

#if ! JUCE_WINDOWS
 #include <algorithm>
 #include <cerrno>
 #include <climits>
 #include <cstdio>
 #include <fcntl.h>
 #include <sys/resource.h>
 #include <sys/stat.h>
 #include <sys/syscall.h>
 #include <sys/wait.h>
 #include <unistd.h>
extern char** environ;
#endif

namespace Orv
{

namespace
{
struct GuiSize
{
    int id;
    const char* menuText;
    const char* storedText;
    float scaleFactor;
};

// The labels promise other percentages than three of the factors give; both stand as shipped.
constexpr GuiSize guiSizes[] = {
    { 6, "XXS (60%)", "xxs", 0.5f },  { 7, "XS (80%)", "xs", 0.75f }, { 8, "S (90%)", "s", 0.85f },
    { 9, "M (100%)", "m", 1.0f },     { 10, "L (110%)", "l", 1.1f },  { 11, "XL (150%)", "xl", 1.5f },
    { 12, "XXL (200%)", "xxl", 2.0f },
};

const GuiSize* findGuiSize (int id)
{
    for (auto& size : guiSizes)
        if (size.id == id)
            return &size;

    return nullptr;
}

const juce::Identifier knobModeKey ("knob_mode");
const juce::Identifier knobSensitivityKey ("knob_sensitivity");
const juce::Identifier guiSizeKey ("gui_size");

// The sizes' stored texts, the default first.
juce::StringArray guiSizeTexts()
{
    juce::StringArray texts { findGuiSize (Menu::guiSizeM)->storedText };
    for (auto& size : guiSizes)
        texts.addIfNotAlreadyThere (size.storedText);
    return texts;
}

// Each key's stored texts, its default first, in the order the file holds them.
const std::pair<juce::Identifier, juce::StringArray> settingKeys[] = {
    { knobModeKey, { "linear", "circular" } },
    { knobSensitivityKey, { "normal", "medium", "low" } },
    { guiSizeKey, guiSizeTexts() },
};

// A settings file is a few dozen bytes. Anything that is not a small regular file (a device, a pipe,
// something huge) is not read at all, so a stray link cannot stall or exhaust the host. The file is
// read through one descriptor to its end: another instance's save renames a new file over the path
// meanwhile, and nothing taken from the path may mix the two.
juce::MemoryBlock readSmallRegularFile (const juce::File& file)
{
    juce::MemoryBlock data;
    char buffer[4096];

#if JUCE_WINDOWS
    juce::FileInputStream in (file);
    const auto readSome = [&]() -> juce::int64 { return in.openedOk() ? in.read (buffer, (int) sizeof (buffer)) : -1; };
#else
    // Opening never waits for a pipe's writer; fstat judges what was opened, not what the path names now.
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    const juce::ScopeGuard closeFile { [fd] { if (fd >= 0) ::close (fd); } };
    struct stat info;
    const bool regular = fd >= 0 && ::fstat (fd, &info) == 0 && S_ISREG (info.st_mode);

    const auto readSome = [&]() -> juce::int64 {
        ssize_t n = -1;

        while (regular && (n = ::read (fd, buffer, sizeof (buffer))) < 0 && errno == EINTR) {}

        return n;
    };
#endif

    for (;;)
    {
        const auto n = readSome();

        if (n < 0 || (juce::int64) data.getSize() + n > Menu::maxSettingsFileSize)
            return {};

        if (n == 0)
            return data;

        data.append (buffer, (size_t) n);
    }
}

// What a load takes from the file, key by key: the stored text when it is one of ours, else the default.
juce::NamedValueSet readStoredTexts (const juce::File& file)
{
    const auto bytes = readSmallRegularFile (file);
    const auto json = parseSettingsText (bytes.getData(), bytes.getSize());
    juce::NamedValueSet texts;

    for (auto& [key, accepted] : settingKeys)
    {
        const auto text = json.getProperty (key, {}).toString();
        texts.set (key, accepted.contains (text) ? text : accepted[0]);
    }

    return texts;
}

bool isWritable (const juce::File& file)
{
#if ! JUCE_WINDOWS
    // Read-only means no write permission bit at all (as File::setReadOnly leaves it), even for root.
    struct stat info;

    if (::stat (file.getFullPathName().toRawUTF8(), &info) == 0
        && (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return false;
#endif

    return file.hasWriteAccess();
}
} // namespace

Menu::Menu (BaseEditor& owner)
    : settings (std::make_unique<juce::DynamicObject>()),
      settingsFilePath (juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getFullPathName()
                        + "/" + ProductInfo::makerName + "/" + ProductInfo::productName + "_settings.json"),
      editor (owner),
      openWebPage ([] (const juce::URL& url) { openWebPageWithDesktop (url); }),
      openLocalFile ([] (const juce::File& file) { openDocumentWithDesktop (file); })
{
}

Menu::~Menu() = default;

juce::PopupMenu Menu::buildMenu() const
{
    juce::PopupMenu knobMode, sensitivity, guiSize, menu;

    knobMode.addItem (knobModeLinear, "Linear", true, knobModeId == knobModeLinear);
    knobMode.addItem (knobModeCircular, "Circular", true, knobModeId == knobModeCircular);

    sensitivity.addItem (sensitivityNormal, "Normal", true, knobSensitivityId == sensitivityNormal);
    sensitivity.addItem (sensitivityMedium, "Medium", true, knobSensitivityId == sensitivityMedium);
    sensitivity.addItem (sensitivityLow, "Low", true, knobSensitivityId == sensitivityLow);

    for (auto& size : guiSizes)
        guiSize.addItem (size.id, size.menuText, true, guiSizeId == size.id);

    menu.addSubMenu ("Knob Mode", knobMode);
    menu.addSubMenu ("Knob Sensitivity", sensitivity);
    menu.addSubMenu ("GUI Size", guiSize);
    menu.addSeparator();
    menu.addItem (checkForUpdates, "Check for Updates...");
    menu.addItem (openManualId, "Open Manual...");
    menu.addItem (aboutId, "About...");
    menu.addSeparator();
    menu.addItem (pluginInfo, "Plugin/DAW Info...");
    return menu;
}

void Menu::show()
{
    // The host may close the editor (and this menu with it) while the popup is open.
    juce::WeakReference<juce::Component> editorAlive (static_cast<juce::Component*> (&editor));
    auto* self = this;

    buildMenu().showMenuAsync (juce::PopupMenu::Options(), [self, editorAlive] (int id) {
        if (editorAlive != nullptr)
            self->handleMenuResult (id);
    });
}

void Menu::handleMenuResult (int id)
{
    if (id == knobModeLinear || id == knobModeCircular)
    {
        setKnobMode (id);
        saveSettings();
    }
    else if (id >= sensitivityNormal && id <= sensitivityLow)
    {
        setKnobSensitivity (id);
        saveSettings();
    }
    else if (id >= guiSizeXXS && id <= guiSizeXXL)
    {
        setGuiSize (id);
        saveSettings();
    }
    else if (id == checkForUpdates)
    {
        openWebPage (juce::URL (ProductInfo::updatesPageAddress));
    }
    else if (id == openManualId)
    {
        openManual();
    }
    else if (id == aboutId)
    {
        editor.about.toFront (true);
    }
    else if (id == pluginInfo)
    {
        showPluginInfo();
    }
}

void Menu::openManual()
{
    const juce::String product (ProductInfo::productName);
    const auto manual = juce::File::getSpecialLocation (juce::File::globalApplicationsDirectory)
                            .getChildFile (ProductInfo::makerName)
                            .getChildFile ("Manuals")
                            .getChildFile (product + ".pdf");

    if (manual.exists())
    {
        openLocalFile (manual);
        return;
    }

    openWebPage (juce::URL (juce::String (ProductInfo::manualSiteAddress) + "/files/content/products/"
                            + product.toLowerCase().replace (" ", "_") + "/" + ProductInfo::makerName + "_"
                            + product.replace (" ", "_") + "_Manual.pdf"));
}

void Menu::setKnobMode (int id)
{
    knobModeId = id;
    const auto style = id == knobModeCircular ? juce::Slider::Rotary : juce::Slider::RotaryHorizontalVerticalDrag;

    for (auto* knob : editor.knobs)
        if (knob->getSliderStyle() != juce::Slider::LinearVertical)
            knob->setSliderStyle (style);

    unsavedChoices.addIfNotAlreadyThere (knobModeKey);
    settings->setProperty (knobModeKey, id == knobModeCircular ? "circular" : "linear");
}

void Menu::setKnobSensitivity (int id)
{
    knobSensitivityId = id;
    const int distance = id == sensitivityLow ? 370 : (id == sensitivityMedium ? 290 : 215);

    for (auto* knob : editor.knobs)
        knob->setMouseDragSensitivity (distance);

    unsavedChoices.addIfNotAlreadyThere (knobSensitivityKey);
    settings->setProperty (knobSensitivityKey, id == sensitivityLow ? "low" : (id == sensitivityMedium ? "medium" : "normal"));
}

void Menu::setGuiSize (int id)
{
    guiSizeId = id;
    const auto* size = findGuiSize (id);

    if (size == nullptr)
        size = findGuiSize (guiSizeM);

    // Rescales every window of the library, so only a real change is passed on.
    auto& desktop = juce::Desktop::getInstance();

    if (! approximatelyEqualFloat (desktop.getGlobalScaleFactor(), size->scaleFactor))
        desktop.setGlobalScaleFactor (size->scaleFactor);

    unsavedChoices.addIfNotAlreadyThere (guiSizeKey);
    settings->setProperty (guiSizeKey, size->storedText);
}

void Menu::saveSettings()
{
    const juce::File file (settingsFilePath);
    const auto folder = file.getParentDirectory();

    // A plain file where the folder belongs is not ours to remove: then nothing is saved.
    if (! folder.isDirectory() && (folder.exists() || ! folder.createDirectory().wasOk()))
        return;

    if (file.isDirectory() || (file.existsAsFile() && ! isWritable (file)))
        return;

    // Other instances may have saved since this one loaded: their users' choices stay, only this user's
    // own go over them.
    const auto onFile = readStoredTexts (file);
    juce::DynamicObject merged;

    for (auto& [key, texts] : settingKeys)
        merged.setProperty (key, unsavedChoices.contains (key) ? settings->getProperty (key) : onFile[key]);

    juce::MemoryOutputStream json;
    merged.writeAsJSON (json, 0, false, 15);

    // Written beside the old file and moved over it, so the file is always one whole JSON object
    // and a failed write leaves the previous settings in place.
    juce::TemporaryFile temp (file, juce::TemporaryFile::useHiddenFile);
    bool written = false;

    if (auto out = temp.getFile().createOutputStream (32768))
    {
        written = out->write (json.getData(), json.getDataSize());
        out->flush();
        written = written && out->getStatus().wasOk();
    }

    if (written)
    {
#if JUCE_WINDOWS
        written = temp.overwriteTargetFileWithTemporary();
#else
        written = std::rename (temp.getFile().getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()) == 0;
#endif
    }
    // The temporary file, if it is still there, goes with `temp`.

    if (written)
        unsavedChoices.clear();
}

void Menu::loadSettings()
{
    const auto texts = readStoredTexts (juce::File (settingsFilePath));

    setKnobMode (texts[knobModeKey] == "circular" ? knobModeCircular : knobModeLinear);

    const auto sensitivity = texts[knobSensitivityKey];
    setKnobSensitivity (sensitivity == "low" ? sensitivityLow : (sensitivity == "medium" ? sensitivityMedium : sensitivityNormal));

    int sizeId = guiSizeM;

    for (auto& size : guiSizes)
        if (texts[guiSizeKey] == size.storedText)
            sizeId = size.id;

    setGuiSize (sizeId);
    unsavedChoices.clear();
}

#if ! JUCE_WINDOWS
namespace
{
// Between fork and exec: closes every descriptor above standard error, so the browser gets none of the
// host's files, pipes or sockets that lack close-on-exec. Async-signal-safe calls only.
void closeDescriptorsAboveStandardError (int limit)
{
 #ifdef SYS_close_range
    if (syscall (SYS_close_range, 3u, ~0u, 0u) == 0)
        return;
 #endif

    for (int fd = 3; fd < limit; ++fd)
        close (fd);
}

bool openWithXdgOpen (const juce::String& target)
{
    juce::File opener;

    for (auto& dir : juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/bin:/bin"), ":", {}))
    {
        const auto candidate = juce::File::createFileWithoutCheckingPath (dir).getChildFile ("xdg-open");

        // As a shell would: the first executable one on PATH.
        if (dir.startsWithChar ('/') && candidate.existsAsFile() && ::access (candidate.getFullPathName().toRawUTF8(), X_OK) == 0)
        {
            opener = candidate;
            break;
        }
    }

    if (opener == juce::File())
        return false;

    // Everything the children need is prepared here: after fork only async-signal-safe calls follow.
    const juce::String openerPath = opener.getFullPathName();
    const char* const argv[] = { openerPath.toRawUTF8(), target.toRawUTF8(), nullptr };
    struct rlimit limit {};
    const int descriptorLimit = getrlimit (RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                                  ? (int) std::min<rlim_t> (limit.rlim_cur, INT_MAX)
                                  : 65536;

    const auto child = fork();

    if (child < 0)
        return false;

    if (child == 0)
    {
        // The grandchild is adopted by init, so the host never collects a zombie.
        if (fork() == 0)
        {
            setsid();
            closeDescriptorsAboveStandardError (descriptorLimit);
            execve (argv[0], const_cast<char* const*> (argv), environ);
        }

        _exit (0);
    }

    while (waitpid (child, nullptr, 0) < 0 && errno == EINTR) {}

    return true;
}
} // namespace
#endif

bool openWebPageWithDesktop (const juce::URL& page)
{
#if JUCE_WINDOWS
    return page.launchInDefaultBrowser();
#else
    return openWithXdgOpen (page.toString (true));
#endif
}

bool openDocumentWithDesktop (const juce::File& document)
{
#if JUCE_WINDOWS
    return document.startAsProcess();
#else
    return openWithXdgOpen (document.getFullPathName());
#endif
}

} // namespace Orv
