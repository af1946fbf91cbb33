#pragma once

#include <cstddef>

namespace Orv
{

// Strict UTF-8, as the text checks in front of JUCE's parsers need it: shortest forms only, no surrogates,
// nothing above U+10FFFF, no sequence cut off at the end. Every ASCII byte passes; callers rule out the
// control characters they must.
inline bool isStrictUtf8 (const unsigned char* s, size_t n)
{
    for (size_t i = 0; i < n;)
    {
        const unsigned c = s[i];

        if (c < 0x80)
        {
            ++i;
            continue;
        }

        size_t extra = 0;
        unsigned lo = 0x80, hi = 0xbf; // allowed range of the second byte

        if (c >= 0xc2 && c <= 0xdf)      extra = 1;
        else if (c == 0xe0)              { extra = 2; lo = 0xa0; }
        else if (c == 0xed)              { extra = 2; hi = 0x9f; }
        else if (c >= 0xe1 && c <= 0xef) extra = 2;
        else if (c == 0xf0)              { extra = 3; lo = 0x90; }
        else if (c == 0xf4)              { extra = 3; hi = 0x8f; }
        else if (c >= 0xf1 && c <= 0xf3) extra = 3;
        else                             return false;

        if (n - i <= extra || s[i + 1] < lo || s[i + 1] > hi)
            return false;

        for (size_t k = 2; k <= extra; ++k)
            if ((s[i + k] & 0xc0) != 0x80)
                return false;

        i += extra + 1;
    }

    return true;
}

} // namespace Orv
