#pragma once

// Zero-latency convolution with a long response at low average cost. The response is split over
// three uniformly partitioned convolvers:
//   head   short partitions, response samples [0, tail)
//   tail0  short partitions, response samples [tail, 2*tail), output computed one tail block ahead
//   tail   long partitions,  response samples [2*tail, ...),  output computed two tail blocks ahead
// where tail is the tail block size. Head and tail0 take the same input blocks at the same length,
// so tail0 reads the head's input spectra, and the head advances one block at a time beside it.
//
// Lifecycle (all storage is made by init; nothing else allocates):
//   init(headBlockSize, tailBlockSize, ir, irLength)   builds the stages (sizes in either order, rounded up to
//        powers of two); false for a zero block size or one no power of two can hold
//   process(in, out, count)                            audio thread; in and out must be different arrays
//   processPair(a, inA, outA, b, inB, outB, count)     the same for a stereo pair, side by side where they are alike
//   processTwins(a, b, in, outA, outB, count)          the same for two fed the same samples
//   init(head, tail, spectra), reloadSpectra(spectra)  the same from shared, read-only spectra
//   spreadTailWork(on), tailWorkPacedByCaller()        spread the tail stage's work over time, same output
//   reloadImpulseResponse(ir, zeros, irLength)         audio thread; swaps the response, keeps the history.
//        zeros must hold at least as many zero samples as the response given to init. A response
//        longer than init's is cut to the partitions init built; length 0 keeps the old response.
//   clearHistory()                                     audio thread; forgets all past input (input spectra,
//        overlaps, block fills, precomputed tail output) without allocating: the next output is that of a
//        convolver fed silence until now. Response and storage stay.
//   reset()                                            releases everything; process then writes silence

#include "convolution/Buffer.h"
#include "convolution/PartitionSpectra.h"
#include "convolution/UniformConvolver.h"

#include <cstddef>

namespace conv
{
class TwoStageConvolver
{
public:
    TwoStageConvolver();
    TwoStageConvolver(const TwoStageConvolver&) = delete;
    TwoStageConvolver& operator=(const TwoStageConvolver&) = delete;
    virtual ~TwoStageConvolver();

    // With `shared` (reserved for the larger block size), the stages work in it instead of their own scratch.
    bool init(size_t headBlockSize, size_t tailBlockSize, const float* ir, size_t irLength,
              Workspace* shared = nullptr);
    // Builds the stages with the partition counts of `spectra` (their capacity), pointing at its
    // spectra instead of owning copies. False as the other form, and when the spectra were made
    // for other block sizes. The spectra must outlive the stages' use of them (see reloadSpectra).
    bool init(size_t headBlockSize, size_t tailBlockSize, const TwoStageSpectra& spectra,
              Workspace* shared = nullptr);
    void process(const float* input, float* output, size_t count);
    // a.process(inputA, outputA, count) and b.process(inputB, outputB, count), with tail0's products side by
    // side while the two stand at the same place (a stereo pair fed together), so that each partition of a
    // common response is read once for both.
    static void processPair(TwoStageConvolver& a, const float* inputA, float* outputA, TwoStageConvolver& b,
                            const float* inputB, float* outputB, size_t count);
    // Twins fed the same samples since init: a.process(input, outputA, count), then b's, side by side (one
    // transform, each block read once for both) while both have only their head stage; see
    // UniformConvolver::processTwins.
    static void processTwins(TwoStageConvolver& a, TwoStageConvolver& b, const float* input, float* outputA,
                             float* outputB, size_t count);
    void reset();
    // After an init from spectra: false, nothing changes (there is no response storage to load into).
    bool reloadImpulseResponse(const float* ir, const float* zeros, size_t irLength);
    // Audio thread, no allocation: as reloadImpulseResponse(ir, zeros, irLength) with the response
    // the spectra were made from. False, changing nothing, when their block sizes differ. The tail
    // work begun before the reload still reads the previous spectra, so those must stay alive until
    // the end of the tail block after the reload.
    bool reloadSpectra(const TwoStageSpectra& spectra);
    // Off (the default): all tail work in the call that completes a tail block. On: that work is
    // done in steps over the next tail block's calls, finished by `finishedBy` (0.25 to 1) of it.
    // The output is the same either way. finishedBy 0 keeps the present deadline: at first each
    // convolver's own, between 0.5 and 1 by the order of construction, so that convolvers completing
    // their tail blocks in the same call do their heavy steps in different ones.
    void spreadTailWork(bool on, double finishedBy = 0.0);
    // Spread, but only advanceTailWork moves the steps on, so that a caller running many convolvers can level
    // their work over its calls. What is left when the next tail block completes is done then.
    void tailWorkPacedByCaller();
    // The spread steps not yet done (in UniformConvolver::workLeft units) and the input samples still to come
    // before they are due: the completion of the tail block being filled.
    double tailWorkLeft() const { return tailStage.workLeft(); }
    size_t samplesBeforeTailWorkIsDue() const { return tailBlockSize - tailInputFill; }
    // Does the next spread steps whose cost fits in `budget`; returns the cost of those done.
    double advanceTailWork(double budget) { return tailStage.advanceBy(budget); }
    // The same for two convolvers at once, side by side while their tail blocks stand at the same step with the
    // same response (a stereo pair fed together), so that each partition is read once for both.
    static double advanceTailWork(TwoStageConvolver& a, TwoStageConvolver& b, double budget)
    {
        double used = UniformConvolver::advanceTogether(a.tailStage, b.tailStage, budget);
        if (UniformConvolver::inStep(a.tailStage, b.tailStage))
            return used; // out of budget, still side by side: neither goes on alone
        used += a.advanceTailWork(budget - used);
        return used + b.advanceTailWork(budget - used);
    }
    void clearHistory();

    // Runs the tail stage over the last complete tail block on the calling thread: at once, or
    // when spreading, only begins it (process advances it).
    virtual void startBackgroundProcessing();
    // Finishes whatever of the tail stage's work is left.
    virtual void waitForBackgroundProcessing();

private:
    size_t chunkLength(size_t left) const;
    bool runHead(const float* input, float* output, size_t n);
    void finishChunk();
    bool setBlockSizes(size_t headBlock, size_t tailBlock);
    void allocateTailBuffers(size_t irLength);
    void setReloadLengths(size_t irLength);

    size_t headBlockSize = 0;         // partition length of head and tail0, power of two; 0 while empty
    size_t tailBlockSize = 0;         // partition length of tail and length of a tail block; 0 while empty
    size_t headIrLength = 0;          // response samples in the head stage
    size_t tail0IrLength = 0;         // response samples in the tail0 stage
    size_t tailIrLength = 0;          // response samples in the tail stage
    UniformConvolver headStage;       // response [0, tail)
    UniformConvolver tail0Stage;      // response [tail, 2*tail); reads the head's input spectra
    Buffer<float> tail0Output;        // tail0 output, one tail block ahead: each head block's place is heard,
                                      // then filled with what it holds one tail block later
    UniformConvolver tailStage;       // response [2*tail, ...)
    Buffer<float> tailOutput;         // tail output computed at the end of the previous tail block
    Buffer<float> tailPrecomputed;    // tail output heard during this tail block
    Buffer<float> tailInput;          // input of this tail block
    size_t tailInputFill = 0;         // samples in tailInput
    size_t precomputedPosition = 0;   // read position in the precomputed buffers; equals tailInputFill
    Buffer<float> tailStageInput;     // last complete tail block, the tail stage's input until its steps finish
    bool hasTail0 = false;            // init built the tail0 stage
    bool hasTail = false;             // init built the tail stage
    size_t tail0IrCapacity = 0;       // response samples init gave tail0; bounds later lengths and zero reads
    size_t tailIrCapacity = 0;        // response samples init gave tail; bounds later lengths and zero reads
    bool spreadWork = false;          // tail work is done in steps over the next tail block
    bool pacedByCaller = false;       // those steps move on only through advanceTailWork
    double finishBy = 1.0;            // fraction of that block by which the steps are done (kept by init)
};

} // namespace conv
