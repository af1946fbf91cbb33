#include "convolution/TwoStageConvolver.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace conv
{
namespace
{
size_t nextPowerOfTwo(size_t n)
{
    size_t p = 1;
    while (p < n)
        p *= 2;
    return p;
}

void addInto(float* target, const float* source, size_t count)
{
    Sum(target, target, source, count);
}
} // namespace

TwoStageConvolver::~TwoStageConvolver() { reset(); }

bool TwoStageConvolver::init(size_t headBlock, size_t tailBlock, const float* ir, size_t irLength)
{
    reset();
    // Zero, or beyond the largest power of two a size holds (doubling would never reach it).
    const size_t largest = (std::numeric_limits<size_t>::max() >> 1) + 1;
    if (headBlock == 0 || tailBlock == 0 || headBlock > largest || tailBlock > largest)
        return false;
    if (irLength == 0 || ir == nullptr)
        return true;

    headBlockSize = nextPowerOfTwo(std::min(headBlock, tailBlock));
    tailBlockSize = nextPowerOfTwo(std::max(headBlock, tailBlock));

    headIrLength = std::min(tailBlockSize, irLength);
    headStage.init(headBlockSize, ir, headIrLength);

    if (irLength > tailBlockSize)
    {
        tail0IrLength = std::min(tailBlockSize, irLength - tailBlockSize);
        tail0IrCapacity = tail0IrLength;
        tail0Stage.init(headBlockSize, ir + tailBlockSize, tail0IrLength);
        tail0Output.resize(tailBlockSize);
        tail0Precomputed.resize(tailBlockSize);
        hasTail0 = true;
    }
    if (irLength > 2 * tailBlockSize)
    {
        tailIrLength = irLength - 2 * tailBlockSize;
        tailIrCapacity = tailIrLength;
        tailStage.init(tailBlockSize, ir + 2 * tailBlockSize, tailIrLength);
        tailOutput.resize(tailBlockSize);
        tailPrecomputed.resize(tailBlockSize);
        tailStageInput.resize(tailBlockSize);
        hasTail = true;
    }
    if (tail0Precomputed.size > 0 || tailPrecomputed.size > 0)
        tailInput.resize(tailBlockSize);

    tailInputFill = 0;
    precomputedPosition = 0;
    return true;
}

void TwoStageConvolver::process(const float* input, float* output, size_t count)
{
    headStage.process(input, output, count);
    if (tailInput.size == 0 || count == 0)
        return;

    size_t done = 0;
    while (done < count)
    {
        const size_t n = std::min(count - done, headBlockSize - tailInputFill % headBlockSize);

        if (tail0Precomputed.size > 0)
            addInto(output + done, tail0Precomputed.data + precomputedPosition, n);
        if (tailPrecomputed.size > 0)
            addInto(output + done, tailPrecomputed.data + precomputedPosition, n);
        precomputedPosition += n;

        std::memcpy(tailInput.data + tailInputFill, input + done, n * sizeof(float));
        tailInputFill += n;

        if (tail0Precomputed.size > 0 && tailInputFill % headBlockSize == 0)
        {
            const size_t start = tailInputFill - headBlockSize;
            tail0Stage.process(tailInput.data + start, tail0Output.data + start, headBlockSize);
            if (tailInputFill == tailBlockSize)
                tail0Precomputed.swap(tail0Output);
        }

        if (tailPrecomputed.size > 0 && tailInputFill == tailBlockSize && tailStageInput.size == tailBlockSize
            && tailOutput.size == tailBlockSize)
        {
            waitForBackgroundProcessing();
            tailPrecomputed.swap(tailOutput);
            tailStageInput.copyFrom(tailInput);
            startBackgroundProcessing();
        }

        if (tailInputFill == tailBlockSize)
        {
            tailInputFill = 0;
            precomputedPosition = 0;
        }
        done += n;
    }
}

void TwoStageConvolver::startBackgroundProcessing()
{
    tailStage.process(tailStageInput.data, tailOutput.data, tailBlockSize);
}

void TwoStageConvolver::waitForBackgroundProcessing() {}

bool TwoStageConvolver::reloadImpulseResponse(const float* ir, const float* zeros, size_t irLength)
{
    if (irLength == 0 || ir == nullptr || tailBlockSize == 0)
        return true;

    headIrLength = std::min(tailBlockSize, irLength);
    headStage.reloadImpulseResponse(ir, headIrLength);

    // Lengths are kept within what init built, so a later reload from `zeros` never reads past the
    // zeros the caller guarantees (as many as init's response).
    if (irLength > tailBlockSize)
    {
        tail0IrLength = std::min({tailBlockSize, irLength - tailBlockSize, tail0IrCapacity});
        tail0Stage.reloadImpulseResponse(ir + tailBlockSize, std::min(tailBlockSize, irLength - tailBlockSize));
    }
    else if (hasTail0)
    {
        // Without a zero source, an empty response silences the stage just the same.
        tail0Stage.reloadImpulseResponse(zeros ? zeros + tailBlockSize : nullptr, tail0IrLength);
    }

    if (irLength > 2 * tailBlockSize)
    {
        tailIrLength = std::min(irLength - 2 * tailBlockSize, tailIrCapacity);
        tailStage.reloadImpulseResponse(ir + 2 * tailBlockSize, irLength - 2 * tailBlockSize);
    }
    else if (hasTail)
    {
        tailStage.reloadImpulseResponse(zeros ? zeros + 2 * tailBlockSize : nullptr, tailIrLength);
    }
    return true;
}

void TwoStageConvolver::clearHistory()
{
    headStage.clearHistory();
    tail0Stage.clearHistory();
    tailStage.clearHistory();
    tail0Output.zero();
    tail0Precomputed.zero();
    tailOutput.zero();
    tailPrecomputed.zero();
    tailInput.zero();
    tailStageInput.zero();
    tailInputFill = 0;
    precomputedPosition = 0;
}

void TwoStageConvolver::reset()
{
    headBlockSize = 0;
    tailBlockSize = 0;
    headStage.reset();
    tail0Stage.reset();
    tailStage.reset();
    tail0Output.clear();
    tail0Precomputed.clear();
    tailOutput.clear();
    tailPrecomputed.clear();
    tailInput.clear();
    tailStageInput.clear();
    tailInputFill = 0;
    precomputedPosition = 0;
    headIrLength = 0;
    tail0IrLength = 0;
    tailIrLength = 0;
    tail0IrCapacity = 0;
    tailIrCapacity = 0;
    hasTail0 = false;
    hasTail = false;
}

} // namespace conv
