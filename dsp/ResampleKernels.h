#pragma once

// The resampler's two inner loops, one set per instruction set (ResampleKernels*.cpp). Every sum adds its taps
// in the plain order, from zero, with one multiply and one add each, and is rounded to float where the plain
// conversion rounds it: every set gives the bits of the sample-by-sample definition, only more sums at once.

#include <cstddef>
#include <cstdint>

namespace Orv::ResampleKernels
{
constexpr int phaseTaps = 33;      // interpolation taps per phase
constexpr size_t batchInputs = 64; // inputs per interpolation call: a multiple of every set's inputsPerChunk

// Interpolation of `count` inputs (a multiple of inputsPerChunk) for every phase p below up:
// byPhase[p * count + i] = float (sum over j = 0..32 of phases[p * 33 + j] * x[i - j]), widened back to double.
// x[-32..-1] are read.
using Interpolate = void (*)(const double* phases, int32_t up, const double* x, size_t count, double* byPhase);

// One round of decimation: outputsPerRound outputs in groups of `lanes`. Lane q of group g is output
// g * lanes + q and sums its taps j = 0..M in order; the lanes of a group run skewed by `down` taps so that they
// read one sample: at step t every lane of group g multiplies skew[t * lanes + q] by top[g * groupStride - t].
// skew[t * lanes + q] is tap t - (lanes - 1 - q) * down of the filter, 0 outside 0..M: a lane adds only zeros
// before its first tap and after its last, which leaves a sum of finite samples unchanged.
using Decimate = void (*)(const double* skew, size_t steps, const double* top, ptrdiff_t groupStride, float* out);

// An interpolation's output in time order: out[i * up + p] = byPhase[p * count + i]; count a multiple of lanes.
using ToTimeOrder = void (*)(const double* byPhase, int32_t up, size_t count, double* out);

struct Set
{
    int lanes;
    size_t inputsPerChunk;
    size_t outputsPerRound;
    Interpolate interpolate;
    ToTimeOrder toTimeOrder;
    Decimate decimate;
};

// The widest set the processor runs (as the convolution's vector path chooses it).
const Set& best();
// One lane, one sum at a time: no skew, so it never multiplies a sample by a padding zero. For tables whose
// samples are not all finite, where 0 * infinity would differ.
const Set& plain();

namespace sse2
{
const Set& set();
}
namespace avx2
{
const Set& set();
}
namespace avx512
{
const Set& set();
}
} // namespace Orv::ResampleKernels
