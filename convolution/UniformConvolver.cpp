#include "convolution/UniformConvolver.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace conv
{
UniformConvolver::~UniformConvolver() { reset(); }

// Ceiling of irLength / blockSize in single precision, which is exact below 2^24 samples.
size_t UniformConvolver::partitionsFor(size_t irLength) const
{
    if (irLength < (size_t(1) << 24))
        return size_t(std::ceil(float(irLength) / float(blockSize)));
    return (irLength + blockSize - 1) / blockSize;
}

bool UniformConvolver::init(size_t newBlockSize, const float* ir, size_t irLength)
{
    reset();
    // Zero, or beyond the largest power of two a size holds (doubling would never reach it).
    if (newBlockSize == 0 || newBlockSize > (std::numeric_limits<size_t>::max() >> 1) + 1)
        return false;
    if (irLength == 0 || ir == nullptr)
        return true;

    size_t block = 1;
    while (block < newBlockSize)
        block *= 2;
    blockSize = block;
    segmentSize = 2 * blockSize;
    const size_t count = partitionsFor(irLength);
    complexSize = realfft::RealFFT::ComplexSize(segmentSize);

    fft.init(segmentSize);
    fftBuffer.resize(segmentSize);

    inputSpectra.reserve(count);
    irSpectra.reserve(count);
    for (size_t i = 0; i < count; ++i)
    {
        auto spectrum = std::make_unique<SplitComplex>();
        spectrum->resize(complexSize);
        inputSpectra.push_back(spectrum.release());
    }
    for (size_t i = 0; i < count; ++i)
    {
        auto spectrum = std::make_unique<SplitComplex>();
        spectrum->resize(complexSize);
        transformPartition(i, ir, irLength, *spectrum);
        irSpectra.push_back(spectrum.release());
    }
    segmentCount = count;

    historySum.resize(complexSize);
    convolved.resize(complexSize);
    overlap.resize(blockSize);
    inputBuffer.resize(blockSize);
    inputFill = 0;
    ringPosition = 0;
    return true;
}

// Partition `index` of the response, zero-padded to the transform length, into `target`.
void UniformConvolver::transformPartition(size_t index, const float* ir, size_t irLength, SplitComplex& target)
{
    const size_t start = index * blockSize;
    const size_t n = std::min(irLength - start, blockSize);
    std::memcpy(fftBuffer.data, ir + start, n * sizeof(float));
    std::memset(fftBuffer.data + n, 0, (segmentSize - n) * sizeof(float));
    fft.fft(fftBuffer.data, target.re.data, target.im.data);
}

void UniformConvolver::process(const float* input, float* output, size_t count)
{
    if (segmentCount == 0)
    {
        if (!irSpectra.empty())
            keepHistoryWhileSilent(input, count); // before the output, which may be the input
        if (count > 0)
            std::memset(output, 0, count * sizeof(float));
        return;
    }

    const size_t ringSize = inputSpectra.size();
    size_t done = 0;
    while (done < count)
    {
        const size_t position = inputFill;
        const size_t n = std::min(count - done, blockSize - position);

        // The newest block's spectrum is recomputed for every chunk, so output never waits.
        std::memcpy(inputBuffer.data + position, input + done, n * sizeof(float));
        std::memcpy(fftBuffer.data, inputBuffer.data, blockSize * sizeof(float));
        std::memset(fftBuffer.data + blockSize, 0, blockSize * sizeof(float));
        SplitComplex& newest = *inputSpectra[ringPosition];
        fft.fft(fftBuffer.data, newest.re.data, newest.im.data);

        if (position == 0)
        {
            // Block k older meets partition k; the ring keeps init's size, so this holds after any reload.
            historySum.zero();
            size_t slot = ringPosition;
            for (size_t k = 1; k < segmentCount; ++k)
            {
                slot = slot + 1 == ringSize ? 0 : slot + 1;
                ComplexMultiplyAccumulate(historySum, *irSpectra[k], *inputSpectra[slot]);
            }
        }

        convolved.re.copyFrom(historySum.re);
        convolved.im.copyFrom(historySum.im);
        ComplexMultiplyAccumulate(convolved, newest, *irSpectra[0]);
        fft.ifft(fftBuffer.data, convolved.re.data, convolved.im.data);

        Sum(output + done, fftBuffer.data + position, overlap.data + position, n);

        inputFill += n;
        if (inputFill == blockSize)
        {
            inputBuffer.zero();
            inputFill = 0;
            std::memcpy(overlap.data, fftBuffer.data + blockSize, blockSize * sizeof(float));
            ringPosition = ringPosition == 0 ? ringSize - 1 : ringPosition - 1;
        }
        done += n;
    }
}

// Silenced by an empty reload: the ring still takes every completed block, and the block's own
// result (silence) is what it leaves behind, so a later reload hears the true input history.
void UniformConvolver::keepHistoryWhileSilent(const float* input, size_t count)
{
    const size_t ringSize = inputSpectra.size();
    size_t done = 0;
    while (done < count)
    {
        const size_t n = std::min(count - done, blockSize - inputFill);
        if (inputFill == 0)
            historySum.zero();
        std::memcpy(inputBuffer.data + inputFill, input + done, n * sizeof(float));
        inputFill += n;
        if (inputFill == blockSize)
        {
            std::memcpy(fftBuffer.data, inputBuffer.data, blockSize * sizeof(float));
            std::memset(fftBuffer.data + blockSize, 0, blockSize * sizeof(float));
            SplitComplex& newest = *inputSpectra[ringPosition];
            fft.fft(fftBuffer.data, newest.re.data, newest.im.data);
            inputBuffer.zero();
            overlap.zero();
            inputFill = 0;
            ringPosition = ringPosition == 0 ? ringSize - 1 : ringPosition - 1;
        }
        done += n;
    }
}

bool UniformConvolver::reloadImpulseResponse(const float* ir, size_t irLength)
{
    if (blockSize == 0 || irSpectra.empty())
        return true; // init built nothing to load into
    if (ir == nullptr)
        irLength = 0;

    // Only the partitions init built are used; any longer response is cut there.
    segmentCount = std::min(partitionsFor(irLength), irSpectra.size());
    for (size_t i = 0; i < segmentCount; ++i)
        transformPartition(i, ir, irLength, *irSpectra[i]);
    return true;
}

void UniformConvolver::clearHistory()
{
    for (SplitComplex* spectrum : inputSpectra)
        spectrum->zero();
    historySum.zero();
    convolved.zero();
    overlap.zero();
    inputBuffer.zero();
    fftBuffer.zero();
    inputFill = 0;
    ringPosition = 0;
}

void UniformConvolver::reset()
{
    for (SplitComplex* spectrum : inputSpectra)
        delete spectrum;
    for (SplitComplex* spectrum : irSpectra)
        delete spectrum;
    inputSpectra.clear();
    irSpectra.clear();
    blockSize = 0;
    segmentSize = 0;
    segmentCount = 0;
    complexSize = 0;
    fftBuffer.clear();
    fft.init(0);
    historySum.clear();
    convolved.clear();
    overlap.clear();
    ringPosition = 0;
    inputBuffer.clear();
    inputFill = 0;
}

} // namespace conv
