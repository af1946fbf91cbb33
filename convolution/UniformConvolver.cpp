#include "convolution/UniformConvolver.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace conv
{
namespace
{
// Relative cost of a transform of n points against one product of a bin, for spreading a block's
// steps evenly over time.
double transformCost(size_t n)
{
    double logN = 0.0;
    for (size_t m = n; m > 1; m /= 2)
        logN += 1.0;
    return 0.4 * double(n) * logN; // a 16384-point transform costs about eleven products of its bins
}
} // namespace

void Workspace::reserve(size_t newBlockSize)
{
    if (newBlockSize <= blockSize)
        return;
    transform.reserve(2 * newBlockSize);
    samples.resize(2 * newBlockSize);
    spectrum.resize(realfft::RealFFT::ComplexSize(2 * newBlockSize));
    blockSize = newBlockSize;
}

void Workspace::clear()
{
    transform = realfft::WorkArrays();
    samples.clear();
    spectrum.clear();
    blockSize = 0;
}

UniformConvolver::~UniformConvolver() { reset(); }

bool UniformConvolver::init(size_t newBlockSize, const float* ir, size_t irLength, Workspace* shared)
{
    reset();
    const size_t block = BlockSizeFor(newBlockSize);
    if (block == 0)
        return false;
    if (irLength == 0 || ir == nullptr)
        return true;

    blockSize = block;
    const size_t count = PartitionCount(irLength, blockSize);
    allocateStorage(count, shared);
    ownSpectra.allocate(blockSize, count);
    segmentCount = ownSpectra.load(ir, irLength, fft, fftBuffer);
    response = &ownSpectra;
    return true;
}

bool UniformConvolver::init(const PartitionSpectra& spectra, Workspace* shared)
{
    reset();
    if (spectra.blockSize == 0)
        return false;
    if (spectra.size() == 0)
        return true;
    blockSize = spectra.blockSize;
    allocateStorage(spectra.size(), shared);
    segmentCount = spectra.size();
    response = &spectra;
    return true;
}

// Everything but the response: the ring of input spectra (as many as partitions), buffers, transform.
void UniformConvolver::allocateStorage(size_t partitions, Workspace* shared)
{
    segmentSize = 2 * blockSize;
    complexSize = realfft::RealFFT::ComplexSize(segmentSize);
    if (shared == nullptr || shared->blockSize < blockSize)
    {
        own.reserve(blockSize);
        shared = &own;
    }
    fft.init(segmentSize, &shared->transform);
    fftBuffer = shared->samples.data;
    convolvedRe = shared->spectrum.re.data;
    convolvedIm = shared->spectrum.im.data;
    ringSize = partitions;
    ringStride = PaddedCount(complexSize);
    productBins = PaddedCount(blockSize);
    ring.resize(2 * ringSize * ringStride);
    inputZero.assign(partitions, 1);
    liveBlocks = 0;
    factors.assign(6 * partitions, nullptr);
    historySum.resize(complexSize);
    nextSum.resize(complexSize);
    nextZero = true;
    historyZero = true;
    historyAhead = false;
    overlap.resize(blockSize);
    overlapZero = true;
    inputBuffer.resize(blockSize);
    inputFill = 0;
    inputHasSignal = false;
    ringPosition = 0;
}

void UniformConvolver::process(const float* input, float* output, size_t count)
{
    if (job.active)
        finishBlock();
    if (leader != nullptr)
    {
        if (count > 0)
            std::memset(output, 0, count * sizeof(float)); // a follower runs only by processLeaderBlock
        return;
    }
    if (isSilent() && AllZero(input, count))
    {
        // Silence in, silence out: only the positions move on.
        skipSilence(count);
        if (count > 0)
            std::memset(output, 0, count * sizeof(float));
        return;
    }
    if (segmentCount == 0)
    {
        if (ringSize > 0)
            keepHistoryWhileSilent(input, count); // before the output, which may be the input
        if (count > 0)
            std::memset(output, 0, count * sizeof(float));
        return;
    }

    size_t done = 0;
    while (done < count)
    {
        const size_t position = inputFill;
        const size_t n = std::min(count - done, blockSize - position);

        // The newest block's spectrum is recomputed for every chunk, so output never waits.
        copyInput(input + done, position, n);
        transformNewest(inputBuffer.data);
        if (position == 0)
        {
            if (!historyAhead)
            {
                historyZero = true;
                addHistoryProducts(response, 1, segmentCount);
            }
            historyAhead = false;
        }
        const bool sounded = convolveNewest(response, *this, ringPosition);
        writeOutput(output + done, position, n, sounded);

        inputFill += n;
        if (inputFill == blockSize)
            completeBlock(sounded);
        done += n;
    }
}

namespace
{
// Products k in [from, to) of two sums: the ring's block k older times partition(k, 0) into sum0 and times
// partition(k, 1) into sum1, as sums(k, slot) says (bit 0 for sum0, bit 1 for sum1; a silent factor leaves its bit
// out), where slot is that block's place in the ring (the newest at `newest`). Consecutive products that go to the
// same sums run as one pass, which reads the block once for both; each sum gets the bits of one
// ComplexMultiplyAccumulateRun over its products, in order. start(s) comes before sum s gets products. Blocks and
// partitions are real arrays with their imaginary ones `stride` further on.
template <typename Sums, typename Partition, typename Start>
void addToTwoSums(size_t from, size_t to, const float* ring, size_t newest, size_t slots, Sums sums,
                  Partition partition, Start start, SplitComplex& sum0, SplitComplex& sum1, const float** factors,
                  size_t stride, size_t bins)
{
    int runSums = 0;
    size_t products = 0;
    const auto run = [&] {
        if (products == 0)
            return;
        for (int s = 0; s < 2; ++s)
            if ((runSums & (1 << s)) != 0)
                start(s);
        if (runSums == 3)
            ComplexMultiplyAccumulateTwoRun(sum0.re.data, sum0.im.data, sum1.re.data, sum1.im.data, factors,
                                            products, bins);
        else
        {
            SplitComplex& sum = runSums == 1 ? sum0 : sum1;
            ComplexMultiplyAccumulateRun(sum.re.data, sum.im.data, factors, products, bins);
        }
        products = 0;
    };
    size_t slot = (newest + from) % slots;
    for (size_t k = from; k < to; ++k, slot = slot + 1 == slots ? 0 : slot + 1)
    {
        const int which = sums(k, slot);
        if (which == 0)
            continue;
        if (which != runSums)
        {
            run();
            runSums = which;
        }
        // Alone: the partition, then the block. Both: the common block, then the two partitions.
        const float* const x = ring + 2 * stride * slot;
        const float** p = factors + (which == 3 ? 6 : 4) * products++;
        if (which == 3)
            for (const float* f : {x, partition(k, 0), partition(k, 1)})
            {
                *p++ = f;
                *p++ = f + stride;
            }
        else
            for (const float* f : {partition(k, which == 1 ? 0 : 1), x})
            {
                *p++ = f;
                *p++ = f + stride;
            }
    }
    run();
}
} // namespace

void UniformConvolver::processTwins(UniformConvolver& a, UniformConvolver& b, const float* input, float* outputA,
                                    float* outputB, size_t count)
{
    if (!twinsAlike(a, b))
    {
        a.process(input, outputA, count);
        b.process(input, outputB, count);
        return;
    }
    for (size_t done = 0; done < count;)
    {
        const size_t position = a.inputFill;
        const size_t n = std::min(count - done, a.blockSize - position);
        a.copyInput(input + done, position, n);
        b.copyInput(input + done, position, n);
        a.transformNewest(a.inputBuffer.data);
        // The same samples give the same spectrum.
        if (b.markNewest())
            std::memcpy(b.slotRe(b.ringPosition), a.slotRe(a.ringPosition), 2 * a.ringStride * sizeof(float));
        if (position == 0)
            addTwinHistoryProducts(a, b);
        float* const outputs[2] = {outputA + done, outputB + done};
        for (int side = 0; side < 2; ++side)
        {
            UniformConvolver& c = side == 0 ? a : b;
            const bool sounded = c.convolveNewest(c.response, c, c.ringPosition);
            c.writeOutput(outputs[side], position, n, sounded);
            c.inputFill += n;
            if (c.inputFill == c.blockSize)
                c.completeBlock(sounded);
        }
        done += n;
    }
}

// Twins stand alike when every mark and position that steers their work is the same, so each product runs for
// both or for the one whose partition is not silent, and neither has more than a plain process to do.
bool UniformConvolver::twinsAlike(const UniformConvolver& a, const UniformConvolver& b)
{
    return &a != &b && a.leader == nullptr && b.leader == nullptr && a.blockSize == b.blockSize
           && a.ringSize == b.ringSize && a.ringPosition == b.ringPosition && a.inputFill == b.inputFill
           && a.inputHasSignal == b.inputHasSignal && a.liveBlocks == b.liveBlocks && a.segmentCount > 0
           && a.segmentCount == b.segmentCount && !a.job.active && !b.job.active && !a.historyAhead
           && !b.historyAhead && !a.isSilent() && !b.isSilent() && a.inputZero == b.inputZero;
}

// At a block's start: for k in [1, segmentCount), a's block k older meets a's partition k and b's, each block
// read once for both.
void UniformConvolver::addTwinHistoryProducts(UniformConvolver& a, UniformConvolver& b)
{
    a.historyZero = true;
    b.historyZero = true;
    if (!a.historySounds())
        return;
    const PartitionSpectra* const irs[2] = {a.response, b.response};
    const auto sums = [&](size_t k, size_t slot) {
        if (a.inputZero[slot])
            return 0;
        return (irs[0] != nullptr && !irs[0]->isZero(k) ? 1 : 0) | (irs[1] != nullptr && !irs[1]->isZero(k) ? 2 : 0);
    };
    const auto partition = [&](size_t k, int side) { return irs[side]->re(k); };
    UniformConvolver* const sides[2] = {&a, &b};
    addToTwoSums(1, a.segmentCount, a.ring.data, a.ringPosition, a.ringSize, sums, partition,
                 [&](int side) { sides[side]->startHistorySum(); }, a.historySum, b.historySum, a.factors.data(),
                 a.ringStride, a.productBins);
}

void UniformConvolver::copyInput(const float* input, size_t position, size_t n)
{
    std::memcpy(inputBuffer.data + position, input, n * sizeof(float));
    if (!inputHasSignal)
        inputHasSignal = !AllZero(input, n);
}

// What process would do with n zeros while silent: the block fill and the ring move on, nothing else
// changes (every slot is marked zero already, and the overlap and the block buffer hold zeros).
void UniformConvolver::skipSilence(size_t n)
{
    historyZero = true;
    historyAhead = false;
    if (ringSize == 0)
        return;
    const size_t filled = inputFill + n;
    inputFill = filled % blockSize;
    ringPosition = (ringPosition + ringSize - (filled / blockSize) % ringSize) % ringSize;
}

// The spectrum of the block being filled; a block of exact zeros is only marked.
void UniformConvolver::transformNewest(const float* block)
{
    if (!markNewest())
        return;
    std::memcpy(fftBuffer, block, blockSize * sizeof(float));
    std::memset(fftBuffer + blockSize, 0, blockSize * sizeof(float));
    fft.fft(fftBuffer, slotRe(ringPosition), slotIm(ringPosition));
    PackSpectrum(slotRe(ringPosition), slotIm(ringPosition), blockSize);
}

// Marks the ring slot of the block being filled as silent or not; true when its spectrum is needed.
bool UniformConvolver::markNewest()
{
    const char zero = inputHasSignal ? 0 : 1;
    if (inputZero[ringPosition] != zero)
    {
        inputZero[ringPosition] = zero;
        if (zero)
            --liveBlocks;
        else
            ++liveBlocks;
    }
    return inputHasSignal;
}

// Once the newest block is marked: some older block in the ring is not silent.
bool UniformConvolver::historySounds() const
{
    return liveBlocks > (inputZero[ringPosition] ? 0u : 1u);
}

// Block k older (k >= 1) and partition k are both non-zero, so their product is not skipped.
bool UniformConvolver::productRuns(const PartitionSpectra* ir, size_t k) const
{
    const size_t slot = (ringPosition + k) % ringSize;
    return ir != nullptr && !inputZero[slot] && !ir->isZero(k);
}

// Which sums the begun block's step k (0 < k < count) adds to: 1 its own history (block k older, at `slot` of
// the ring, times partition k), 2 the next block's (the same block times partition k + 1), each unless a factor
// is silent.
int UniformConvolver::stepSums(size_t k, size_t slot) const
{
    if (job.historyReady || k == 0 || k >= job.count || job.response == nullptr || inputZero[slot])
        return 0;
    const bool next = job.formsNext && k + 1 < job.count && !job.response->isZero(k + 1);
    return (job.response->isZero(k) ? 0 : 1) | (next ? 2 : 0);
}

// Step 0 of the begun block adds its own block times partition 1 to the next block's history.
bool UniformConvolver::newestFormsNext() const
{
    return job.formsNext && inputHasSignal && job.response != nullptr && job.count > 1 && !job.response->isZero(1);
}

// Steps [from, to) of the begun block, the two sums of a block reading it once.
void UniformConvolver::addStepProducts(size_t from, size_t to)
{
    // A block begun silent has no response to read (and no product to add).
    if (job.response == nullptr)
        return;
    const PartitionSpectra& ir = *job.response;
    const auto partition = [&](size_t k, int sum) { return ir.re(k + size_t(sum)); };
    const auto start = [&](int sum) {
        if (sum == 0)
            startHistorySum();
        else
            startNextSum();
    };
    addToTwoSums(from, to, ring.data, ringPosition, ringSize, [&](size_t k, size_t slot) { return stepSums(k, slot); },
                 partition, start, historySum, nextSum, factors.data(), ringStride, productBins);
}

// Block k older meets partition k, for k in [from, to); the ring keeps init's size, so this holds after
// any reload. A product with a silent factor adds exact zeros, so skipping it leaves the sum's values
// unchanged.
void UniformConvolver::addHistoryProducts(const PartitionSpectra* ir, size_t from, size_t to)
{
    if (ir == nullptr || !historySounds())
        return;
    const auto sums = [&](size_t k, size_t slot) { return !inputZero[slot] && !ir->isZero(k) ? 1 : 0; };
    addToTwoSums(from, to, ring.data, ringPosition, ringSize, sums, [&](size_t k, int) { return ir->re(k); },
                 [&](int) { startHistorySum(); }, historySum, historySum, factors.data(), ringStride, productBins);
}

// historySum is about to get its first product of the block: the stale values go.
void UniformConvolver::startHistorySum()
{
    if (historyZero)
    {
        historySum.zero();
        historyZero = false;
    }
}

void UniformConvolver::startNextSum()
{
    if (nextZero)
    {
        nextSum.zero();
        nextZero = false;
    }
}

// convolved = historySum + newest * partition 0, the newest block's spectrum in `from`'s ring at
// `slot`, transformed back into fftBuffer. False when both are silent: the result is zeros and
// fftBuffer is left as it was.
bool UniformConvolver::convolveNewest(const PartitionSpectra* ir, const UniformConvolver& from, size_t slot)
{
    const bool newestSounds = !from.inputZero[slot] && ir != nullptr && !ir->isZero(0);
    if (historyZero && !newestSounds)
        return false;
    // The padding too, so that the products' spare lanes work on zeros whoever used the scratch before.
    const size_t bytes = productBins * sizeof(float);
    if (historyZero)
    {
        std::memset(convolvedRe, 0, bytes);
        std::memset(convolvedIm, 0, bytes);
    }
    else
    {
        std::memcpy(convolvedRe, historySum.re.data, bytes);
        std::memcpy(convolvedIm, historySum.im.data, bytes);
    }
    if (newestSounds)
        ComplexMultiplyAccumulate(convolvedRe, convolvedIm, from.slotRe(slot), from.slotIm(slot), ir->re(0),
                                  ir->im(0), productBins);
    UnpackSpectrum(convolvedRe, convolvedIm, blockSize);
    fft.ifft(fftBuffer, convolvedRe, convolvedIm);
    return true;
}

void UniformConvolver::writeOutput(float* output, size_t position, size_t n, bool sounded)
{
    if (sounded)
        Sum(output, fftBuffer + position, overlap.data + position, n);
    else
        std::memcpy(output, overlap.data + position, n * sizeof(float));
}

// The second half of a completed block's result is added to the next block's output.
void UniformConvolver::keepOverlap(bool sounded)
{
    if (sounded)
    {
        std::memcpy(overlap.data, fftBuffer + blockSize, blockSize * sizeof(float));
        overlapZero = false;
    }
    else if (!overlapZero)
    {
        overlap.zero();
        overlapZero = true;
    }
}

void UniformConvolver::completeBlock(bool sounded)
{
    if (inputHasSignal)
        inputBuffer.zero();
    inputHasSignal = false;
    inputFill = 0;
    keepOverlap(sounded);
    ringPosition = ringPosition == 0 ? ringSize - 1 : ringPosition - 1;
}

// Silenced by an empty reload: the ring still takes every completed block, and the block's own
// result (silence) is what it leaves behind, so a later reload hears the true input history.
void UniformConvolver::keepHistoryWhileSilent(const float* input, size_t count)
{
    size_t done = 0;
    while (done < count)
    {
        const size_t n = std::min(count - done, blockSize - inputFill);
        if (inputFill == 0)
        {
            historyZero = true;
            historyAhead = false;
        }
        copyInput(input + done, inputFill, n);
        inputFill += n;
        if (inputFill == blockSize)
        {
            transformNewest(inputBuffer.data);
            completeBlock(false);
        }
        done += n;
    }
}

void UniformConvolver::beginBlock(const float* input, float* output)
{
    if (job.active)
        finishBlock();
    if (segmentCount == 0 || inputFill != 0 || leader != nullptr)
    {
        process(input, output, blockSize); // nothing worth spreading, or not at a block boundary
        return;
    }
    if (isSilent() && AllZero(input, blockSize))
    {
        skipSilence(blockSize);
        std::memset(output, 0, blockSize * sizeof(float));
        return;
    }
    inputHasSignal = !AllZero(input, blockSize); // the block buffer stays silent: the steps read the input
    // Every other block forms the next one's history beside its own, reading each block and partition once for
    // both; the next block then has only its newest product to add.
    job.historyReady = historyAhead;
    job.formsNext = !historyAhead;
    if (!historyAhead)
        historyZero = true;
    historyAhead = false;
    nextZero = true;
    job.active = true;
    job.input = input;
    job.output = output;
    job.response = response;
    job.count = segmentCount;
    job.step = 0;
    // The steps are timed by the work that will really run, so that skipped ones take no share.
    job.newestSounds = inputHasSignal && response != nullptr && !response->isZero(0);
    job.historySounds = job.historyReady && !historyZero;
    if (!job.historyReady && liveBlocks > 0)
        for (size_t k = 1; k < job.count && !job.historySounds; ++k)
            job.historySounds = productRuns(response, k);
    job.total = 0.0;
    for (size_t step = 0; step <= job.count; ++step)
        job.total += stepCost(step);
    job.done = 0.0;
}

// The cost of a step that runs its arithmetic; skipped transforms and products cost nothing.
double UniformConvolver::stepCost(size_t step) const
{
    const double product = double(complexSize);
    const double transform = transformCost(segmentSize);
    if (step == 0)
        return (inputHasSignal ? transform : 0.0) + (newestFormsNext() ? product : 0.0);
    if (step < job.count)
    {
        const int sums = stepSums(step, (ringPosition + step) % ringSize);
        return sums == 0 ? 0.0 : sums == 3 ? 2.0 * product : product;
    }
    return (job.historySounds || job.newestSounds ? transform : 0.0) + (job.newestSounds ? product : 0.0);
}

void UniformConvolver::advanceBlock(double progress)
{
    if (!job.active)
        return;
    if (progress >= 1.0)
    {
        finishBlock();
        return;
    }
    // A step runs once the time allowed has covered it, so work never runs ahead of time.
    runStepsWithin(progress * job.total - job.done);
}

double UniformConvolver::advanceBy(double budget) { return runStepsWithin(budget); }

void UniformConvolver::finishBlock() { runStepsWithin(std::numeric_limits<double>::infinity()); }

// The next steps whose cost fits in `allowance`, in order. Consecutive products go to the kernel as one
// run, whose sums stay in registers across them: the same operations, less memory traffic.
double UniformConvolver::runStepsWithin(double allowance)
{
    double used = 0.0;
    while (job.active)
    {
        if (job.step > 0 && job.step < job.count)
        {
            size_t end = job.step;
            double cost = 0.0;
            for (; end < job.count && used + cost + stepCost(end) <= allowance; ++end)
                cost += stepCost(end);
            if (end == job.step)
                break;
            addStepProducts(job.step, end);
            job.step = end;
            used += cost;
            continue;
        }
        const double cost = stepCost(job.step);
        if (used + cost > allowance)
            break;
        used += cost;
        runStep();
    }
    job.done += used;
    return used;
}

bool UniformConvolver::inStep(const UniformConvolver& a, const UniformConvolver& b)
{
    return a.job.active && b.job.active && a.job.response != nullptr && a.job.response == b.job.response
           && a.job.count == b.job.count && a.job.step == b.job.step && a.blockSize == b.blockSize
           && a.job.historyReady == b.job.historyReady && a.job.formsNext == b.job.formsNext;
}

double UniformConvolver::advanceTogether(UniformConvolver& a, UniformConvolver& b, double budget)
{
    double used = 0.0;
    while (inStep(a, b))
    {
        const size_t k = a.job.step;
        const double costA = a.stepCost(k), costB = b.stepCost(k);
        if (used + costA + costB > budget)
            break;
        const size_t slotA = (a.ringPosition + k) % a.ringSize, slotB = (b.ringPosition + k) % b.ringSize;
        const int sums = a.stepSums(k, slotA);
        if (sums != 0 && sums == b.stepSums(k, slotB))
        {
            // Each one's block k older meets partition k (sums 1), k + 1 (sums 2) or both, read once for both.
            const PartitionSpectra& ir = *a.job.response;
            const float *xa = a.slotRe(slotA), *xb = b.slotRe(slotB);
            const size_t stride = a.ringStride;
            if ((sums & 1) != 0)
            {
                a.startHistorySum();
                b.startHistorySum();
            }
            if ((sums & 2) != 0)
            {
                a.startNextSum();
                b.startNextSum();
            }
            if (sums == 3)
            {
                const float* const factors[8] = {xa, xa + stride, xb, xb + stride, ir.re(k), ir.im(k), ir.re(k + 1),
                                                 ir.im(k + 1)};
                float* const four[8] = {a.historySum.re.data, a.historySum.im.data, a.nextSum.re.data,
                                        a.nextSum.im.data,    b.historySum.re.data, b.historySum.im.data,
                                        b.nextSum.re.data,    b.nextSum.im.data};
                ComplexMultiplyAccumulateFourRun(four, factors, 1, a.productBins);
            }
            else
            {
                const size_t part = sums == 1 ? k : k + 1;
                const float* const factors[6] = {ir.re(part), ir.im(part), xa, xa + stride, xb, xb + stride};
                SplitComplex& sumA = sums == 1 ? a.historySum : a.nextSum;
                SplitComplex& sumB = sums == 1 ? b.historySum : b.nextSum;
                ComplexMultiplyAccumulateTwo(sumA.re.data, sumA.im.data, sumB.re.data, sumB.im.data, factors,
                                             a.productBins);
            }
            ++a.job.step;
            ++b.job.step;
        }
        else
        {
            a.runOneStep();
            b.runOneStep();
        }
        a.job.done += costA;
        b.job.done += costB;
        used += costA + costB;
    }
    return used;
}

// Step k of the block alone: its transform, a product (skipped if a factor is silent), or its result.
void UniformConvolver::runOneStep()
{
    if (job.step > 0 && job.step < job.count)
    {
        addStepProducts(job.step, job.step + 1);
        ++job.step;
    }
    else
    {
        runStep();
    }
}

// The first or the last step of the block: its transform, or its result.
void UniformConvolver::runStep()
{
    if (job.step == 0)
    {
        transformNewest(job.input);
        if (newestFormsNext())
        {
            // The next block's history begins with this block times partition 1.
            const float* const f[4] = {job.response->re(1), job.response->im(1), slotRe(ringPosition),
                                       slotIm(ringPosition)};
            startNextSum();
            ComplexMultiplyAccumulateRun(nextSum.re.data, nextSum.im.data, f, 1, productBins);
        }
    }
    else
    {
        const bool sounded = convolveNewest(job.response, *this, ringPosition);
        writeOutput(job.output, 0, blockSize, sounded);
        inputHasSignal = false; // the block buffer was not used, so it holds zeros still
        completeBlock(sounded);
        job.active = false;
        // Formed with the response the next block will use (a reload since would have to start afresh).
        if (job.formsNext && job.response == response && job.count == segmentCount)
        {
            historySum.swap(nextSum);
            historyZero = nextZero;
            historyAhead = true;
        }
    }
    ++job.step;
}

bool UniformConvolver::shareInputOf(UniformConvolver& source)
{
    if (&source == this || source.leader != nullptr || ringSize == 0 || source.blockSize != blockSize
        || source.ringSize < ringSize)
        return false;
    leader = &source;
    // ringSize stays: it bounds the partitions a reload may use.
    ring.clear();
    std::vector<char>().swap(inputZero);
    liveBlocks = 0;
    inputBuffer.clear();
    factors.assign(8 * source.ringSize, nullptr);
    return true;
}

void UniformConvolver::processLeaderBlock(const float* block, float* output)
{
    if (leader == nullptr)
        return process(block, output, blockSize);
    // The leader's ring position has moved on to the block after the one it completed.
    const size_t newest = leader->ringPosition + 1 == leader->ringSize ? 0 : leader->ringPosition + 1;
    historyZero = true;
    if (segmentCount == 0)
    {
        // As process does when silenced by an empty reload: silence out, the overlap dropped.
        std::memset(output, 0, blockSize * sizeof(float));
        keepOverlap(false);
        return;
    }
    addSharedHistoryProducts(newest, nullptr);
    finishLeaderBlock(newest, output);
}

void UniformConvolver::processLeaderBlocks(UniformConvolver& a, const float* blockA, float* outputA,
                                           UniformConvolver& b, const float* blockB, float* outputB)
{
    if (!sharedPassesAlike(a, b))
    {
        a.processLeaderBlock(blockA, outputA);
        b.processLeaderBlock(blockB, outputB);
        return;
    }
    const size_t newest = a.leader->ringPosition + 1 == a.leader->ringSize ? 0 : a.leader->ringPosition + 1;
    a.historyZero = true;
    b.historyZero = true;
    a.addSharedHistoryProducts(newest, &b);
    a.finishLeaderBlock(newest, outputA);
    b.finishLeaderBlock(newest, outputB);
}

// Followers whose shared passes differ only in the values they read: the same responses meet blocks at the
// same places of their leaders' rings, all of them live, so every product runs for both or for neither.
bool UniformConvolver::sharedPassesAlike(const UniformConvolver& a, const UniformConvolver& b)
{
    const UniformConvolver* la = a.leader;
    const UniformConvolver* lb = b.leader;
    return la != nullptr && lb != nullptr && &a != &b && la != lb && a.blockSize == b.blockSize
           && a.segmentCount > 0 && a.segmentCount == b.segmentCount && a.response == b.response
           && la->response == lb->response && la->segmentCount == lb->segmentCount && la->ringSize == lb->ringSize
           && la->ringPosition == lb->ringPosition && la->inputFill == lb->inputFill && !la->job.active
           && !lb->job.active && la->historyAhead == lb->historyAhead && la->liveBlocks == la->ringSize
           && lb->liveBlocks == lb->ringSize;
}

// The leader's block m older than `newest` meets this one's partition m (m >= 1) and, when the
// leader is at a block boundary, the leader's partition m + 1 for its next block: the same products
// in the same order, for each sum, as addHistoryProducts would run. Blocks that both sums take run
// as one pass for two sums, the others (the leader's newest and this one's oldest, and any whose
// other partner is silent) alone. With a partner alike (sharedPassesAlike), its sums and its leader's
// join each pass, which reads each partition once for both.
void UniformConvolver::addSharedHistoryProducts(size_t newest, UniformConvolver* partner)
{
    UniformConvolver& lead = *leader;
    const bool ahead = lead.inputFill == 0 && !lead.job.active && !lead.historyAhead;
    if (ahead)
        for (UniformConvolver* l : {&lead, partner != nullptr ? partner->leader : &lead})
        {
            l->historyZero = true;
            l->historyAhead = true;
        }
    if (lead.liveBlocks == 0)
        return; // no block to multiply: both sums stay empty
    const PartitionSpectra* leadIr = ahead ? lead.response : nullptr;
    const size_t leadEnd = leadIr != nullptr && lead.segmentCount > 1 ? lead.segmentCount - 1 : 0;
    const size_t ownEnd = response != nullptr ? segmentCount : 0;
    const size_t end = std::max(leadEnd, ownEnd);

    // Raw pointers, read once: the stores into factors may alias any pointer member. Partition k of a
    // response lies at re(0) + k * step, as the ring's slots do.
    const size_t stride = ringStride, step = 2 * stride;
    const char* const blockZero = lead.inputZero.data();
    const char* const leadZero = leadIr != nullptr ? leadIr->zeroMarkData() : nullptr;
    const char* const ownZero = response != nullptr ? response->zeroMarkData() : nullptr;
    const float* const leadFirst = leadEnd > 0 ? leadIr->re(1) : nullptr; // partition m + 1 at m = 0
    const float* const ownFirst = response != nullptr ? response->re(0) : nullptr;
    const float* const ringStart = lead.ring.data;
    const float* const partnerRing = partner != nullptr ? partner->leader->ring.data : nullptr;
    const float** const f = factors.data();
    const size_t slots = lead.ringSize;
    const size_t perProduct = partner != nullptr ? 2 : 0; // the partner's block joins every product

    int runSums = 0; // which sums the products gathered in factors go to: 1 the leaders', 2 the followers'
    size_t products = 0;
    size_t slot = newest;
    for (size_t m = 0; m < end; ++m)
    {
        const bool live = blockZero[slot] == 0;
        const bool forLead = live && m < leadEnd && leadZero[m + 1] == 0;
        const bool forOwn = live && m >= 1 && m < ownEnd && ownZero[m] == 0;
        const int sums = (forLead ? 1 : 0) | (forOwn ? 2 : 0);
        if (sums != 0)
        {
            if (sums != runSums)
            {
                runProducts(runSums, products, partner);
                runSums = sums;
                products = 0;
            }
            const float* x = ringStart + slot * step;
            const float* a = sums == 2 ? ownFirst + m * step : leadFirst + m * step;
            const float** p = f + ((sums == 3 ? 6 : 4) + perProduct) * products++;
            if (sums == 3)
            {
                // The common blocks first, then the partitions.
                const float* b = ownFirst + m * step;
                *p++ = x;
                *p++ = x + stride;
                if (partner != nullptr)
                {
                    *p++ = partnerRing + slot * step;
                    *p++ = partnerRing + slot * step + stride;
                }
                *p++ = a;
                *p++ = a + stride;
                *p++ = b;
                *p++ = b + stride;
            }
            else
            {
                // The partition first: alone, it is the common factor of both sides.
                *p++ = a;
                *p++ = a + stride;
                *p++ = x;
                *p++ = x + stride;
                if (partner != nullptr)
                {
                    *p++ = partnerRing + slot * step;
                    *p++ = partnerRing + slot * step + stride;
                }
            }
        }
        slot = slot + 1 == slots ? 0 : slot + 1;
    }
    runProducts(runSums, products, partner);
}

// The products gathered in factors, into the leader's history sum (sums 1), this one's (2) or both (3),
// and with a partner into its and its leader's as well.
void UniformConvolver::runProducts(int sums, size_t products, UniformConvolver* partner)
{
    if (products == 0)
        return;
    UniformConvolver& lead = *leader;
    UniformConvolver* const pair[2] = {this, partner};
    for (UniformConvolver* side : pair)
        if (side != nullptr)
        {
            if ((sums & 1) != 0)
                side->leader->startHistorySum();
            if ((sums & 2) != 0)
                side->startHistorySum();
        }
    if (partner != nullptr)
    {
        UniformConvolver& partnerLead = *partner->leader;
        if (sums == 3)
        {
            float* const four[8] = {lead.historySum.re.data,        lead.historySum.im.data,
                                    historySum.re.data,             historySum.im.data,
                                    partnerLead.historySum.re.data, partnerLead.historySum.im.data,
                                    partner->historySum.re.data,    partner->historySum.im.data};
            ComplexMultiplyAccumulateFourRun(four, factors.data(), products, productBins);
            return;
        }
        // The partition common to both sides: a*b is b*a, bit for bit.
        SplitComplex& a = sums == 1 ? lead.historySum : historySum;
        SplitComplex& b = sums == 1 ? partnerLead.historySum : partner->historySum;
        ComplexMultiplyAccumulateTwoRun(a.re.data, a.im.data, b.re.data, b.im.data, factors.data(), products,
                                        productBins);
        return;
    }
    if (sums == 3)
        ComplexMultiplyAccumulateTwoRun(lead.historySum.re.data, lead.historySum.im.data, historySum.re.data,
                                        historySum.im.data, factors.data(), products, productBins);
    else
    {
        SplitComplex& sum = sums == 1 ? lead.historySum : historySum;
        ComplexMultiplyAccumulateRun(sum.re.data, sum.im.data, factors.data(), products, productBins);
    }
}

// The history sums are formed: the newest block's product, the transform back and the output.
void UniformConvolver::finishLeaderBlock(size_t newest, float* output)
{
    const bool sounded = convolveNewest(response, *leader, newest);
    writeOutput(output, 0, blockSize, sounded);
    keepOverlap(sounded);
}

bool UniformConvolver::reloadImpulseResponse(const float* ir, size_t irLength)
{
    if (blockSize == 0 || ringSize == 0)
        return true; // init built nothing to load into
    if (ownSpectra.size() == 0)
        return false; // made from shared spectra: no storage of its own
    if (job.active)
        finishBlock(); // the begun block reads the response being replaced
    historyAhead = false; // formed with the response being replaced

    // Only the partitions init built are used; any longer response is cut there.
    segmentCount = ownSpectra.load(ir, irLength, fft, fftBuffer);
    response = &ownSpectra;
    return true;
}

bool UniformConvolver::reloadSpectra(const PartitionSpectra& spectra)
{
    if (ringSize == 0)
        return true; // init built nothing to load into
    if (spectra.blockSize != blockSize)
        return false;
    historyAhead = false;
    segmentCount = std::min(spectra.size(), ringSize);
    response = &spectra;
    return true;
}

void UniformConvolver::silenceResponse()
{
    if (ringSize == 0)
        return;
    historyAhead = false;
    segmentCount = ringSize;
    response = nullptr;
}

void UniformConvolver::clearHistory()
{
    job.active = false;
    std::fill(inputZero.begin(), inputZero.end(), char(1));
    liveBlocks = 0;
    historyZero = true;
    historyAhead = false;
    if (!overlapZero)
        overlap.zero();
    overlapZero = true;
    if (inputHasSignal)
        inputBuffer.zero(); // otherwise it holds only zeros already
    inputFill = 0;
    inputHasSignal = false;
    ringPosition = 0;
}

void UniformConvolver::reset()
{
    job = BlockJob();
    ring.clear();
    ringSize = 0;
    ringStride = 0;
    productBins = 0;
    inputZero.clear();
    liveBlocks = 0;
    factors.clear();
    ownSpectra.clear();
    response = nullptr;
    blockSize = 0;
    segmentSize = 0;
    segmentCount = 0;
    complexSize = 0;
    own.clear();
    fftBuffer = nullptr;
    convolvedRe = convolvedIm = nullptr;
    fft.init(0);
    historySum.clear();
    historyZero = true;
    nextSum.clear();
    nextZero = true;
    historyAhead = false;
    leader = nullptr;
    overlap.clear();
    overlapZero = true;
    ringPosition = 0;
    inputBuffer.clear();
    inputFill = 0;
    inputHasSignal = false;
}

} // namespace conv
