// The resampler's kernels on AVX2: four lanes. Built with -mavx2 -mno-fma -ffp-contract=off; runs only where the
// processor has AVX2.

#include "dsp/ResampleKernelsLanes.h"

namespace Orv::ResampleKernels::avx2
{
const Set& set() { return kernelSet<4, 8, 8>(); }
} // namespace Orv::ResampleKernels::avx2
