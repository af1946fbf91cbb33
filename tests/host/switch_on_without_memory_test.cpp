// A switch-on whose memory cannot be had (at 6.144 MHz the engine needs far more than 4 GB) must not take the host
// down: nothing is thrown out of the dispatcher, the plug-in passes the audio through and reports no tail, and the
// next switch-on at an ordinary rate reverberates as usual. It runs in a child process with a bounded address
// space, so that an abort ends only the child and is reported here.

#include "VstHost.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <fstream>
#include <map>
#include <random>
#include <string>

using testhost::Effect;

namespace
{

enum { power, bassCut, damper, delay, mix };

// Address space the child may add to what it inherits from this process. A 48 kHz switch-on adds about 0.3 GB;
// a 6.144 MHz one runs past 10 GB. The child takes over this process's mappings, hence counted from them.
constexpr rlim_t budget = rlim_t { 4 } << 30;
constexpr unsigned childSeconds = 25; // a hang ends as SIGALRM; running out of memory takes about 5 s

constexpr const char* checks[] = { "high-rate switch-on throws nothing", "high-rate output equals input",
                                   "high-rate tail is 0", "48 kHz switch-on throws nothing",
                                   "48 kHz tail is reported", "48 kHz reverb tail after the burst" };

rlim_t mappedBytes()
{
    std::ifstream status ("/proc/self/status");
    for (std::string line; std::getline (status, line);)
        if (line.rfind ("VmSize:", 0) == 0)
            return (rlim_t) std::stoull (line.substr (7)) << 10;
    return 0;
}

std::vector<float> noise (size_t n, size_t noisy, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
    std::vector<float> v (n);
    for (size_t i = 0; i < noisy; ++i)
        v[i] = dist (random);
    return v;
}

double energy (const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += (double) x[i] * x[i];
    return sum;
}

// Runs in the child: one line "<check>\t<outcome>" per check to `fd`, "ok" when it held.
void runChecks (int fd)
{
    const auto report = [fd] (const char* check, const std::string& outcome) {
        const auto line = std::string (check) + "\t" + outcome + "\n";
        [[maybe_unused]] const auto written = write (fd, line.data(), line.size());
    };
    const auto start = [&] (Effect& fx, float rate, const char* check) {
        try
        {
            fx.start (rate, 512);
            report (check, "ok");
            return true;
        }
        catch (const std::exception& e)
        {
            report (check, std::string ("threw ") + e.what() + " out of the switch-on");
        }
        catch (...)
        {
            report (check, "threw something");
        }
        return false;
    };

    Effect fx;
    fx.effect->setParameter (fx.effect, mix, 1.0f); // all wet: any processing shows in the output

    if (! start (fx, 6144000.0f, checks[0]))
        return;
    {
        const auto inL = noise (16 * 512, 16 * 512, 1), inR = noise (16 * 512, 16 * 512, 2);
        auto l = inL, r = inR;
        fx.process (l, r, 512);
        report (checks[1], l == inL && r == inR ? "ok" : "the output differs from the input");
        const auto tail = fx.dispatch (effGetTailSize);
        report (checks[2], tail == 0 ? "ok" : "reported " + std::to_string (tail) + " samples");
    }
    fx.stop();

    constexpr size_t rate = 48000;
    if (! start (fx, (float) rate, checks[3]))
        return;
    const auto tail = fx.dispatch (effGetTailSize);
    report (checks[4], tail > (VstIntPtr) rate ? "ok" : "reported " + std::to_string (tail) + " samples");

    // 0.1 s of noise; a reverb still sounds a second after it (about 0.25 % of the energy in, in the default room),
    // where a plug-in passing audio through is silent.
    auto l = noise (2 * rate, rate / 10, 3), r = noise (2 * rate, rate / 10, 4);
    const double in = energy (l, 0, rate / 10) + energy (r, 0, rate / 10);
    fx.process (l, r, 512);
    const double late = energy (l, rate + rate / 10, 2 * rate) + energy (r, rate + rate / 10, 2 * rate);
    report (checks[5], late > 1e-4 * in ? "ok" : "energy after 1.1 s is " + std::to_string (late / in) + " of the input's");
}

TEST (SwitchOnWithoutMemory, PassesTheAudioThroughAndTheNextSwitchOnWorks)
{
    int channel[2];
    ASSERT_EQ (pipe (channel), 0);

    const pid_t child = fork();
    ASSERT_NE (child, -1) << std::strerror (errno);
    if (child == 0)
    {
        close (channel[0]);
        alarm (childSeconds);
        const rlim_t bytes = mappedBytes() + budget;
        const rlimit limit { bytes, bytes };
        int code = setrlimit (RLIMIT_AS, &limit) == 0 ? 0 : 3;
        try
        {
            if (code == 0)
                runChecks (channel[1]);
        }
        catch (...)
        {
            code = 2;
        }
        _exit (code); // nothing of this test process's own teardown runs twice
    }

    close (channel[1]);
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = read (channel[0], buffer, sizeof buffer)) != 0;)
        if (n > 0)
            text.append (buffer, (size_t) n);
        else if (errno != EINTR)
            break;
    close (channel[0]);

    int status = 0;
    ASSERT_EQ (waitpid (child, &status, 0), child);

    std::map<std::string, std::string> outcomes;
    for (size_t at = 0, end; (end = text.find ('\n', at)) != std::string::npos; at = end + 1)
    {
        const auto line = text.substr (at, end - at);
        const auto tab = line.find ('\t');
        outcomes[line.substr (0, tab)] = tab == std::string::npos ? "" : line.substr (tab + 1);
    }

    if (WIFSIGNALED (status))
        ADD_FAILURE() << "the child was killed by signal " << WTERMSIG (status) << " (" << strsignal (WTERMSIG (status)) << ")";
    else
        EXPECT_EQ (WEXITSTATUS (status), 0) << "the child exited with " << WEXITSTATUS (status)
                                            << " (2: an exception escaped, 3: no address-space limit)";

    for (const auto* check : checks)
    {
        const auto found = outcomes.find (check);
        EXPECT_EQ (found != outcomes.end() ? found->second : "not reached", "ok") << check;
    }
}

} // namespace
