// The About panel: behind everything until asked for, back again on a release over its picture;
// its version label. Also which mouse releases open the menu.

#include "EditorTestSupport.h"

#include "editor/ProductInfo.h"

#include <cmath>

using namespace EditorTest;

namespace
{
// In JUCE's child order the last child is drawn on top and the first at the bottom, so "in front"
// means the panel is the last child and "at the back" means it is child 0.
class AboutPanel : public EditorFixture
{
protected:
    bool aboutInFront() { return editor->getChildComponent (editor->getNumChildComponents() - 1) == &editor->about; }
    bool aboutAtBack() { return editor->getChildComponent (0) == &editor->about; }
};

TEST_F (AboutPanel, StartsBehindEverythingAndIsOpaque)
{
    auto& e = openEditor();
    EXPECT_TRUE (aboutAtBack());
    EXPECT_EQ (e.about.getName(), "About");
    EXPECT_TRUE (e.about.isOpaque());
    EXPECT_EQ (e.about.background.getName(), "AboutBackground");
    // The picture fills the full 1280 × 235 panel area.
    EXPECT_EQ (e.about.background.getBounds(), juce::Rectangle<int> (0, 0, 1280, 235));
    EXPECT_TRUE (e.about.background.getImage().isValid());
}

TEST_F (AboutPanel, VersionLabelReadsVersionAndBuildAndIsSizedAtHeight16)
{
    auto& e = openEditor();
    auto& label = e.about.versionLabel;

    EXPECT_EQ (e.about.versionText, "VERSION 3.2.0 BUILD 578");
    EXPECT_EQ (label.getText(), "VERSION 3.2.0 BUILD 578");
    // The label and its font are 14 pixels high, yet the width below is measured with a 16-pixel
    // font, so the label is wider than its text strictly needs.
    EXPECT_EQ (label.getHeight(), 14);
    EXPECT_FLOAT_EQ (label.getFont().getHeight(), 14.0f);

    const auto typeface = Orv::createVersionTypeface();
    ASSERT_NE (typeface, nullptr);
    EXPECT_EQ (label.getFont().getTypefacePtr()->getName(), typeface->getName());

    const auto expectedWidth = (int) std::ceil (Orv::textWidthOnOneLine (juce::Font (typeface).withHeight (16.0f), e.about.versionText));
    EXPECT_EQ (label.getWidth(), expectedWidth);
    EXPECT_GT ((float) label.getWidth(), Orv::textWidthOnOneLine (juce::Font (typeface).withHeight (14.0f), e.about.versionText));
}

TEST_F (AboutPanel, OwnLayoutPutsTheLabel115PixelsFromTheRightAndTop)
{
    Orv::About panel;
    const int labelWidth = panel.versionLabel.getWidth();
    panel.setBounds (0, 0, 1280, 235);
    // The label's right edge sits at 1280 − 115 = 1165 and its top at 115, so its left edge is
    // 1165 minus the label's width.
    EXPECT_EQ (panel.versionLabel.getPosition(), juce::Point<int> (1165 - labelWidth, 115));

    // Moving the panel without resizing it leaves a label moved by the product where it is.
    panel.versionLabel.setTopLeftPosition (1140, 15);
    // A move without a resize does not rerun the panel's layout, so the label keeps the position
    // set by hand.
    panel.setTopLeftPosition (10, 10);
    EXPECT_EQ (panel.versionLabel.getPosition(), juce::Point<int> (1140, 15));
}

TEST_F (AboutPanel, AboutButtonAndMenuItemBringItToTheFront)
{
    auto& e = openEditor();

    // Calling `onClick` directly needs no window on the desktop.
    e.aboutButton.onClick();
    EXPECT_TRUE (aboutInFront());

    // The panel goes back first so that the menu item is shown to bring it forward on its own.
    e.about.toBack();
    e.menu.handleMenuResult (Orv::Menu::aboutId);
    EXPECT_TRUE (aboutInFront());
}

TEST_F (AboutPanel, ReleaseOnItsPictureSendsItBackWithEitherButton)
{
    auto& e = openEditorWindow();

    for (bool right : { false, true })
    {
        // A left click on the About button brings the panel forward again at the start of each
        // pass.
        click (e, { 640, 50 }, false); // the About button's area
        ASSERT_TRUE (aboutInFront());

        click (e, { 300, 200 }, right);
        EXPECT_TRUE (aboutAtBack()) << (right ? "right" : "left");
        // `closeOpenMenus` also closes any menu it finds, so a wrong opening fails here without
        // leaking into the next pass.
        EXPECT_FALSE (closeOpenMenus()) << "a release on the About picture must not open the menu";
    }
}

TEST_F (AboutPanel, ReleaseOnTheVersionLabelKeepsItInFront)
{
    auto& e = openEditorWindow();
    e.aboutButton.onClick();
    ASSERT_TRUE (aboutInFront());

    click (e, { 1145, 20 }, false);
    EXPECT_TRUE (aboutInFront());
}

TEST_F (AboutPanel, WhileInFrontTheBottomBarStillWorks)
{
    auto& e = openEditorWindow();
    e.aboutButton.onClick();

    juce::StringArray opened;
    // Replacing `openWebPage` records the address instead of opening a browser.
    e.menu.openWebPage = [&] (const juce::URL& url) { opened.add (url.toString (false)); };
    click (e, { 80, 250 }, false); // banner
    // The page request can arrive through the message loop, so the test pumps until exactly one
    // address has been recorded.
    ASSERT_TRUE (pumpUntil ([&] { return opened.size() == 1; }));
    EXPECT_EQ (opened[0], Orv::ProductInfo::homePageAddress);
    EXPECT_TRUE (aboutInFront());
}

TEST_F (AboutPanel, AMouseReleaseWithTheRightButtonOpensTheMenuOnlyOverPictureOrBar)
{
    auto& e = openEditorWindow();

    struct Case
    {
        juce::Point<int> at;
        bool right;
        bool opens;
        const char* where;
    };
    // Only a right release over the picture or the bare bar opens the menu; a left release never
    // opens it, and the knob, switch and meter keep their own right clicks.
    const Case cases[] = {
        { { 50, 50 }, true, true, "picture" },          { { 640, 250 }, true, true, "bare bottom bar" },
        { { 50, 50 }, false, false, "picture, left" },  { { 640, 250 }, false, false, "bar, left" },
        { { 218, 143 }, true, false, "knob" },          { { 768, 45 }, true, false, "power switch" },
        { { 640, 140 }, true, false, "meter" },
    };

    for (auto& c : cases)
    {
        click (e, c.at, c.right);
        EXPECT_EQ (closeOpenMenus(), c.opens) << c.where;
    }
}

TEST_F (AboutPanel, SettingsButtonOpensTheMenu)
{
    auto& e = openEditorWindow();
    click (e, { 1245, 250 }, false);
    // `dismissAllActiveMenus` returns true only once a menu is open, and it closes that menu in
    // the same call.
    EXPECT_TRUE (pumpUntil ([] { return juce::PopupMenu::dismissAllActiveMenus(); }, 500));
}

TEST_F (AboutPanel, ClosingTheEditorWhileTheMenuIsOpenIsHarmless)
{
    auto& e = openEditorWindow();
    e.menu.show();
    // The menu outlives the editor, and dismissing it afterwards must find it still open and close
    // it without touching the destroyed editor.
    editor.reset();
    EXPECT_TRUE (closeOpenMenus());
    pumpFor (50);
}
} // namespace
