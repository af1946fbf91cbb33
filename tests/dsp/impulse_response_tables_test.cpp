/*
 * Checks the embedded impulse-response tables from outside, through `damper`, `shortIr` and the
 * `Table` each returns. The tests pin the length and order of every table in both rate sets and
 * show that all tables lie in one block, one after another. They check that unknown rates fall
 * back to the 44.1 kHz set and that bad indices give an empty table. They check that every sample
 * is finite and every table carries energy, and that the two short tables decay and differ per
 * channel once the engine's equaliser is applied again. The last test reruns the generator program
 * and compares its output with the block byte for byte.
 */
#include "dsp/FilterSection.h"
#include "dsp/impulse_responses/ImpulseResponses.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

using namespace Orv::ImpulseResponses;

TEST(ImpulseResponseTables, CountsOrderAndLengthsOfBothSets)
{
    // Each row must grow from index to index, which the loop also checks on its own.
    const size_t expected44[] = { 41663, 133630, 189667, 202893, 249518, 256126, 287874, 329488, 372452, 396854 };
    const size_t expected48[] = { 45344, 145445, 206429, 220825, 271569, 278762, 313320, 358609, 405378, 480033 };
    size_t total = 0;
    for (int k = 0; k < numDampers; ++k)
    {
        EXPECT_EQ(damper(44100.0, k).size, expected44[k]) << k;
        EXPECT_EQ(damper(48000.0, k).size, expected48[k]) << k;
        total += damper(44100.0, k).size + damper(48000.0, k).size;
        if (k > 0)
        {
            EXPECT_GT(damper(44100.0, k).size, damper(44100.0, k - 1).size);
            EXPECT_GT(damper(48000.0, k).size, damper(48000.0, k - 1).size);
        }
    }
    for (int s = 0; s < numShorts; ++s)
    {
        // A short table is a tenth of a second at its rate: 0.1 × 44100 = 4410 and 0.1 × 48000 =
        // 4800 samples.
        EXPECT_EQ(shortIr(44100.0, s).size, 4410u);
        EXPECT_EQ(shortIr(48000.0, s).size, 4800u);
        total += shortIr(44100.0, s).size + shortIr(48000.0, s).size;
    }
    // The sum over both sets of the ten Damper lengths and the two short lengths.
    EXPECT_EQ(total, 5204299u);

    // One block, set after set, Damper 0..9 then short 0 and 1: each table starts where the previous ends.
    const float* expectedStart = damper(44100.0, 0).data;
    // `expectedStart` is not reset between rates, so the 48 kHz set must begin right after the
    // last 44.1 kHz table.
    for (double rate : { 44100.0, 48000.0 })
    {
        for (int i = 0; i < tablesPerSet; ++i)
        {
            // Indices below `numDampers` are Dampers; index `numDampers` maps to short 0 and the
            // next one to short 1.
            const Table t = i < numDampers ? damper(rate, i) : shortIr(rate, i - numDampers);
            EXPECT_EQ(t.data, expectedStart) << rate << " table " << i;
            expectedStart = t.data + t.size;
        }
    }
}

TEST(ImpulseResponseTables, RatesAndIndicesOutsideTheSetsAreSafe)
{
    // 96000 is neither base rate, so it gets the 44.1 kHz table.
    EXPECT_EQ(damper(96000.0, 3).data, damper(44100.0, 3).data); // only exactly 48000 picks the 48 kHz set
    for (int bad : { -1, 10, 1000 })
    {
        // An index outside the set gives a null pointer and a size of zero, never a neighbouring
        // table.
        EXPECT_EQ(damper(44100.0, bad).data, nullptr);
        EXPECT_EQ(damper(44100.0, bad).size, 0u);
    }
    for (int bad : { -1, 2 })
        EXPECT_EQ(shortIr(48000.0, bad).data, nullptr);
}

TEST(ImpulseResponseTables, EverySampleIsFiniteAndEveryTableCarriesSound)
{
    for (double rate : { 44100.0, 48000.0 })
        for (int i = 0; i < tablesPerSet; ++i)
        {
            const Table t = i < numDampers ? damper(rate, i) : shortIr(rate, i - numDampers);
            double energy = 0.0;
            size_t nonFinite = 0;
            for (size_t j = 0; j < t.size; ++j)
            {
                nonFinite += std::isfinite(t.data[j]) ? 0 : 1;
                // Widening to double before squaring keeps small samples from being lost in a sum
                // over hundreds of thousands of terms.
                energy += (double) t.data[j] * t.data[j];
            }
            EXPECT_EQ(nonFinite, 0u) << rate << " table " << i;
            EXPECT_GT(energy, 1e-3) << rate << " table " << i;
        }
}

TEST(ImpulseResponseTables, ShortTablesAreADirectSoundThenDecayingReflectionsThatDifferPerChannel)
{
    for (double rate : { 44100.0, 48000.0 })
    {
        const Table l = shortIr(rate, 0), r = shortIr(rate, 1);
        // The tables carry the inverse of the engine's fixed equaliser; through the equaliser again they show
        // their reflection patterns, which must differ between the channels.
        Orv::FilterSection eq[3];
        // The low shelf, peak and high shelf run in series; left and right pass through the same
        // sections with channel 0 and channel 1.
        eq[0].setCoefficients(Orv::designLowShelf(rate));
        eq[1].setCoefficients(Orv::designPeak(rate));
        eq[2].setCoefficients(Orv::designHighShelf(rate));
        double el = 0, er = 0, cross = 0, lastTen = 0, firstMs = 0;
        for (size_t i = 0; i < l.size; ++i)
        {
            double a = l.data[i], b = r.data[i];
            for (auto& section : eq)
            {
                a = section.process(a, 0);
                b = section.process(b, 1);
            }
            el += a * a;
            er += b * b;
            cross += a * b;
            // This is the last 10 ms, for example 441 samples at 44.1 kHz, so samples 3969 to 4409
            // of 4410.
            if (i >= l.size - (size_t) (0.01 * rate))
                lastTen += a * a + b * b;
            // This is the first millisecond, 44 samples at 44.1 kHz and 48 at 48 kHz, where the
            // left channel must hold at least a tenth of its energy.
            if (i < (size_t) (0.001 * rate))
                firstMs += a * a;
        }
        // The energy ratio in decibels must lie within ±1 dB of zero.
        EXPECT_NEAR(10.0 * std::log10(el / er), 0.0, 1.0) << rate;      // equally loud
        // The normalised cross-correlation of the two equalised channels must stay below 0.3.
        EXPECT_LT(std::fabs(cross) / std::sqrt(el * er), 0.3) << rate;  // different patterns
        EXPECT_LT(lastTen / (el + er), 1e-3) << rate;                   // died away before the end
        EXPECT_LT(std::fabs(l.data[l.size - 1]) + std::fabs(r.data[r.size - 1]), 1e-6f) << rate; // no step
        EXPECT_GT(firstMs / el, 0.1) << rate;                           // the direct sound comes first
    }
}

// Every build must give the same bytes: running the generator again reproduces the embedded block exactly.
TEST(ImpulseResponseTables, GeneratorReproducesTheEmbeddedTablesByteForByte)
{
    const char* buildDir = std::getenv("TARVEX_BUILD_DIR");
    if (buildDir == nullptr)
        GTEST_SKIP() << "TARVEX_BUILD_DIR not set (run through ctest)";
    // The generator takes the output path as its only argument, as the command built below shows.
    const std::string generator = std::string(buildDir) + "/dsp/impulse_responses/tarvex_generate_impulse_responses";
    if (std::FILE* probe = std::fopen(generator.c_str(), "rb"))
        std::fclose(probe);
    else
        GTEST_SKIP() << "no native generator in this build folder (a cross build runs the build machine's)";
    // The process id keeps concurrent runs (other build folders, other users of /tmp) off each other's file.
    const std::string output = ::testing::TempDir() + "tarvex_impulse_responses_again_" + std::to_string(getpid()) + ".bin";
    // A non-zero exit status fails the test before any file is read.
    ASSERT_EQ(std::system((generator + " " + output).c_str()), 0);

    std::vector<float> again(totalSamples);
    std::FILE* f = std::fopen(output.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    const size_t read = std::fread(again.data(), sizeof(float), totalSamples + 1, f);
    std::fclose(f);
    // The temporary file is removed before the assertions, so an early return still leaves nothing
    // behind.
    std::remove(output.c_str());
    ASSERT_EQ(read, totalSamples);
    // One comparison covers every table, because the first test shows that the block starts at
    // Damper 0 of the 44.1 kHz set and runs without gaps.
    EXPECT_EQ(std::memcmp(again.data(), damper(44100.0, 0).data, totalSamples * sizeof(float)), 0);
}
