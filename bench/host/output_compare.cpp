// Checks that two builds of the plug-in sound the same, bit for bit: each runs the same scenarios in a child
// process of its own (as a host drives it: dlopen, entry point, dispatcher) and hands back a hash of every output
// sample's bits. Timing and memory work must leave these equal.
//
//   tarvex_output_compare BEFORE.so AFTER.so      exit 0 when every scenario gives the same hash

#include "host/PluginHost.h"

#include <sys/wait.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

namespace
{
using namespace benchhost;

struct Scenario
{
    const char* name;
    double rate;
    int prepared;                // block size given at switch-on
    std::vector<int> calls;      // host call sizes, repeated
    bool doublePrecision;
};

const Scenario scenarios[] = {
    { "44.1 kHz / 64, float", 44100.0, 64, { 64 }, false },
    { "44.1 kHz / 64, double", 44100.0, 64, { 64 }, true },
    { "44.1 kHz / 32, float", 44100.0, 32, { 32 }, false },
    { "48 kHz / 512, ragged calls", 48000.0, 512, { 1, 17, 64, 200, 512, 333 }, false },
    { "96 kHz / 128, double", 96000.0, 128, { 128 }, true },
    { "192 kHz / 512, float", 192000.0, 512, { 512 }, false },
};

uint64_t hashBits (uint64_t h, const void* data, size_t size)
{
    const auto* p = static_cast<const unsigned char*> (data);
    for (size_t i = 0; i < size; ++i)
        h = (h ^ p[i]) * 1099511628211ull; // FNV-1a
    return h;
}

// Damper 9 before switch-on, then 8 s of noise with Damper changes (some inside the debounce), Delay and Mix moves.
template <typename Sample>
uint64_t run (EntryPoint entry, const Scenario& s)
{
    Effect e (entry);
    e.set (2, 1.0f);
    e.switchOn (s.rate, s.prepared, s.doublePrecision);
    std::vector<Sample> inL ((size_t) s.prepared), inR (inL.size()), outL (inL.size()), outR (inL.size());
    Sample* ins[] = { inL.data(), inR.data() };
    Sample* outs[] = { outL.data(), outR.data() };
    std::minstd_rand random (7);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    const float dampers[] = { 3.0f, 3.0f, 6.0f, 0.0f, 9.0f, 8.0f, 8.0f, 5.0f };
    uint64_t h = 1469598103934665603ull;
    const auto total = (long) (8.0 * s.rate);
    long done = 0;
    for (size_t call = 0; done < total; ++call)
    {
        const int n = s.calls[call % s.calls.size()];
        const long second = done / (long) s.rate;
        if (done % (long) (0.7 * s.rate) < n) // every 0.7 s; the changes 0.1 s apart fall in one debounce
            e.set (2, dampers[(done / (long) (0.7 * s.rate)) % 8] / 9.0f);
        if (second % 3 == 1 && done % (long) s.rate < n)
        {
            e.set (3, 0.2f * (float) (second % 5));
            e.set (4, 0.3f + 0.1f * (float) (second % 4));
        }
        for (int i = 0; i < n; ++i)
        {
            inL[(size_t) i] = (Sample) noise (random);
            inR[(size_t) i] = (Sample) noise (random);
        }
        if constexpr (std::is_same_v<Sample, float>)
            e.fx->processReplacing (e.fx, ins, outs, n);
        else
            e.fx->processDoubleReplacing (e.fx, ins, outs, n);
        h = hashBits (h, outL.data(), (size_t) n * sizeof (Sample));
        h = hashBits (h, outR.data(), (size_t) n * sizeof (Sample));
        done += n;
    }
    return h;
}

// The hash of one scenario on one plug-in, from a child process; 0 when the child failed.
uint64_t hashInChild (const std::string& plugin, const Scenario& s)
{
    int ends[2];
    if (pipe (ends) != 0)
        return 0;
    const pid_t child = fork();
    if (child == 0)
    {
        close (ends[0]);
        const EntryPoint entry = loadPlugin (plugin);
        const uint64_t h = s.doublePrecision ? run<double> (entry, s) : run<float> (entry, s);
        _exit (write (ends[1], &h, sizeof h) == (ssize_t) sizeof h ? 0 : 4);
    }
    close (ends[1]);
    uint64_t h = 0;
    if (child < 0 || read (ends[0], &h, sizeof h) != (ssize_t) sizeof h)
        h = 0;
    close (ends[0]);
    int status = 0;
    if (child > 0)
        waitpid (child, &status, 0);
    return WIFEXITED (status) && WEXITSTATUS (status) == 0 ? h : 0;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf (stderr, "usage: tarvex_output_compare BEFORE.so AFTER.so\n");
        return 2;
    }
    bool same = true;
    for (const auto& s : scenarios)
    {
        const uint64_t before = hashInChild (argv[1], s), after = hashInChild (argv[2], s);
        const bool equal = before != 0 && before == after;
        std::printf ("%-28s %016llx %016llx  %s\n", s.name, (unsigned long long) before, (unsigned long long) after,
                     equal ? "identical" : "DIFFERENT");
        same = same && equal;
    }
    return same ? 0 : 1;
}
