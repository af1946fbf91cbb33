#pragma once

#include <string_view>

namespace Orv
{

// The XML text of a state chunk: the magic "VC2!", a 32-bit little-endian length above 0, then the text, cut
// at that length, at the bytes present and at its first 0 byte. Empty when the header is not ours.
std::string_view stateChunkText (const void* data, int sizeInBytes);

// Deepest element nesting we accept; JUCE's reader recurses once per level.
constexpr int maxXmlDepth = 64;

// Whether the text is a document we let JUCE's XML reader see. JUCE's reader trusts its input (it can spin
// or read past its buffer on malformed text), so only this plain form passes: valid UTF-8 without control
// characters other than white space; an optional XML declaration at the very start; then one element, with
// comments and white space around it. Elements have ASCII names and quoted attributes, no name twice, at
// most maxXmlDepth levels; their content is text, elements and comments. References are the five named
// entities and numeric characters. No other markup: no processing instruction, DTD or CDATA.
bool isAcceptedXml (std::string_view text);

// Longest number text a parameter value may have; JUCE writes at most 23 characters.
constexpr size_t maxNumberLength = 32;

// Whether a parameter value is a plain decimal number: an optional sign, digits with at most one point,
// an optional exponent of at most three digits, nothing around it, at most maxNumberLength characters.
// JUCE's number reader would take more (white space, trailing text, "nan", "inf") and overflows an int on
// a long exponent.
bool isPlainNumber (std::string_view text);

} // namespace Orv
