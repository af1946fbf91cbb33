#pragma once

// Counts and order of the 24 impulse-response tables, shared by the generator and the library. The data is one
// block of 32-bit floats: the 44.1 kHz set (Damper 0..9, short 0, short 1), then the 48 kHz set in the same order.

#include <cstddef>

namespace Orv::ImpulseResponses
{

constexpr int numDampers = 10;
constexpr int numShorts = 2;
constexpr int tablesPerSet = numDampers + numShorts;
constexpr int numSets = 2;

constexpr double setRates[numSets] = { 44100.0, 48000.0 };

// Samples per table of each set, in block order.
constexpr size_t tableLengths[numSets][tablesPerSet] = {
    { 41663, 133630, 189667, 202893, 249518, 256126, 287874, 329488, 372452, 396854, 4410, 4410 },
    { 45344, 145445, 206429, 220825, 271569, 278762, 313320, 358609, 405378, 480033, 4800, 4800 },
};

constexpr size_t setSamples(int set)
{
    size_t n = 0;
    for (int i = 0; i < tablesPerSet; ++i)
        n += tableLengths[set][i];
    return n;
}

constexpr size_t totalSamples = setSamples(0) + setSamples(1);
static_assert(totalSamples == 5204299, "the two sets hold 5,204,299 samples");

// Offset of a table in the block, in samples.
constexpr size_t tableOffset(int set, int table)
{
    size_t n = set > 0 ? setSamples(0) : 0;
    for (int i = 0; i < table; ++i)
        n += tableLengths[set][i];
    return n;
}

} // namespace Orv::ImpulseResponses
