#include "editor/SettingsText.h"

#include <climits>

namespace Orv
{

namespace
{
// JUCE's reader accumulates an integer part in 64 bits and an exponent in 32 bits without bounds.
constexpr int maxIntegerDigits = 18;
constexpr int maxFractionDigits = 18;
constexpr int maxExponentDigits = 4;

bool isDigit (unsigned char c) { return c >= '0' && c <= '9'; }

bool isContinuation (unsigned char c) { return (c & 0xc0) == 0x80; }

// Rejects NUL, overlong forms, surrogates, code points above U+10FFFF and cut-off sequences.
bool isValidUtf8 (const unsigned char* p, size_t size)
{
    for (size_t i = 0; i < size;)
    {
        const auto c = p[i];

        if (c == 0)
            return false;

        if (c < 0x80)
        {
            ++i;
            continue;
        }

        size_t length = 0;
        unsigned char low = 0x80, high = 0xbf; // allowed range of the second byte

        if (c >= 0xc2 && c <= 0xdf)
            length = 2;
        else if (c >= 0xe0 && c <= 0xef)
        {
            length = 3;
            low = c == 0xe0 ? 0xa0 : 0x80;
            high = c == 0xed ? 0x9f : 0xbf;
        }
        else if (c >= 0xf0 && c <= 0xf4)
        {
            length = 4;
            low = c == 0xf0 ? 0x90 : 0x80;
            high = c == 0xf4 ? 0x8f : 0xbf;
        }
        else
            return false;

        if (size - i < length || p[i + 1] < low || p[i + 1] > high)
            return false;

        for (size_t k = 2; k < length; ++k)
            if (! isContinuation (p[i + k]))
                return false;

        i += length;
    }

    return true;
}

int hexValue (unsigned char c)
{
    if (isDigit (c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Skips a string opened at p[i] by either quote, as JUCE's reader would; false when it never closes or
// a \u escape is malformed, NUL or half of a surrogate pair (which would make invalid UTF-8).
bool skipString (const unsigned char* p, size_t size, size_t& i)
{
    const auto quote = p[i++];

    while (i < size)
    {
        const auto c = p[i++];

        if (c == quote)
            return true;

        if (c != '\\')
            continue;

        if (i >= size)
            return false;

        if (p[i++] != 'u')
            continue;

        if (size - i < 4)
            return false;

        int code = 0;

        for (int k = 0; k < 4; ++k)
        {
            const int digit = hexValue (p[i++]);

            if (digit < 0)
                return false;

            code = code * 16 + digit;
        }

        if (code == 0 || (code >= 0xd800 && code <= 0xdfff))
            return false;
    }

    return false;
}

int countDigits (const unsigned char* p, size_t size, size_t& i)
{
    int n = 0;

    for (; i < size && isDigit (p[i]); ++i)
        ++n;

    return n;
}

// Skips a number starting at p[i] (a digit or '-'); false when it is too long for JUCE's reader.
bool skipNumber (const unsigned char* p, size_t size, size_t& i)
{
    if (p[i] == '-' && (++i >= size || ! isDigit (p[i])))
        return false; // the reader would take the next character as a digit, whatever it is

    if (countDigits (p, size, i) > maxIntegerDigits)
        return false;

    if (i < size && p[i] == '.' && countDigits (p, size, ++i) > maxFractionDigits)
        return false;

    if (i < size && (p[i] == 'e' || p[i] == 'E'))
    {
        if (++i < size && (p[i] == '+' || p[i] == '-'))
            ++i;

        if (countDigits (p, size, i) > maxExponentDigits)
            return false;
    }

    return true;
}
} // namespace

bool isSafeJsonText (const void* data, size_t size, int maxDepth)
{
    const auto* p = static_cast<const unsigned char*> (data);

    if (size > 0 && p == nullptr)
        return false;

    if (! isValidUtf8 (p, size))
        return false;

    int depth = 0;

    for (size_t i = 0; i < size;)
    {
        const auto c = p[i];

        if (c == '"' || c == '\'')
        {
            if (! skipString (p, size, i))
                return false;
        }
        else if (c == '-' || isDigit (c))
        {
            if (! skipNumber (p, size, i))
                return false;
        }
        else
        {
            if (c == '[' || c == '{')
            {
                if (++depth > maxDepth)
                    return false;
            }
            else if (c == ']' || c == '}')
            {
                if (--depth < 0)
                    return false;
            }

            ++i;
        }
    }

    return true;
}

juce::var parseSettingsText (const void* data, size_t size)
{
    const auto* p = static_cast<const char*> (data);

    if (size >= 3 && (unsigned char) p[0] == 0xef && (unsigned char) p[1] == 0xbb && (unsigned char) p[2] == 0xbf)
    {
        p += 3;
        size -= 3;
    }

    if (size > (size_t) INT_MAX || ! isSafeJsonText (p, size))
        return {};

    return juce::JSON::parse (juce::String::fromUTF8 (p, (int) size));
}

} // namespace Orv
