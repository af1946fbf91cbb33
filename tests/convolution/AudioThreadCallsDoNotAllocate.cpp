// Counts every heap allocation in this test binary, so the audio-thread calls can be shown to make none.
#include "convolution/PartitionSpectra.h"
#include "convolution/TwoStageConvolver.h"
#include "convolution/UniformConvolver.h"
#include "ConvolutionTestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

namespace
{
// Counted by each global operator new below; atomic so an allocation made on any thread is seen.
// The tests only compare differences between two reads, because gtest itself allocates between
// tests.
std::atomic<long> allocations{0};
}

// Replaces the global allocator for the whole test binary, so each scalar or array new counts
// once. A zero-byte request asks malloc for 1 byte so a distinct non-null pointer still comes
// back, and a failed malloc throws bad_alloc.
void* operator new(std::size_t size)
{
    ++allocations;
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
// Routed through the scalar form so an array allocation is counted exactly once.
void* operator new[](std::size_t size) { return operator new(size); }
// Each delete form hands the pointer back to free, matching the malloc in new; the sized forms
// ignore the size. Frees are not counted: only allocations matter here.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace
{
TEST(AudioThreadCalls, TwoStageProcessReloadAndClearDoNotAllocate)
{
    const size_t length = 396854;
    const std::vector<float> ir = convtest::randomResponse(length, 1);
    const std::vector<float> shorter = convtest::randomResponse(41663, 2);
    const std::vector<float> tiny = convtest::randomResponse(4410, 3);
    const std::vector<float> zeros(length, 0.0f);
    const std::vector<float> input = convtest::randomSignal(3 * 8192 + 333, 4);
    std::vector<float> output(input.size());

    conv::TwoStageConvolver convolver;
    // A nonzero count across init proves the replacement operator new is the one in use; without
    // it, a zero difference at the end could simply mean nothing was counted.
    const long beforeInit = allocations.load();
    convolver.init(512, 8192, ir.data(), ir.size());
    ASSERT_GT(allocations.load() - beforeInit, 0) << "the counter must see init's allocations";

    const long before = allocations.load();
    size_t done = 0;
    // The lengths mix a head block (512), a tail block (8192), one sample and an uneven 700, so
    // process starts at varied places within both block sizes. Each call is followed by reloads
    // with a shorter, a tiny, the full and a length-0 response.
    for (size_t n : {size_t(512), size_t(1), size_t(8192), size_t(700), size_t(8192), size_t(512)})
    {
        convolver.process(input.data() + done, output.data() + done, n);
        done += n;
        convolver.reloadImpulseResponse(shorter.data(), zeros.data(), shorter.size());
        convolver.reloadImpulseResponse(tiny.data(), zeros.data(), tiny.size());
        convolver.reloadImpulseResponse(ir.data(), zeros.data(), ir.size());
        // A length-0 reload keeps the response loaded before it, as the reload tests check, so
        // every process call here runs with the full response.
        convolver.reloadImpulseResponse(ir.data(), zeros.data(), 0);
    }
    convolver.clearHistory();
    // The input has 3 * 8192 + 333 = 24909 samples and the loop used 18109, so this call processes
    // the last 6800.
    convolver.process(input.data() + done, output.data() + done, input.size() - done);
    EXPECT_EQ(allocations.load() - before, 0);
}

// Shared spectra with the tail work spread: reloads point at other spectra, in the middle of spread work too.
TEST(AudioThreadCalls, TwoStageFromSpectraWithSpreadingDoesNotAllocate)
{
    const std::vector<float> ir = convtest::randomResponse(100000, 1);
    const std::vector<float> shorter = convtest::randomResponse(20000, 2);
    const std::vector<float> tiny = convtest::randomResponse(4410, 3);
    conv::TwoStageSpectra full, mid, small, empty, otherSizes;
    // Five spectra sets: full, shorter and tiny responses, one with no response, and one built
    // with a head block of 128 instead of the convolver's 64. Reloading any of them on the audio
    // thread must not allocate.
    full.make(64, 8192, ir.data(), ir.size());
    mid.make(64, 8192, shorter.data(), shorter.size());
    small.make(64, 8192, tiny.data(), tiny.size());
    empty.make(64, 8192, nullptr, 0);
    otherSizes.make(128, 8192, tiny.data(), tiny.size());
    const std::vector<float> input = convtest::randomSignal(4 * 8192 + 333, 4);
    std::vector<float> output(input.size());

    conv::TwoStageConvolver convolver;
    convolver.init(64, 8192, full);
    convolver.spreadTailWork(true, 0.5);

    const long before = allocations.load();
    size_t done = 0;
    // These lengths sum to 20213 of the 33101 input samples; the final call takes the other 12888.
    for (size_t n : {size_t(8192), size_t(1), size_t(64), size_t(700), size_t(8192), size_t(3000), size_t(64)})
    {
        convolver.process(input.data() + done, output.data() + done, n);
        done += n;
        // Each round ends on the full spectra, so the next process call runs with them while
        // spread tail work from earlier calls may still be pending.
        for (const conv::TwoStageSpectra* s : {&mid, &small, &empty, &otherSizes, &full})
            convolver.reloadSpectra(*s);
    }
    // Turning spreading off and on around clearHistory must not allocate either.
    convolver.spreadTailWork(false);
    convolver.clearHistory();
    convolver.spreadTailWork(true);
    convolver.process(input.data() + done, output.data() + done, input.size() - done);
    EXPECT_EQ(allocations.load() - before, 0);
}

TEST(AudioThreadCalls, UniformProcessReloadAndClearDoNotAllocate)
{
    const std::vector<float> ir = convtest::randomResponse(3000, 5);
    const std::vector<float> input = convtest::randomSignal(5000, 6);
    std::vector<float> output(input.size());
    conv::PartitionSpectra spectra;
    spectra.make(128, ir.data(), ir.size());
    conv::UniformConvolver convolver;
    convolver.init(128, ir.data(), ir.size());

    const long before = allocations.load();
    convolver.process(input.data(), output.data(), 1000);
    // Reloads with part of the response (200 samples), with none, and with all 3000, each between
    // process calls.
    convolver.reloadImpulseResponse(ir.data(), 200);
    convolver.process(input.data() + 1000, output.data() + 1000, 1000);
    convolver.reloadImpulseResponse(ir.data(), 0);
    convolver.process(input.data() + 2000, output.data() + 2000, 1000);
    convolver.reloadImpulseResponse(ir.data(), ir.size());
    convolver.clearHistory();
    convolver.process(input.data() + 3000, output.data() + 3000, 1000);
    // Spectra made outside the audio thread with the same block of 128 and the same response.
    convolver.reloadSpectra(spectra);
    // Drives one block of 128 samples (4000 to 4128) by hand, calling silenceResponse before the
    // block is finished; the last process call covers the remaining 872 samples.
    convolver.beginBlock(input.data() + 4000, output.data() + 4000);
    convolver.advanceBlock(0.5);
    convolver.silenceResponse();
    convolver.finishBlock();
    convolver.process(input.data() + 4128, output.data() + 4128, 872);
    EXPECT_EQ(allocations.load() - before, 0);
}
} // namespace
