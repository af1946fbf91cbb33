#pragma once

// Instruction sets the real FFT and the spectrum products run on. Every path gives the same bits:
// the same operations in the same order, only more lanes at once.

namespace conv
{
enum class VectorPath
{
    sse2,  // any x86-64
    avx2,  // chosen at run time where the processor and the system support it
    avx512 // the same, with the spectrum products on sixteen lanes (the transforms stay on AVX2)
};

// The widest path this processor runs.
VectorPath BestVectorPath();

// The path in use; BestVectorPath() unless SelectVectorPath changed it.
VectorPath CurrentVectorPath();

// For tests and benchmarks: switches every transform and product to `path`. A path the processor
// lacks is refused (returns false, nothing changes). Not to be called while audio is processed.
// The paths are in order: each one's processors run the ones before it.
bool SelectVectorPath(VectorPath path);
} // namespace conv
