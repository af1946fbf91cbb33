/*
 * PlainUniform is a zero-latency uniformly partitioned convolver: on every call it re-transforms
 * the block filled so far (zero-padded to twice the block), multiplies it by the first response
 * partition, adds a history of earlier blocks times the later partitions, and takes its output
 * samples from the inverse plus the previous block's overlap. Input spectra sit in a ring indexed
 * by position, which moves down one slot per completed block. PlainTwoStage runs three
 * PlainUniform stages: the head [0, t) and tail0 [t, 2t) with the head block size, and the tail
 * [2t, L) with block t. Both tail stages read whole blocks gathered in tailInput, and their
 * results are played back t or 2t samples later through the ahead buffers. Both classes need init
 * before reload, process or clearHistory, and a reload never uses more partitions than init built.
 */
#pragma once

// The partitioned convolution done the plain way, as the reference the convolvers must match bit for
// bit: every block transformed, every product taken, all tail work in the call that completes a tail
// block. Same transform and vector functions as the convolvers, so only the schedule differs.

#include "convolution/RealFFT.h"
#include "convolution/UniformConvolver.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace convtest
{
class PlainUniform
{
public:
    void init(size_t requestedBlock, const float* ir, size_t length)
    {
        // Rounds the block up to a power of two (100 gives 128). The transform is twice the block,
        // so one block convolved with one partition (at most 2 * block - 1 samples) fits without
        // wrapping.
        block = 1;
        while (block < requestedBlock)
            block *= 2;
        // Bin count of a 2 * block real transform, e.g. block 512 gives 513 bins.
        bins = block + 1;
        fft.init(2 * block);
        // The number of partitions init builds; for example, block 64 and length 643 give 11.
        // Later reloads are clipped to this count.
        capacity = partitions(length);
        inputs.assign(capacity, Spectrum(bins));
        responses.assign(capacity, Spectrum(bins));
        buffer.assign(2 * block, 0.0f);
        history = convolved = Spectrum(bins);
        overlap.assign(block, 0.0f);
        blockInput.assign(block, 0.0f);
        fill = position = 0;
        reload(ir, length);
    }

    void reload(const float* ir, size_t length)
    {
        // A null response counts as empty, and count 0 makes process output silence. Partitions
        // past the new count keep their old spectra but are not read, because every loop stops at
        // count.
        count = std::min(partitions(ir ? length : 0), capacity);
        for (size_t i = 0; i < count; ++i)
        {
            // The last partition may be partial: length 643, block 64, i = 10 gives n = 3. The
            // buffer is zeroed first, so the rest of that partition and the whole upper half are
            // zero.
            const size_t n = std::min(length - i * block, block);
            std::fill(buffer.begin(), buffer.end(), 0.0f);
            std::copy(ir + i * block, ir + i * block + n, buffer.begin());
            fft.fft(buffer.data(), responses[i].re.data(), responses[i].im.data());
        }
    }

    void clearHistory()
    {
        // Forgets all heard input (spectra ring, overlap, partial block) but keeps the response
        // spectra.
        inputs.assign(capacity, Spectrum(bins));
        std::fill(overlap.begin(), overlap.end(), 0.0f);
        std::fill(blockInput.begin(), blockInput.end(), 0.0f);
        fill = position = 0;
    }

    void process(const float* x, float* y, size_t n)
    {
        for (size_t done = 0; done < n;)
        {
            // p is where the current block stands and m is how far this step can go before the
            // block ends: with fill 60, block 64 and 10 samples left, m is 4.
            const size_t p = fill, m = std::min(n - done, block - p);
            std::copy(x + done, x + done + m, blockInput.begin() + long(p));
            // Samples of the block not yet heard are zero because blockInput is cleared when a
            // block completes. The block is transformed again on every call, which is what lets
            // output follow input without delay.
            std::copy(blockInput.begin(), blockInput.end(), buffer.begin());
            std::fill(buffer.begin() + long(block), buffer.end(), 0.0f);
            if (count > 0 || fill + m == block) // silenced: only completed blocks enter the history
                fft.fft(buffer.data(), inputs[position].re.data(), inputs[position].im.data());
            // Earlier blocks change only when a new block starts, so their sum is built once at p
            // == 0 and reused for every call within the block. Partition k meets the input k
            // blocks old, found at ring slot position + k because position moves down.
            if (p == 0)
            {
                history = Spectrum(bins);
                for (size_t k = 1; k < count; ++k)
                    multiplyAdd(history, responses[k], inputs[(position + k) % capacity]);
            }
            // Copied, so the history survives for the later calls in the same block.
            convolved = history;
            if (count > 0)
            {
                multiplyAdd(convolved, inputs[position], responses[0]);
                fft.ifft(buffer.data(), convolved.re.data(), convolved.im.data());
                // Output samples p to p + m of the inverse, added to the overlap left by the
                // previous block.
                conv::Sum(y + done, buffer.data() + p, overlap.data() + p, m);
            }
            else
            {
                std::fill(y + done, y + done + m, 0.0f);
                // Zeroed so that the overlap taken when this block completes is silence.
                std::fill(buffer.begin(), buffer.end(), 0.0f);
            }
            fill += m;
            if (fill == block)
            {
                std::fill(blockInput.begin(), blockInput.end(), 0.0f);
                fill = 0;
                // The upper half of the last inverse, made with the complete block, becomes the
                // overlap added to the next block.
                std::copy(buffer.begin() + long(block), buffer.end(), overlap.begin());
                // Moves the newest slot down one, wrapping 0 to capacity - 1, so the old slots
                // stay at position + k.
                position = position == 0 ? capacity - 1 : position - 1;
            }
            done += m;
        }
    }

    size_t capacity = 0; // partitions init built

private:
    struct Spectrum
    {
        explicit Spectrum(size_t n = 0) : re(n, 0.0f), im(n, 0.0f) {}
        std::vector<float> re, im;
    };

    // Partitions needed for a length, rounding up: 643 with block 64 gives 11, 0 gives 0.
    size_t partitions(size_t length) const { return (length + block - 1) / block; }

    // Adds a * b into result, bin by bin, as complex products.
    static void multiplyAdd(Spectrum& result, const Spectrum& a, const Spectrum& b)
    {
        conv::ComplexMultiplyAccumulate(result.re.data(), result.im.data(), a.re.data(), a.im.data(), b.re.data(),
                                        b.im.data(), result.re.size());
    }

    size_t block = 0, bins = 0, count = 0, fill = 0, position = 0;
    realfft::RealFFT fft;
    std::vector<Spectrum> inputs, responses;
    Spectrum history, convolved;
    std::vector<float> buffer, overlap, blockInput;
};

// Head [0, t), tail0 [t, 2t) one tail block ahead, tail [2t, L) two tail blocks ahead.
class PlainTwoStage
{
public:
    void init(size_t head, size_t tailBlock, const float* ir, size_t length)
    {
        // The head block and t are both rounded up to powers of two.
        headBlock = 1;
        while (headBlock < head)
            headBlock *= 2;
        t = 1;
        while (t < tailBlock)
            t *= 2;
        // For example, with t = 256 and length 1357, tail0 gets 256 samples and the tail gets 845.
        hasTail0 = length > t;
        hasTail = length > 2 * t;
        headStage.init(headBlock, ir, std::min(t, length));
        tail0Length = hasTail0 ? std::min(t, length - t) : 0;
        tailLength = hasTail ? length - 2 * t : 0;
        if (hasTail0)
            tail0Stage.init(headBlock, ir + t, tail0Length);
        if (hasTail)
            tailStage.init(t, ir + 2 * t, tailLength);
        // Init's lengths; reloads clip their lengths to these.
        tail0Capacity = tail0Length;
        tailCapacity = tailLength;
        for (auto* b : {&tail0Output, &tail0Ahead, &tailOutput, &tailAhead, &tailInput})
            b->assign(t, 0.0f);
        fill = 0;
    }

    void reload(const float* ir, const float* zeros, size_t length)
    {
        // An empty reload changes nothing, so the old response stays.
        if (length == 0)
            return;
        headStage.reload(ir, std::min(t, length));
        if (length > t)
        {
            tail0Length = std::min({t, length - t, tail0Capacity});
            tail0Stage.reload(ir + t, std::min(t, length - t));
        }
        else if (hasTail0)
            tail0Stage.reload(zeros + t, tail0Length);
        if (length > 2 * t)
        {
            tailLength = std::min(length - 2 * t, tailCapacity);
            tailStage.reload(ir + 2 * t, length - 2 * t);
        }
        else if (hasTail)
            tailStage.reload(zeros + 2 * t, tailLength);
    }

    void clearHistory()
    {
        headStage.clearHistory();
        tail0Stage.clearHistory();
        tailStage.clearHistory();
        for (auto* b : {&tail0Output, &tail0Ahead, &tailOutput, &tailAhead, &tailInput})
            std::fill(b->begin(), b->end(), 0.0f);
        fill = 0;
    }

    void process(const float* x, float* y, size_t n)
    {
        headStage.process(x, y, n);
        if (!hasTail0)
            return;
        for (size_t done = 0; done < n;)
        {
            // Steps stop at each head block boundary so tail0 runs exactly when a head block of
            // tailInput is complete: with fill 250 and head block 32, m is at most 6.
            const size_t m = std::min(n - done, headBlock - fill % headBlock);
            // Adds the tail0 results computed during the previous t-block, delaying them by t to
            // match their place in the response.
            conv::Sum(y + done, y + done, tail0Ahead.data() + fill, m);
            if (hasTail)
                conv::Sum(y + done, y + done, tailAhead.data() + fill, m);
            std::copy(x + done, x + done + m, tailInput.begin() + long(fill));
            fill += m;
            if (fill % headBlock == 0)
                tail0Stage.process(tailInput.data() + fill - headBlock, tail0Output.data() + fill - headBlock,
                                   headBlock);
            if (fill == t)
            {
                // At the end of each t-block, the tail0 results just finished become the ones
                // played during the next block.
                std::swap(tail0Ahead, tail0Output);
                if (hasTail)
                {
                    // Swapped before processing: this block's tail result lands in tailOutput,
                    // becomes tailAhead at the next boundary and plays in the block after that, a
                    // delay of 2t matching the tail's offset.
                    std::swap(tailAhead, tailOutput);
                    tailStage.process(tailInput.data(), tailOutput.data(), t);
                }
                fill = 0;
            }
            done += m;
        }
    }

private:
    // fill is the position in the current t-block; it is below t between calls.
    size_t headBlock = 0, t = 0, fill = 0;
    size_t tail0Length = 0, tailLength = 0, tail0Capacity = 0, tailCapacity = 0;
    bool hasTail0 = false, hasTail = false;
    PlainUniform headStage, tail0Stage, tailStage;
    std::vector<float> tail0Output, tail0Ahead, tailOutput, tailAhead, tailInput;
};
} // namespace convtest
