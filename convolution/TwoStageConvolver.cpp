#include "convolution/TwoStageConvolver.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace conv
{
namespace
{
void addInto(float* target, const float* source, size_t count)
{
    Sum(target, target, source, count);
}
} // namespace

// Deadlines between 0.5 and 1 in golden-ratio steps: any run of consecutively made convolvers
// spreads evenly over that range.
TwoStageConvolver::TwoStageConvolver()
{
    static std::atomic<unsigned> made{0};
    const double phase = std::fmod(0.6180339887 * double(made++ % 1024u), 1.0);
    finishBy = 1.0 - 0.5 * phase;
}

TwoStageConvolver::~TwoStageConvolver() { reset(); }

bool TwoStageConvolver::init(size_t headBlock, size_t tailBlock, const float* ir, size_t irLength, Workspace* shared)
{
    reset();
    if (!setBlockSizes(headBlock, tailBlock))
        return false;
    if (irLength == 0 || ir == nullptr)
    {
        headBlockSize = tailBlockSize = 0;
        return true;
    }

    headIrLength = std::min(tailBlockSize, irLength);
    headStage.init(headBlockSize, ir, headIrLength, shared);
    if (irLength > tailBlockSize)
        tail0Stage.init(headBlockSize, ir + tailBlockSize, std::min(tailBlockSize, irLength - tailBlockSize), shared);
    tail0Stage.shareInputOf(headStage); // the same input blocks at the same length: one set of spectra
    if (irLength > 2 * tailBlockSize)
        tailStage.init(tailBlockSize, ir + 2 * tailBlockSize, irLength - 2 * tailBlockSize, shared);
    allocateTailBuffers(irLength);
    return true;
}

bool TwoStageConvolver::init(size_t headBlock, size_t tailBlock, const TwoStageSpectra& spectra, Workspace* shared)
{
    reset();
    if (!setBlockSizes(headBlock, tailBlock))
        return false;
    if (spectra.headBlockSize != headBlockSize || spectra.tailBlockSize != tailBlockSize)
    {
        headBlockSize = tailBlockSize = 0;
        return false;
    }
    if (spectra.irLength == 0)
    {
        headBlockSize = tailBlockSize = 0;
        return true;
    }

    headIrLength = std::min(tailBlockSize, spectra.irLength);
    headStage.init(spectra.head, shared);
    if (spectra.irLength > tailBlockSize)
        tail0Stage.init(spectra.tail0, shared);
    tail0Stage.shareInputOf(headStage);
    if (spectra.irLength > 2 * tailBlockSize)
        tailStage.init(spectra.tail, shared);
    allocateTailBuffers(spectra.irLength);
    return true;
}

// Rounds the requested sizes to powers of two, the smaller one for the head; false for 0 or one
// no power of two can hold.
bool TwoStageConvolver::setBlockSizes(size_t headBlock, size_t tailBlock)
{
    headBlockSize = BlockSizeFor(std::min(headBlock, tailBlock));
    tailBlockSize = BlockSizeFor(std::max(headBlock, tailBlock));
    if (headBlockSize != 0 && tailBlockSize != 0)
        return true;
    headBlockSize = tailBlockSize = 0;
    return false;
}

// Lengths, flags and buffers of the tail stages a response of irLength samples needs.
void TwoStageConvolver::allocateTailBuffers(size_t irLength)
{
    if (irLength > tailBlockSize)
    {
        tail0IrLength = std::min(tailBlockSize, irLength - tailBlockSize);
        tail0IrCapacity = tail0IrLength;
        tail0Output.resize(tailBlockSize);
        hasTail0 = true;
    }
    if (irLength > 2 * tailBlockSize)
    {
        tailIrLength = irLength - 2 * tailBlockSize;
        tailIrCapacity = tailIrLength;
        tailOutput.resize(tailBlockSize);
        tailPrecomputed.resize(tailBlockSize);
        tailStageInput.resize(tailBlockSize);
        hasTail = true;
    }
    if (tail0Output.size > 0 || tailPrecomputed.size > 0)
        tailInput.resize(tailBlockSize);

    tailInputFill = 0;
    precomputedPosition = 0;
}

void TwoStageConvolver::process(const float* input, float* output, size_t count)
{
    if (tailInput.size == 0 || count == 0)
    {
        headStage.process(input, output, count);
        return;
    }
    for (size_t done = 0; done < count;)
    {
        const size_t n = chunkLength(count - done);
        if (runHead(input + done, output + done, n))
        {
            const size_t start = tailInputFill - headBlockSize;
            tail0Stage.processLeaderBlock(tailInput.data + start, tail0Output.data + start);
        }
        finishChunk();
        done += n;
    }
}

void TwoStageConvolver::processPair(TwoStageConvolver& a, const float* inputA, float* outputA, TwoStageConvolver& b,
                                    const float* inputB, float* outputB, size_t count)
{
    const bool inStep = &a != &b && a.tailInput.size > 0 && b.tailInput.size > 0 && a.hasTail0 && b.hasTail0
                        && a.headBlockSize == b.headBlockSize && a.tailBlockSize == b.tailBlockSize
                        && a.tailInputFill == b.tailInputFill;
    if (!inStep || count == 0)
    {
        a.process(inputA, outputA, count);
        b.process(inputB, outputB, count);
        return;
    }
    for (size_t done = 0; done < count;)
    {
        const size_t n = a.chunkLength(count - done);
        const bool dueA = a.runHead(inputA + done, outputA + done, n);
        if (b.runHead(inputB + done, outputB + done, n) && dueA)
        {
            const size_t start = a.tailInputFill - a.headBlockSize;
            UniformConvolver::processLeaderBlocks(a.tail0Stage, a.tailInput.data + start, a.tail0Output.data + start,
                                                  b.tail0Stage, b.tailInput.data + start, b.tail0Output.data + start);
        }
        a.finishChunk();
        b.finishChunk();
        done += n;
    }
}

void TwoStageConvolver::processTwins(TwoStageConvolver& a, TwoStageConvolver& b, const float* input, float* outputA,
                                     float* outputB, size_t count)
{
    if (a.tailInput.size == 0 && b.tailInput.size == 0)
        return UniformConvolver::processTwins(a.headStage, b.headStage, input, outputA, outputB, count);
    a.process(input, outputA, count);
    b.process(input, outputB, count);
}

// Samples of the next chunk: up to the next head block edge.
size_t TwoStageConvolver::chunkLength(size_t left) const
{
    return std::min(left, headBlockSize - tailInputFill % headBlockSize);
}

// The head one block at a time: tail0 reads the spectrum of each block the head completes before the
// head's next block takes its place in the ring. True when such a block is complete and tail0 is due; its
// place in tail0's output has been heard by then.
bool TwoStageConvolver::runHead(const float* input, float* output, size_t n)
{
    headStage.process(input, output, n);

    if (tail0Output.size > 0)
        addInto(output, tail0Output.data + precomputedPosition, n);
    if (tailPrecomputed.size > 0)
        addInto(output, tailPrecomputed.data + precomputedPosition, n);
    precomputedPosition += n;

    std::memcpy(tailInput.data + tailInputFill, input, n * sizeof(float));
    tailInputFill += n;
    return tail0Output.size > 0 && tailInputFill % headBlockSize == 0;
}

// After the head and tail0: the tail stage's part of the chunk.
void TwoStageConvolver::finishChunk()
{
    if (spreadWork && !pacedByCaller && tailStage.blockInProgress())
        tailStage.advanceBlock(double(tailInputFill) / (finishBy * double(tailBlockSize)));

    if (tailPrecomputed.size > 0 && tailInputFill == tailBlockSize && tailStageInput.size == tailBlockSize
        && tailOutput.size == tailBlockSize)
    {
        waitForBackgroundProcessing();
        tailPrecomputed.swap(tailOutput);
        tailStageInput.swap(tailInput); // tailInput is written afresh before it is read again
        startBackgroundProcessing();
    }

    if (tailInputFill == tailBlockSize)
    {
        tailInputFill = 0;
        precomputedPosition = 0;
    }
}

void TwoStageConvolver::startBackgroundProcessing()
{
    if (spreadWork)
        tailStage.beginBlock(tailStageInput.data, tailOutput.data);
    else
        tailStage.process(tailStageInput.data, tailOutput.data, tailBlockSize);
}

void TwoStageConvolver::waitForBackgroundProcessing() { tailStage.finishBlock(); }

void TwoStageConvolver::spreadTailWork(bool on, double finishedBy)
{
    if (!on)
        tailStage.finishBlock();
    spreadWork = on;
    pacedByCaller = false;
    if (finishedBy > 0.0)
        finishBy = std::clamp(finishedBy, 0.25, 1.0);
}

void TwoStageConvolver::tailWorkPacedByCaller()
{
    spreadWork = true;
    pacedByCaller = true;
}

bool TwoStageConvolver::reloadImpulseResponse(const float* ir, const float* zeros, size_t irLength)
{
    if (irLength == 0 || ir == nullptr || tailBlockSize == 0)
        return true;
    if (!headStage.ownsResponse())
        return false; // made from shared spectra: only reloadSpectra can change the response

    setReloadLengths(irLength);
    headStage.reloadImpulseResponse(ir, headIrLength);
    if (irLength > tailBlockSize)
        tail0Stage.reloadImpulseResponse(ir + tailBlockSize, std::min(tailBlockSize, irLength - tailBlockSize));
    else if (hasTail0) // without a zero source, an empty response silences the stage just the same
        tail0Stage.reloadImpulseResponse(zeros ? zeros + tailBlockSize : nullptr, tail0IrLength);
    if (irLength > 2 * tailBlockSize)
        tailStage.reloadImpulseResponse(ir + 2 * tailBlockSize, irLength - 2 * tailBlockSize);
    else if (hasTail)
        tailStage.reloadImpulseResponse(zeros ? zeros + 2 * tailBlockSize : nullptr, tailIrLength);
    return true;
}

bool TwoStageConvolver::reloadSpectra(const TwoStageSpectra& spectra)
{
    if (spectra.headBlockSize != headBlockSize || spectra.tailBlockSize != tailBlockSize)
        return false;
    const size_t irLength = spectra.irLength;
    if (irLength == 0 || tailBlockSize == 0)
        return true;

    // As reloadImpulseResponse with a zero source: stages the response does not reach fall silent.
    setReloadLengths(irLength);
    headStage.reloadSpectra(spectra.head);
    if (irLength > tailBlockSize)
        tail0Stage.reloadSpectra(spectra.tail0);
    else if (hasTail0)
        tail0Stage.silenceResponse();
    if (irLength > 2 * tailBlockSize)
        tailStage.reloadSpectra(spectra.tail);
    else if (hasTail)
        tailStage.silenceResponse();
    return true;
}

// The stage lengths of a reloaded response. They stay within what init built, so a later reload from
// `zeros` never reads past the zeros the caller guarantees (as many as init's response); a stage the
// response does not reach keeps its length and is loaded with silence.
void TwoStageConvolver::setReloadLengths(size_t irLength)
{
    headIrLength = std::min(tailBlockSize, irLength);
    if (irLength > tailBlockSize)
        tail0IrLength = std::min({tailBlockSize, irLength - tailBlockSize, tail0IrCapacity});
    if (irLength > 2 * tailBlockSize)
        tailIrLength = std::min(irLength - 2 * tailBlockSize, tailIrCapacity);
}

void TwoStageConvolver::clearHistory()
{
    headStage.clearHistory();
    tail0Stage.clearHistory();
    tailStage.clearHistory();
    tail0Output.zero();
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
