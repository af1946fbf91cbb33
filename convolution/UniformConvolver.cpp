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
    factors.assign(4 * partitions, nullptr);
    historySum.resize(complexSize);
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
    const char zero = inputHasSignal ? 0 : 1;
    if (inputZero[ringPosition] != zero)
    {
        inputZero[ringPosition] = zero;
        if (zero)
            --liveBlocks;
        else
            ++liveBlocks;
    }
    if (!inputHasSignal)
        return;
    std::memcpy(fftBuffer, block, blockSize * sizeof(float));
    std::memset(fftBuffer + blockSize, 0, blockSize * sizeof(float));
    fft.fft(fftBuffer, slotRe(ringPosition), slotIm(ringPosition));
    PackSpectrum(slotRe(ringPosition), slotIm(ringPosition), blockSize);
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

// Block k older meets partition k, for k in [from, to); the ring keeps init's size, so this holds after
// any reload. A product with a silent factor adds exact zeros, so skipping it leaves the sum's values
// unchanged.
void UniformConvolver::addHistoryProducts(const PartitionSpectra* ir, size_t from, size_t to)
{
    if (ir == nullptr || !historySounds())
        return;
    size_t slot = ringPosition + from;
    if (slot >= ringSize)
        slot -= ringSize;
    size_t products = 0;
    for (size_t k = from; k < to; ++k)
    {
        if (!inputZero[slot] && !ir->isZero(k))
        {
            const float** f = factors.data() + 4 * products++;
            f[0] = ir->re(k);
            f[1] = ir->im(k);
            f[2] = slotRe(slot);
            f[3] = slotIm(slot);
        }
        slot = slot + 1 == ringSize ? 0 : slot + 1;
    }
    if (products == 0)
        return;
    startHistorySum();
    // Over the padding too: whole vectors, and the padding's zeros give zeros.
    ComplexMultiplyAccumulateRun(historySum.re.data, historySum.im.data, factors.data(), products, productBins);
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
    historyZero = true;
    historyAhead = false;
    job.active = true;
    job.input = input;
    job.output = output;
    job.response = response;
    job.count = segmentCount;
    job.step = 0;
    // The steps are timed by the work that will really run, so that skipped ones take no share.
    job.newestSounds = inputHasSignal && response != nullptr && !response->isZero(0);
    job.products = 0;
    if (liveBlocks > 0)
        for (size_t k = 1; k < job.count; ++k)
            job.products += productRuns(response, k) ? 1 : 0;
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
        return inputHasSignal ? transform : 0.0;
    if (step < job.count)
        return productRuns(job.response, step) ? product : 0.0;
    return (job.products > 0 || job.newestSounds ? transform : 0.0) + (job.newestSounds ? product : 0.0);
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
            addHistoryProducts(job.response, job.step, end);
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
           && a.job.count == b.job.count && a.job.step == b.job.step && a.blockSize == b.blockSize;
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
        if (k > 0 && k < a.job.count && costA > 0.0 && costB > 0.0)
        {
            // Both products run: partition k of the response meets each one's block k older.
            const size_t slotA = (a.ringPosition + k) % a.ringSize, slotB = (b.ringPosition + k) % b.ringSize;
            const PartitionSpectra& ir = *a.job.response;
            const float* const factors[6] = {ir.re(k), ir.im(k), a.slotRe(slotA), a.slotIm(slotA), b.slotRe(slotB),
                                             b.slotIm(slotB)};
            a.startHistorySum();
            b.startHistorySum();
            ComplexMultiplyAccumulateTwo(a.historySum.re.data, a.historySum.im.data, b.historySum.re.data,
                                         b.historySum.im.data, factors, a.productBins);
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
        addHistoryProducts(job.response, job.step, job.step + 1);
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
        transformNewest(job.input);
    else
    {
        const bool sounded = convolveNewest(job.response, *this, ringPosition);
        writeOutput(job.output, 0, blockSize, sounded);
        inputHasSignal = false; // the block buffer was not used, so it holds zeros still
        completeBlock(sounded);
        job.active = false;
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
