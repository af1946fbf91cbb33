// The check that settings text passes before JUCE's JSON reader sees it: the limits at their edges.

#include "EditorTestSupport.h"

#include "editor/SettingsText.h"

#include <string>

namespace
{
// Passes the byte count instead of relying on a terminator, so an embedded NUL (the "NUL byte"
// case) reaches the check; every table case is judged at the default depth limit of 64.
bool safe (const std::string& text, int maxDepth = 64) { return Orv::isSafeJsonText (text.data(), text.size(), maxDepth); }

TEST (SettingsTextCheck, AcceptsWhatJsonAllowsWithinTheLimitsAndRejectsTheRest)
{
    struct Case
    {
        const char* what;
        std::string text;
        bool accepted;
    };
    // Each limit is tested from both sides: 18 integer or fraction digits pass and 19 fail, 4
    // exponent digits pass and 5 fail, so moving a limit by one changes a result here. Empty text
    // passes the check even though parsing it gives void in the last test.
    const Case cases[] = {
        { "empty", "", true },
        { "object", R"({"a": [1, -2.5, 3e-7, 4E+12, true, null], "b": {"c": "d"}})", true },
        { "18 integer digits", "[999999999999999999]", true },
        { "19 integer digits", "[9999999999999999999]", false },
        { "19 digits after a minus", "[-9999999999999999999]", false },
        { "18 fraction digits", "[0.999999999999999999]", true },
        { "19 fraction digits", "[0.9999999999999999999]", false },
        { "4 exponent digits", "[1e-9999]", true },
        { "5 exponent digits", "[1e99999]", false },
        { "minus with no digit", "[- 1]", false },
        { "brackets in strings do not count", R"(["[[[", '{{{', "\"[[", '\'[['])", true },
        { "unterminated string", R"(["abc)", false },
        { "escape at the end", "[\"\\", false },
        { "unicode escape", R"(["\u00e9\u20AC"])", true },
        { "short unicode escape", R"(["\u12"])", false },
        { "non-hex unicode escape", R"(["\u12G4"])", false },
        { "escaped NUL", R"(["\u0000"])", false },
        { "escaped surrogate", R"(["\udfff"])", false },
        { "two, three and four byte UTF-8", "[\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\"]", true },
        { "overlong slash", "[\"\xc0\xaf\"]", false },
        { "overlong three bytes", "[\"\xe0\x80\xaf\"]", false },
        { "encoded surrogate", "[\"\xed\xa0\x80\"]", false },
        { "above U+10FFFF", "[\"\xf4\x90\x80\x80\"]", false },
        { "lone continuation byte", "[\"\x80\"]", false },
        { "cut-off sequence", "[\"\xe2\x82", false },
        { "NUL byte", std::string ("[1]\0", 4), false },
        { "closing before opening", "][", false },
    };

    // Every case gets its own expectation, named by what, so one failing case does not hide the
    // others.
    for (auto& c : cases)
        EXPECT_EQ (safe (c.text), c.accepted) << c.what;
}

TEST (SettingsTextCheck, NestingIsCountedToTheLimit)
{
    // At limit d, d opening brackets closed by d closing brackets pass, while d + 1 opening braces
    // fail; at 10, ten '[' and ten ']' pass and eleven '{' fail.
    for (int depth : { 1, 10, 64 })
    {
        EXPECT_TRUE (safe (std::string ((size_t) depth, '[') + std::string ((size_t) depth, ']'), depth)) << depth;
        EXPECT_FALSE (safe (std::string ((size_t) depth + 1, '{'), depth)) << depth;
    }
}

TEST (SettingsTextCheck, ParsingSkipsAByteOrderMarkAndGivesVoidForAnythingRejected)
{
    // The three-byte mark in front must be skipped before parsing, or the object's knob_mode would
    // not be read back.
    const std::string withMark = "\xef\xbb\xbf{\"knob_mode\": \"circular\"}";
    EXPECT_EQ (Orv::parseSettingsText (withMark.data(), withMark.size()).getProperty ("knob_mode", {}).toString(), "circular");

    // Void comes back for empty text, a mark with nothing after it, a number the check rejects and
    // an unfinished object.
    for (const std::string& text : { std::string(), std::string ("\xef\xbb\xbf"), std::string ("[1e99999]"), std::string ("{\"a\": ") })
        EXPECT_TRUE (Orv::parseSettingsText (text.data(), text.size()).isVoid()) << text;

    // A null pointer with size zero also gives void.
    EXPECT_TRUE (Orv::parseSettingsText (nullptr, 0).isVoid());
}
} // namespace
