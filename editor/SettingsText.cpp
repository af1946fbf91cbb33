#include "editor/SettingsText.h"

#include "processor/StrictUtf8.h"

#include <climits>
#include <cstring>

namespace Orv
{

namespace
{
// JUCE's reader accumulates an integer part in 64 bits and an exponent in 32 bits without bounds.
constexpr int maxIntegerDigits = 18;
constexpr int maxFractionDigits = 18;
constexpr int maxExponentDigits = 4;

bool isDigit (unsigned char c) { return c >= '0' && c <= '9'; }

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

    if ((size > 0 && std::memchr (p, 0, size) != nullptr) || ! isStrictUtf8 (p, size))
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
