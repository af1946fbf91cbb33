#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

namespace Orv
{

// Closeness test for floats with a relative tolerance of one epsilon, as the editor's settings and the
// "Power" tie expect: equal non-finite values match; otherwise the gap may not exceed the smallest normal
// float or epsilon times the larger magnitude. (JUCE 7's own approximatelyEqual uses the signed maximum.)
inline bool approximatelyEqualFloat (float a, float b) noexcept
{
    if (! (std::isfinite (a) && std::isfinite (b)))
        return a == b;

    const float diff = std::abs (a - b);
    return diff <= std::numeric_limits<float>::min()
        || diff <= std::numeric_limits<float>::epsilon() * std::max (std::abs (a), std::abs (b));
}

} // namespace Orv
