#pragma once

#include "dsp/BaseDsp.h"

namespace Orv
{

// The product's reverb engine. (Pass-through until the convolution engine lands.)
class TarvexDsp : public BaseDsp
{
public:
    TarvexDsp() = default;
    ~TarvexDsp() override = default;

    void prepare (double sampleRate, int32_t blockSize, int32_t numInputs, int32_t numOutputs,
                  int32_t mainInputChannels, int32_t secondInputChannels) override;
    void setParameter (int32_t index, float rawValue) override;
    void process (int32_t numSamples, float* const* inputs, float* const* outputs) override;
    void process (int32_t numSamples, double* const* inputs, double* const* outputs) override;
    double getMeterValue (int32_t channel) override;
};

} // namespace Orv
