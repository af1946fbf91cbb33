#include "dsp/TarvexDsp.h"

#include "dsp/impulse_responses/ImpulseResponses.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <mutex>
#include <type_traits>

namespace Orv
{

namespace
{
double clamp01 (double x) { return x < 0.0 ? 0.0 : (x > 1.0 ? 1.0 : x); }
float clamp01f (float x) { return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x); }

int32_t debounceLimit (double fs) { return fs <= 50000.0 ? 49152 : (fs <= 100000.0 ? 98304 : 196608); }

// How long the output sounds after the input stops: the longest response after the early part, the largest
// pre-delay, and a crossfade in which the old slot's send goes on for 0.12 s and then fades out over one second.
double tailLength (size_t longestDamper, size_t longestShort, double fs)
{
    return std::max (0.0, (double) (longestDamper + longestShort) - 1.0) / fs + 0.5 + 0.12 + 1.0;
}

double rateGainFor (double fs)
{
    if (fs < 48000.0) return 1.0;
    if (fs < 88200.0) return 0.6894455931709226;
    if (fs < 96000.0) return 0.24266100950824154;
    if (fs < 176400.0) return 0.1798870915128788;
    if (fs < 192000.0) return 0.06237348354824192;
    return 0.04786300923226385;
}

// A sample that is not a number, infinite or beyond the float range must not reach the filter states or the
// convolver histories: it would stay there for good. The send hears it as silence.
double finiteOrZero (double x) { return std::abs (x) <= 3.4028234663852886e38 ? x : 0.0; }

// No audio comes near this (+180 dBFS), and a send held within it cannot overflow the convolvers'
// single-precision transforms, whose overflow would leave not-a-number in every state behind them.
constexpr float sendLimit = 1.0e9f;
float limitSend (float x) { return std::clamp (x, -sendLimit, sendLimit); }

// Sets that engines share: each engine holds the ones it uses, and a set that no engine holds is freed. The mutex
// is held while a missing set is made, so that engines prepared at the same time make it once.
template <typename Set>
struct SharedSets
{
    std::mutex mutex;
    std::vector<std::weak_ptr<const Set>> sets;

    template <typename Matches, typename Make>
    std::shared_ptr<const Set> findOrMake (const Matches& matches, const Make& make)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        sets.erase (std::remove_if (sets.begin(), sets.end(), [] (const auto& set) { return set.expired(); }), sets.end());
        for (const auto& set : sets)
            if (auto found = set.lock(); found != nullptr && matches (*found))
                return found;
        std::shared_ptr<const Set> made = make();
        sets.push_back (made);
        return made;
    }
};

template <typename Set>
SharedSets<Set>& sharedSets()
{
    static SharedSets<Set> shared;
    return shared;
}

bool fits (const TarvexDsp::Spectra& s, double sampleRate, size_t head, size_t tail)
{
    return s.builtIn && s.sampleRate == sampleRate && s.dampers[0].headBlockSize == head
           && s.dampers[0].tailBlockSize == tail;
}

// The two output channels side by side in one register: packed arithmetic does the same operations on both
// and gives each channel exactly its own result.
typedef double Pair __attribute__ ((vector_size (16)));
using PairSection = FilterSection::RunOf<Pair>;

PairSection pairRun (const FilterSection& f)
{
    return { f.b0, f.b1, f.a1, f.b2, f.a2, Pair { f.state[0][0], f.state[1][0] },
             Pair { f.state[0][1], f.state[1][1] } };
}

void keepPair (FilterSection& f, const PairSection& r, int channel)
{
    f.state[channel][0] = r.s0[channel];
    f.state[channel][1] = r.s1[channel];
}

// Values outside 0..9 load the nearest end; the integer part is taken.
int32_t damperIndexFor (float rawValue)
{
    const double v = rawValue;
    return v <= 0.0 ? 0 : (v >= 9.0 ? 9 : (int32_t) v);
}
} // namespace

TarvexDsp::TarvexDsp()
    : preDelayBuffer (std::make_unique<DelayBuffer>())
{
    latencySamples = 0;
}

TarvexDsp::~TarvexDsp() = default;

double TarvexDsp::crossLength() const { return (double) (int64_t) (0.1 * sampleRate); }

int32_t TarvexDsp::ringOutTime (size_t outgoingLength, size_t incomingLength) const
{
    const double cross = crossLength();
    const double samples = 1.2 * cross + sampleRate + (double) std::max (outgoingLength, incomingLength);
    return (int32_t) std::min (samples, 2147483647.0);
}

void TarvexDsp::useImpulseResponses (const std::vector<float>& shortLeft, const std::vector<float>& shortRight,
                                     const std::vector<std::vector<float>>& dampers)
{
    useCustomResponses = true;
    customShortIrs[0] = shortLeft;
    customShortIrs[1] = shortRight;
    for (int k = 0; k < numSlots; ++k)
        customDamperIrs[k] = k < (int) dampers.size() ? dampers[(size_t) k] : std::vector<float>();
    blockSize = 0; // the next prepare rebuilds; until then the audio passes unchanged
    configured = false;
}

void TarvexDsp::loadBaseRateSet()
{
    if (useCustomResponses)
    {
        for (int k = 0; k < 2; ++k)
            shortIrs[k] = customShortIrs[k];
        for (int k = 0; k < numSlots; ++k)
            damperIrs[k] = customDamperIrs[k];
        return;
    }
    copyBuiltInSet (baseRate, damperIrs, shortIrs);
}

void TarvexDsp::loadResponses (bool convert)
{
    if (converted != nullptr)
    {
        for (int k = 0; k < numSlots; ++k)
            damperIrs[k] = converted->dampers[k];
        for (int k = 0; k < 2; ++k)
            shortIrs[k] = converted->shortIrs[k];
        return;
    }
    loadBaseRateSet();
    if (convert)
        convertSet (damperIrs, shortIrs);
}

void TarvexDsp::copyBuiltInSet (double rate, std::vector<float> (&dampers)[numSlots], std::vector<float> (&shorts)[2])
{
    for (int k = 0; k < numSlots; ++k)
    {
        const auto table = ImpulseResponses::damper (rate, k);
        dampers[k].assign (table.data, table.data + table.size);
    }
    for (int k = 0; k < 2; ++k)
    {
        const auto table = ImpulseResponses::shortIr (rate, k);
        shorts[k].assign (table.data, table.data + table.size);
    }
}

// All twelve responses side by side, from the base rate to the host rate.
void TarvexDsp::convertSet (std::vector<float> (&dampers)[numSlots], std::vector<float> (&shorts)[2])
{
    std::vector<float>* tables[numSlots + 2];
    for (int k = 0; k < numSlots; ++k)
        tables[k] = &dampers[k];
    for (int k = 0; k < 2; ++k)
        tables[numSlots + k] = &shorts[k];
    resampler.convertSet (tables, std::size (tables), resampleDown, resampleUp);
}

// The built-in set at this rate, converted once for every engine running at a rate with the same conversion and
// held while this one does: a rebuild at the same rate, or another engine joining, converts nothing.
void TarvexDsp::holdConvertedSet (bool convert)
{
    const bool wanted = convert && ! useCustomResponses;
    const auto same = [this] (const ConvertedSet& set) {
        return set.baseRate == baseRate && set.down == resampleDown && set.up == resampleUp;
    };
    if (converted != nullptr && ! (wanted && same (*converted)))
        converted.reset(); // freed before another rate's set is made
    if (! wanted || converted != nullptr)
        return;

    converted = sharedSets<ConvertedSet>().findOrMake (same, [this] {
        auto made = std::make_shared<ConvertedSet>();
        made->baseRate = baseRate;
        made->down = resampleDown;
        made->up = resampleUp;
        copyBuiltInSet (baseRate, made->dampers, made->shortIrs);
        convertSet (made->dampers, made->shortIrs);
        return std::shared_ptr<const ConvertedSet> (std::move (made));
    });
}

std::shared_ptr<const TarvexDsp::Spectra> TarvexDsp::makeSpectra() const
{
    auto made = std::make_shared<Spectra>();
    made->sampleRate = sampleRate;
    made->builtIn = ! useCustomResponses;
    for (int side = 0; side < 2; ++side)
        made->shortIrs[side].make (headBlockSize, tailBlockSize, shortIrs[side].data(), shortIrs[side].size());
    for (int k = 0; k < numSlots; ++k)
        made->dampers[k].make (headBlockSize, tailBlockSize, damperIrs[k].data(), damperIrs[k].size());
    return made;
}

// The responses at the host rate, as raw tables (reference configuration) or as spectra found or made, and the
// convolvers built on them.
void TarvexDsp::setUpConvolvers (bool convert)
{
    for (int i = 0; i < numConvolvers; ++i)
    {
        earlyConvolvers[i].reset(); // nothing points at the spectra about to be released
        damperConvolvers[i].reset();
    }
    const bool shareable = ! referenceTiming && ! useCustomResponses;
    if (spectra != nullptr && ! (shareable && fits (*spectra, sampleRate, headBlockSize, tailBlockSize)))
        spectra.reset(); // freed before another configuration's set is made
    holdConvertedSet (convert);

    if (referenceTiming)
    {
        loadResponses (convert);
    }
    else if (! shareable)
    {
        loadResponses (convert);
        spectra = makeSpectra();
    }
    else if (spectra == nullptr)
    {
        spectra = sharedSets<Spectra>().findOrMake (
            [this] (const Spectra& set) { return fits (set, sampleRate, headBlockSize, tailBlockSize); },
            [this, convert] {
                loadResponses (convert);
                return makeSpectra();
            });
    }

    for (int k = 0; k < numSlots; ++k)
        damperIrLengths[k] = spectra != nullptr ? spectra->dampers[k].irLength : damperIrs[k].size();
    // Every Damper convolver is partitioned for the longest response, so any of them reloads in place.
    int longest = numSlots - 1;
    for (int k = 0; k < numSlots; ++k)
        if (damperIrLengths[k] > damperIrLengths[longest])
            longest = k;

    if (spectra != nullptr)
    {
        // The convolvers read the spectra from now on; the tables are not needed again.
        for (auto& table : damperIrs)
            std::vector<float>().swap (table);
        for (auto& table : shortIrs)
            std::vector<float>().swap (table);
        std::vector<float>().swap (zeroIr);
    }
    else
    {
        zeroIr.assign (damperIrLengths[longest], 0.0f);
    }

    // Every convolver was reset above, so none points into the scratch while it grows.
    workspace.reserve (tailBlockSize);
    for (int k = 0; k < numSlots; ++k)
    {
        for (int side = 0; side < 2; ++side)
        {
            const int i = 2 * k + side;
            if (spectra != nullptr)
            {
                earlyConvolvers[i].init (headBlockSize, tailBlockSize, spectra->shortIrs[side], &workspace);
                damperConvolvers[i].init (headBlockSize, tailBlockSize, spectra->dampers[longest], &workspace);
            }
            else
            {
                earlyConvolvers[i].init (headBlockSize, tailBlockSize, shortIrs[side].data(), shortIrs[side].size(),
                                         &workspace);
                damperConvolvers[i].init (headBlockSize, tailBlockSize, damperIrs[longest].data(),
                                          damperIrs[longest].size(), &workspace);
            }
            // The tail stages' work is spread over the following tail block and levelled over all convolvers by
            // paceTailWork; the reference timing does it all in the call that completes a tail block.
            for (auto* c : { &earlyConvolvers[i], &damperConvolvers[i] })
            {
                if (spectra != nullptr)
                    c->tailWorkPacedByCaller();
                else
                    c->spreadTailWork (false);
            }
        }
    }
}

void TarvexDsp::resampleImpulseResponse (int32_t down, int32_t up, int32_t index, bool shortSet)
{
    if (index < 0 || index >= (shortSet ? 2 : numSlots))
        return;
    auto& response = shortSet ? shortIrs[index] : damperIrs[index];
    resampler.convert (response, down, up);
}

void TarvexDsp::prepare (double newSampleRate, int32_t newBlockSize, int32_t newNumInputs, int32_t newNumOutputs,
                         int32_t, int32_t)
{
    preparing = true;

    // Judged as the processor judges it, so that it hands everything over whenever this rebuilds. A switch-on that
    // could not get its memory is tried again, whatever comes.
    const bool unchanged = ! switchOnFailed && sameSampleRate (newSampleRate, sampleRate) && newBlockSize == blockSize
                           && newNumInputs == numInputs && newNumOutputs == numOutputs;
    if (unchanged)
        sampleRate = newSampleRate; // compared with the next one, as the processor does
    else
    {
        rebuildUnheard = false; // the start value below switches into slot 0 as usual
        switchOnFailed = false;
        blockSize = newBlockSize;
        sampleRate = newSampleRate;
        numInputs = newNumInputs;
        numOutputs = newNumOutputs;

        // A rate or block size that cannot be processed leaves the engine passing audio through.
        configured = std::isfinite (sampleRate) && sampleRate > 0.0 && blockSize > 0;
        if (! configured)
        {
            tailSeconds = 0.0; // nothing rings
            return;
        }

        try
        {
            rebuild();
        }
        catch (const std::exception&)
        {
            // No memory for this configuration (a very high rate, or a host short of memory): all that was taken is
            // given back and the audio passes through, as at a rate that cannot be processed. The host never sees
            // the failure.
            releaseBuffers();
            configured = false;
            switchOnFailed = true;
            tailSeconds = 0.0;
            meterLevel.exchange (0.0);
            return;
        }
    }

    if (! configured)
        return;

    for (size_t j = 0; j < 5; ++j)
        smoothedCurrent[j] = smoothedTarget[j];
    if (resampler.upHistory != nullptr)
        resampler.upHistory->clear();
    if (resampler.downHistory != nullptr)
        resampler.downHistory->clear();
    preDelayBuffer->clear();
    meterLevel.exchange (0.0);
    bassCutSection.reset();
    lowShelfSection.reset();
    peakSection.reset();
    highShelfSection.reset();
    meterFilter.x1 = meterFilter.x2 = meterFilter.y1 = meterFilter.y2 = 0.0;
}

// Everything for the configuration just stored: buffers, responses and convolvers, the fixed sections, and the
// start values with Damper response 4 fading into slot 0. Throws where memory runs out.
void TarvexDsp::rebuild()
{
    monoToStereo = numOutputs == 2 && numInputs == 1;
    smootherCoefficient = 1.0 - std::exp (-20.0 / sampleRate);
    smootherCount = 5;

    const int32_t delayChannels = std::min (std::max (std::max (numInputs, numOutputs), 1), 2);
    // Two samples at least, so that the interpolated read always has a pair to read.
    const int32_t delayLength = (int32_t) std::max (2.0, std::min (sampleRate, 1.0e9));
    preDelayBuffer = std::make_unique<DelayBuffer> (std::move (preDelayBuffer), delayChannels, delayLength);
    maxPreDelay = (double) (delayLength - 2);

    lowShelfSection.setCoefficients (designLowShelf (sampleRate));
    peakSection.setCoefficients (designPeak (sampleRate));
    highShelfSection.setCoefficients (designHighShelf (sampleRate));
    {
        const auto k = designMeterLowPass (sampleRate);
        meterFilter.b0 = k.b0;
        meterFilter.b1 = k.b1;
        meterFilter.a1 = k.a1;
        meterFilter.b2 = k.b2;
        meterFilter.a2 = k.a2;
    }

    // The set whose rate divides best into the host rate; where those factors exceed the resampler's
    // tables, the nearer set with the closest factors that fit.
    const ResamplePlan plan = ImpulseResponseResampler::plan (sampleRate);
    baseRate = plan.baseRate;
    resampleDown = plan.down;
    resampleUp = plan.up;
    const bool convert = plan.convert && sampleRate != 44100.0 && sampleRate != 48000.0;

    rateGain = rateGainFor (sampleRate);

    const auto block = (size_t) blockSize;
    for (int k = 0; k < numConvolvers; ++k)
    {
        slotOutputs[k].assign (block, 0.0f);
        earlyOutputs[k].assign (block, 0.0f);
    }
    for (int k = 0; k < maxChannels; ++k)
        filteredSends[k].assign (block, 0.0f);
    retiredSendLeft.assign (block, 0.0f);
    retiredSendRight.assign (block, 0.0f);
    for (auto& sums : wetSums)
        sums.assign (block, 0.0);
    for (int k = 0; k < 2; ++k)
    {
        bypassOutputs[k].assign (block, 0.0f);
        bypassOutputsDouble[k].assign (block, 0.0);
    }

    activeLeft = 0;
    activeRight = 1;
    headBlockSize = conv::BlockSizeFor (block);
    tailBlockSize = std::max ((size_t) 8192, 2 * headBlockSize);
    reloadPending = false;
    tailWorkCredit = 0.0; // the old convolvers' work left undone goes with them
    for (int k = 0; k < numSlots; ++k)
    {
        slotLife[k] = 0;
        slotOutputsStale[k] = false;
    }
    for (int k = 0; k < numConvolvers; ++k)
        fadeOutPosition[k] = 1.0;
    fadeInPosition[0] = fadeInPosition[1] = 1.0;
    activeSlot = -1;

    setUpConvolvers (convert);
    size_t longestShort = 0;
    for (int k = 0; k < 2; ++k)
        longestShort = std::max (longestShort, spectra != nullptr ? spectra->shortIrs[k].irLength
                                                                  : shortIrs[k].size());
    tailSeconds = tailLength (*std::max_element (std::begin (damperIrLengths), std::end (damperIrLengths)),
                              longestShort, sampleRate);

    for (int k = 0; k < maxChannels; ++k)
    {
        inputCopies[k].assign (block, 0.0);
        sendBuffers[k].assign (block, 0.0f);
    }

    outputGain[0] = 0.9632678031921387;
    outputGain[1] = 1.0;

    // The parameters' defaults: Power on, BassCut 0.1, Delay 0, Damper choice 4, Mix 0.166.
    powerOn = true;
    smoothedTarget[0] = 1.0;
    designBassCut (0.1f);
    smoothedTarget[2] = 0.0;
    setDamper (4.0f);
    rebuildUnheard = true;
    smoothedTarget[4] = (double) 0.166f;
}

// What a rebuild allocates, given back: the engine then holds no buffers until the next rebuild.
void TarvexDsp::releaseBuffers() noexcept
{
    for (int i = 0; i < numConvolvers; ++i)
    {
        earlyConvolvers[i].reset(); // nothing points at the spectra about to be released
        damperConvolvers[i].reset();
    }
    spectra.reset();
    converted.reset();
    workspace.clear();
    preDelayBuffer.reset();
    const auto release = [] (auto&... vectors) { (std::decay_t<decltype (vectors)>().swap (vectors), ...); };
    for (int k = 0; k < maxChannels; ++k)
        release (inputCopies[k], sendBuffers[k], filteredSends[k]);
    for (int k = 0; k < numConvolvers; ++k)
        release (slotOutputs[k], earlyOutputs[k]);
    for (int k = 0; k < numSlots; ++k)
        release (damperIrs[k]);
    for (int k = 0; k < 2; ++k)
        release (shortIrs[k], wetSums[k], bypassOutputs[k], bypassOutputsDouble[k]);
    release (zeroIr, retiredSendLeft, retiredSendRight);
}

void TarvexDsp::designBassCut (float rawValue)
{
    const float corner = 990.0f * rawValue + 10.0f;
    bassCutSection.setCoefficients (Orv::designBassCut (std::min (0.4975 * sampleRate, (double) corner), sampleRate));
}

void TarvexDsp::setParameter (int32_t index, float rawValue)
{
    // A value that is not a number would stay in the smoothers and filters for good.
    if (! std::isfinite (rawValue))
        return;

    switch (index)
    {
        case 0:
            powerOn = rawValue > 0.5f;
            setSmoothedTarget (0, rawValue > 0.5f ? 1.0 : 0.0);
            break;
        case 1:
            designBassCut (rawValue);
            break;
        case 2:
            setDamper (rawValue);
            break;
        case 3:
        {
            const double v = rawValue;
            double ms = v > 0.33 ? 0.0468 * std::exp (9.2755 * v) : 3.03 * v;
            if (ms > 499.0)
                ms = 500.0;
            // Kept inside the pre-delay buffer whatever the value.
            setSmoothedTarget (2, std::clamp (sampleRate * 0.001 * ms, 0.0, maxPreDelay));
            break;
        }
        case 4:
            setSmoothedTarget (4, rawValue);
            break;
        default:
            break;
    }
}

// Nothing has been heard since the rebuild: the value starts where the parameter holds it, as the Damper does,
// instead of gliding there from the start value.
void TarvexDsp::setSmoothedTarget (int smoother, double value)
{
    smoothedTarget[smoother] = value;
    if (rebuildUnheard)
        smoothedCurrent[smoother] = value;
}

void TarvexDsp::setDamper (float rawValue)
{
    damperValue = rawValue;
    if (! damperSwapAllowed && ! preparing && ! rebuildUnheard)
    {
        damperPending = 1;
        return;
    }
    // The value is carried out now: a debounce still counting would switch to it a second time.
    damperPending = 0;
    if (! configured)
        return;

    if (reloadPending)
        reloadIfPending(); // never leave a slot with its two sides holding different responses

    // Nothing has been heard since the rebuild: slot 0 takes the value the parameters hold in place of the start
    // value, and its soft entry stays. A switch would sum slot 0, the start value's room, at full output.
    const int32_t index = damperIndexFor (rawValue);
    if (rebuildUnheard)
    {
        if (index != damperIrIndex)
        {
            damperIrIndex = index;
            slotIrLength[activeLeft] = damperIrLengths[index];
            reloadSlot = activeSlot;
            reloadPending = true;
            reloadIfPending();
        }
        damperSwapAllowed = false;
        return;
    }

    const int32_t oldSlot = activeSlot;
    const int32_t newSlot = (oldSlot + 1 + numSlots) % numSlots;
    activeSlot = newSlot;
    pendingSlot = newSlot;

    // A slot whose ring-out has finished starts from silence; only a slot still ringing keeps its history.
    const bool silent = slotLife[newSlot] <= 0;
    if (silent)
        startSlotFromSilence (newSlot);
    slotOutputsStale[newSlot] = false;

    damperIrIndex = index;
    const size_t length = damperIrLengths[damperIrIndex];
    slotIrLength[2 * newSlot] = length;

    const double cross = crossLength();
    fadeInPosition[0] = fadeInPosition[1] = -cross;
    fadeOutPosition[activeLeft] = -1.2 * cross;
    fadeOutPosition[activeRight] = -1.2 * cross;
    reloadSlot = newSlot;
    slotLife[std::max (oldSlot, 0)] = ringOutTime (slotIrLength[activeLeft], length);
    activeLeft = 2 * newSlot;
    activeRight = 2 * newSlot + 1;
    pendingSlot = -1;

    reloadPending = true;
    if (preparing)
        reloadIfPending();

    damperSwapAllowed = false;
    fadeActive = 1;
}

void TarvexDsp::startSlotFromSilence (int32_t slot)
{
    for (int side = 0; side < 2; ++side)
    {
        earlyConvolvers[2 * slot + side].clearHistory();
        damperConvolvers[2 * slot + side].clearHistory();
    }
}

void TarvexDsp::reloadIfPending()
{
    if (! reloadPending)
        return;
    const auto& response = damperIrs[damperIrIndex];
    for (int side = 0; side < 2; ++side)
    {
        auto& convolver = damperConvolvers[2 * reloadSlot + side];
        if (spectra != nullptr)
            convolver.reloadSpectra (spectra->dampers[damperIrIndex]);
        else
            convolver.reloadImpulseResponse (response.data(), zeroIr.data(), response.size());
    }
    reloadPending = false;
}

void TarvexDsp::advanceDebounce (int32_t n)
{
    if (damperPending <= 0 || n <= 0)
        return;
    const int32_t blocks = debounceLimit (sampleRate) / n;
    if (damperPending >= blocks)
    {
        damperSwapAllowed = true;
        setDamper (damperValue); // the reload follows at the start of the next block
    }
    else
    {
        ++damperPending;
    }
}

void TarvexDsp::convolveBlock (int32_t n, int32_t numChannels)
{
    const auto count = (size_t) n;
    const float* send = filteredSends[0].data();

    if (fadeActive > 0)
    {
        fadeActive = 0;
        for (int s = 0; s < numSlots; ++s)
        {
            const int left = 2 * s, right = 2 * s + 1;
            if (slotLife[s] <= 0)
            {
                // Its ring-out has finished: from now on it is silent, not a replay of its last block.
                if (slotOutputsStale[s] && left != activeLeft)
                {
                    std::fill (slotOutputs[left].begin(), slotOutputs[left].end(), 0.0f);
                    std::fill (slotOutputs[right].begin(), slotOutputs[right].end(), 0.0f);
                }
                slotOutputsStale[s] = false;
                continue;
            }
            fadeActive += slotLife[s];
            slotLife[s] -= n;

            if (left == activeLeft)
            {
                // The active slot is convolved by the main pass; only its fade positions move on.
                fadeOutPosition[left] += (double) n;
                fadeOutPosition[right] += (double) n;
                continue;
            }

            float* a = retiredSendLeft.data();
            float* b = retiredSendRight.data();
            for (int32_t i = 0; i < n; ++i)
            {
                a[i] = (1.0f - clamp01f ((float) (fadeOutPosition[left] / sampleRate))) * send[i];
                fadeOutPosition[left] += 1.0;
                b[i] = (1.0f - clamp01f ((float) (fadeOutPosition[right] / sampleRate))) * send[i];
                fadeOutPosition[right] += 1.0;
            }
            earlyConvolvers[left].process (a, earlyOutputs[left].data(), count);
            earlyConvolvers[right].process (b, earlyOutputs[right].data(), count);
            conv::TwoStageConvolver::processPair (damperConvolvers[left], earlyOutputs[left].data(), slotOutputs[left].data(),
                                                  damperConvolvers[right], earlyOutputs[right].data(),
                                                  slotOutputs[right].data(), count);
            slotOutputsStale[s] = true;
        }
    }

    // The early convolvers of a slot hear the same send, and its Damper convolvers load the same response: side by
    // side, each block or partition is read once for both.
    if (numChannels == 2)
        conv::TwoStageConvolver::processTwins (earlyConvolvers[activeLeft], earlyConvolvers[activeRight], send,
                                               earlyOutputs[activeLeft].data(), earlyOutputs[activeRight].data(), count);
    else if (numChannels == 1)
        earlyConvolvers[activeLeft].process (send, earlyOutputs[activeLeft].data(), count);
    if (numChannels == 2)
        conv::TwoStageConvolver::processPair (damperConvolvers[activeLeft], earlyOutputs[activeLeft].data(),
                                              slotOutputs[activeLeft].data(), damperConvolvers[activeRight],
                                              earlyOutputs[activeRight].data(), slotOutputs[activeRight].data(), count);
    else if (numChannels == 1)
        damperConvolvers[activeLeft].process (earlyOutputs[activeLeft].data(), slotOutputs[activeLeft].data(), count);
}

// Earliest deadline first at the least even rate that meets every deadline: the convolvers' spread tail work,
// ordered by the samples left before each is due, gets per call the largest of (work due by a deadline) / (calls
// before it), so that work begun in one call by many convolvers is spread over all the calls it may use. Steps
// are not split: a share too small for the next step is kept for the following call. A slot's two sides go
// together, reading their response once.
void TarvexDsp::paceTailWork (int32_t n)
{
    if (spectra == nullptr || n <= 0)
        return;
    struct Job
    {
        conv::TwoStageConvolver* sides[2];
        double left;
        size_t due;
    } jobs[2 * numConvolvers];
    int count = 0;
    const auto add = [&] (const Job& job) {
        int at = count++;
        for (; at > 0 && jobs[at - 1].due > job.due; --at)
            jobs[at] = jobs[at - 1];
        jobs[at] = job;
    };
    for (auto* set : { earlyConvolvers, damperConvolvers })
        for (int i = 0; i < numConvolvers; i += 2)
        {
            auto &a = set[i], &b = set[i + 1];
            const double leftA = a.tailWorkLeft(), leftB = b.tailWorkLeft();
            const size_t dueA = a.samplesBeforeTailWorkIsDue(), dueB = b.samplesBeforeTailWorkIsDue();
            if (leftA > 0.0 && leftB > 0.0 && dueA == dueB)
            {
                add ({ { &a, &b }, leftA + leftB, dueA });
                continue;
            }
            if (leftA > 0.0)
                add ({ { &a, nullptr }, leftA, dueA });
            if (leftB > 0.0)
                add ({ { &b, nullptr }, leftB, dueB });
        }
    if (count == 0)
    {
        tailWorkCredit = 0.0;
        return;
    }

    double rate = 0.0, due = 0.0;
    for (int j = 0; j < count; ++j)
    {
        due += jobs[j].left;
        const double calls = std::max (1.0, std::ceil ((double) jobs[j].due / (double) n));
        rate = std::max (rate, due / calls);
    }
    tailWorkCredit += rate;
    for (int j = 0; j < count; ++j)
    {
        auto& a = *jobs[j].sides[0];
        auto* b = jobs[j].sides[1];
        tailWorkCredit -= b != nullptr ? conv::TwoStageConvolver::advanceTailWork (a, *b, tailWorkCredit)
                                       : a.advanceTailWork (tailWorkCredit);
        if (a.tailWorkLeft() > 0.0 || (b != nullptr && b->tailWorkLeft() > 0.0))
            break;
    }
}

void TarvexDsp::gatherWet (int32_t n, int32_t numChannels)
{
    const double fs = sampleRate;
    for (int32_t ch = 0; ch < numChannels; ++ch)
    {
        double* w = wetSums[ch].data();
        const int active = ch == 0 ? activeLeft : activeRight;
        if (fadeActive < 1)
        {
            const float* o = slotOutputs[active].data();
            for (int32_t i = 0; i < n; ++i)
                w[i] = (double) (o[i] * wetScale);
            continue;
        }

        // Slot by slot over the part: every sample's sum still adds the slots in order, from zero.
        std::fill (w, w + n, 0.0);
        for (int s = 0; s < numSlots; ++s)
        {
            const int k = 2 * s + ch;
            const float* o = slotOutputs[k].data();
            if (k != active)
            {
                for (int32_t i = 0; i < n; ++i)
                    w[i] += (double) (o[i] * wetScale);
                continue;
            }
            double position = fadeInPosition[ch];
            for (int32_t i = 0; i < n; ++i)
            {
                double term = (double) (o[i] * wetScale);
                term *= clamp01 (position / fs);
                position += 1.0;
                w[i] += term;
            }
            fadeInPosition[ch] = position;
        }
    }
}

// The per-sample work after the convolvers: equaliser, pre-delay, mix and the meter. Smoothers, filter states
// and delay positions stay in locals over the part and are stored once. The two output channels run side by
// side through the same operations; a channel that is not there runs along unheard and is never stored.
template <typename Sample>
void TarvexDsp::processChain (int32_t n, int32_t numChannels, int32_t ins, Sample* const* out)
{
    PairSection low = pairRun (lowShelfSection), peak = pairRun (peakSection), high = pairRun (highShelfSection);
    DelayBuffer::Cursor line[2] = {};
    const double* wet[2] = { wetSums[0].data(), wetSums[1].data() };
    const double* dry[2] = {}; // null: the channel has no input
    for (int ch = 0; ch < numChannels; ++ch)
        line[ch] = preDelayBuffer->cursor (ch);
    for (int ch = 0; ch < std::min (ins, 2); ++ch)
        dry[ch] = inputCopies[ch].data();
    const Pair gain = { outputGain[0], outputGain[1] };

    const double k = smootherCoefficient, rate = rateGain;
    const double powerTarget = smoothedTarget[0], delayTarget = smoothedTarget[2], mixTarget = smoothedTarget[4];
    double power = smoothedCurrent[0], delay = smoothedCurrent[2], mix = smoothedCurrent[4];
    MeterFilter f = meterFilter;
    double published = meterLevel.load (std::memory_order_relaxed);
    for (int32_t i = 0; i < n; ++i)
    {
        power += (powerTarget - power) * k;
        delay += (delayTarget - delay) * k;
        mix += (mixTarget - mix) * k;
        const auto whole = (int32_t) delay;
        const double fraction = delay - (double) whole;

        const Pair w = high.process (peak.process (low.process (Pair { wet[0][i], wet[1][i] })));
        line[0].write (w[0]);
        line[1].write (w[1]);
        const Pair h0 = { line[0].read (whole), line[1].read (whole) };
        const Pair h1 = { line[0].read (whole + 1), line[1].read (whole + 1) };
        const Pair delayed = h0 + fraction * (h1 - h0);
        const Pair wetOut = delayed * gain * rate;

        const Pair x = { dry[0] != nullptr ? dry[0][i] : 0.0, dry[1] != nullptr ? dry[1][i] : 0.0 };
        const Pair m = (wetOut - sendGain * x) * mix + sendGain * x;
        const Pair o = (sendGain * m - x) * power + x;
        const Pair quiet = wetOut * mix; // what the meter hears where the dry path carries a bad sample
        double level = 0.0;
        for (int ch = 0; ch < numChannels; ++ch)
        {
            out[ch][i] = (Sample) o[ch];
            const double heard = std::isfinite (m[ch]) ? m[ch] : quiet[ch];
            level = std::max (level, std::abs (heard * meterScale));
        }

        const double y = f.b0 * level + f.b1 * f.x1 + f.b2 * f.x2 - f.a1 * f.y1 - f.a2 * f.y2;
        f.x2 = f.x1;
        f.x1 = level;
        f.y2 = f.y1;
        f.y1 = std::clamp (y, 0.0, 1.0);
        published = y;
    }

    smoothedCurrent[0] = power;
    smoothedCurrent[2] = delay;
    smoothedCurrent[4] = mix;
    meterFilter = f;
    for (int ch = 0; ch < numChannels; ++ch)
    {
        keepPair (lowShelfSection, low, ch);
        keepPair (peakSection, peak, ch);
        keepPair (highShelfSection, high, ch);
        preDelayBuffer->keep (ch, line[ch]);
    }
    // Only the part's last value can be seen by the meter's reader, so it is published once.
    meterLevel.exchange (published);
}

template <typename Sample>
void TarvexDsp::processPart (int32_t offset, int32_t n, Sample* const* inputs, Sample* const* outputs)
{
    reloadIfPending();

    const int32_t outs = std::clamp (numOutputs, 0, maxChannels);
    const int32_t ins = monoToStereo ? 2 : std::clamp (numInputs, 0, maxChannels);
    const int32_t numChannels = std::min (outs, 2);
    Sample* out[maxChannels] = {};
    for (int32_t c = 0; c < outs; ++c)
        out[c] = outputs[c] + offset;

    // Every input sample of the part is read before any output is written: the buffers may be the same.
    for (int32_t c = 0; c < ins; ++c)
    {
        const Sample* in = (monoToStereo ? inputs[0] : inputs[c]) + offset;
        double* copy = inputCopies[c].data();
        for (int32_t i = 0; i < n; ++i)
            copy[i] = (double) in[i];
    }

    float* send = sendBuffers[0].data();
    float* filtered = filteredSends[0].data();
    if (outs > 0)
    {
        const double* left = ins > 0 ? inputCopies[0].data() : nullptr;
        const double* right = ins > 1 ? inputCopies[1].data() : nullptr;
        FilterSection::Run cut = bassCutSection.run (0);
        for (int32_t i = 0; i < n; ++i)
        {
            double s = 0.0;
            if (outs == 1)
                s = left != nullptr ? finiteOrZero (left[i]) : 0.0;
            else
                s = ((left != nullptr ? finiteOrZero (left[i]) : 0.0)
                     + (right != nullptr ? finiteOrZero (right[i]) : 0.0))
                    / 2.0;
            float x = (float) (s * sendGain);
            if (! std::isfinite (x))
                x = 0.0f; // a double input beyond the float range
            send[i] = x = limitSend (x);
            float y = (float) cut.process ((double) x);
            if (! std::isfinite (y))
                y = 0.0f;
            filtered[i] = limitSend (y);
        }
        bassCutSection.keep (0, cut);
    }
    else
    {
        std::fill (send, send + n, 0.0f); // no outputs: the ring-outs hear silence
        std::fill (filtered, filtered + n, 0.0f);
    }

    convolveBlock (n, numChannels);
    paceTailWork (n);

    gatherWet (n, numChannels);
    processChain (n, numChannels, ins, out);

    advanceDebounce (n);
}

template <typename Sample>
void TarvexDsp::processAll (int32_t numSamples, Sample* const* inputs, Sample* const* outputs)
{
    preparing = false;

    if (! configured)
    {
        // Never prepared with a usable configuration: the audio passes unchanged.
        for (int32_t c = 0; c < std::min (std::clamp (numInputs, 0, maxChannels), std::clamp (numOutputs, 0, maxChannels)); ++c)
            if (inputs[c] != outputs[c])
                std::copy (inputs[c], inputs[c] + std::max (numSamples, 0), outputs[c]);
        return;
    }

    if (numSamples <= 0)
    {
        reloadIfPending();
        convolveBlock (0, std::min (std::clamp (numOutputs, 0, maxChannels), 2));
        return; // nothing heard: values handed over after a rebuild still take effect at once
    }
    rebuildUnheard = false;

    // Longer blocks than prepared for run in parts that fit the work vectors.
    for (int32_t done = 0; done < numSamples;)
    {
        const int32_t n = std::min (numSamples - done, blockSize);
        processPart (done, n, inputs, outputs);
        done += n;
    }
}

void TarvexDsp::process (int32_t numSamples, float* const* inputs, float* const* outputs)
{
    processAll (numSamples, inputs, outputs);
}

void TarvexDsp::process (int32_t numSamples, double* const* inputs, double* const* outputs)
{
    processAll (numSamples, inputs, outputs);
}

template <typename Sample>
void TarvexDsp::processUnheard (int32_t numSamples, Sample* const* inputs, std::vector<Sample> (&scratch)[2])
{
    if (! configured || numSamples <= 0)
    {
        processAll (numSamples, inputs, inputs); // writes nothing here
        return;
    }

    preparing = false;
    rebuildUnheard = false;
    Sample* out[maxChannels] = { scratch[0].data(), scratch[1].data() }; // only the first two are written
    const int32_t ins = std::clamp (numInputs, 0, maxChannels);
    for (int32_t done = 0; done < numSamples;)
    {
        const int32_t n = std::min (numSamples - done, blockSize);
        Sample* in[maxChannels] = {};
        for (int32_t c = 0; c < ins; ++c)
            in[c] = inputs[c] + done;
        processPart (0, n, in, out);
        done += n;
    }
}

void TarvexDsp::processBypassed (int32_t numSamples, float* const* inputs, float* const*)
{
    processUnheard (numSamples, inputs, bypassOutputs);
}

void TarvexDsp::processBypassed (int32_t numSamples, double* const* inputs, double* const*)
{
    processUnheard (numSamples, inputs, bypassOutputsDouble);
}

double TarvexDsp::getTailLengthSeconds() const
{
    if (const double loaded = tailSeconds.load(); loaded >= 0.0)
        return loaded;
    // Before the first rebuild: the longer of the built-in sets, each at its own rate.
    double longest = 0.0;
    for (double rate : { 44100.0, 48000.0 })
    {
        size_t early = 0, damper = 0;
        for (int k = 0; k < 2; ++k)
            early = std::max (early, ImpulseResponses::shortIr (rate, k).size);
        for (int k = 0; k < numSlots; ++k)
            damper = std::max (damper, ImpulseResponses::damper (rate, k).size);
        longest = std::max (longest, tailLength (damper, early, rate));
    }
    return longest;
}

double TarvexDsp::getMeterValue (int32_t channel)
{
    if (channel != 0 || ! powerOn.load (std::memory_order_relaxed))
        return 0.0;
    return meterLevel.load();
}

} // namespace Orv
