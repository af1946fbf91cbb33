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
    // whose rate shares the larger common divisor with the rate's integer part (a tie takes 44100). Rates whose
    // exact factors do not fit the tables (47952 Hz: up 999, down 1000) convert the nearer base rate's set with
    // the fitting fraction closest to rate / base rate: from 8 kHz to 768 kHz it is within 0.08 %, so the
    // reverb's time and pitch are too; where that fraction is 1/1 the set plays as it is. Rates below 1 Hz,
    // above 640 * 48 kHz or not finite use the nearer set unconverted.
    static ResamplePlan plan(double sampleRate) noexcept;

    // Converts `table` in place from the base rate to the host rate: interpolate by up, decimate by down. The
    // result has floor(size * up / down) samples when down >= 2, size * up otherwise. Factors outside
    // 1..maxFactor leave the table unchanged and return false.
    bool convert(std::vector<float>& table, int32_t down, int32_t up);

    // Fills upPhases and downFilter for the factors (the first part of every conversion). Returns false, and
    // changes nothing, when the factors do not fit.
    bool designFilters(int32_t down, int32_t up);

    double upPhases[maxFactor][phaseTaps] {};
    double downFilter[maxDownTaps] {};
    std::unique_ptr<DelayBuffer> upHistory;
    std::unique_ptr<DelayBuffer> downHistory;

private:
    // Interpolation of `count` inputs x[0..count-1]; x[-32..-1] hold the inputs before them.
    void interpolate(const double* x, size_t count, int32_t up, float* output) const;

    int32_t designedDown = 0, designedUp = 0;
};

} // namespace Orv
