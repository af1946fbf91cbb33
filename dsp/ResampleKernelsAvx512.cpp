// The resampler's kernels on AVX-512: eight lanes, thirty-two registers for the sums. Built with -mavx512f
// -ffp-contract=off; runs only where the processor has AVX-512.

#include "dsp/ResampleKernelsLanes.h"

namespace Orv::ResampleKernels::avx512
{
const Set& set() { return kernelSet<8, 8, 8>(); }
} // namespace Orv::ResampleKernels::avx512
