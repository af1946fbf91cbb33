#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

namespace Orv
{

// True when JUCE's JSON reader can take the bytes without harm: valid UTF-8 without NUL, nesting no
// deeper than maxDepth (strings in either quote skipped with their escapes), every number short enough
// that the reader's integer and exponent arithmetic cannot overflow. Stricter than JSON where JSON
// allows more than we ever write.
bool isSafeJsonText (const void* data, size_t size, int maxDepth = 64);

// What the editor makes of the settings file's bytes: the parsed JSON when the bytes pass the check
// (a UTF-8 byte-order mark is skipped), else a void value. Never throws.
juce::var parseSettingsText (const void* data, size_t size);

} // namespace Orv
