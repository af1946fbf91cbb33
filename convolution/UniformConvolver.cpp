#include "convolution/UniformConvolver.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <xmmintrin.h>

namespace conv
{
void Sum(float* result, const float* a, const float* b, size_t count)
{
    size_t i = 0;
    for (; i + 4 <= count; i += 4)
        _mm_storeu_ps(result + i, _mm_add_ps(_mm_loadu_ps(a + i), _mm_loadu_ps(b + i)));
    for (; i < count; ++i)
        result[i] = a[i] + b[i];
}

void ComplexMultiplyAccumulate(SplitComplex& result, const SplitComplex& a, const SplitComplex& b)
{
    ComplexMultiplyAccumulate(result.re.data, result.im.data, a.re.data, a.im.data, b.re.data, b.im.data,
                              result.size);
}

void ComplexMultiplyAccumulate(float* re, float* im, const float* aRe, const float* aIm, const float* bRe,
                               const float* bIm, size_t count)
{
    size_t i = 0;
    for (; i + 4 <= count; i += 4)
    {
        const __m128 ar = _mm_loadu_ps(aRe + i), ai = _mm_loadu_ps(aIm + i);
        const __m128 br = _mm_loadu_ps(bRe + i), bi = _mm_loadu_ps(bIm + i);
        const __m128 r = _mm_sub_ps(_mm_add_ps(_mm_loadu_ps(re + i), _mm_mul_ps(ar, br)), _mm_mul_ps(ai, bi));
        const __m128 m = _mm_add_ps(_mm_loadu_ps(im + i), _mm_add_ps(_mm_mul_ps(ar, bi), _mm_mul_ps(ai, br)));
        _mm_storeu_ps(re + i, r);
        _mm_storeu_ps(im + i, m);
    }
    for (; i < count; ++i)
    {
        re[i] = (re[i] + aRe[i] * bRe[i]) - aIm[i] * bIm[i];
        im[i] = im[i] + (aRe[i] * bIm[i] + aIm[i] * bRe[i]);
    }
}

// ---------------------------------------------------------------------------------------------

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

UniformConvolver::~UniformConvolver() { reset(); }

bool UniformConvolver::init(size_t newBlockSize, const float* ir, size_t irLength)
{
    reset();
    const size_t block = BlockSizeFor(newBlockSize);
    if (block == 0)
        return false;
    if (irLength == 0 || ir == nullptr)
        return true;

    blockSize = block;
    const size_t count = PartitionCount(irLength, blockSize);
    allocateStorage(count);
    ownSpectra.allocate(blockSize, count);
    segmentCount = ownSpectra.load(ir, irLength, fft, fftBuffer.data);
    response = &ownSpectra;
    return true;
}

bool UniformConvolver::init(const PartitionSpectra& spectra)
{
    reset();
    if (spectra.blockSize == 0)
        return false;
    if (spectra.size() == 0)
        return true;
    blockSize = spectra.blockSize;
    allocateStorage(spectra.size());
    segmentCount = spectra.size();
    response = &spectra;
    return true;
}

// Everything but the response: the ring of input spectra (as many as partitions), buffers, transform.
void UniformConvolver::allocateStorage(size_t partitions)
{
    segmentSize = 2 * blockSize;
    complexSize = realfft::RealFFT::ComplexSize(segmentSize);
    fft.init(segmentSize);
    fftBuffer.resize(segmentSize);
    inputSpectra.reserve(partitions);
    for (size_t i = 0; i < partitions; ++i)
    {
        auto spectrum = std::make_unique<SplitComplex>();
        spectrum->resize(complexSize);
        inputSpectra.push_back(spectrum.release());
    }
    inputZero.assign(partitions, 1);
    historySum.resize(complexSize);
    historyZero = true;
    convolved.resize(complexSize);
    overlap.resize(blockSize);
    inputBuffer.resize(blockSize);
    inputFill = 0;
    inputHasSignal = false;
    ringPosition = 0;
}

void UniformConvolver::process(const float* input, float* output, size_t count)
{
    if (job.active)
        finishBlock();
    if (segmentCount == 0)
    {
        if (!inputSpectra.empty())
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
        transformNewest();
        if (position == 0)
        {
            historyZero = true;
            addHistoryProducts(response, 1, segmentCount);
        }
        const bool sounded = convolveNewest(response);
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
        inputHasSignal = std::any_of(input, input + n, [](float x) { return x != 0.0f; });
}

// The spectrum of the block being filled; a block of exact zeros is only marked.
void UniformConvolver::transformNewest()
{
    inputZero[ringPosition] = inputHasSignal ? 0 : 1;
    if (!inputHasSignal)
        return;
    std::memcpy(fftBuffer.data, inputBuffer.data, blockSize * sizeof(float));
    std::memset(fftBuffer.data + blockSize, 0, blockSize * sizeof(float));
    SplitComplex& newest = *inputSpectra[ringPosition];
    fft.fft(fftBuffer.data, newest.re.data, newest.im.data);
}

// Block k older meets partition k, for k in [from, to); the ring keeps init's size, so this holds after
// any reload. A product with a silent factor adds exact zeros, so skipping it leaves the sum's values
// unchanged.
void UniformConvolver::addHistoryProducts(const PartitionSpectra* ir, size_t from, size_t to)
{
    if (ir == nullptr)
        return;
    const size_t ringSize = inputSpectra.size();
    size_t slot = ringPosition + from;
    if (slot >= ringSize)
        slot -= ringSize;
    for (size_t k = from; k < to; ++k)
    {
        if (!inputZero[slot] && !ir->isZero(k))
        {
            if (historyZero)
            {
                historySum.zero();
                historyZero = false;
            }
            ComplexMultiplyAccumulate(historySum, (*ir)[k], *inputSpectra[slot]);
        }
        slot = slot + 1 == ringSize ? 0 : slot + 1;
    }
}

// convolved = historySum + newest * partition 0, transformed back into fftBuffer. False when both
// are silent: the result is zeros and fftBuffer is left as it was.
bool UniformConvolver::convolveNewest(const PartitionSpectra* ir)
{
    const bool newestSounds = !inputZero[ringPosition] && ir != nullptr && !ir->isZero(0);
    if (historyZero && !newestSounds)
        return false;
    if (historyZero)
    {
        convolved.zero();
    }
    else
    {
        convolved.re.copyFrom(historySum.re);
        convolved.im.copyFrom(historySum.im);
    }
    if (newestSounds)
        ComplexMultiplyAccumulate(convolved, *inputSpectra[ringPosition], (*ir)[0]);
    fft.ifft(fftBuffer.data, convolved.re.data, convolved.im.data);
    return true;
}

void UniformConvolver::writeOutput(float* output, size_t position, size_t n, bool sounded)
{
    if (sounded)
        Sum(output, fftBuffer.data + position, overlap.data + position, n);
    else
        std::memcpy(output, overlap.data + position, n * sizeof(float));
}

void UniformConvolver::completeBlock(bool sounded)
{
    if (inputHasSignal)
        inputBuffer.zero();
    inputHasSignal = false;
    inputFill = 0;
    if (sounded)
        std::memcpy(overlap.data, fftBuffer.data + blockSize, blockSize * sizeof(float));
    else
        overlap.zero();
    ringPosition = ringPosition == 0 ? inputSpectra.size() - 1 : ringPosition - 1;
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
            historyZero = true;
        copyInput(input + done, inputFill, n);
        inputFill += n;
        if (inputFill == blockSize)
        {
            transformNewest();
            completeBlock(false);
        }
        done += n;
    }
}

void UniformConvolver::beginBlock(const float* input, float* output)
{
    if (job.active)
        finishBlock();
    if (segmentCount == 0 || inputFill != 0)
    {
        process(input, output, blockSize); // nothing worth spreading, or not at a block boundary
        return;
    }
    copyInput(input, 0, blockSize);
    historyZero = true;
    job.active = true;
    job.output = output;
    job.response = response;
    job.count = segmentCount;
    job.step = 0;
    job.done = 0.0;
}

double UniformConvolver::stepCost(size_t step) const
{
    const double product = double(complexSize);
    if (step == 0)
        return transformCost(segmentSize);
    return step < job.count ? product : transformCost(segmentSize) + product;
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
    const double target = progress * (2.0 * transformCost(segmentSize) + double(job.count) * double(complexSize));
    while (job.active && job.done + stepCost(job.step) <= target)
    {
        job.done += stepCost(job.step);
        runStep();
    }
}

void UniformConvolver::finishBlock()
{
    while (job.active)
        runStep();
}

// The steps of process over one whole block, in its order: transform, products 1.., result.
void UniformConvolver::runStep()
{
    if (job.step == 0)
        transformNewest();
    else if (job.step < job.count)
        addHistoryProducts(job.response, job.step, job.step + 1);
    else
    {
        const bool sounded = convolveNewest(job.response);
        writeOutput(job.output, 0, blockSize, sounded);
        completeBlock(sounded);
        job.active = false;
    }
    ++job.step;
}

bool UniformConvolver::reloadImpulseResponse(const float* ir, size_t irLength)
{
    if (blockSize == 0 || inputSpectra.empty())
        return true; // init built nothing to load into
    if (ownSpectra.size() == 0)
        return false; // made from shared spectra: no storage of its own
    if (job.active)
        finishBlock(); // the begun block reads the response being replaced

    // Only the partitions init built are used; any longer response is cut there.
    segmentCount = ownSpectra.load(ir, irLength, fft, fftBuffer.data);
    response = &ownSpectra;
    return true;
}

bool UniformConvolver::reloadSpectra(const PartitionSpectra& spectra)
{
    if (inputSpectra.empty())
        return true; // init built nothing to load into
    if (spectra.blockSize != blockSize)
        return false;
    segmentCount = std::min(spectra.size(), inputSpectra.size());
    response = &spectra;
    return true;
}

void UniformConvolver::silenceResponse()
{
    if (inputSpectra.empty())
        return;
    segmentCount = inputSpectra.size();
    response = nullptr;
}

void UniformConvolver::clearHistory()
{
    job.active = false;
    std::fill(inputZero.begin(), inputZero.end(), char(1));
    historyZero = true;
    overlap.zero();
    if (inputHasSignal)
        inputBuffer.zero(); // otherwise it holds only zeros already
    inputFill = 0;
    inputHasSignal = false;
    ringPosition = 0;
}

void UniformConvolver::reset()
{
    job = BlockJob();
    for (SplitComplex* spectrum : inputSpectra)
        delete spectrum;
    inputSpectra.clear();
    inputZero.clear();
    ownSpectra.clear();
    response = nullptr;
    blockSize = 0;
    segmentSize = 0;
    segmentCount = 0;
    complexSize = 0;
    fftBuffer.clear();
    fft.init(0);
    historySum.clear();
    historyZero = true;
    convolved.clear();
    overlap.clear();
    ringPosition = 0;
    inputBuffer.clear();
    inputFill = 0;
    inputHasSignal = false;
}

} // namespace conv
