#pragma once

#include "convolution/PartitionSpectra.h"
#include "convolution/TwoStageConvolver.h"
#include "dsp/BaseDsp.h"
#include "dsp/DelayBuffer.h"
#include "dsp/FilterSection.h"
#include "dsp/ImpulseResponseResampler.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Orv
{

// The product's reverb engine: a mono send, high-passed, runs per output channel through a short response and
// a long Damper response; the wet result is equalised, pre-delayed and mixed with the dry input.
// Damper changes are debounced and move to the next of ten convolver slots with a crossfade while the old slot
// rings out. Everything the audio thread touches is sized in prepare.
//
// The state is plain data that the tests read directly; only the engine writes it.
class TarvexDsp : public BaseDsp
{
public:
    static constexpr int maxChannels = 8;
    static constexpr int numSlots = 10;
    static constexpr int numConvolvers = 2 * numSlots;
    static constexpr double sendGain = 1.024911;          // level of the send and of the dry path in the mix
    static constexpr float wetScale = 0.014f;             // applied to every convolver output
    static constexpr double meterScale = 5.441093066212265;

    TarvexDsp();
    ~TarvexDsp() override;

    void prepare (double sampleRate, int32_t blockSize, int32_t numInputs, int32_t numOutputs,
                  int32_t mainInputChannels, int32_t secondInputChannels) override;
    void setParameter (int32_t index, float rawValue) override;
    void process (int32_t numSamples, float* const* inputs, float* const* outputs) override;
    void process (int32_t numSamples, double* const* inputs, double* const* outputs) override;
    // While the host bypasses the plug-in the reverb runs on unheard, so that its tail is current when it
    // returns; the buffer (the input) is left untouched.
    void processBypassed (int32_t numSamples, float* const* inputs, float* const* outputs) override;
    void processBypassed (int32_t numSamples, double* const* inputs, double* const* outputs) override;
    double getMeterValue (int32_t channel) override;
    double getTailLengthSeconds() const override;

    void setDamper (float rawValue);
    // Converts one response in place from baseRate to sampleRate (interpolate by up, decimate by down).
    void resampleImpulseResponse (int32_t down, int32_t up, int32_t index, bool shortSet);

    // Responses that the next configuration change loads in place of the built-in tables, taken as recorded
    // at the base rate it chooses. Lets tests run the engine on short, known responses.
    void useImpulseResponses (const std::vector<float>& shortLeft, const std::vector<float>& shortRight,
                              const std::vector<std::vector<float>>& dampers);

    int32_t blockSize = 0;
    double sampleRate = 0.0;
    int32_t numInputs = 0, numOutputs = 0;
    std::atomic<bool> powerOn { true };
    float damperValue = 4.0f;
    size_t smootherCount = 5;
    double smootherCoefficient = 1.0;
    double smoothedCurrent[5] = {};
    double smoothedTarget[5] = {};
    std::unique_ptr<DelayBuffer> preDelayBuffer; // null after a prepare that could not get its memory
    std::vector<double> inputCopies[maxChannels];
    std::vector<float> sendBuffers[maxChannels];
    std::vector<float> filteredSends[maxChannels];
    std::vector<float> slotOutputs[numConvolvers];
    std::vector<float> earlyOutputs[numConvolvers];
    std::vector<float> shortIrs[2];
    std::vector<float> damperIrs[numSlots];
    std::vector<float> zeroIr;
    conv::Workspace workspace; // scratch of every convolver below: they run in turn on the audio thread
    conv::TwoStageConvolver earlyConvolvers[numConvolvers];
    conv::TwoStageConvolver damperConvolvers[numConvolvers];
    size_t slotIrLength[numConvolvers] = {};
    size_t headBlockSize = 0, tailBlockSize = 0;
    int32_t activeLeft = 0, activeRight = 1;
    int32_t pendingSlot = -1;
    int32_t reloadSlot = 0;
    int32_t activeSlot = -1;
    bool damperSwapAllowed = false;
    bool preparing = false;
    double baseRate = 44100.0;
    int32_t resampleDown = 1, resampleUp = 1;
    ImpulseResponseResampler resampler; // filter tables and histories of the conversion
    FilterSection bassCutSection, lowShelfSection, peakSection, highShelfSection;
    bool reloadPending = false;
    bool monoToStereo = false;
    int32_t fadeActive = 0;
    int32_t damperPending = 0;
    int32_t slotLife[numSlots] = {};
    int32_t damperIrIndex = 4;
    struct MeterFilter
    {
        double b0 = 0, b1 = 0, a1 = 0, b2 = 0, a2 = 0;
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    } meterFilter;
    std::atomic<double> meterLevel { 0.0 };
    double outputGain[2] = { 0.9632678031921387, 1.0 };
    double rateGain = 1.0;
    double fadeInPosition[2] = { 1.0, 1.0 };
    double fadeOutPosition[numConvolvers] = {};

    // Beyond the members above: scratch sends of the retired-slot pass, sized in prepare so that the audio
    // thread never allocates; per slot, whether its outputs still hold audio from a finished ring-out.
    std::vector<float> retiredSendLeft, retiredSendRight;
    std::vector<double> wetSums[2]; // a part's wet signal per output channel, scaled, before the equaliser
    bool slotOutputsStale[numSlots] = {};
    // A configuration change built the engine with the start values and no block with samples has been processed
    // since: values handed over now hold from the first sample (the Damper loads into slot 0).
    bool rebuildUnheard = false;
    // Set before prepare: raw responses in the convolvers and all of a tail block's work in the call that
    // completes it, the plain timing that the default configuration must match sample for sample.
    bool referenceTiming = false;
    // The responses transformed once, partitioned as the convolvers' stages need them, then only read: every
    // convolver points at them, so a reload costs no transforms. The built-in set is shared by all engines
    // with the same rate and block sizes; each engine holds its reference until its next rebuild or its end.
    struct Spectra
    {
        double sampleRate = 0.0;
        bool builtIn = false; // made from the built-in tables, so other engines may share it
        conv::TwoStageSpectra shortIrs[2];
        conv::TwoStageSpectra dampers[numSlots];
    };
    std::shared_ptr<const Spectra> spectra; // null in the reference configuration
    // The built-in set converted to a rate, shared like the spectra; null where the set plays as it is.
    struct ConvertedSet
    {
        double baseRate = 0.0;
        int32_t down = 1, up = 1;
        std::vector<float> shortIrs[2];
        std::vector<float> dampers[numSlots];
    };
    std::shared_ptr<const ConvertedSet> converted;
    size_t damperIrLengths[numSlots] = {}; // the Damper responses' lengths, kept when the tables are released
    bool configured = false; // the last prepare had a usable rate and block size
    // What getTailLengthSeconds reports, set by each rebuild from the responses it loaded; negative before the
    // first. Atomic because hosts ask for it from their own threads.
    std::atomic<double> tailSeconds { -1.0 };
    std::vector<float> bypassOutputs[2];        // where bypassed blocks write, by output channel
    std::vector<double> bypassOutputsDouble[2]; // the same for double-precision blocks

private:
    template <typename Sample>
    void processAll (int32_t numSamples, Sample* const* inputs, Sample* const* outputs);
    template <typename Sample>
    void processPart (int32_t offset, int32_t n, Sample* const* inputs, Sample* const* outputs);
    template <typename Sample>
    void processUnheard (int32_t numSamples, Sample* const* inputs, std::vector<Sample> (&scratch)[2]);

    void reloadIfPending();
    void convolveBlock (int32_t n, int32_t numChannels);
    void paceTailWork (int32_t n);
    void gatherWet (int32_t n, int32_t numChannels);
    template <typename Sample>
    void processChain (int32_t n, int32_t numChannels, int32_t ins, Sample* const* out);
    void advanceDebounce (int32_t n);
    void rebuild();
    void releaseBuffers() noexcept;
    void loadBaseRateSet();
    void designBassCut (float rawValue);
    void setSmoothedTarget (int smoother, double value);
    int32_t ringOutTime (size_t outgoingLength, size_t incomingLength) const;
    void startSlotFromSilence (int32_t slot);
    void loadResponses (bool convert);
    static void copyBuiltInSet (double rate, std::vector<float> (&dampers)[numSlots], std::vector<float> (&shorts)[2]);
    void convertSet (std::vector<float> (&dampers)[numSlots], std::vector<float> (&shorts)[2]);
    void holdConvertedSet (bool convert);
    void setUpConvolvers (bool convert);
    std::shared_ptr<const Spectra> makeSpectra() const;
    double crossLength() const;

    bool useCustomResponses = false;
    std::vector<float> customShortIrs[2];
    std::vector<float> customDamperIrs[numSlots];
    double maxPreDelay = 0.0; // largest pre-delay in samples that the pre-delay buffer can interpolate
    double tailWorkCredit = 0.0; // spread tail work allowed but not yet done (a step did not fit)
};

} // namespace Orv
