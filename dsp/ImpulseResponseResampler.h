#pragma once

#include "dsp/DelayBuffer.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Orv
{

// Which impulse-response set a host rate uses and how it is converted.
struct ResamplePlan
{
    double baseRate = 44100.0; // 44100 or 48000: the set to copy
    int32_t down = 1;          // decimation factor
    int32_t up = 1;            // interpolation factor
    bool convert = false;      // run the resampler on every table
};

// Two-stage polyphase resampler for the impulse-response tables: interpolation by `up` with a 640-phase,
// 33-tap windowed-sinc filter, then decimation by `down` with a windowed-sinc filter of 32 * down + 1 taps.
// The filters' delays are not compensated. Both factors must lie in 1..maxFactor.
//
// A conversion runs on every processor, each taking pieces of the tables' output, with the widest vector kernels
// the processor has. Every output sample is the sum the sample-by-sample definition gives, added in its order:
// the bits do not depend on the processor, the number of threads or the vector width.
class ImpulseResponseResampler
{
public:
    static constexpr int32_t maxFactor = 640;
    static constexpr int32_t phaseTaps = 33;
    static constexpr int32_t maxDownTaps = 32 * maxFactor + 1;

    ImpulseResponseResampler();

    // True when both factors are within 1..maxFactor, i.e. fit the filter tables.
    static bool factorsFit(int32_t down, int32_t up) noexcept;

    // The base rate and factors for a host rate: 44100 and 48000 copy their own set; other rates take the set
    // whose rate shares the larger common divisor with the rate's integer part (a tie takes 44100). Where those
    // exact factors do not fit the tables (47952 Hz: up 999, down 1000), the cheapest fraction from either set
    // that keeps the reverb's time and pitch within 0.2 %: the fewest interpolation phases, then the smaller
    // decimation factor. Video pull-up and pull-down rates (0.1 % off 44.1 or 48 kHz) then play the nearer set as
    // it is (1/1); 12345.678 Hz takes 7/25 of the 44.1 kHz set. Only below 69 Hz does no fraction come within
    // 0.2 %; there the closest one that fits is taken. Rates below 1 Hz, above 640 * 48 kHz or not finite use the
    // nearer set unconverted.
    static ResamplePlan plan(double sampleRate) noexcept;

    // Converts `table` in place from the base rate to the host rate: interpolate by up, decimate by down. The
    // result has floor(size * up / down) samples when down >= 2, size * up otherwise. Factors outside
    // 1..maxFactor leave the table unchanged and return false.
    bool convert(std::vector<float>& table, int32_t down, int32_t up);

    // The same for `count` tables at once, side by side.
    bool convertSet(std::vector<float>* const* tables, size_t count, int32_t down, int32_t up);

    // Fills upPhases and downFilter for the factors (the first part of every conversion). Returns false, and
    // changes nothing, when the factors do not fit.
    bool designFilters(int32_t down, int32_t up);

    double upPhases[maxFactor][phaseTaps] {};
    double downFilter[maxDownTaps] {};
    // Histories of the two stages, replaced (zeroed) by every conversion. The conversion itself reads the
    // tables directly, so they stay zero.
    std::unique_ptr<DelayBuffer> upHistory;
    std::unique_ptr<DelayBuffer> downHistory;

private:
    int32_t designedDown = 0, designedUp = 0;
};

} // namespace Orv
