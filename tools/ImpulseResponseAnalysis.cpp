/*
 * Measures a Damper table together with its set's two short tables. It takes broadband and
 * octave-band decay from Schroeder curves, a ringing ratio from the late spectrum, a windowed echo
 * density, and per-channel level, tone and inter-channel correlation through the wet chain.
 * analyseDamper drives everything. It computes the decay curve once and builds one zero-padded FFT
 * sized past the longest product. It reuses the Damper spectrum both for the band decays and for
 * multiplying with each short-table spectrum, which stands for their convolution. Band-limited
 * signals come back through inverseReal. failedMeasures then turns a result into messages against
 * fixed limits.
 */
#include "tools/ImpulseResponseAnalysis.h"

#include "dsp/FilterSection.h"
#include "tools/Fft.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace Orv::Tools
{
namespace
{
using Complex = std::complex<double>;
constexpr double pi = 3.141592653589793;

// Evaluates a biquad's transfer function on the unit circle, with z1 = z^-1 and z2 = z^-2 and the
// denominator's leading coefficient taken as 1. For f = fs/4, w = pi/2, so z1 = -j and z2 = -1.
Complex sectionResponse(const FilterCoefficients& k, double f, double fs)
{
    const double w = 2.0 * pi * f / fs;
    const Complex z1 = std::polar(1.0, -w), z2 = std::polar(1.0, -2.0 * w);
    return (k.b0 + k.b1 * z1 + k.b2 * z2) / (1.0 + k.a1 * z1 + k.a2 * z2);
}

// Floors the power at 1e-300, so zero energy gives about -3000 dB instead of the -inf of log10(0).
double dB(double power)
{
    return 10.0 * std::log10(std::max(power, 1e-300));
}

// Band average of power / f against 1 / f over [lo, hi).
double pinkBand(const std::vector<double>& power, double binHz, double lo, double hi)
{
    // Uses bins ceil(lo/binHz) to floor(hi/binHz), never bin 0 (where 1/f has no value) and never
    // past the last bin. Weighting each bin by 1/f and dividing by the sum of the weights gives
    // the level pink noise would have, so a flat unit power gives 1 (0 dB). A band holding no bin
    // leaves den at 0 and returns 0.
    const auto first = (size_t) std::max(1.0, std::ceil(lo / binHz));
    const auto last = std::min(power.size() - 1, (size_t) std::floor(hi / binHz));
    double num = 0.0, den = 0.0;
    for (size_t k = first; k <= last; ++k)
    {
        const double w = 1.0 / ((double) k * binHz);
        num += power[k] * w;
        den += w;
    }
    return den > 0.0 ? num / den : 0.0;
}

// Full complex spectrum of a real signal, zero-padded.
std::vector<Complex> spectrum(const Fft& fft, const float* x, size_t n)
{
    // n must be at most fft.size(); the entries after n stay zero and form the padding.
    std::vector<Complex> s(fft.size());
    for (size_t i = 0; i < n; ++i)
        s[i] = x[i];
    fft.transform(s);
    return s;
}

// Real signal back from a spectrum given for bins 0..N/2 (the rest mirrored).
std::vector<double> inverseReal(const Fft& fft, std::vector<Complex> s)
{
    // Overwrites bins n/2+1..n-1 with the conjugates of bins 1..n/2-1, so the spectrum is
    // Hermitian and its inverse is real. Bins 0 and n/2 are used as given. The spectrum is taken
    // by value because it is modified here, and the unscaled inverse transform needs the division
    // by n.
    const size_t n = fft.size();
    for (size_t k = 1; k < n / 2; ++k)
        s[n - k] = std::conj(s[k]);
    fft.transform(s, true);
    std::vector<double> x(n);
    for (size_t i = 0; i < n; ++i)
        x[i] = s[i].real() / (double) n;
    return x;
}

// Octave band weight: 1 inside [fc/sqrt2, fc*sqrt2], cosine-squared skirts 1/6 octave wide outside.
double octaveWeight(double f, double fc)
{
    // Zero frequency (DC) gets no weight, and log2 would have no value there.
    if (f <= 0.0)
        return 0.0;
    const double o = std::fabs(std::log2(f / fc)); // octaves from the centre
    if (o <= 0.5)
        return 1.0;
    if (o >= 0.5 + 1.0 / 6.0)
        return 0.0;
    // For fc = 1000 Hz: f = 1414 Hz gives o = 0.5 and weight 1. f = 1500 Hz gives o ≈ 0.585, c ≈
    // cos(0.80) ≈ 0.70 and a weight of about 0.49. From o = 2/3 (about 1587 Hz) on, the weight is
    // 0.
    const double c = std::cos(0.5 * pi * (o - 0.5) * 6.0);
    return c * c;
}

// Weights the table's spectrum with the octave band (zero phase), turns it back into a signal and
// keeps the first n samples before the Schroeder fit, so the padding is dropped. spectrumOfTable
// must come from the same fft. The upper bins of s stay zero until inverseReal mirrors them.
double bandDecayTime(const Fft& fft, const std::vector<Complex>& spectrumOfTable, size_t n, double fs, double fc)
{
    std::vector<Complex> s(fft.size());
    const double binHz = fs / (double) fft.size();
    for (size_t k = 0; k <= fft.size() / 2; ++k)
        s[k] = spectrumOfTable[k] * octaveWeight((double) k * binHz, fc);
    auto x = inverseReal(fft, std::move(s));
    x.resize(n);
    return decayTime(energyDecayDb(x), fs);
}

// Normalised cross-correlation at zero lag over [from, to), in -1..1. The result is 0 when either
// signal has no energy there. to must not exceed either vector's size.
double lateCorrelation(const std::vector<double>& a, const std::vector<double>& b, size_t from, size_t to)
{
    double ab = 0.0, aa = 0.0, bb = 0.0;
    for (size_t i = from; i < to; ++i)
    {
        ab += a[i] * b[i];
        aa += a[i] * a[i];
        bb += b[i] * b[i];
    }
    return aa > 0.0 && bb > 0.0 ? ab / std::sqrt(aa * bb) : 0.0;
}
} // namespace

// Picks a fixed gain by sample-rate bracket. Each threshold is the lower bound of the next
// bracket, so exactly 48000 takes the second value and every rate from 192000 up takes the last.
double rateGainFor(double sampleRate)
{
    if (sampleRate < 48000.0)
        return 1.0;
    if (sampleRate < 88200.0)
        return 0.6894455931709226;
    if (sampleRate < 96000.0)
        return 0.24266100950824154;
    if (sampleRate < 176400.0)
        return 0.1798870915128788;
    if (sampleRate < 192000.0)
        return 0.06237348354824192;
    return 0.04786300923226385;
}

// Cascade response as the product of the three section responses. Each call runs the three design
// functions again for sampleRate.
std::complex<double> equaliserResponse(double f, double sampleRate)
{
    return sectionResponse(designLowShelf(sampleRate), f, sampleRate)
         * sectionResponse(designPeak(sampleRate), f, sampleRate)
         * sectionResponse(designHighShelf(sampleRate), f, sampleRate);
}

double wetChainPower(double f, double sampleRate, int channel)
{
    // Only channel 0 gets leftTrim. Squaring the scalar gain and taking the norm of the equaliser
    // gives a power gain that multiplies a power spectrum directly.
    const double g = sendGain * wetScale * (channel == 0 ? leftTrim : 1.0) * rateGainFor(sampleRate);
    return g * g * std::norm(equaliserResponse(f, sampleRate));
}

double pinkBandLevelDb(const std::vector<double>& power, double binHz, double centreHz)
{
    // An edge of 2^(1/6) puts the limits a sixth of an octave either side of the centre, a
    // third-octave band: for 1000 Hz, about 891 to 1122 Hz.
    const double edge = std::pow(2.0, 1.0 / 6.0);
    return dB(pinkBand(power, binHz, centreHz / edge, centreHz * edge));
}

double pinkLevelDb(const std::vector<double>& power, double binHz)
{
    // The last bin of a 0..N/2 spectrum lies at fs/2. At 32 kHz the upper limit is therefore 16
    // kHz rather than 20 kHz.
    const double nyquist = binHz * (double) (power.size() - 1);
    return dB(pinkBand(power, binHz, 20.0, std::min(20000.0, nyquist)));
}

std::vector<double> thirdOctaveCentres(double loHz, double hiHz)
{
    std::vector<double> c;
    // The index range spans 1000·2^-10 ≈ 0.98 Hz up to 1000·2^5 = 32 kHz. The 0.1 % tolerance
    // keeps a centre that equals a limit even when pow rounds it slightly past that limit.
    for (int i = -30; i <= 15; ++i)
    {
        const double f = 1000.0 * std::pow(2.0, i / 3.0);
        if (f >= loHz * 0.999 && f <= hiHz * 1.001)
            c.push_back(f);
    }
    return c;
}

std::vector<double> energyDecayDb(const std::vector<double>& x)
{
    std::vector<double> e(x.size());
    double sum = 0.0;
    // Sums from the end backwards, so e[i] is the energy from sample i to the end and e[0] is the
    // total. The curve thus starts at 0 dB and never rises. For x = {1, 1}, e = {2, 1}, which
    // gives 0 dB and about -3 dB.
    for (size_t i = x.size(); i-- > 0;)
    {
        sum += x[i] * x[i];
        e[i] = sum;
    }
    // An all-zero input divides by 1, so every value is dB of 0, the floor of about -3000 dB.
    const double total = sum > 0.0 ? sum : 1.0;
    for (auto& v : e)
        v = dB(v / total);
    return e;
}

std::vector<double> energyDecayDb(const float* x, size_t n)
{
    return energyDecayDb(std::vector<double>(x, x + n));
}

double decayTime(const std::vector<double>& edcDb, double sampleRate)
{
    // Finds the first sample at or below -5 dB and, from there, the first at or below -35 dB. The
    // result is 0 when -35 dB is never reached or the two points are at most two samples apart.
    size_t i5 = 0;
    while (i5 < edcDb.size() && edcDb[i5] > -5.0)
        ++i5;
    size_t i35 = i5;
    while (i35 < edcDb.size() && edcDb[i35] > -35.0)
        ++i35;
    if (i35 >= edcDb.size() || i35 <= i5 + 2)
        return 0.0;
    // Least-squares line through the decay between -5 and -35 dB.
    const size_t step = std::max<size_t>(1, (i35 - i5) / 20000);
    // step keeps the fit to about 20001 points at most. For example, 100000 samples between the
    // two levels gives step 5.
    double st = 0, sy = 0, stt = 0, sty = 0, count = 0;
    for (size_t i = i5; i <= i35; i += step)
    {
        const double t = (double) i / sampleRate, y = edcDb[i];
        st += t; sy += y; stt += t * t; sty += t * y; count += 1;
    }
    // Ordinary least-squares slope in dB per second, extrapolated to 60 dB: a slope of -30 dB/s
    // gives 2 s. A flat or rising fit gives 0.
    const double slope = (count * sty - st * sy) / (count * stt - st * st);
    return slope < 0.0 ? -60.0 / slope : 0.0;
}

// d must hold n samples, and n must reach at least 120 ms at fs so that the echo-density loop
// yields a window. Each short table holds ns samples. The decay curve edc computed first is reused
// to bound the late-spectrum frames.
DamperAnalysis analyseDamper(const float* d, size_t n, const float* short0, const float* short1, size_t ns,
                             double fs)
{
    DamperAnalysis a;
    a.lengthSeconds = (double) n / fs;

    // 1. Decay.
    const auto edc = energyDecayDb(d, n);
    a.t60 = decayTime(edc, fs);
    a.t60Fraction = a.t60 / a.lengthSeconds;
    // Reads the curve at 95 % of the length: for n = 100000, that is sample 95000.
    a.edcAt95Db = edc[(size_t) (0.95 * (double) n)];
    double peak = 0.0;
    for (size_t i = 0; i < n; ++i)
        peak = std::max(peak, (double) std::fabs(d[i]));
    double endPeak = 0.0;
    // Covers the last 10 ms, or the whole table if it is shorter. Both end levels are amplitude
    // ratios to the table's peak, floored at 1e-30.
    for (size_t i = n - std::min(n, (size_t) (0.01 * fs)); i < n; ++i)
        endPeak = std::max(endPeak, (double) std::fabs(d[i]));
    a.endPeakDb = 20.0 * std::log10(std::max(endPeak, 1e-30) / peak);
    a.lastSampleDb = 20.0 * std::log10(std::max((double) std::fabs(d[n - 1]), 1e-30) / peak);
    {
        // 50 ms levels from 100 ms on: no rise of more than 3 dB, and no sudden fall of more than 10 dB while the
        // level is still within 60 dB of its peak (a cut-off tail). The final fade starts lower than that.
        const auto w = (size_t) (0.05 * fs);
        std::vector<double> levels;
        // Mean power in dB per non-overlapping 50 ms window from 100 ms on; a trailing part
        // shorter than a window is skipped.
        for (size_t s = (size_t) (0.1 * fs); s + w <= n; s += w)
        {
            double e = 0.0;
            for (size_t i = s; i < s + w; ++i)
                e += (double) d[i] * d[i];
            levels.push_back(dB(e / (double) w));
        }
        const double top = levels.empty() ? 0.0 : *std::max_element(levels.begin(), levels.end());
        // With fewer than two windows, the rise stays at -1e9 and the fall at 0. A fall only
        // counts when the earlier window lies within 60 dB of the loudest window: with top = -20
        // dB, only falls from windows above -80 dB count.
        a.maxEnvelopeRiseDb = -1e9;
        a.maxEnvelopeFallDb = 0.0;
        for (size_t i = 1; i < levels.size(); ++i)
        {
            a.maxEnvelopeRiseDb = std::max(a.maxEnvelopeRiseDb, levels[i] - levels[i - 1]);
            if (levels[i - 1] > top - 60.0)
                a.maxEnvelopeFallDb = std::max(a.maxEnvelopeFallDb, levels[i - 1] - levels[i]);
        }
    }

    // Spectra, zero-padded well past the composite's end so the equaliser's tail does not wrap.
    const Fft fft(Fft::sizeFor(n + ns + (size_t) (0.4 * fs)));
    // n + ns covers the Damper-short convolution, and 0.4 s more keeps the equaliser's tail inside
    // the buffer. At 48 kHz with n = 96000 and ns = 4800, the total is 120000, rounded up to
    // 131072, so binHz ≈ 0.366.
    const double binHz = fs / (double) fft.size();
    const auto xd = spectrum(fft, d, n);
    // Because the padding exceeds n + ns - 1, multiplying these spectra with xd later equals
    // linear convolution, not circular.
    const std::vector<Complex> xs[2] = { spectrum(fft, short0, ns), spectrum(fft, short1, ns) };

    // 2. Colour: octave-band decay times and narrow peaks in the late spectrum.
    a.rt125 = bandDecayTime(fft, xd, n, fs, 125.0);
    a.rt500 = bandDecayTime(fft, xd, n, fs, 500.0);
    a.rt8000 = bandDecayTime(fft, xd, n, fs, 8000.0);
    {
        // Each frame of the late decay (100 ms until the decay curve reaches -60 dB) against its own
        // third-octave smoothing, averaged over the frames: noise averages out, a ringing mode stands in every
        // frame.
        const size_t seg = 2048, hop = 1024;
        // Uses Hann-windowed 2048-point frames at 50 % overlap. Each frame's power is divided bin
        // by bin by its own third-octave moving average, and the ratios are summed so that
        // dividing by frames later gives their mean.
        const Fft small(seg);
        size_t end = (size_t) (0.1 * fs);
        // end advances from 100 ms until the decay curve reaches -60 dB or the table ends. A frame
        // only runs if it fits wholly before end, so a very short decay gives no frames and
        // ringingDb stays at -1e9.
        while (end < n && edc[end] > -60.0)
            ++end;
        const double segHz = fs / (double) seg, edge = std::pow(2.0, 1.0 / 6.0);
        std::vector<double> ratio(seg / 2 + 1, 0.0), psd(seg / 2 + 1), prefix(seg / 2 + 2);
        std::vector<Complex> buf(seg);
        size_t frames = 0;
        for (size_t s = (size_t) (0.1 * fs); s + seg <= end; s += hop, ++frames)
        {
            for (size_t i = 0; i < seg; ++i)
                buf[i] = d[s + i] * (0.5 - 0.5 * std::cos(2.0 * pi * (double) i / (double) seg));
            small.transform(buf);
            for (size_t k = 0; k <= seg / 2; ++k)
            {
                psd[k] = std::norm(buf[k]);
                prefix[k + 1] = prefix[k] + psd[k];
            }
            for (size_t k = 1; k <= seg / 2; ++k)
            {
                const double f = (double) k * segHz;
                // Bins of the band a sixth of an octave either side of bin k, held within
                // 1..seg/2. At 48 kHz, segHz ≈ 23.4, so bin 43 (about 1008 Hz) averages bins 38 to
                // 48.
                const auto lo = (size_t) std::max(1.0, std::round(f / edge / segHz));
                const auto hi = std::min(seg / 2, (size_t) std::round(f * edge / segHz));
                // prefix[k + 1] holds the sum of psd[0..k], so the difference is the band's sum
                // over lo..hi and each average costs two lookups.
                const double smooth = (prefix[hi + 1] - prefix[lo]) / (double) (hi + 1 - lo);
                ratio[k] += smooth > 0.0 ? psd[k] / smooth : 0.0;
            }
        }
        a.ringingDb = -1e9;
        for (size_t k = 1; k <= seg / 2 && frames > 0; ++k)
        {
            const double f = (double) k * segHz;
            // Only bins from 50 Hz to 0.45·fs count towards the ringing peak.
            if (f >= 50.0 && f <= 0.45 * fs)
                a.ringingDb = std::max(a.ringingDb, dB(ratio[k] / (double) frames));
        }
    }

    // 3. Diffuseness: share of samples beyond one standard deviation per 20 ms window, against a Gaussian's.
    {
        // Uses 20 ms windows at a 10 ms hop (half a window).
        const auto w = (size_t) std::lround(0.02 * fs), hop = w / 2;
        std::vector<double> profile;
        for (size_t s = (size_t) (0.1 * fs); s + w <= n; s += hop)
        {
            double mean = 0.0, var = 0.0;
            for (size_t i = s; i < s + w; ++i)
                mean += d[i];
            mean /= (double) w;
            for (size_t i = s; i < s + w; ++i)
                var += (d[i] - mean) * (d[i] - mean);
            const double sd = std::sqrt(var / (double) w);
            size_t count = 0;
            for (size_t i = s; i < s + w; ++i)
                count += std::fabs(d[i] - mean) > sd ? 1 : 0;
            // Divides by the share of a Gaussian's samples beyond one standard deviation, so
            // Gaussian noise scores about 1 and spiky, sparse content, with few samples beyond the
            // deviation, scores lower.
            profile.push_back((double) count / (double) w / 0.3173105078629141);
        }
        a.echoDensityWindowMin = *std::min_element(profile.begin(), profile.end());
        // A single 20 ms window of low-frequency-dominated noise holds few independent samples, so its count
        // scatters widely even for perfectly Gaussian noise; the profile is judged by its mean over 0.5 s spans
        // (a sparse or gappy response falls short in every window and still shows).
        const size_t span = 50; // windows per 0.5 s at a 10 ms hop
        a.echoDensityMin = 1e9;
        // Takes spans of 50 windows, and a remainder under 25 joins the span before it. With 120
        // windows, the spans are 0..49 and then 50..119 (120 - 100 = 20 < 25), after which the
        // loop stops.
        for (size_t i = 0; i < profile.size(); i += span)
        {
            size_t end = std::min(profile.size(), i + span);
            if (profile.size() - end < span / 2)
                end = profile.size(); // a short remainder joins the last span
            double m = 0.0;
            for (size_t j = i; j < end; ++j)
                m += profile[j];
            a.echoDensityMin = std::min(a.echoDensityMin, m / (double) (end - i));
            if (end == profile.size())
                break;
        }
    }

    // 4. Width and 5. level: the two wet channels, short table then Damper table.
    std::vector<double> wet[2], raw[2];
    // xd·xs[ch] is the spectrum of the Damper table convolved with that channel's short table.
    // power applies the whole chain's power gain for level and tone. eq and plain keep complex
    // spectra with and without the equaliser for the time-domain correlation. Upper bins are left
    // for inverseReal to mirror.
    for (int ch = 0; ch < 2; ++ch)
    {
        std::vector<double> power(fft.size() / 2 + 1);
        std::vector<Complex> eq(fft.size()), plain(fft.size());
        for (size_t k = 0; k <= fft.size() / 2; ++k)
        {
            const double f = (double) k * binHz;
            const Complex c = xd[k] * xs[ch][k];
            power[k] = std::norm(c) * wetChainPower(f, fs, ch);
            plain[k] = c;
            eq[k] = c * equaliserResponse(f, fs);
        }
        a.levelDb[ch] = pinkLevelDb(power, binHz);
        // bandDeviationDb starts at 0 from the struct's initialiser, so it ends as the largest
        // absolute third-octave level.
        for (double c : thirdOctaveCentres(100.0, 2000.0))
            a.bandDeviationDb[ch] = std::max(a.bandDeviationDb[ch], std::fabs(pinkBandLevelDb(power, binHz, c)));
        a.fall1kTo8kDb[ch] = pinkBandLevelDb(power, binHz, 8000.0) - pinkBandLevelDb(power, binHz, 1000.0);
        wet[ch] = inverseReal(fft, std::move(eq));
        raw[ch] = inverseReal(fft, std::move(plain));
    }
    // Correlates from 100 ms to n + ns, the end of the convolution, which both inverse signals
    // cover because they hold fft.size() samples.
    const auto from = (size_t) (0.1 * fs), to = n + ns;
    a.correlation = lateCorrelation(wet[0], wet[1], from, to);
    a.correlationUnequalised = lateCorrelation(raw[0], raw[1], from, to);
    return a;
}

// Each failed check adds its message. The last three checks run once per channel, so their
// messages can appear twice.
std::vector<std::string> failedMeasures(const DamperAnalysis& a)
{
    std::vector<std::string> f;
    auto check = [&f](bool ok, const char* what) {
        if (!ok)
            f.emplace_back(what);
    };
    check(a.t60Fraction >= 0.75 && a.t60Fraction <= 0.95, "decay: T60 not within 75..95 % of the length");
    check(a.edcAt95Db <= -60.0, "decay: less than 60 dB of decay within the table");
    check(a.endPeakDb <= -70.0 && a.lastSampleDb <= -70.0, "decay: the end is not below -70 dB of the peak");
    check(a.maxEnvelopeRiseDb <= 3.0 && a.maxEnvelopeFallDb <= 10.0, "decay: a step in the envelope");
    check(a.rt8000 <= 0.6 * a.rt500, "colour: 8 kHz decays too slowly");
    check(a.rt125 >= 0.9 * a.rt500, "colour: 125 Hz decays too fast");
    check(a.ringingDb <= 6.0, "colour: ringing peak");
    check(a.echoDensityMin >= 0.9, "diffuseness: echo density below 0.9");
    check(std::fabs(a.correlation) <= 0.3, "width: channels correlated");
    for (int ch = 0; ch < 2; ++ch)
    {
        check(std::fabs(a.levelDb[ch]) <= 2.0, "level: pink-noise level off by more than 2 dB");
        check(a.bandDeviationDb[ch] <= 3.0, "tone: a band from 100 Hz to 2 kHz off by more than 3 dB");
        check(a.fall1kTo8kDb[ch] <= -6.0 && a.fall1kTo8kDb[ch] >= -12.0, "tone: 1 kHz to 8 kHz fall not 6..12 dB");
    }
    return f;
}

} // namespace Orv::Tools
