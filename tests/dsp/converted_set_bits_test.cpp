// At every rate whose exact resampling factors fit, the converted impulse-response set and the engine's output
// keep the bits they had when the conversion ran one sample at a time on one core. The hashes below were taken
// from that conversion; faster ways of converting (threads, wider vectors) must reproduce them exactly.

#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

using namespace enginetest;

namespace
{
struct Pinned
{
    double rate;
    uint64_t tables; // FNV-1a over the twelve converted tables' bits, Damper 0..9 then short 0 and 1
    uint64_t output; // FNV-1a over 0.4 s of both output channels
};

void PrintTo (const Pinned& p, std::ostream* os) { *os << p.rate; }

struct Fnv
{
    uint64_t h = 0xcbf29ce484222325ull;
    void add (const void* data, size_t size)
    {
        const auto* p = static_cast<const unsigned char*> (data);
        for (size_t i = 0; i < size; ++i)
            h = (h ^ p[i]) * 0x100000001b3ull;
    }
};

std::string hex (uint64_t v)
{
    char text[32];
    std::snprintf (text, sizeof text, "0x%016" PRIx64, v);
    return text;
}

// The twelve tables the engine converted for the rate, Damper 0..9 then short 0 and 1, each with its length.
uint64_t convertedTablesHash (const Orv::TarvexDsp& dsp)
{
    Fnv f;
    const auto& set = *dsp.converted;
    for (const auto* t : { &set.dampers[0], &set.dampers[1], &set.dampers[2], &set.dampers[3], &set.dampers[4],
                           &set.dampers[5], &set.dampers[6], &set.dampers[7], &set.dampers[8], &set.dampers[9],
                           &set.shortIrs[0], &set.shortIrs[1] })
    {
        const uint64_t size = t->size();
        f.add (&size, sizeof size);
        f.add (t->data(), t->size() * sizeof (float));
    }
    return f.h;
}

// Damper "10", the longest response, heard from its first wet sample at 0.1 s, with Mix moving to all wet after the
// first block; stereo noise.
uint64_t outputHash (Orv::TarvexDsp& dsp)
{
    const auto length = (size_t) (0.4 * dsp.sampleRate);
    const auto outputs = runEngine<float> (dsp, { noise (length, 3), noise (length, 4) }, 2, { 512 },
                                           { { 0, 2, 9.0f }, { 512, 4, 1.0f } });
    Fnv f;
    for (const auto& channel : outputs)
        for (double x : channel)
        {
            const auto sample = (float) x;
            f.add (&sample, sizeof sample);
        }
    return f.h;
}

class ConvertedSetBits : public ::testing::TestWithParam<Pinned>
{
};

TEST_P (ConvertedSetBits, MatchTheOneCoreConversion)
{
    const auto& p = GetParam();
    const auto dsp = prepared (p.rate, 512);
    ASSERT_NE (dsp->converted, nullptr) << "a rate whose set is converted";
    EXPECT_EQ (hex (convertedTablesHash (*dsp)), hex (p.tables));
    EXPECT_EQ (hex (outputHash (*dsp)), hex (p.output));
}

// Rates whose exact factors fit: every kind of conversion (interpolation only, decimation only, both, the largest
// factors that fit) from both sets.
INSTANTIATE_TEST_SUITE_P (
    Rates, ConvertedSetBits,
    ::testing::Values (Pinned { 8000.0, 0x43dd48294d1f76a6ull, 0x6799c851f5ef5277ull }, // 1/6 of 48 kHz
                       Pinned { 22050.0, 0x27f25a4f2b93d541ull, 0x4cba1dc87dd05bb7ull }, // 1/2 of 44.1 kHz
                       Pinned { 32000.0, 0xb35ca64d514c160aull, 0xed51664ba2ec2eb6ull }, // 2/3 of 48 kHz
                       Pinned { 37800.0, 0x6a732455bab9216eull, 0x725236883f4dfb64ull }, // 6/7 of 44.1 kHz
                       Pinned { 44100.5, 0xbdee021eca02084cull, 0x41a0a7314b30ce7full }, // 1/1: copied
                       Pinned { 48048.0, 0xe49d71994a668b82ull, 0x49d18c4652900e00ull }, // 572/525 of 44.1 kHz
                       Pinned { 50000.0, 0x91e4663979138b87ull, 0x487521f292bf2abdull }, // 25/24 of 48 kHz
                       Pinned { 88200.0, 0x148349b2fb0aee8bull, 0x55409b5c54dd8fd8ull }, // 2/1 of 44.1 kHz
                       Pinned { 96000.0, 0xa832c80485aeee55ull, 0xcb07a7d1bc458f7aull }, // 2/1 of 48 kHz
                       Pinned { 176400.0, 0xc304991365c53961ull, 0x657294436445f719ull }, // 4/1 of 44.1 kHz
                       Pinned { 192000.0, 0x93102125560c955dull, 0xd14a084025329920ull }), // 4/1 of 48 kHz
    [] (const auto& info) {
        auto name = std::to_string (info.param.rate);
        name.erase (name.find_last_not_of ('0') + 1);
        if (name.back() == '.')
            name.pop_back();
        std::replace (name.begin(), name.end(), '.', '_');
        return "Hz" + name;
    });

} // namespace
