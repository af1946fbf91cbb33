// Measures the embedded impulse-response tables (or a generated block given as the argument) and prints one
// line per Damper table: decay, colour, diffuseness, width, and level and tone through the wet chain. Exits with
// 1 when any measure fails.

#include "dsp/impulse_responses/ImpulseResponses.h"
#include "tools/ImpulseResponseAnalysis.h"

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

using namespace Orv;

// With an argument, reads exactly totalSamples floats from that file and locates tables through
// tableOffset; without one, it uses the embedded tables. Returns 2 when the file cannot be read, 1
// when any measure fails, and 0 otherwise.
int main(int argc, char** argv)
{
    using namespace ImpulseResponses;
    std::vector<float> block;
    if (argc > 1)
    {
        std::FILE* f = std::fopen(argv[1], "rb");
        block.resize(totalSamples);
        if (f == nullptr || std::fread(block.data(), sizeof(float), totalSamples, f) != totalSamples)
        {
            std::fprintf(stderr, "cannot read %s\n", argv[1]);
            return 2;
        }
        std::fclose(f);
    }
    // Index numDampers and numDampers + 1 name the set's two short tables; lower indices are
    // Damper tables.
    auto table = [&](int set, int index) -> Table {
        if (!block.empty())
            return { block.data() + tableOffset(set, index), tableLengths[set][index] };
        return index < numDampers ? damper(setRates[set], index) : shortIr(setRates[set], index - numDampers);
    };

    Tools::DamperAnalysis results[numSets][numDampers];
    std::atomic<int> next { 0 };
    // Each worker claims job numbers atomically until all are taken; with numDampers = 4, job 7 is
    // set 1, table 3. Each result slot is written by one thread only, and the joins finish every
    // write before printing.
    auto worker = [&]() {
        for (int job; (job = next++) < numSets * numDampers;)
        {
            const int set = job / numDampers, k = job % numDampers;
            const auto d = table(set, k), s0 = table(set, numDampers), s1 = table(set, numDampers + 1);
            results[set][k] = Tools::analyseDamper(d.data, d.size, s0.data, s1.data, s0.size, setRates[set]);
        }
    };
    std::vector<std::thread> pool;
    // Runs between one and four threads. hardware_concurrency may return 0, which max raises to 1.
    for (unsigned i = 0; i < std::max(1u, std::min(4u, std::thread::hardware_concurrency())); ++i)
        pool.emplace_back(worker);
    for (auto& t : pool)
        t.join();

    bool ok = true;
    std::printf("set    D  len(s)  T60(s) T60/len EDC95  end   | RT125 RT500 RT8k  8k/500 125/500 ring | "
                "echo(0.5s-min/win) | corr(eq/raw) | level L/R   bands L/R  1k-8k L/R\n");
    for (int set = 0; set < numSets; ++set)
        for (int k = 0; k < numDampers; ++k)
        {
            const auto& a = results[set][k];
            const auto failed = Tools::failedMeasures(a);
            std::printf("%5.1fk %d %6.3f %7.3f %6.3f %6.1f %6.1f | %5.2f %5.2f %5.2f %6.3f %6.3f %5.2f | %5.3f %5.3f | "
                        "%+6.3f %+6.3f | %+5.2f %+5.2f  %4.2f %4.2f  %+5.1f %+5.1f %s\n",
                        setRates[set] / 1000.0, k, a.lengthSeconds, a.t60, a.t60Fraction, a.edcAt95Db,
                        std::max(a.endPeakDb, a.lastSampleDb), a.rt125, a.rt500, a.rt8000, a.rt8000 / a.rt500,
                        a.rt125 / a.rt500, a.ringingDb, a.echoDensityMin, a.echoDensityWindowMin, a.correlation,
                        a.correlationUnequalised, a.levelDb[0], a.levelDb[1], a.bandDeviationDb[0],
                        a.bandDeviationDb[1], a.fall1kTo8kDb[0], a.fall1kTo8kDb[1], failed.empty() ? "ok" : "FAIL");
            for (const auto& f : failed)
                std::printf("    %s\n", f.c_str());
            ok = ok && failed.empty();
            // Within a set, T60 must rise strictly with the Damper index; an equal or shorter T60
            // than the previous table's fails.
            if (k > 0 && !(a.t60 > results[set][k - 1].t60))
            {
                std::printf("    decay: T60 does not grow with the index\n");
                ok = false;
            }
        }
    std::printf("%s\n", ok ? "all measures hold" : "SOME MEASURES FAIL");
    return ok ? 0 : 1;
}
