// Writes the reverb's 24 impulse-response tables as one block of little-endian 32-bit floats (the layout of
// dsp/impulse_responses/ImpulseResponseLayout.h). Deterministic: our own random generator with fixed seeds, so
// every run gives the same bytes.
//
// Damper tables: Gaussian noise shaped frame by frame (short-time Fourier synthesis) with a decay time that
// falls towards high frequencies. With the short tables in front and the engine's fixed equaliser after them,
// the wet output sounds natural: flat to 1 kHz, 3 dB per octave softer above; each table is measured through
// that chain and its band gains corrected twice from the same noise. Each table's mid-band decay time is 92 % of
// its length, and its level is set so that pink noise leaves the wet chain at about the level it came in.
//
// Short tables: nested all-pass diffusers, a direct sound followed by reflections that grow denser, then the
// inverse of the engine's fixed equaliser. The diffusers leave the tone alone; the left and right ones differ
// in delays and signs, which decorrelates the wet channels.

#include "dsp/FilterSection.h"
#include "dsp/impulse_responses/ImpulseResponseLayout.h"
#include "tools/Fft.h"
#include "tools/ImpulseResponseAnalysis.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <thread>
#include <vector>

namespace
{
using namespace Orv;
using Complex = std::complex<double>;
constexpr double pi = 3.141592653589793;
constexpr double ln1000 = 6.907755278982137; // 60 dB of amplitude decay

// splitmix64: small, fast and the same everywhere.
struct Random
{
    uint64_t state;
    uint64_t next()
    {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    double uniform() { return ((double) (next() >> 11) + 0.5) * (1.0 / 9007199254740992.0); } // (0, 1)
    // Standard normal pairs by Box-Muller.
    void gaussianPair(double& a, double& b)
    {
        const double r = std::sqrt(-2.0 * std::log(uniform())), t = 2.0 * pi * uniform();
        a = r * std::cos(t);
        b = r * std::sin(t);
    }
};

// ---- Sound design -------------------------------------------------------------------------------------------

// Wet-output energy spectrum we aim for, in dB: flat from the low bass to 1 kHz, -3 dB per octave above, a
// gentle bass roll-off below 40 Hz and air absorption above 14 kHz.
double targetDb(double f)
{
    if (f <= 0.0)
        return -300.0;
    double db = -10.0 * std::log10(1.0 + std::pow(40.0 / f, 4.0));
    if (f > 1000.0)
        db -= 3.0 * std::log2(f / 1000.0);
    db -= 10.0 * std::log10(1.0 + std::pow(f / 14000.0, 4.0));
    return db;
}

// Decay time relative to the mid band: as long in the bass, shorter towards the treble.
double decayRatio(double f)
{
    static const double points[][2] = { { 250.0, 1.0 }, { 500.0, 1.0 }, { 1000.0, 0.88 }, { 2000.0, 0.72 },
                                        { 4000.0, 0.58 }, { 8000.0, 0.46 }, { 16000.0, 0.36 } };
    if (f <= points[0][0])
        return points[0][1];
    for (size_t i = 1; i < std::size(points); ++i)
        if (f <= points[i][0])
        {
            const double u = std::log2(f / points[i - 1][0]) / std::log2(points[i][0] / points[i - 1][0]);
            return points[i - 1][1] + u * (points[i][1] - points[i - 1][1]);
        }
    return points[std::size(points) - 1][1];
}

constexpr double midDecayFraction = 0.92; // mid-band T60 as a share of the table's length

// ---- Short tables: nested all-pass diffusers ------------------------------------------------------------------

struct AllPass
{
    double delayMs, gain;
};

struct Diffuser
{
    double outerGain;   // direct sound = -outerGain
    double outerDelayMs;
    AllPass inner[4];
};

const Diffuser diffusers[2] = {
    { -0.4, 2.1, { { 1.3, 0.4 }, { 2.9, -0.38 }, { 4.7, 0.36 }, { 7.1, -0.33 } } },
    { -0.4, 2.6, { { 1.1, -0.4 }, { 3.3, 0.38 }, { 5.3, -0.36 }, { 6.7, 0.33 } } },
};

std::vector<float> makeShort(const Diffuser& d, size_t length, double fs)
{
    struct Line
    {
        std::vector<double> v;
        size_t delay, pos = 0;
        double gain;
        // Schroeder all-pass: v[n] = x + g v[n-d], y = -g v[n] + v[n-d].
        double run(double x)
        {
            const double old = v[pos];
            const double now = x + gain * old;
            v[pos] = now;
            pos = pos + 1 == delay ? 0 : pos + 1;
            return -gain * now + old;
        }
    };
    std::vector<Line> inner;
    for (const auto& a : d.inner)
    {
        const auto n = (size_t) std::lround(a.delayMs * 0.001 * fs);
        inner.push_back({ std::vector<double>(n, 0.0), n, 0, a.gain });
    }
    const auto outerDelay = (size_t) std::lround(d.outerDelayMs * 0.001 * fs);
    std::vector<double> loop(outerDelay, 0.0); // v of the outer section, delayed
    size_t pos = 0;
    // The diffuser's output runs through the inverse of the engine's fixed equaliser, so that what reaches the
    // Damper stage is already shaped for it; its tail dies within a few milliseconds.
    FilterSection inverse[3];
    const FilterCoefficients eq[3] = { designLowShelf(fs), designPeak(fs), designHighShelf(fs) };
    for (int i = 0; i < 3; ++i)
        inverse[i].setCoefficients(
            { 1.0 / eq[i].b0, eq[i].a1 / eq[i].b0, eq[i].b1 / eq[i].b0, eq[i].a2 / eq[i].b0, eq[i].b2 / eq[i].b0 });
    std::vector<float> out(length);
    for (size_t n = 0; n < length; ++n)
    {
        // u = inner chain applied to the outer state delayed by outerDelay samples.
        double u = loop[pos];
        for (auto& l : inner)
            u = l.run(u);
        const double x = n == 0 ? 1.0 : 0.0;
        const double v = x + d.outerGain * u;
        loop[pos] = v;
        pos = pos + 1 == outerDelay ? 0 : pos + 1;
        double y = -d.outerGain * v + u;
        for (auto& section : inverse)
            y = section.process(y, 0);
        out[n] = (float) y;
    }
    // The last 10 ms fade out, so the table ends without a step.
    const auto fade = (size_t) (0.01 * fs);
    for (size_t i = 0; i < fade; ++i)
    {
        const double c = std::cos(0.5 * pi * (double) (i + 1) / (double) fade);
        out[length - fade + i] = (float) (out[length - fade + i] * c * c);
    }
    return out;
}

// ---- Damper tables: frame-by-frame shaped noise ----------------------------------------------------------------

constexpr size_t frameSize = 2048, hopSize = 512, fftSize = 4096, padding = (fftSize - frameSize) / 2;

// Gaussian noise through a time-varying zero-phase filter: frame m (centre t_m) gets gain
// amp[k] * exp(-ln1000 * t_m / T60[k]) at bin k. Hann windows at a quarter-frame hop sum to 2.
std::vector<double> synthesise(size_t length, double fs, uint64_t seed, const std::vector<double>& amp,
                               const std::vector<double>& t60, const Tools::Fft& fft)
{
    const size_t bins = fftSize / 2 + 1;
    const size_t lead = frameSize - hopSize; // the first frame starts this far before 0
    std::vector<double> noise(length + 2 * frameSize);
    Random rng { seed };
    for (size_t i = 0; i + 1 < noise.size(); i += 2)
        rng.gaussianPair(noise[i], noise[i + 1]);

    std::vector<double> window(frameSize);
    for (size_t i = 0; i < frameSize; ++i)
        window[i] = 0.5 - 0.5 * std::cos(2.0 * pi * (double) i / (double) frameSize);

    const size_t frames = (length + lead + hopSize - 1) / hopSize;
    std::vector<double> gain(bins), hopFactor(bins);
    const double firstCentre = ((double) frameSize / 2.0 - (double) lead) / fs;
    for (size_t k = 0; k < bins; ++k)
    {
        gain[k] = amp[k] * std::exp(-ln1000 * firstCentre / t60[k]);
        hopFactor[k] = std::exp(-ln1000 * ((double) hopSize / fs) / t60[k]);
    }

    // out[i] is time i - padding - lead.
    std::vector<double> out(length + lead + fftSize + hopSize, 0.0);
    std::vector<Complex> buf(fftSize);
    std::vector<double> gainNext(bins);
    for (size_t m = 0; m < frames; m += 2)
    {
        // Two frames in one complex transform: frame m real, frame m + 1 imaginary.
        std::fill(buf.begin(), buf.end(), Complex());
        for (size_t i = 0; i < frameSize; ++i)
        {
            const size_t t = m * hopSize + i; // noise index of frame m's sample i
            buf[padding + i] = { noise[t] * window[i], m + 1 < frames ? noise[t + hopSize] * window[i] : 0.0 };
        }
        fft.transform(buf);
        for (size_t k = 0; k < bins; ++k)
            gainNext[k] = gain[k] * hopFactor[k];
        for (size_t k = 0; k <= fftSize / 2; ++k)
        {
            const Complex a = buf[k], b = std::conj(buf[(fftSize - k) % fftSize]);
            const Complex xm = 0.5 * (a + b), xn = Complex(0.0, -0.5) * (a - b);
            const Complex ym = gain[k] * xm, yn = gainNext[k] * xn;
            buf[k] = ym + Complex(0.0, 1.0) * yn;
            if (k != 0 && k != fftSize / 2)
                buf[fftSize - k] = std::conj(ym) + Complex(0.0, 1.0) * std::conj(yn);
        }
        fft.transform(buf, true);
        const double scale = 0.5 / (double) fftSize;
        for (size_t i = 0; i < fftSize; ++i)
        {
            out[m * hopSize + i] += buf[i].real() * scale;
            out[m * hopSize + hopSize + i] += buf[i].imag() * scale;
        }
        for (size_t k = 0; k < bins; ++k)
            gain[k] = gainNext[k] * hopFactor[k];
    }

    std::vector<double> result(length);
    for (size_t i = 0; i < length; ++i)
        result[i] = out[i + padding + lead];

    // A 1.5 ms onset and a raised-cosine fade over the last 8 %, so the table ends in silence without a step.
    const auto onset = (size_t) (0.0015 * fs);
    for (size_t i = 0; i < onset; ++i)
        result[i] *= 0.5 - 0.5 * std::cos(pi * (double) i / (double) onset);
    const auto fade = (size_t) (0.08 * (double) length);
    for (size_t i = 0; i < fade; ++i)
    {
        const double c = std::cos(0.5 * pi * (double) (i + 1) / (double) fade);
        result[length - fade + i] *= c * c;
    }
    return result;
}

// Wet power spectra of both channels for Damper table d; binHz out.
void wetSpectra(const std::vector<double>& d, const std::vector<float> (&shorts)[2], double fs,
                std::vector<double> (&power)[2], double& binHz)
{
    const Tools::Fft fft(Tools::Fft::sizeFor(d.size() + shorts[0].size()));
    binHz = fs / (double) fft.size();
    std::vector<Complex> xd(fft.size());
    for (size_t i = 0; i < d.size(); ++i)
        xd[i] = d[i];
    fft.transform(xd);
    for (int ch = 0; ch < 2; ++ch)
    {
        std::vector<float> s = shorts[ch];
        const auto ps = fft.powerSpectrum(s.data(), s.size());
        power[ch].assign(fft.size() / 2 + 1, 0.0);
        for (size_t k = 0; k <= fft.size() / 2; ++k)
            power[ch][k] = std::norm(xd[k]) * ps[k] * Tools::wetChainPower((double) k * binHz, fs, ch);
    }
}

std::vector<float> makeDamper(size_t length, double fs, uint64_t seed, const std::vector<float> (&shorts)[2])
{
    const Tools::Fft fft(fftSize);
    const size_t bins = fftSize / 2 + 1;
    const double synthHz = fs / (double) fftSize;
    const double midT60 = midDecayFraction * (double) length / fs;

    std::vector<double> t60(bins), amp(bins), targetPower(bins);
    for (size_t k = 0; k < bins; ++k)
    {
        const double f = std::max((double) k * synthHz, 1.0);
        t60[k] = midT60 * decayRatio(f);
        // Energy needed from the Damper table at f; the short tables carry the inverse of the equaliser.
        targetPower[k] = k == 0 ? 0.0 : std::pow(10.0, targetDb(f) / 10.0);
        amp[k] = std::sqrt(targetPower[k] / t60[k]);
    }

    std::vector<double> d;
    std::vector<double> power[2];
    double binHz = 0;
    const auto centres = Tools::thirdOctaveCentres(25.0, 0.42 * fs);
    // Shape, measure the wet result by third-octave bands, correct the gains from the same noise, twice.
    for (int pass = 0; pass < 3; ++pass)
    {
        d = synthesise(length, fs, seed, amp, t60, fft);
        if (pass == 2)
            break;
        wetSpectra(d, shorts, fs, power, binHz);
        std::vector<double> sum(power[0].size());
        for (size_t k = 0; k < sum.size(); ++k)
            sum[k] = 0.5 * (power[0][k] + power[1][k]);
        std::vector<double> target(sum.size());
        for (size_t k = 1; k < target.size(); ++k)
            target[k] = std::pow(10.0, targetDb((double) k * binHz) / 10.0);
        std::vector<double> correctionDb;
        double mean = 0.0;
        for (double c : centres)
        {
            correctionDb.push_back(Tools::pinkBandLevelDb(target, binHz, c) - Tools::pinkBandLevelDb(sum, binHz, c));
            mean += correctionDb.back();
        }
        mean /= (double) centres.size();
        for (size_t k = 1; k < bins; ++k)
        {
            const double f = (double) k * synthHz;
            double c;
            if (f <= centres.front())
                c = correctionDb.front();
            else if (f >= centres.back())
                c = correctionDb.back();
            else
            {
                const auto i = (size_t) std::floor(3.0 * std::log2(f / centres.front()));
                const size_t j = std::min(i + 1, centres.size() - 1);
                const double u = std::log2(f / centres[i]) * 3.0;
                c = correctionDb[i] + u * (correctionDb[j] - correctionDb[i]);
            }
            amp[k] *= std::pow(10.0, (c - mean) / 20.0);
        }
    }

    // Level: pink noise leaves the wet chain 0.8 dB below its input level (mean power of both channels). The
    // softer treble and deep bass put the flat middle about 2 dB above the overall level, so this centres both
    // the overall level and the middle bands on the input level.
    wetSpectra(d, shorts, fs, power, binHz);
    const double level = 0.5 * (std::pow(10.0, Tools::pinkLevelDb(power[0], binHz) / 10.0)
                                + std::pow(10.0, Tools::pinkLevelDb(power[1], binHz) / 10.0));
    const double scale = std::pow(10.0, -0.8 / 20.0) / std::sqrt(level);
    std::vector<float> out(length);
    for (size_t i = 0; i < length; ++i)
        out[i] = (float) (d[i] * scale);
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <output file>\n", argv[0]);
        return 2;
    }
    using namespace Orv::ImpulseResponses;

    std::vector<std::vector<float>> tables((size_t) (numSets * tablesPerSet));
    for (int set = 0; set < numSets; ++set)
        for (int s = 0; s < numShorts; ++s)
            tables[(size_t) (set * tablesPerSet + numDampers + s)] =
                makeShort(diffusers[s], tableLengths[set][numDampers + s], setRates[set]);

    // The Damper tables are independent; a few threads share them. The result does not depend on the order.
    std::atomic<int> nextJob { 0 };
    auto worker = [&]() {
        for (int job; (job = nextJob++) < numSets * numDampers;)
        {
            const int set = job / numDampers, k = job % numDampers;
            const std::vector<float> shorts[2] = { tables[(size_t) (set * tablesPerSet + numDampers)],
                                                   tables[(size_t) (set * tablesPerSet + numDampers + 1)] };
            tables[(size_t) (set * tablesPerSet + k)] =
                makeDamper(tableLengths[set][k], setRates[set], 0x7A2E5u + 1000u * (uint64_t) set + (uint64_t) k, shorts);
        }
    };
    const unsigned threads = std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
    std::vector<std::thread> pool;
    for (unsigned i = 0; i < threads; ++i)
        pool.emplace_back(worker);
    for (auto& t : pool)
        t.join();

    std::FILE* f = std::fopen(argv[1], "wb");
    if (f == nullptr)
    {
        std::perror(argv[1]);
        return 1;
    }
    size_t written = 0;
    for (const auto& t : tables)
        written += std::fwrite(t.data(), sizeof(float), t.size(), f);
    if (std::fclose(f) != 0 || written != totalSamples)
    {
        std::fprintf(stderr, "%s: write failed\n", argv[1]);
        return 1;
    }
    return 0;
}
