/*
 * Supplies an engine that appends each prepare, parameter hand-over and processed block to its own
 * vectors, and a fixture that builds the processor around it through the factory while keeping a
 * raw pointer to it. Tests drive the processor, then read the engine's logs to see what was handed
 * over and in what order.
 */
#pragma once

#include "dsp/BaseDsp.h"
#include "processor/TarvexProcessor.h"

#include <juce_events/juce_events.h>

#include <vector>

// An engine that records what the processor hands it.
struct RecordingDsp : Orv::BaseDsp
{
    struct Prepare { double rate; int32_t block, ins, outs, main, second; };
    struct Param { int32_t index; float value; };
    // Only the buffer pointers are kept, not the samples, so a test can tell whether a block ran
    // in place by comparing inputs with outputs.
    struct Process { int32_t numSamples; const void* inputs; const void* outputs; bool isDouble; bool bypassed; };

    std::vector<Prepare> prepares;
    std::vector<Param> params;
    std::vector<Process> blocks;

    void prepare (double r, int32_t b, int32_t i, int32_t o, int32_t m, int32_t s) override { prepares.push_back ({ r, b, i, o, m, s }); }
    void setParameter (int32_t index, float value) override { params.push_back ({ index, value }); }
    void process (int32_t n, float* const* in, float* const* out) override { blocks.push_back ({ n, in, out, false, false }); }
    void process (int32_t n, double* const* in, double* const* out) override { blocks.push_back ({ n, in, out, true, false }); }
    void processBypassed (int32_t n, float* const* in, float* const* out) override { blocks.push_back ({ n, in, out, false, true }); }
    void processBypassed (int32_t n, double* const* in, double* const* out) override { blocks.push_back ({ n, in, out, true, true }); }
};

// A processor built as the plug-in factory builds it, with a recording engine.
struct RecordedProcessor
{
    juce::ScopedJuceInitialiser_GUI juce;
    // Members initialise in declaration order, so the JUCE initialiser exists before the processor
    // and this pointer is set before the next line hands the engine over; it stays usable while
    // the processor owns the engine.
    RecordingDsp* engine = new RecordingDsp();
    std::unique_ptr<Orv::TarvexProcessor> processor = Orv::createTarvexProcessor (std::unique_ptr<Orv::BaseDsp> (engine));

    juce::RangedAudioParameter& param (const char* id) { return *processor->valueTreeState.getParameter (id); }

    void processBlock (int numSamples = 64)
    {
        juce::AudioBuffer<float> buffer (2, numSamples);
        buffer.clear();
        juce::MidiBuffer midi;
        processor->processBlock (buffer, midi);
    }
};
