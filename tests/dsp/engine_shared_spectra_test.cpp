// Engines with the same rate and block sizes share the built-in responses' spectra: a second instance prepares
// without transforming anything and adds little memory, instances at other configurations get their own, and
// closing one leaves the others sounding exactly as a lone engine would.

#include "AddressSanitizer.h"
#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#ifdef __linux__
#include <malloc.h>
#endif

using namespace enginetest;

namespace
{

// Feeds an engine stereo noise call by call; Damper 9 at once, Mix 1, and a debounced change to Damper 2, so
// that a reload reads the spectra late in the run.
class Player
{
public:
    Player (Orv::TarvexDsp& dsp, int32_t block) : dsp (dsp), block (block), left (noise (200000, 5)), right (noise (200000, 6))
    {
        dsp.setParameter (2, 9.0f);
        dsp.setParameter (4, 1.0f);
    }

    void play (int calls)
    {
        std::vector<float> l ((size_t) block), r ((size_t) block);
        float* channels[] = { l.data(), r.data() };
        for (int c = 0; c < calls; ++c, ++call)
        {
            if (call == 10)
                dsp.setParameter (2, 2.0f);
            for (size_t i = 0; i < (size_t) block; ++i)
            {
                l[i] = (float) left[(position + i) % left.size()];
                r[i] = (float) right[(position + i) % right.size()];
            }
            dsp.process (block, channels, channels);
            out.insert (out.end(), l.begin(), l.end());
            out.insert (out.end(), r.begin(), r.end());
            position += (size_t) block;
        }
    }

    std::vector<float> out;

private:
    Orv::TarvexDsp& dsp;
    const int32_t block;
    const std::vector<double> left, right;
    size_t position = 0;
    int call = 0;
};

std::vector<float> lone (double fs, int32_t block, int calls)
{
    auto dsp = prepared (fs, block);
    Player player (*dsp, block);
    player.play (calls);
    return player.out;
}

TEST (SharedSpectra, ASecondEngineAtTheSameConfigurationSharesAndOutlivesTheFirst)
{
    const int calls = 49152 / 512 + 60;
    const auto expected = lone (44100.0, 512, calls);

    auto first = prepared (44100.0, 512);
    auto second = prepared (44100.0, 512);
    ASSERT_NE (first->spectra, nullptr);
    EXPECT_EQ (first->spectra, second->spectra);

    Player a (*first, 512), b (*second, 512);
    for (int c = 0; c < 40; ++c)
    {
        a.play (1);
        b.play (1);
    }
    first.reset(); // closed while the other still plays, before the other's reload
    b.play (calls - 40);
    EXPECT_TRUE (b.out == expected);

    // A prepare that changes nothing keeps the set; one at another rate lets it go.
    const auto* held = second->spectra.get();
    second->prepareToPlay (44100.0, 512, 2, 2, 2, 0);
    EXPECT_EQ (second->spectra.get(), held);
    const std::weak_ptr<const Orv::TarvexDsp::Spectra> old = second->spectra;
    second->prepareToPlay (48000.0, 512, 2, 2, 2, 0);
    EXPECT_TRUE (old.expired()); // a new set may take the old one's address: the pointers prove nothing
    ASSERT_NE (second->spectra, nullptr);
    EXPECT_EQ (second->spectra->sampleRate, 48000.0);
}

TEST (SharedSpectra, EnginesAtOtherConfigurationsDoNotInterfere)
{
    struct Configuration
    {
        double fs;
        int32_t block;
    };
    const Configuration pairs[][2] = { { { 44100.0, 512 }, { 48000.0, 512 } }, { { 44100.0, 512 }, { 44100.0, 64 } } };
    const int calls = 60;
    for (const auto& pair : pairs)
    {
        const auto expectedA = lone (pair[0].fs, pair[0].block, calls);
        const auto expectedB = lone (pair[1].fs, pair[1].block, calls);
        auto a = prepared (pair[0].fs, pair[0].block);
        auto b = prepared (pair[1].fs, pair[1].block);
        EXPECT_NE (a->spectra, b->spectra);
        Player playerA (*a, pair[0].block), playerB (*b, pair[1].block);
        for (int c = 0; c < calls; ++c)
        {
            playerA.play (1);
            playerB.play (1);
        }
        EXPECT_TRUE (playerA.out == expectedA) << pair[0].fs << " " << pair[0].block;
        EXPECT_TRUE (playerB.out == expectedB) << pair[1].fs << " " << pair[1].block;
    }
}

TEST (SharedSpectra, OnlyTheBuiltInSetIsSharedAndItsTablesAreReleased)
{
    const TestResponses irs;
    auto custom = std::make_unique<Orv::TarvexDsp>();
    irs.loadInto (*custom);
    custom->prepareToPlay (44100.0, 512, 2, 2, 2, 0);
    auto otherCustom = std::make_unique<Orv::TarvexDsp>();
    irs.loadInto (*otherCustom);
    otherCustom->prepareToPlay (44100.0, 512, 2, 2, 2, 0);
    const auto builtIn = prepared (44100.0, 512);
    const auto reference = prepared (44100.0, 512, true);

    ASSERT_NE (custom->spectra, nullptr);
    EXPECT_NE (custom->spectra, otherCustom->spectra);
    EXPECT_NE (custom->spectra, builtIn->spectra);
    EXPECT_EQ (reference->spectra, nullptr);

    for (const auto* dsp : { custom.get(), builtIn.get() })
    {
        for (int k = 0; k < 10; ++k)
            EXPECT_TRUE (dsp->damperIrs[k].empty());
        EXPECT_TRUE (dsp->shortIrs[0].empty() && dsp->shortIrs[1].empty() && dsp->zeroIr.empty());
    }
    EXPECT_EQ (custom->damperIrLengths[7], TestResponses::damperLength (7));
    for (int k = 0; k < 10; ++k)
    {
        EXPECT_EQ (builtIn->damperIrLengths[k], reference->damperIrs[k].size());
        EXPECT_EQ (reference->damperIrLengths[k], reference->damperIrs[k].size());
    }
    EXPECT_EQ (reference->zeroIr.size(), reference->damperIrs[9].size());
}

#ifdef __linux__
// Heap bytes in use: unlike resident memory, not blurred by what earlier tests freed.
size_t heapInUse()
{
    const auto info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

size_t bytesOf (const Orv::TarvexDsp::Spectra& s)
{
    size_t bytes = 0;
    for (const auto* set : { &s.shortIrs[0], &s.shortIrs[1] })
        for (const auto* p : { &set->head, &set->tail0, &set->tail })
            bytes += p->size() * p->complexSize * 2 * sizeof (float);
    for (const auto& set : s.dampers)
        for (const auto* p : { &set.head, &set.tail0, &set.tail })
            bytes += p->size() * p->complexSize * 2 * sizeof (float);
    return bytes;
}

TEST (SharedSpectra, ASecondEngineAddsNoSpectraMemory)
{
    if (TARVEX_ADDRESS_SANITIZER)
        GTEST_SKIP() << "AddressSanitizer's allocator does not show in the C library's heap statistics";
    // 96 kHz: the set that the first engine resamples and transforms is large. Each engine still has its
    // convolvers' own input histories; the second must not pay for the spectra again.
    const size_t start = heapInUse();
    const auto first = prepared (96000.0, 512);
    const size_t afterFirst = heapInUse();
    const auto second = prepared (96000.0, 512);
    const size_t afterSecond = heapInUse();
    ASSERT_EQ (first->spectra, second->spectra);
    const double firstGrowth = (double) (afterFirst - start), secondGrowth = (double) (afterSecond - afterFirst);
    const double spectra = (double) bytesOf (*first->spectra);
    EXPECT_GT (spectra, 30e6);
    EXPECT_GT (firstGrowth - secondGrowth, 0.95 * spectra)
        << "first " << firstGrowth / 1048576 << " MB, second " << secondGrowth / 1048576 << " MB, spectra "
        << spectra / 1048576 << " MB";
}
#endif

} // namespace
