/*
 * Finds one impulse-response table in the generated data block by base rate and index, returning
 * its start and length; an index out of range gets an empty Table.
 */
#include "dsp/impulse_responses/ImpulseResponses.h"

// The generated block, assembled into read-only data by impulse_response_data.S.
extern "C" const float tarvex_impulse_response_data[];

namespace Orv::ImpulseResponses
{
namespace
{
Table table(double baseRate, int index) noexcept
{
    // Only exactly 48000 picks the 48 kHz set; every other rate reads the 44.1 kHz set.
    const int set = baseRate == 48000.0 ? 1 : 0;
    return { tarvex_impulse_response_data + tableOffset(set, index), tableLengths[set][index] };
}
} // namespace

Table damper(double baseRate, int index) noexcept
{
    if (index < 0 || index >= numDampers)
        return {};
    return table(baseRate, index);
}

Table shortIr(double baseRate, int index) noexcept
{
    if (index < 0 || index >= numShorts)
        return {};
    // Within a set the short responses follow the ten Dampers, so short 1 is table 11.
    return table(baseRate, numDampers + index);
}

} // namespace Orv::ImpulseResponses
