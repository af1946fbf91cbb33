// The built plug-in measured from outside, as a host drives it: loaded with dlopen, created through its entry point,
// switched on through the dispatcher and fed stereo noise block by block. Given two plug-ins (before, after), every
// measurement runs on both in turn, so that the machine's load hits both alike; each runs in a fresh child process.
//
//   tarvex_plugin_bench [--repeat N] [--cpu N | --no-pin] [--quick] [--only WORDS] [--markdown FILE] A.so [B.so]
//
// Real time: each host call's thread CPU time over the block's duration; worst, 99.9th percentile and mean over the
// blocks of all repetitions. "steady": Damper 9, after every ring-out has ended. "Damper every 1.2 s": then 12 s
// of changes between 9, 8 and 6, each of which switches. "steady, process CPU": the process's CPU time over a
// further 5 s of steady audio, without the per-call clock. "first block": Damper 9 set before switch-on, the first
// 3 s. Memory: resident growth from a warm process (JUCE already started by an instance that stays off) over the
// creation and switch-on of one instance, and per instance of eight (block 512). Prepare: wall time of the first and the second switch-on.
// Switch-on: the first switch-on of a fresh instance and a rebuild for a new block size at rates where the impulse
// responses are converted, on every processor, and each as a multiple of 48 kHz's.
// zita: zita-convolver's engine-sized work at the same block, CPU of all its threads per audio time (a yardstick
// for the machine's load; it is the same on both sides).

#include "ZitaEngine.h"
#include "host/PluginHost.h"

#include <dlfcn.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using namespace benchhost;

constexpr int damperIndex = 2;

double clockSeconds (clockid_t clock)
{
    timespec t {};
    clock_gettime (clock, &t);
    return double (t.tv_sec) + 1e-9 * double (t.tv_nsec);
}

double threadCpu() { return clockSeconds (CLOCK_THREAD_CPUTIME_ID); }
double processCpu() { return clockSeconds (CLOCK_PROCESS_CPUTIME_ID); }

float damper (int response) { return (float) response / 9.0f; } // normalised value of a choice index

// --- In the child: the plug-in ------------------------------------------------------------------------------

// Stereo noise, block by block from a running position, in and out buffers apart as hosts keep them.
template <typename Sample>
class Feeder
{
public:
    Feeder (const std::vector<float>& noise, int block) : noise (noise), block (block)
    {
        for (auto* v : { &inL, &inR, &outL, &outR })
            v->resize ((size_t) block);
    }

    // Runs `seconds` of audio; records each call's thread CPU time over the block's duration when `fractions` is given.
    void run (Effect& e, double rate, double seconds, std::vector<float>* fractions = nullptr,
              const std::function<void (double)>& beforeBlock = {})
    {
        const auto blocks = (long) std::ceil (seconds * rate / block);
        const double blockSeconds = block / rate;
        Sample* ins[] = { inL.data(), inR.data() };
        Sample* outs[] = { outL.data(), outR.data() };
        for (long b = 0; b < blocks; ++b)
        {
            if (beforeBlock)
                beforeBlock ((double) b * block / rate);
            for (size_t i = 0; i < (size_t) block; ++i, position = (position + 1) % noise.size())
            {
                inL[i] = (Sample) noise[position];
                inR[i] = (Sample) noise[(position + noise.size() / 2) % noise.size()];
            }
            // Untimed runs leave the clock alone: its two calls a block are not the plug-in's work.
            const double start = fractions != nullptr ? threadCpu() : 0.0;
            if constexpr (std::is_same_v<Sample, float>)
                e.fx->processReplacing (e.fx, ins, outs, block);
            else
                e.fx->processDoubleReplacing (e.fx, ins, outs, block);
            if (fractions != nullptr)
                fractions->push_back ((float) ((threadCpu() - start) / blockSeconds));
        }
    }

private:
    const std::vector<float>& noise;
    const int block;
    std::vector<Sample> inL, inR, outL, outR;
    size_t position = 0;
};

// What a child hands back: distributions of per-block fractions and single figures, by name.
struct Result
{
    std::map<std::string, std::vector<float>> series;
    std::map<std::string, double> figures;
};

void writeAll (int fd, const void* data, size_t size)
{
    auto* p = static_cast<const char*> (data);
    while (size > 0)
    {
        const auto n = write (fd, p, size);
        if (n <= 0)
            _exit (4);
        p += n;
        size -= (size_t) n;
    }
}

void sendResult (int fd, const Result& r)
{
    std::ostringstream out;
    for (const auto& [name, values] : r.series)
    {
        out << "S " << name << ' ' << values.size();
        for (float v : values)
            out << ' ' << v;
        out << '\n';
    }
    for (const auto& [name, value] : r.figures)
        out << "F " << name << ' ' << value << '\n';
    const auto text = out.str();
    writeAll (fd, text.data(), text.size());
}

Result parseResult (const std::string& text)
{
    Result r;
    std::istringstream in (text);
    std::string kind, name;
    while (in >> kind >> name)
    {
        if (kind == "S")
        {
            size_t n = 0;
            in >> n;
            auto& v = r.series[name];
            v.resize (n);
            for (auto& x : v)
                in >> x;
        }
        else
        {
            in >> r.figures[name];
        }
    }
    return r;
}

// Resident and private anonymous memory in bytes.
struct Memory
{
    double rss = 0.0, anonymous = 0.0;
};

Memory memoryNow()
{
    Memory m;
    std::ifstream f ("/proc/self/smaps_rollup");
    std::string line, key;
    double kb = 0.0;
    while (std::getline (f, line)) // "Key:   123 kB" lines after the address range
        if (std::istringstream (line) >> key >> kb)
        {
            if (key == "Rss:")
                m.rss = kb * 1024.0;
            else if (key == "Anonymous:")
                m.anonymous = kb * 1024.0;
        }
    return m;
}

struct Durations
{
    double settle = 10.5; // longer than the longest ring-out (0.12 s + 1 s + the 9 s response)
    double steady = 10.0, steadyProcess = 5.0, changes = 12.0, changeEvery = 1.2, first = 3.0, zita = 10.0;
};

// --- The measurements ------------------------------------------------------------------------------------------

// Steady Damper 9, then Damper changes every 1.2 s, on one instance.
Result realTime (EntryPoint entry, const std::vector<float>& noise, double rate, int block, const Durations& d)
{
    Result r;
    Effect e (entry);
    e.set (damperIndex, damper (9));
    e.switchOn (rate, block);
    Feeder<float> feed (noise, block);
    feed.run (e, rate, d.settle);

    auto& steady = r.series["steady"];
    steady.reserve ((size_t) (d.steady * rate / block) + 2);
    feed.run (e, rate, d.steady, &steady);
    // The process's CPU over a further stretch without the per-call clock, as zita-convolver's is measured.
    const double cpu = processCpu();
    feed.run (e, rate, d.steadyProcess);
    r.figures["steady_process"] = (processCpu() - cpu) / d.steadyProcess;

    const int values[] = { 8, 6, 9 };
    int next = 0;
    double due = 0.0;
    auto& changes = r.series["changes"];
    changes.reserve ((size_t) (d.changes * rate / block) + 2);
    feed.run (e, rate, d.changes, &changes, [&] (double t) {
        if (t >= due)
        {
            e.set (damperIndex, damper (values[next++ % 3]));
            due += d.changeEvery;
        }
    });
    return r;
}

// Damper 9 set before switch-on: the first blocks, including the first.
Result firstBlocks (EntryPoint entry, const std::vector<float>& noise, double rate, int block, const Durations& d)
{
    Result r;
    Effect e (entry);
    e.set (damperIndex, damper (9));
    r.figures["switch_on_ms"] = 1e3 * e.switchOn (rate, block);
    Feeder<float> feed (noise, block);
    auto& first = r.series["first"];
    feed.run (e, rate, d.first, &first);
    r.figures["first_block"] = first.empty() ? NAN : first.front();
    return r;
}

Result steadyDouble (EntryPoint entry, const std::vector<float>& noise, double rate, int block, const Durations& d)
{
    Result r;
    Effect e (entry);
    e.set (damperIndex, damper (9));
    e.switchOn (rate, block, true);
    Feeder<double> feed (noise, block);
    feed.run (e, rate, d.settle);
    feed.run (e, rate, d.steady, &r.series["steady_double"]);
    return r;
}

// A warm process: JUCE and the plug-in's process-wide state are started by an instance that stays off.
// One instance: its growth over switch-on and the first and second switch-on times. Eight: the growth per instance.
Result memoryAndPrepare (EntryPoint entry, double rate, int instances)
{
    Result r;
    Effect warm (entry);
    std::vector<Effect> effects;
    const Memory before = memoryNow();
    for (int i = 0; i < instances; ++i)
    {
        effects.emplace_back (entry);
        const double seconds = effects.back().switchOn (rate, 512);
        if (instances == 1)
            r.figures["prepare_first_ms"] = 1e3 * seconds;
    }
    const Memory after = memoryNow();
    r.figures["rss_mb"] = (after.rss - before.rss) / 1048576.0 / instances;
    r.figures["anon_mb"] = (after.anonymous - before.anonymous) / 1048576.0 / instances;
    if (instances == 1)
        r.figures["prepare_second_ms"] = 1e3 * Effect (entry).switchOn (rate, 512);
    return r;
}

// Switch-on where the impulse responses are converted: a fresh instance's first switch-on (nothing of it shared yet in
// the process) and then a rebuild for a new block size, wall time. Runs on every processor.
Result switchOnAt (EntryPoint entry, double rate)
{
    Result r;
    Effect e (entry);
    r.figures["switch_on_first"] = e.switchOn (rate, 512);
    e.dispatch (effMainsChanged, 0, 0);
    r.figures["switch_on_rebuild"] = e.switchOn (rate, 256);
    return r;
}

Result zita (const std::vector<float>& noise, double rate, int block, const Durations& d)
{
    Result r;
    ZitaPair z (rate, (uint32_t) block);
    std::vector<float> send ((size_t) block);
    const auto blocks = (long) std::ceil (d.zita * rate / block);
    size_t position = 0;
    const double cpu = processCpu();
    for (long b = 0; b < blocks; ++b)
    {
        for (auto& x : send)
        {
            x = 0.5f * (noise[position] + noise[(position + noise.size() / 2) % noise.size()]);
            position = (position + 1) % noise.size();
        }
        z.process (send.data(), (uint32_t) block);
    }
    r.figures["zita_process"] = (processCpu() - cpu) / (blocks * block / rate);
    return r;
}

// --- In the parent: jobs, children, the table --------------------------------------------------------------------

struct Job
{
    std::string group; // for --only
    double rate = 44100.0;
    int block = 512;
    std::function<Result (EntryPoint)> run; // the entry point is null for jobs without the plug-in
    bool needsPlugin = true;
    bool once = false; // deterministic and slow: the first repetition only
    bool allCores = false; // the child runs on every processor, not pinned to one
};

void useAllProcessors()
{
    cpu_set_t set;
    CPU_ZERO (&set);
    for (int c = 0; c < CPU_SETSIZE; ++c)
        CPU_SET (c, &set);
    sched_setaffinity (0, sizeof set, &set);
}

bool runChild (const Job& job, const std::string& plugin, Result& result)
{
    int ends[2];
    if (pipe (ends) != 0)
        return false;
    std::fflush (nullptr);
    const pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0)
    {
        close (ends[0]);
        alarm (900); // a plug-in that hangs fails its measurement instead of the whole run
        if (job.allCores)
            useAllProcessors();
        const EntryPoint entry = job.needsPlugin ? loadPlugin (plugin) : nullptr;
        sendResult (ends[1], job.run (entry));
        close (ends[1]);
        _exit (0);
    }
    close (ends[1]);
    std::string text;
    char buffer[65536];
    for (ssize_t n; (n = read (ends[0], buffer, sizeof buffer)) > 0;)
        text.append (buffer, (size_t) n);
    close (ends[0]);
    int status = 0;
    waitpid (child, &status, 0);
    if (! WIFEXITED (status) || WEXITSTATUS (status) != 0)
        return false;
    result = parseResult (text);
    return true;
}

struct Stats
{
    double worst = 0.0, p999 = 0.0, mean = 0.0;
};

Stats statsOf (std::vector<float> v)
{
    Stats s;
    if (v.empty())
        return s;
    std::sort (v.begin(), v.end());
    s.worst = v.back();
    s.p999 = v[(size_t) std::ceil (0.999 * (double) v.size()) - 1];
    double sum = 0.0;
    for (float x : v)
        sum += x;
    s.mean = sum / (double) v.size();
    return s;
}

double median (std::vector<double> v)
{
    if (v.empty())
        return NAN;
    std::sort (v.begin(), v.end());
    return v.size() % 2 == 1 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
}

// Everything one plug-in gave, pooled over the repetitions, by job and name.
struct Pooled
{
    std::map<std::string, std::vector<float>> series;
    std::map<std::string, std::vector<double>> figures;
    bool failed = false;
};

std::string configName (double rate, int block)
{
    char text[48];
    std::snprintf (text, sizeof text, "%.10g/%d", rate, block);
    return text;
}

struct Row
{
    std::string scenario, config, cells[3];
};

std::string format (double v, int decimals)
{
    if (std::isnan (v))
        return "failed";
    char text[32];
    std::snprintf (text, sizeof text, "%.*f", decimals, v);
    return text;
}

std::string pair (const std::vector<double>& values, int decimals)
{
    std::string s;
    for (size_t i = 0; i < values.size(); ++i)
        s += (i > 0 ? " -> " : "") + format (values[i], decimals);
    return s;
}

void printTable (const std::vector<Row>& rows, const std::vector<std::string>& plugins, const std::string& markdownPath)
{
    const std::string heads[] = { "scenario", "rate/block", "worst", "p99.9", "mean / value" };
    size_t widths[5];
    for (int c = 0; c < 5; ++c)
        widths[c] = heads[c].size();
    auto cell = [] (const Row& r, int c) -> const std::string& { return c == 0 ? r.scenario : c == 1 ? r.config : r.cells[c - 2]; };
    for (const auto& r : rows)
        for (int c = 0; c < 5; ++c)
            widths[c] = std::max (widths[c], cell (r, c).size());

    std::printf ("\n");
    for (size_t i = 0; i < plugins.size(); ++i)
        std::printf ("%s%s\n", plugins.size() > 1 ? (i == 0 ? "before: " : "after:  ") : "plug-in: ", plugins[i].c_str());
    std::printf ("real time: thread CPU time of each host call over the block's duration; memory in MB; times in ms\n\n");
    for (int c = 0; c < 5; ++c)
        std::printf ("%-*s  ", (int) widths[c], heads[c].c_str());
    std::printf ("\n");
    for (const auto& r : rows)
    {
        for (int c = 0; c < 5; ++c)
            std::printf ("%-*s  ", (int) widths[c], cell (r, c).c_str());
        std::printf ("\n");
    }

    if (markdownPath.empty())
        return;
    std::ofstream md (markdownPath);
    for (size_t i = 0; i < plugins.size(); ++i)
        md << (plugins.size() > 1 ? (i == 0 ? "before: `" : "after: `") : "plug-in: `") << plugins[i] << "`  \n";
    md << "\nReal time: thread CPU time of each host call over the block's duration. Memory in MB, times in ms.\n\n";
    md << "| " << heads[0] << " | " << heads[1] << " | " << heads[2] << " | " << heads[3] << " | " << heads[4] << " |\n";
    md << "| --- | --- | ---: | ---: | ---: |\n";
    for (const auto& r : rows)
        md << "| " << r.scenario << " | " << r.config << " | " << r.cells[0] << " | " << r.cells[1] << " | " << r.cells[2] << " |\n";
}

int usage()
{
    std::fprintf (stderr, "usage: tarvex_plugin_bench [--repeat N] [--cpu N | --no-pin] [--quick] [--only WORDS] "
                          "[--markdown FILE] PLUGIN.so [AFTER.so]\n"
                          "  WORDS: any of realtime,first,double,memory,switchon,zita (comma separated)\n");
    return 2;
}

} // namespace

int main (int argc, char** argv)
{
    int repeats = 2, cpu = -1;
    bool pin = true;
    std::string only, markdown;
    std::vector<std::string> plugins;
    Durations d;
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--repeat" && hasValue)
            repeats = std::max (1, std::atoi (argv[++i]));
        else if (a == "--cpu" && hasValue)
            cpu = std::atoi (argv[++i]);
        else if (a == "--no-pin")
            pin = false;
        else if (a == "--only" && hasValue)
            only = argv[++i];
        else if (a == "--markdown" && hasValue)
            markdown = argv[++i];
        else if (a == "--quick") // a smoke run: short spans, one repetition
        {
            d = { 10.5, 1.0, 0.5, 3.0, 1.2, 0.5, 1.0 };
            repeats = 1;
        }
        else if (! a.empty() && a[0] != '-' && plugins.size() < 2)
            plugins.push_back (a);
        else
            return usage();
    }
    if (plugins.empty())
        return usage();

    // One processor for every child: repeatable caches and no migrations. The children inherit it.
    if (pin)
    {
        if (cpu < 0)
            cpu = sched_getcpu();
        cpu_set_t set;
        CPU_ZERO (&set);
        CPU_SET (cpu, &set);
        if (sched_setaffinity (0, sizeof set, &set) != 0)
            std::perror ("sched_setaffinity");
        else
            std::printf ("pinned to CPU %d\n", cpu);
    }

    std::vector<float> noise (1 << 20);
    {
        std::mt19937 random (3);
        std::uniform_real_distribution<float> value (-0.5f, 0.5f);
        for (auto& x : noise)
            x = value (random);
    }

    const std::pair<double, int> configs[] = { { 44100, 32 }, { 44100, 64 }, { 44100, 128 }, { 44100, 256 }, { 44100, 512 },
                                               { 96000, 64 }, { 96000, 128 }, { 96000, 256 }, { 192000, 512 } };
    const double memoryRates[] = { 44100, 48000, 96000, 192000 };
    std::vector<Job> jobs;
    for (auto [rate, block] : configs)
        jobs.push_back ({ "realtime", rate, block, [&, rate = rate, block = block] (EntryPoint e) { return realTime (e, noise, rate, block, d); } });
    for (auto [rate, block] : configs)
        jobs.push_back ({ "first", rate, block, [&, rate = rate, block = block] (EntryPoint e) { return firstBlocks (e, noise, rate, block, d); } });
    jobs.push_back ({ "double", 44100, 64, [&] (EntryPoint e) { return steadyDouble (e, noise, 44100, 64, d); } });
    for (double rate : memoryRates)
        for (int instances : { 1, 8 })
            jobs.push_back ({ instances == 1 ? "memory" : "memory8", rate, 512,
                              [rate, instances] (EntryPoint e) { return memoryAndPrepare (e, rate, instances); }, true, instances > 1 });
    const double switchOnRates[] = { 48000, 47952, 44056, 44144, 48048, 12345.678 }; // the first is the yardstick
    for (double rate : switchOnRates)
        jobs.push_back ({ "switchon", rate, 512, [rate] (EntryPoint e) { return switchOnAt (e, rate); }, true, false, true });
    for (int block : { 64, 128, 512 })
        jobs.push_back ({ "zita", 44100, block, [&, block] (EntryPoint) { return zita (noise, 44100, block, d); }, false });

    auto selected = [&] (const Job& j) {
        if (only.empty())
            return true;
        std::stringstream words (only);
        for (std::string w; std::getline (words, w, ',');)
            if (j.group == w || (w == "memory" && j.group == "memory8"))
                return true;
        return false;
    };

    // pooled[plugin][job index]
    std::vector<std::vector<Pooled>> pooled (plugins.size(), std::vector<Pooled> (jobs.size()));
    const double started = wall();
    for (int rep = 0; rep < repeats; ++rep)
        for (size_t j = 0; j < jobs.size(); ++j)
        {
            if (! selected (jobs[j]) || (jobs[j].once && rep > 0))
                continue;
            for (size_t p = 0; p < plugins.size(); ++p)
            {
                Result r;
                auto& pool = pooled[p][j];
                if (! runChild (jobs[j], plugins[p], r))
                {
                    pool.failed = true;
                    std::fprintf (stderr, "failed: %s %s on %s\n", jobs[j].group.c_str(),
                                  configName (jobs[j].rate, jobs[j].block).c_str(), plugins[p].c_str());
                    continue;
                }
                for (auto& [name, v] : r.series)
                    pool.series[name].insert (pool.series[name].end(), v.begin(), v.end());
                for (auto& [name, v] : r.figures)
                    pool.figures[name].push_back (v);
            }
            std::fprintf (stderr, "%s%d/%d %-9s %-12s %5.0f s%s", isatty (2) ? "\r" : "", rep + 1, repeats, jobs[j].group.c_str(),
                          configName (jobs[j].rate, jobs[j].block).c_str(), wall() - started, isatty (2) ? "" : "\n");
        }
    std::fprintf (stderr, "\n");

    // Rows: the distributions first, then the single figures (medians over the repetitions).
    std::vector<Row> rows;
    auto addSeries = [&] (const std::string& group, const std::string& name, const std::string& label) {
        for (size_t j = 0; j < jobs.size(); ++j)
        {
            if (jobs[j].group != group || ! selected (jobs[j]))
                continue;
            std::vector<double> worst, p999, mean;
            for (size_t p = 0; p < plugins.size(); ++p)
            {
                const auto& pool = pooled[p][j];
                const auto found = pool.series.find (name);
                const bool ok = ! pool.failed && found != pool.series.end() && ! found->second.empty();
                const Stats s = ok ? statsOf (found->second) : Stats { NAN, NAN, NAN };
                worst.push_back (s.worst);
                p999.push_back (s.p999);
                mean.push_back (s.mean);
            }
            rows.push_back ({ label, configName (jobs[j].rate, jobs[j].block), { pair (worst, 3), pair (p999, 3), pair (mean, 4) } });
        }
    };
    auto addFigure = [&] (const std::string& group, const std::string& name, const std::string& label, int decimals) {
        for (size_t j = 0; j < jobs.size(); ++j)
        {
            if (jobs[j].group != group || ! selected (jobs[j]))
                continue;
            std::vector<double> values;
            for (size_t p = 0; p < plugins.size(); ++p)
            {
                const auto& pool = pooled[p][j];
                const auto found = pool.figures.find (name);
                values.push_back (pool.failed || found == pool.figures.end() ? NAN : median (found->second));
            }
            rows.push_back ({ label, configName (jobs[j].rate, jobs[j].block), { "", "", pair (values, decimals) } });
        }
    };
    addSeries ("realtime", "steady", "steady, Damper 9");
    addSeries ("double", "steady_double", "steady, Damper 9, double");
    addSeries ("realtime", "changes", "Damper every 1.2 s, 12 s");
    addSeries ("first", "first", "Damper 9 from the first block, 3 s");
    addFigure ("first", "first_block", "the first block alone (fraction)", 3);
    addFigure ("first", "switch_on_ms", "switch-on with Damper 9 (wall ms)", 1);
    addFigure ("realtime", "steady_process", "steady, process CPU / real time", 4);
    addFigure ("zita", "zita_process", "zita-convolver, process CPU / real time", 4);
    addFigure ("memory", "rss_mb", "resident MB, 1 instance", 1);
    addFigure ("memory", "anon_mb", "anonymous MB, 1 instance", 1);
    addFigure ("memory8", "rss_mb", "resident MB per instance of 8", 1);
    addFigure ("memory8", "anon_mb", "anonymous MB per instance of 8", 1);
    addFigure ("memory", "prepare_first_ms", "prepare, first instance (wall ms)", 1);
    addFigure ("memory", "prepare_second_ms", "prepare, second instance (wall ms)", 1);
    // Switch-on times, and each as a multiple of the same plug-in's at the first rate (48 kHz).
    auto addSwitchOn = [&] (const std::string& name, const std::string& label) {
        std::vector<double> yardstick;
        for (size_t j = 0; j < jobs.size(); ++j)
        {
            if (jobs[j].group != "switchon" || ! selected (jobs[j]))
                continue;
            std::vector<double> ms, ratios;
            for (size_t p = 0; p < plugins.size(); ++p)
            {
                const auto& pool = pooled[p][j];
                const auto found = pool.figures.find (name);
                const double seconds = pool.failed || found == pool.figures.end() ? NAN : median (found->second);
                if (yardstick.size() <= p)
                    yardstick.push_back (seconds);
                ms.push_back (1e3 * seconds);
                ratios.push_back (seconds / yardstick[p]);
            }
            const auto config = configName (jobs[j].rate, jobs[j].block);
            rows.push_back ({ label + " (wall ms)", config, { "", "", pair (ms, 1) } });
            rows.push_back ({ label + " / 48 kHz's", config, { "", "", pair (ratios, 2) } });
        }
    };
    addSwitchOn ("switch_on_first", "first switch-on");
    addSwitchOn ("switch_on_rebuild", "rebuild, new block size");
    printTable (rows, plugins, markdown);
    std::printf ("\n%d repetition(s), %.0f s\n", repeats, wall() - started);
    return 0;
}
