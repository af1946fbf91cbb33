#pragma once

#include <cstdint>

namespace Orv
{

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

    // Bypassed blocks leave the buffer untouched.
    virtual void processBypassed (int32_t, float* const*, float* const*) {}
    virtual void processBypassed (int32_t, double* const*, double* const*) {}

    virtual double getMeterValue (int32_t /*channel*/) { return 0.0; }
    virtual double getOutputValue (int32_t /*index*/) { return 0.0; }

    int32_t latencySamples = 0; // processing latency, reported to the host after every prepare
};

} // namespace Orv
