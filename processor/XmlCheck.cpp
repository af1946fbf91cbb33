/*
 * Checks saved-state text before JUCE parses it. stateChunkText finds the text inside a chunk made
 * of a four-byte tag, a little-endian 32-bit length and the text. isAcceptedXml demands strict
 * UTF-8 without control characters other than tab, line feed and carriage return. It then walks
 * the text once with Reader, which keeps open elements on a stack instead of recursing.
 * isPlainNumber accepts only short decimal numbers with a small exponent.
 */
#include "processor/XmlCheck.h"

#include "processor/StrictUtf8.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace Orv
{

std::string_view stateChunkText (const void* data, int sizeInBytes)
{
    // Nine bytes at least: four for the tag, four for the length and one of text.
    if (data == nullptr || sizeInBytes < 9)
        return {};

    const auto* bytes = static_cast<const unsigned char*> (data);

    if (std::memcmp (bytes, "VC2!", 4) != 0)
        return {};

    const auto length = (int32_t) ((uint32_t) bytes[4] | (uint32_t) bytes[5] << 8 | (uint32_t) bytes[6] << 16
                                   | (uint32_t) bytes[7] << 24);

    if (length <= 0)
        return {};

    const auto* text = reinterpret_cast<const char*> (bytes + 8);
    // The text ends at the stated length or the bytes present, whichever is shorter, then at its
    // first zero byte: a 20-byte chunk stating 100 yields at most 12 bytes.
    const auto size = (size_t) std::min (length, sizeInBytes - 8);
    const auto* end = static_cast<const char*> (std::memchr (text, 0, size));
    return { text, end != nullptr ? (size_t) (end - text) : size };
}

namespace
{

// Strict UTF-8 with no control characters but tab, line feed and carriage return.
bool isValidText (std::string_view text)
{
    const auto* s = reinterpret_cast<const unsigned char*> (text.data());

    // Zero bytes fail here too, which lets Reader treat the '\0' that peek returns at the end as a
    // marker no real character matches.
    for (size_t i = 0; i < text.size(); ++i)
        if (s[i] < 0x20 && s[i] != '\t' && s[i] != '\n' && s[i] != '\r')
            return false;

    return isStrictUtf8 (s, text.size());
}

// A cursor over the text; every read is bounds-checked, markup is ASCII.
class Reader
{
public:
    explicit Reader (std::string_view t) : text (t) {}

    bool document()
    {
        // The declaration counts only when "<?xml" is followed by white space or '?', and its
        // attributes pass the same checks as a tag's; any other "<?" reaches element and fails.
        if (startsWith ("<?xml") && pos + 5 < text.size() && (isSpace (text[pos + 5]) || text[pos + 5] == '?'))
        {
            pos += 5;
            if (! attributes() || ! skip ("?>"))
                return false;
        }

        return misc() && element() && misc() && pos == text.size();
    }

private:
    static bool isSpace (char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    static bool isLetter (char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
    static bool isDigit (char c) { return c >= '0' && c <= '9'; }
    static bool isNameStart (char c) { return isLetter (c) || c == '_' || c == ':'; }
    static bool isNameChar (char c) { return isNameStart (c) || isDigit (c) || c == '-' || c == '.'; }

    bool atEnd() const { return pos >= text.size(); }
    char peek (size_t ahead = 0) const { return pos + ahead < text.size() ? text[pos + ahead] : '\0'; }
    bool startsWith (std::string_view s) const { return text.substr (pos, s.size()) == s; }

    bool skip (std::string_view s)
    {
        if (! startsWith (s))
            return false;
        pos += s.size();
        return true;
    }

    bool skipSpace()
    {
        const auto start = pos;
        while (! atEnd() && isSpace (text[pos]))
            ++pos;
        return pos > start;
    }

    bool name (std::string_view& result)
    {
        if (! isNameStart (peek()))
            return false;
        const auto start = pos;
        while (isNameChar (peek()))
            ++pos;
        result = text.substr (start, pos - start);
        return true;
    }

    // White space and comments.
    bool misc()
    {
        for (;;)
        {
            skipSpace();
            if (! startsWith ("<!--"))
                return true;
            if (! comment())
                return false;
        }
    }

    // "<!--" up to "-->", with no "--" inside.
    bool comment()
    {
        // The first "--" after the opening must be the end: "<!-- a -- b -->" fails because its
        // first "--" is not followed by '>'.
        pos += 4;
        const auto end = text.find ("--", pos);
        if (end == std::string_view::npos || end + 2 >= text.size() || text[end + 2] != '>')
            return false;
        pos = end + 3;
        return true;
    }

    // After '&': a named entity or a character reference to a character a string can hold.
    bool reference()
    {
        ++pos;

        for (std::string_view entity : { "amp;", "lt;", "gt;", "quot;", "apos;" })
            if (skip (entity))
                return true;

        if (! skip ("#"))
            return false;

        const bool hex = skip ("x");
        uint32_t code = 0;
        int digits = 0;

        // Digits run to the ';', and the end of text reads as '\0' and fails the digit test. An
        // eighth digit fails, which keeps code within 32 bits.
        for (; peek() != ';'; ++pos, ++digits)
        {
            const char c = peek();
            int value = -1;
            if (isDigit (c))
                value = c - '0';
            else if (hex && c >= 'a' && c <= 'f')
                value = c - 'a' + 10;
            else if (hex && c >= 'A' && c <= 'F')
                value = c - 'A' + 10;

            if (value < 0 || digits == 7)
                return false;
            code = code * (hex ? 16u : 10u) + (uint32_t) value;
        }

        ++pos;
        // Zero, the surrogates D800 to DFFF and anything above 10FFFF fail: "&#x10FFFF;" passes,
        // while "&#xD800;" and "&#;" do not.
        return digits > 0 && code > 0 && code <= 0x10ffff && (code < 0xd800 || code > 0xdfff);
    }

    // Attributes up to the end of a tag: each after white space, quoted, no name twice.
    bool attributes()
    {
        names.clear();

        for (;;)
        {
            // Each attribute must follow white space, so <a x='1'y='2'> fails; the loop stops at
            // the first character that cannot start a name.
            const bool spaced = skipSpace();
            std::string_view attributeName;

            if (! isNameStart (peek()))
                break;
            if (! spaced || ! name (attributeName))
                return false;

            skipSpace();
            if (! skip ("="))
                return false;
            skipSpace();

            const char quote = peek();
            if (quote != '"' && quote != '\'')
                return false;
            ++pos;

            // A value may not contain '<', and each '&' in it must start a valid reference.
            while (peek() != quote)
            {
                if (atEnd() || peek() == '<')
                    return false;
                if (peek() != '&')
                    ++pos;
                else if (! reference())
                    return false;
            }

            ++pos;
            names.push_back (attributeName);
        }

        // Sorting puts a repeated name next to itself, so <a x='1' x='2'> fails.
        std::sort (names.begin(), names.end());
        return std::adjacent_find (names.begin(), names.end()) == names.end();
    }

    // After '<': the name and attributes of a start tag, then "/>" or '>' (which opens the element).
    bool startTag()
    {
        ++pos;
        std::string_view tag;

        if (! name (tag) || ! attributes())
            return false;
        // An empty-element tag opens nothing; only '>' pushes the name, and a depth beyond
        // maxXmlDepth fails.
        if (skip ("/>"))
            return true;
        if (! skip (">") || (int) open.size() >= maxXmlDepth)
            return false;

        open.push_back (tag);
        return true;
    }

    // One element and everything inside it, without recursion.
    bool element()
    {
        if (peek() != '<' || ! startTag())
            return false;

        // The loop ends when the stack is empty, so a root written as "<a/>" is complete at once.
        while (! open.empty())
        {
            if (atEnd())
                return false;

            const char c = peek();

            if (c == '&')
            {
                if (! reference())
                    return false;
            }
            else if (c != '<')
            {
                ++pos;
            }
            else if (startsWith ("</"))
            {
                pos += 2;
                std::string_view tag;
                // A closing tag must name the innermost open element, so <a><b></a> fails here.
                if (! name (tag) || tag != open.back())
                    return false;
                skipSpace();
                if (! skip (">"))
                    return false;
                open.pop_back();
            }
            else if (startsWith ("<!--"))
            {
                if (! comment())
                    return false;
            }
            else if (! isNameStart (peek (1)) || ! startTag())
            {
                // Anything else after '<', such as a processing instruction, CDATA or a document
                // type declaration, fails.
                return false;
            }
        }

        return true;
    }

    std::string_view text;
    size_t pos = 0;
    std::vector<std::string_view> open;  // names of the elements not yet closed
    std::vector<std::string_view> names; // attribute names of the current tag
};

} // namespace

bool isAcceptedXml (std::string_view text)
{
    // The text check runs first, so Reader never sees a zero byte or malformed UTF-8.
    return isValidText (text) && Reader (text).document();
}

bool isPlainNumber (std::string_view text)
{
    if (text.size() > maxNumberLength)
        return false;

    size_t pos = 0;
    auto peek = [&] { return pos < text.size() ? text[pos] : '\0'; };
    auto digits = [&]
    {
        const auto start = pos;
        while (peek() >= '0' && peek() <= '9')
            ++pos;
        return pos - start;
    };

    if (peek() == '-' || peek() == '+')
        ++pos;

    auto mantissaDigits = digits();

    if (peek() == '.')
    {
        ++pos;
        mantissaDigits += digits();
    }

    // A sign alone or a lone '.' has no mantissa digits: ".5" and "5." pass, "." does not.
    if (mantissaDigits == 0)
        return false;

    if (peek() == 'e' || peek() == 'E')
    {
        ++pos;
        if (peek() == '-' || peek() == '+')
            ++pos;

        const auto exponentDigits = digits();
        // One to three exponent digits, leading zeros included: "1e-05" passes, "1e0005" does not.
        if (exponentDigits == 0 || exponentDigits > 3)
            return false;
    }

    // Anything after the number, such as a trailing space or "1f", makes it fail.
    return pos == text.size();
}

} // namespace Orv
