#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace Orv
{

class BaseEditor;

// The editor's popup menu and the keeper of the user's editor settings (knob mode, knob sensitivity,
// interface size), which live in a small JSON file in the user's application-data folder.
// Message thread only.
class Menu
{
public:
    explicit Menu (BaseEditor& owner);
    virtual ~Menu();

    virtual void show();
    virtual void handleMenuResult (int id);

    // The menu that show() opens, with the current settings ticked.
    juce::PopupMenu buildMenu() const;

    void setKnobMode (int id);        // 1 linear, 2 circular
    void setKnobSensitivity (int id); // 3 normal, 4 medium, 5 low
    void setGuiSize (int id);         // 6 to 12
    void saveSettings();
    void loadSettings();
    void showPluginInfo();
    void openManual();

    enum MenuIds
    {
        knobModeLinear = 1,
        knobModeCircular = 2,
        sensitivityNormal = 3,
        sensitivityMedium = 4,
        sensitivityLow = 5,
        guiSizeXXS = 6,
        guiSizeM = 9,
        guiSizeXXL = 12,
        checkForUpdates = 13,
        openManualId = 14,
        aboutId = 15,
        pluginInfo = 16
    };

    // Files larger than this are not settings files of ours; they read as defaults.
    static constexpr juce::int64 maxSettingsFileSize = 64 * 1024;

    std::unique_ptr<juce::DynamicObject> settings; // owned here only; never wrapped in a var
    juce::String settingsFilePath;
    BaseEditor& editor;
    int knobModeId = 0; // 0 until loadSettings has run
    int knobSensitivityId = 0;
    int guiSizeId = 0;
    juce::Array<juce::Identifier> unsavedChoices; // keys set since the last load or successful save

    // How web pages and the local manual are opened; tests replace these to keep the desktop quiet.
    std::function<void (const juce::URL&)> openWebPage;
    std::function<void (const juce::File&)> openLocalFile;
};

// Open a web page or a document with the desktop's default application. On Linux xdg-open gets the
// address or path as a single argument (no shell sees it, a file is never executed), inherits only
// standard input, output and error of the host's descriptors, and the launching child is reaped at
// once, so the host collects no defunct processes. Windows goes through its shell.
bool openWebPageWithDesktop (const juce::URL& page);
bool openDocumentWithDesktop (const juce::File& document);

} // namespace Orv
