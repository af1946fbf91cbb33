#pragma once

// Zero-latency convolution by uniformly partitioned overlap-add in the frequency domain.
//
// Lifecycle:
//   init(blockSize, ir, irLength)     allocates everything (the only place that does)
//   process(in, out, count)           audio thread: no allocation, no lock; in may equal out
//   reloadImpulseResponse(ir, length) audio thread: new response in the existing partitions,
//                                     audio history kept; extra response beyond them is ignored
//   init(spectra), reloadSpectra(s)   the same with shared, read-only response spectra
//   clearHistory()                    audio thread: forgets all past input, keeps the response
//   shareInputOf(leader)              after init: reads the input spectra of a convolver fed the same
//                                     input instead of its own; processLeaderBlock then replaces process
//   processTwins(a, b, ...)           two fed the same input, one transform and one pass for both
//   beginBlock/advanceBlock/finishBlock  audio thread: one whole block's work in steps
//   advanceBy, advanceTogether        the same steps paced by the caller's budget, one block or a pair
//   reset()                           releases everything; process then writes silence
// Convolvers that one thread runs in turn may share one Workspace (given to init) for their scratch.

#include "convolution/Buffer.h"
#include "convolution/PartitionSpectra.h"
#include "convolution/RealFFT.h"

#include <cstddef>
#include <vector>

namespace conv
{
// result[i] = a[i] + b[i]
void Sum(float* result, const float* a, const float* b, size_t count);

// re + i*im += (aRe + i*aIm) * (bRe + i*bIm), in this rounding order:
//   re = (re + aRe*bRe) - aIm*bIm;  im = im + (aRe*bIm + aIm*bRe)
// except at index 0, which holds a packed spectrum's two real bins (see PackSpectrum):
//   re = re + aRe*bRe;  im = im + aIm*bIm
// the same bits as both bins taken apart with their zero imaginary parts.
void ComplexMultiplyAccumulate(float* re, float* im, const float* aRe, const float* aIm, const float* bRe,
                               const float* bIm, size_t count);

// The same for several products, in their order: factors holds aRe, aIm, bRe, bIm of each. Every bin
// gets the same operations in the same order as from one call per product; the sums stay in registers
// over a few products at a time instead of going through memory after each.
void ComplexMultiplyAccumulateRun(float* re, float* im, const float* const* factors, size_t products,
                                  size_t count);

// Two sums of products with one common factor, read once: with factors aRe, aIm, b0Re, b0Im, b1Re, b1Im,
// re0 + i*im0 += a * b0 and re1 + i*im1 += a * b1, each in ComplexMultiplyAccumulate's rounding order.
void ComplexMultiplyAccumulateTwo(float* re0, float* im0, float* re1, float* im1, const float* const* factors,
                                  size_t count);

// The same for several products, in their order: factors holds the six arrays of each. Each sum gets
// exactly the bits of ComplexMultiplyAccumulateRun over its products, and each common factor is read once.
void ComplexMultiplyAccumulateTwoRun(float* re0, float* im0, float* re1, float* im1, const float* const* factors,
                                     size_t products, size_t count);

// Four sums of products with two common factors, each read once: with factors x0Re, x0Im, x1Re, x1Im, aRe,
// aIm, bRe, bIm for each product, in their order, sums (re, im of each) 0..3 += a*x0, b*x0, a*x1, b*x1. Each
// sum gets exactly the bits of ComplexMultiplyAccumulateTwoRun over its products.
void ComplexMultiplyAccumulateFourRun(float* const* sums, const float* const* factors, size_t products,
                                      size_t count);

// What a convolver's block needs only while its arithmetic runs: the transform's work arrays, the samples
// in and out of the transforms and the spectrum transformed back. Convolvers that one thread runs in turn
// may share one instead of each holding its own; it must outlive them and not be reserved again while
// they point into it.
struct Workspace
{
    // Room for blocks of up to blockSize samples; allocates.
    void reserve(size_t blockSize);
    void clear();
    size_t blockSize = 0;           // longest block served
    realfft::WorkArrays transform;  // 2 * blockSize points
    Buffer<float> samples;          // 2 * blockSize samples
    SplitComplex spectrum;          // blockSize + 1 bins
};

class UniformConvolver
{
public:
    UniformConvolver() = default;
    UniformConvolver(const UniformConvolver&) = delete;
    UniformConvolver& operator=(const UniformConvolver&) = delete;
    virtual ~UniformConvolver();

    // False for block size 0 (or one too large to round up to a power of two); an empty response
    // leaves the convolver silent.
    // With `shared` (reserved for the block size), works in it instead of its own scratch.
    bool init(size_t blockSize, const float* ir, size_t irLength, Workspace* shared = nullptr);
    // Points at shared spectra instead of owning a response; their partition count is the capacity.
    // False for spectra never made; spectra without partitions leave the convolver silent.
    bool init(const PartitionSpectra& spectra, Workspace* shared = nullptr);
    void process(const float* input, float* output, size_t count);
    void reset();
    // True, except after an init from spectra (no response storage to load into: nothing changes).
    // Length 0 silences the convolver until the next reload; the partitions that init built stay
    // allocated, so a later reload makes it sound again. Finishes a begun block first.
    bool reloadImpulseResponse(const float* ir, size_t irLength);
    // Audio thread: the same as reloading the response the spectra were made from, without a
    // transform. False (nothing changes) when their block size differs. The spectra must stay
    // alive until the next init, reset or reload and until a block begun before that has finished.
    bool reloadSpectra(const PartitionSpectra& spectra);
    // Keeps the partition count and history but makes every partition silent (as a reload with
    // that many zeros would).
    void silenceResponse();
    // False after an init from spectra: there is no response storage of its own to reload into.
    bool ownsResponse() const { return ownSpectra.size() > 0; }
    // Forgets all past input, keeps the response and all storage; cheap (marks the history silent).
    void clearHistory();

    // Init time: makes this convolver use the input spectra of `leader`, a convolver fed the same
    // input, instead of transforming and keeping its own (its ring is released). False, changing
    // nothing, unless both have the same block size and the leader's ring holds at least as many
    // blocks as this one's partitions. The leader must stay alive and not be re-initialised while
    // this one follows it; reset and init end the sharing. A follower runs by processLeaderBlock
    // alone: its process and beginBlock write silence.
    bool shareInputOf(UniformConvolver& leader);
    // Right after the leader's process has completed a block: that block convolved into blockSize
    // samples of output, the same as process(block, output, blockSize) from a block boundary would
    // give. The leader's history for its next block is formed in the same pass over the bins, each
    // block's spectrum read once for both. Without a leader, exactly that process call.
    void processLeaderBlock(const float* block, float* output);
    // a.processLeaderBlock(blockA, outputA), then b's, with the products of both in one pass while their
    // leaders' rings are alike in all but their values (same place, same responses, no silent block), so that
    // each partition is read once for both sides.
    static void processLeaderBlocks(UniformConvolver& a, const float* blockA, float* outputA, UniformConvolver& b,
                                    const float* blockB, float* outputB);
    // Twins, fed the same samples since init: a.process(input, outputA, count), then b's, with b's newest spectrum
    // copied from a's transform and the history products of both in one pass, each block read once, while every
    // mark and position that steers their work is alike (otherwise exactly the two calls).
    static void processTwins(UniformConvolver& a, UniformConvolver& b, const float* input, float* outputA,
                             float* outputB, size_t count);

    // One whole block in steps, the same arithmetic in the same order as process(input, output,
    // blockSize) from a block boundary: beginBlock does no arithmetic, and the input must stay
    // unchanged until the block has finished (the steps read it);
    // advanceBlock does the steps due when `progress` (0 to 1) of the time allowed has passed;
    // finishBlock does the rest and writes output. A begun block keeps the response it began with
    // (reloadSpectra and silenceResponse act from the next block); clearHistory drops it; process
    // and reloadImpulseResponse finish it first. Every other begun block also forms the next block's
    // history in the same steps (each block and partition read once for both sums), so the block after
    // it has only its transforms and newest product to do.
    void beginBlock(const float* input, float* output);
    void advanceBlock(double progress);
    void finishBlock();
    bool blockInProgress() const { return job.active; }
    // The begun block's steps not yet done, in the units of its cost (one product of a spectrum's bins).
    double workLeft() const { return job.active ? job.total - job.done : 0.0; }
    // Does the next steps while their cost fits in `budget`; returns the cost of the steps done.
    double advanceBy(double budget);
    // Advances a's and b's begun blocks side by side within `budget` (for both) while they stand at the same
    // step of blocks begun with the same response: each of their products reads that partition once. Each
    // block gets the same steps in the same order as alone. Returns the cost of the steps done; stops where
    // the blocks part (advanceBy does the rest).
    static double advanceTogether(UniformConvolver& a, UniformConvolver& b, double budget);
    // a's and b's begun blocks stand at the same step with the same response, so they can go on together.
    static bool inStep(const UniformConvolver& a, const UniformConvolver& b);
    // Nothing left to sound: no non-zero input in the history, the block being filled or the overlap,
    // and no block in progress. Silent input then gives silent output.
    bool isSilent() const { return liveBlocks == 0 && overlapZero && !inputHasSignal && !job.active; }

private:
    float* slotRe(size_t slot) const { return ring.data + 2 * slot * ringStride; }
    float* slotIm(size_t slot) const { return slotRe(slot) + ringStride; }

    struct BlockJob
    {
        bool active = false;                       // a begun block awaits its steps
        const float* input = nullptr;              // its blockSize samples, read by the steps
        float* output = nullptr;                   // where its blockSize samples go
        const PartitionSpectra* response = nullptr; // response at beginBlock (null: silent)
        size_t count = 0;                          // partitions in use at beginBlock
        size_t step = 0;                           // next step: 0 transform, k product k, count the result
        bool newestSounds = false;                 // the block itself meets a non-zero first partition
        bool historySounds = false;                // its history sum gets a product (or got one ahead)
        bool historyReady = false;                 // its history sum was formed by the block before
        bool formsNext = false;                    // it forms the next block's history beside its own
        double total = 0.0;                        // cost of the steps that really run
        double done = 0.0;                         // cost of the steps done
    };

    void allocateStorage(size_t partitions, Workspace* shared);
    void copyInput(const float* input, size_t position, size_t n);
    void skipSilence(size_t count);
    void transformNewest(const float* block);
    bool markNewest();
    static bool twinsAlike(const UniformConvolver& a, const UniformConvolver& b);
    static void addTwinHistoryProducts(UniformConvolver& a, UniformConvolver& b);
    bool historySounds() const;
    bool productRuns(const PartitionSpectra* ir, size_t k) const;
    int stepSums(size_t k, size_t slot) const;
    bool newestFormsNext() const;
    void addStepProducts(size_t from, size_t to);
    void startNextSum();
    void startHistorySum();
    void addHistoryProducts(const PartitionSpectra* ir, size_t from, size_t to);
    static bool sharedPassesAlike(const UniformConvolver& a, const UniformConvolver& b);
    void addSharedHistoryProducts(size_t newest, UniformConvolver* partner);
    void runProducts(int sums, size_t products, UniformConvolver* partner);
    void finishLeaderBlock(size_t newest, float* output);
    bool convolveNewest(const PartitionSpectra* ir, const UniformConvolver& from, size_t slot);
    void writeOutput(float* output, size_t position, size_t n, bool sounded);
    void keepOverlap(bool sounded);
    void completeBlock(bool sounded);
    void keepHistoryWhileSilent(const float* input, size_t count);
    void runStep();
    void runOneStep();
    double runStepsWithin(double allowance);
    double stepCost(size_t step) const;

    size_t blockSize = 0;                     // partition and input block length, power of two; 0 while empty
    size_t segmentSize = 0;                   // transform length, 2 * blockSize
    size_t segmentCount = 0;                  // partitions in use (a reload may lower it)
    size_t complexSize = 0;                   // bins of every spectrum, segmentSize / 2 + 1
    Buffer<float> ring;                       // spectra of recent input blocks, laid out as PartitionSpectra's
    size_t ringSize = 0;                      // slots in the ring: init's partition count, kept by reloads
    size_t ringStride = 0;                    // from a slot's real array to its imaginary one
    size_t productBins = 0;                   // bins the products run over: the packed spectrum, whole vectors
    std::vector<char> inputZero;              // ring slot holds an all-zero block (spectrum not computed)
    size_t liveBlocks = 0;                    // ring slots not marked zero, so silent rings skip the walk
    PartitionSpectra ownSpectra;              // the response given to the raw init, if any
    const PartitionSpectra* response = nullptr; // spectra in use; null: every partition silent
    Workspace own;                            // scratch when none is shared
    float* fftBuffer = nullptr;               // segmentSize samples in and out of the transforms (scratch)
    realfft::RealFFT fft;                     // transform of length segmentSize
    SplitComplex historySum;                  // older blocks times partitions 1.., formed once per block
    std::vector<const float*> factors;        // the history products that run, four arrays each (six or eight paired)
    bool historyZero = true;                  // historySum got no product (its values are stale)
    float* convolvedRe = nullptr;             // historySum plus newest block times partition 0 (scratch)
    float* convolvedIm = nullptr;
    bool historyAhead = false;                // historySum holds the next block's history (formed by a follower
                                              // or by the block before, begun in steps)
    SplitComplex nextSum;                     // the next block's history, formed beside the begun block's
    bool nextZero = true;                     // nextSum got no product (its values are stale)
    UniformConvolver* leader = nullptr;       // whose input spectra this one reads; null: its own
    Buffer<float> overlap;                    // second half of the last completed block's result
    bool overlapZero = true;                  // overlap holds only zeros
    size_t ringPosition = 0;                  // ring slot of the block being filled
    Buffer<float> inputBuffer;                // the block being filled, zeros beyond inputFill
    size_t inputFill = 0;                     // samples in inputBuffer, below blockSize between calls
    bool inputHasSignal = false;              // the block being filled has a non-zero sample
    BlockJob job;                             // the block being processed in steps
};

} // namespace conv
