#pragma once

// Zero-latency convolution by uniformly partitioned overlap-add in the frequency domain.
//
// Lifecycle:
//   init(blockSize, ir, irLength)     allocates everything (the only place that does)
//   process(in, out, count)           audio thread: no allocation, no lock; in may equal out
//   reloadImpulseResponse(ir, length) audio thread: new response in the existing partitions,
//                                     audio history kept; extra response beyond them is ignored
//   clearHistory()                    audio thread: forgets all past input, keeps the response
//   reset()                           releases everything; process then writes silence

#include "convolution/Buffer.h"
#include "convolution/RealFFT.h"

#include <cstddef>
#include <vector>

namespace conv
{
// result[i] = a[i] + b[i]
void Sum(float* result, const float* a, const float* b, size_t count);

// result += a * b bin by bin, over result.size bins.
void ComplexMultiplyAccumulate(SplitComplex& result, const SplitComplex& a, const SplitComplex& b);

// re + i*im += (aRe + i*aIm) * (bRe + i*bIm), in this rounding order:
//   re = (re + aRe*bRe) - aIm*bIm;  im = im + (aRe*bIm + aIm*bRe)
void ComplexMultiplyAccumulate(float* re, float* im, const float* aRe, const float* aIm, const float* bRe,
                               const float* bIm, size_t count);

class UniformConvolver
{
public:
    UniformConvolver() = default;
    UniformConvolver(const UniformConvolver&) = delete;
    UniformConvolver& operator=(const UniformConvolver&) = delete;
    virtual ~UniformConvolver();

    // False for block size 0 (or one too large to round up to a power of two); an empty response
    // leaves the convolver silent.
    bool init(size_t blockSize, const float* ir, size_t irLength);
    void process(const float* input, float* output, size_t count);
    void reset();
    // Always true. Length 0 silences the convolver until the next reload; the partitions that
    // init built stay allocated, so a later reload makes it sound again.
    bool reloadImpulseResponse(const float* ir, size_t irLength);
    // Zeros the input history, overlap and block fill; the response and all storage stay.
    void clearHistory();

private:
    void transformPartition(size_t index, const float* ir, size_t irLength, SplitComplex& target);
    size_t partitionsFor(size_t irLength) const;
    void keepHistoryWhileSilent(const float* input, size_t count);

    size_t blockSize = 0;                     // partition and input block length, power of two; 0 while empty
    size_t segmentSize = 0;                   // transform length, 2 * blockSize
    size_t segmentCount = 0;                  // partitions in use (a reload may lower it)
    size_t complexSize = 0;                   // bins of every spectrum, segmentSize / 2 + 1
    std::vector<SplitComplex*> inputSpectra;  // ring of recent input block spectra; keeps init's count
    std::vector<SplitComplex*> irSpectra;     // spectrum of every partition init built
    Buffer<float> fftBuffer;                  // segmentSize samples in and out of the transforms
    realfft::RealFFT fft;                     // transform of length segmentSize
    SplitComplex historySum;                  // older blocks times partitions 1.., formed once per block
    SplitComplex convolved;                   // historySum plus newest block times partition 0
    Buffer<float> overlap;                    // second half of the last completed block's result
    size_t ringPosition = 0;                  // ring slot of the block being filled
    Buffer<float> inputBuffer;                // the block being filled, zeros beyond inputFill
    size_t inputFill = 0;                     // samples in inputBuffer, below blockSize between calls
};

} // namespace conv
