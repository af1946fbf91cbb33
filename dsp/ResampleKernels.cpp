// The resampler's kernels on SSE2, which every x86-64 processor runs, the one-lane set, and the choice of the widest.

#include "dsp/ResampleKernelsLanes.h"

#include "convolution/VectorPath.h"

namespace Orv::ResampleKernels
{
namespace sse2
{
const Set& set() { return kernelSet<2, 8, 8>(); }
} // namespace sse2

const Set& plain() { return kernelSet<1, 1, 1>(); }

const Set& best()
{
    switch (conv::CurrentVectorPath())
    {
        case conv::VectorPath::avx512: return avx512::set();
        case conv::VectorPath::avx2: return avx2::set();
        case conv::VectorPath::sse2: break;
    }
    return sse2::set();
}
} // namespace Orv::ResampleKernels
