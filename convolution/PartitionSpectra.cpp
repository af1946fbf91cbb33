/*
 * Cuts an impulse response into equal blocks, marks blocks that are all exact zeros, and
 * transforms the others with a real FFT of twice the block length into packed spectra. make rounds
 * the block size, sizes storage with allocate, then fills it with load using a temporary transform
 * and buffer. TwoStageSpectra makes three such sets over consecutive ranges of one response.
 */
#include "convolution/PartitionSpectra.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace conv
{
size_t PartitionCount(size_t irLength, size_t blockSize)
{
    if (blockSize == 0)
        return 0;
    // Below 2^24 the float ceiling is exact, e.g. 1000 samples in blocks of 256 gives ceil(3.906)
    // = 4. Longer responses use integer division instead.
    if (irLength < (size_t(1) << 24))
        return size_t(std::ceil(float(irLength) / float(blockSize)));
    return irLength / blockSize + (irLength % blockSize != 0 ? 1 : 0);
}

bool AllZero(const float* x, size_t n)
{
    constexpr size_t run = 64;
    for (size_t i = 0; i < n; i += run)
    {
        const size_t m = std::min(run, n - i);
        uint32_t bits = 0;
        for (size_t j = 0; j < m; ++j)
        {
            uint32_t u;
            std::memcpy(&u, x + i + j, sizeof u);
            bits |= u & 0x7fffffffu; // x != 0.0f exactly when this is non-zero (not-a-number included)
        }
        if (bits != 0)
            return false;
    }
    return true;
}

size_t BlockSizeFor(size_t n)
{
    // Above half of the largest size plus one, doubling p would overflow. Otherwise, for example,
    // n = 5 gives p = 8.
    if (n == 0 || n > (std::numeric_limits<size_t>::max() >> 1) + 1)
        return 0;
    size_t p = 1;
    while (p < n)
        p *= 2;
    return p;
}

void PartitionSpectra::allocate(size_t newBlockSize, size_t count)
{
    clear();
    blockSize = newBlockSize;
    complexSize = realfft::RealFFT::ComplexSize(2 * blockSize);
    stride = PaddedCount(complexSize);
    partitions = count;
    storage.resize(2 * partitions * stride);
    // Every partition starts out silent, so partitions that load never reaches are skipped by the
    // products.
    zeroMarks.assign(partitions, 1);
}

size_t PartitionSpectra::load(const float* ir, size_t length, realfft::RealFFT& fft, float* buffer)
{
    if (ir == nullptr)
        length = 0;
    irLength = length;
    // A response longer than the allocated partitions is cut at the last one.
    const size_t count = std::min(PartitionCount(length, blockSize), partitions);
    for (size_t i = 0; i < count; ++i)
    {
        const float* samples = ir + i * blockSize;
        // The last partition may be short: 1000 samples, block 256, i = 3 gives n = 232, and the
        // rest of the 512-sample buffer is zeroed below.
        const size_t n = std::min(length - i * blockSize, blockSize);
        // A silent partition is only marked: its products are skipped, which sums the same.
        zeroMarks[i] = AllZero(samples, n) ? 1 : 0;
        if (zeroMarks[i])
            continue;
        std::memcpy(buffer, samples, n * sizeof(float));
        std::memset(buffer + n, 0, (2 * blockSize - n) * sizeof(float));
        float* re = storage.data + 2 * i * stride;
        fft.fft(buffer, re, re + stride);
        PackSpectrum(re, re + stride, blockSize);
    }
    return count;
}

bool PartitionSpectra::make(size_t requestedBlockSize, const float* ir, size_t length)
{
    clear();
    const size_t block = BlockSizeFor(requestedBlockSize);
    if (block == 0)
        return false;
    // A null response still sets the block size but leaves zero partitions.
    allocate(block, ir == nullptr ? 0 : PartitionCount(length, block));
    realfft::RealFFT fft;
    fft.init(2 * block);
    std::vector<float> buffer(2 * block);
    load(ir, length, fft, buffer.data());
    return true;
}

void PartitionSpectra::clear()
{
    storage.clear();
    stride = 0;
    partitions = 0;
    zeroMarks.clear();
    blockSize = 0;
    complexSize = 0;
    irLength = 0;
}

bool TwoStageSpectra::make(size_t headBlock, size_t tailBlock, const float* ir, size_t length)
{
    head.clear();
    tail0.clear();
    tail.clear();
    // min and max make the order of the two arguments irrelevant.
    headBlockSize = BlockSizeFor(std::min(headBlock, tailBlock));
    tailBlockSize = BlockSizeFor(std::max(headBlock, tailBlock));
    if (headBlockSize == 0 || tailBlockSize == 0)
    {
        headBlockSize = tailBlockSize = irLength = 0;
        return false;
    }
    irLength = ir == nullptr ? 0 : length;
    const size_t t = tailBlockSize;
    head.make(headBlockSize, ir, std::min(t, irLength));
    // With head 64, tail 256 and L = 1000, head covers [0,256), tail0 covers [256,512) in
    // head-sized blocks, and tail covers [512,1000).
    tail0.make(headBlockSize, irLength > t ? ir + t : nullptr, irLength > t ? std::min(t, irLength - t) : 0);
    tail.make(tailBlockSize, irLength > 2 * t ? ir + 2 * t : nullptr, irLength > 2 * t ? irLength - 2 * t : 0);
    return true;
}

} // namespace conv
