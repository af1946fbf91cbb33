#pragma once

// A response cut into partitions and transformed once, then only read. Convolvers point at these
// instead of re-transforming a response, so any number of them can share one set of spectra.

#include "convolution/Buffer.h"
#include "convolution/RealFFT.h"

#include <cstddef>
#include <vector>

namespace conv
{
// Spectra of 2n real samples are kept packed in n bins: bins 0 and n are real, so the real value of bin n
// goes where bin 0's zero imaginary part was, and the products run over n bins, whole vectors, instead of
// n + 1. PackSpectrum does that after a forward transform (bin n becomes zero); UnpackSpectrum puts it
// back before an inverse one, which does not read im[0].
inline void PackSpectrum(float* re, float* im, size_t n)
{
    im[0] = re[n];
    re[n] = 0.0f;
}
inline void UnpackSpectrum(float* re, float* im, size_t n)
{
    re[n] = im[0];
    im[0] = 0.0f;
}

// Partitions of blockSize samples in irLength: the ceiling in single precision, exact below 2^24.
size_t PartitionCount(size_t irLength, size_t blockSize);

// Every sample is an exact zero (of either sign). Scans in short runs without an early exit, which
// vectorise, so a silent block costs little to recognise.
bool AllZero(const float* x, size_t n);

// The smallest power of two not below n; 0 when n is 0 or no power of two a size holds reaches it.
size_t BlockSizeFor(size_t n);

// A response cut into partitions of one block size, each transformed at twice that length.
// Not for the audio thread except through a convolver that owns one (load).
class PartitionSpectra
{
public:
    PartitionSpectra() = default;
    PartitionSpectra(const PartitionSpectra&) = delete;
    PartitionSpectra& operator=(const PartitionSpectra&) = delete;

    // Allocates and transforms. blockSize is rounded up to a power of two; false (and empty) for 0
    // or one no power of two can hold. An empty response gives no partitions.
    bool make(size_t blockSize, const float* ir, size_t irLength);

    size_t blockSize = 0;   // partition length, power of two; 0 until made
    size_t complexSize = 0; // bins of every spectrum, blockSize + 1
    size_t irLength = 0;    // response samples the spectra were made from

    size_t size() const { return partitions; } // number of partitions
    // Real and imaginary values of partition i, packed: PaddedCount(complexSize) each, zeros beyond the bins.
    const float* re(size_t i) const { return storage.data + 2 * i * stride; }
    const float* im(size_t i) const { return re(i) + stride; }
    // Partition i is all exact zeros (its spectrum is not computed); true beyond the last one.
    bool isZero(size_t i) const { return i >= zeroMarks.size() || zeroMarks[i] != 0; }
    // The marks of all size() partitions (non-zero: silent), for loops over many of them.
    const char* zeroMarkData() const { return zeroMarks.data(); }

    // For a convolver's own response. allocate makes `partitions` zero partitions; load then
    // transforms a response into them with the owner's transform and buffer (2 * blockSize
    // samples), without allocating; a longer response is cut at the partitions that exist.
    // Returns the number of partitions the response fills.
    void allocate(size_t blockSize, size_t partitions);
    size_t load(const float* ir, size_t irLength, realfft::RealFFT& fft, float* buffer);
    void clear();

private:
    Buffer<float> storage;       // each partition's real values, then its imaginary ones, in order
    size_t stride = 0;           // from a real array to its imaginary one: complexSize padded to lines
    size_t partitions = 0;       // number of partitions in storage
    std::vector<char> zeroMarks; // partition holds only exact zeros
};

// One response cut the way TwoStageConvolver::init cuts it: [0, tail), [tail, 2 tail), [2 tail, L).
struct TwoStageSpectra
{
    // Block sizes in either order, rounded as TwoStageConvolver::init rounds them; false for 0.
    bool make(size_t headBlockSize, size_t tailBlockSize, const float* ir, size_t irLength);

    size_t headBlockSize = 0, tailBlockSize = 0, irLength = 0;
    PartitionSpectra head, tail0, tail; // responses [0,t), [t,2t), [2t,L)
};

} // namespace conv
