#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace Orv
{

// Two sample rates count as the same configuration when they differ by no more than a double's epsilon of the
// larger; a rate that is not a number never does. The processor and the engine judge a prepare alike with it.
inline bool sameSampleRate (double a, double b) noexcept
{
    const double d = std::abs (a - b);
    return d <= 2.2250738585072014e-308 || d <= 2.220446049250313e-16 * std::max (std::abs (a), std::abs (b));
}

// The maker-wide audio-engine interface. The processor owns one engine and reaches it only through this.
// prepare/process never overlap (the host serialises them); getMeterValue is called from the message thread.
class BaseDsp
{
public:
    virtual ~BaseDsp() = default;

    // Called on every host switch-on; engines override prepare, not this.
    virtual void prepareToPlay (double sampleRate, int32_t blockSize, int32_t numInputs, int32_t numOutputs,
                                int32_t mainInputChannels, int32_t secondInputChannels)
    {
        prepare (sampleRate, blockSize, numInputs, numOutputs, mainInputChannels, secondInputChannels);
    }

    virtual void prepare (double sampleRate, int32_t blockSize, int32_t numInputs, int32_t numOutputs,
                          int32_t mainInputChannels, int32_t secondInputChannels) = 0;

    // rawValue is the parameter's value in its own range (choice index for choices).
    virtual void setParameter (int32_t index, float rawValue) = 0;

    // inputs and outputs may be the same channel arrays: the block is processed in place.
    virtual void process (int32_t numSamples, float* const* inputs, float* const* outputs) = 0;
    virtual void process (int32_t numSamples, double* const* inputs, double* const* outputs) = 0;

    // Bypassed blocks leave the buffer untouched (an engine may go on processing into its own buffers).
    virtual void processBypassed (int32_t, float* const*, float* const*) {}
    virtual void processBypassed (int32_t, double* const*, double* const*) {}

    virtual double getMeterValue (int32_t /*channel*/) { return 0.0; }
    virtual double getOutputValue (int32_t /*index*/) { return 0.0; }

    // The longest the output can go on sounding after the input falls silent; asked before any prepare.
    virtual double getTailLengthSeconds() const { return 0.0; }

    int32_t latencySamples = 0; // processing latency, reported to the host after every prepare
    // The last prepare could not get the memory its configuration needs: the audio passes through, and the next
    // prepare, whatever its configuration, builds the engine anew from its start values.
    bool switchOnFailed = false;
};

} // namespace Orv
