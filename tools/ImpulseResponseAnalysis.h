#pragma once

// Measurements of the reverb's impulse responses, shared by the generator (which shapes the tables against them)
// and the analysis tool and tests (which check them): decay, colour, diffuseness, width, and level and tone
// through the engine's fixed wet chain.

#include <complex>
#include <cstddef>
#include <string>
#include <vector>

namespace Orv::Tools
{

// The engine's wet chain at Mix 100 %: send gain, convolver output scale, fixed equaliser, left trim, rateGain.
constexpr double sendGain = 1.024911;
constexpr double wetScale = 0.014000000432133675;
constexpr double leftTrim = 0.9632678031921387;
double rateGainFor(double sampleRate);

// The fixed equaliser (low shelf, peak, high shelf) at f Hz.
std::complex<double> equaliserResponse(double f, double sampleRate);
// |gain of the whole wet chain|^2 at f Hz for output channel 0 (left) or 1 (right), tables not included.
double wetChainPower(double f, double sampleRate, int channel);

// Power spectra are |X[k]|^2 for k = 0..N/2, bin k at k * binHz.
// Level of a third-octave band (centre Hz) for pink-noise input, relative to the input: the band's mean of
// power / f over its mean of 1 / f, in dB.
double pinkBandLevelDb(const std::vector<double>& power, double binHz, double centreHz);
// Overall level for pink noise from 20 Hz to 20 kHz (or the Nyquist frequency), relative to the input, in dB.
double pinkLevelDb(const std::vector<double>& power, double binHz);
// Third-octave centres 1000 * 2^(i/3) from lo to hi Hz.
std::vector<double> thirdOctaveCentres(double loHz, double hiHz);

// Schroeder decay: reverse-integrated energy in dB relative to the total, one value per sample.
std::vector<double> energyDecayDb(const float* x, size_t n);
std::vector<double> energyDecayDb(const std::vector<double>& x);
// -60 dB time in seconds, extrapolated from a line fitted to the decay between -5 and -35 dB.
double decayTime(const std::vector<double>& edcDb, double sampleRate);

struct DamperAnalysis
{
    double lengthSeconds = 0;
    // 1. decay
    double t60 = 0;             // s, broadband
    double t60Fraction = 0;     // of the table's length
    double edcAt95Db = 0;       // decay curve at 95 % of the length
    double endPeakDb = 0;       // largest magnitude of the last 10 ms, relative to the table's peak
    double lastSampleDb = 0;    // the final sample, relative to the peak
    double maxEnvelopeRiseDb = 0; // largest rise between consecutive 50 ms levels from 100 ms on
    double maxEnvelopeFallDb = 0; // largest fall between them while within 60 dB of the top level
    // 2. colour
    double rt125 = 0, rt500 = 0, rt8000 = 0; // octave-band decay times, s
    double ringingDb = 0;       // highest narrow peak of the late spectrum above its third-octave smoothing
    // 3. diffuseness
    double echoDensityMin = 0;  // normalised echo density, 20 ms windows, from 100 ms on (lowest 0.5 s mean)
    double echoDensityWindowMin = 0; // the lowest single window
    // 4. width
    double correlation = 0;     // wet left vs wet right from 100 ms on, after the equaliser
    double correlationUnequalised = 0;
    // 5. level and tone, per output channel
    double levelDb[2] = {};     // pink noise, wet output vs input
    double bandDeviationDb[2] = {}; // largest |third-octave level| from 100 Hz to 2 kHz
    double fall1kTo8kDb[2] = {};    // level at 8 kHz minus level at 1 kHz
};

// Analyses Damper table d (n samples) with the set's two short tables (ns samples each) at its rate.
DamperAnalysis analyseDamper(const float* d, size_t n, const float* short0, const float* short1, size_t ns,
                             double sampleRate);

// The five measures' limits; returns the failed ones, empty when all hold.
std::vector<std::string> failedMeasures(const DamperAnalysis& a);

} // namespace Orv::Tools
