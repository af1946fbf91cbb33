// The plug-in as a host sees it, through the exported entry point and the dispatcher.

#include "VstHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using testhost::Effect;

namespace
{

constexpr VstInt32 fourCC (const char (&c)[5])
{
    // Packs the four characters big-endian, the first in the top byte, so "Trvx" becomes 'T' << 24
    // | 'r' << 16 | 'v' << 8 | 'x'.
    return (VstInt32) (((unsigned) c[0] << 24) | ((unsigned) c[1] << 16) | ((unsigned) c[2] << 8) | (unsigned) c[3]);
}

// Builds a chunk in the layout the plug-in's own chunks are checked against: the 4-byte magic
// "VC2!", the text length as a 4-byte int in host byte order, then the text. The length counts
// only the text, so a 10-character text gives 8 + 10 + 1 = 19 bytes, and the last byte stays 0
// from the vector's initialisation.
std::vector<char> xmlChunk (const std::string& xml)
{
    std::vector<char> bytes (8 + xml.size() + 1, 0); // magic, length, text, closing 0
    const auto n = (int32_t) xml.size();
    std::memcpy (bytes.data(), "VC2!", 4);
    std::memcpy (bytes.data() + 4, &n, 4);
    std::copy (xml.begin(), xml.end(), bytes.begin() + 8);
    return bytes;
}

// Checks the AEffect record and the dispatcher answers a host reads when loading; the version in
// the record and the one from effGetVendorVersion must agree.
TEST (HostInterface, EffectRecord)
{
    Effect fx;
    const auto& e = *fx.effect;
    EXPECT_EQ (e.magic, kEffectMagic);
    // No "no sound in stop": the reverb rings on after the input falls silent.
    EXPECT_EQ (e.flags, effFlagsHasEditor | effFlagsCanReplacing | effFlagsProgramChunks | effFlagsCanDoubleReplacing);
    EXPECT_EQ (e.numParams, 5);
    EXPECT_EQ (e.numPrograms, 1);
    EXPECT_EQ (e.numInputs, 2);
    EXPECT_EQ (e.numOutputs, 2);
    EXPECT_EQ (e.uniqueID, fourCC ("Trvx"));
    EXPECT_EQ (e.version, 0x30200);
    EXPECT_EQ (e.initialDelay, 0);
    EXPECT_NE (e.processReplacing, nullptr);
    EXPECT_NE (e.processDoubleReplacing, nullptr);

    EXPECT_EQ (fx.text (effGetEffectName), "TARVEX");
    EXPECT_EQ (fx.text (effGetProductString), "TARVEX");
    EXPECT_EQ (fx.text (effGetVendorString), "Orvalyn");
    EXPECT_EQ (fx.dispatch (effGetVendorVersion), 0x30200);
    EXPECT_EQ (fx.dispatch (effGetPlugCategory), kPlugCategEffect);
    EXPECT_EQ (fx.dispatch (effGetVstVersion), kVstVersion);
    // HostBypassPassesTheAudioUnchanged relies on "bypass" answering 1; for MIDI only "not 1" is
    // required, so 0 and -1 both pass.
    EXPECT_EQ (fx.dispatch (effCanDo, 0, 0, (void*) "bypass"), 1);
    EXPECT_NE (fx.dispatch (effCanDo, 0, 0, (void*) "receiveVstMidiEvent"), 1);
}

// The tail comes back in samples, so dividing by the rate gives seconds: 10.72 s at 44.1 kHz is
// about 472752 samples, checked to within 0.01 s.
TEST (HostInterface, TailCoversTheLongestReverb)
{
    // The longest response loaded after its 0.1 s early part, the largest pre-delay (0.5 s) and a Damper
    // crossfade (0.12 s + 1 s). Before switching on, the longer set's: 10 s in the 48 kHz set, 11.72 s. Switched
    // on, the set loaded: 9 s at 44.1 kHz, 10 s in the 48 kHz set that 96 kHz converts.
    for (auto [rate, tail] : { std::pair { 44100.0f, 10.72 }, std::pair { 96000.0f, 11.72 } })
    {
        Effect fx;
        // Setting the rate alone does not switch the effect on, so the first check sees the value
        // from before switch-on, 11.72 s at either rate.
        fx.dispatch (effSetSampleRate, 0, 0, nullptr, rate);
        EXPECT_NEAR ((double) fx.dispatch (effGetTailSize) / rate, 11.72, 0.01) << rate;
        fx.start (rate, 512);
        EXPECT_NEAR ((double) fx.dispatch (effGetTailSize) / rate, tail, 0.01) << rate;
    }
}

TEST (HostInterface, EntryPointGivesUpWhenTheHostReportsNoVersion)
{
    // The callback answers 0 for every opcode, so any version query the entry point makes gets 0,
    // and the entry point must then return no effect.
    auto silentHost = [] (AEffect*, VstInt32, VstInt32, VstIntPtr, void*, float) -> VstIntPtr { return 0; };
    EXPECT_EQ (testhost::library().entry (silentHost), nullptr);
}

TEST (HostInterface, ParameterNamesAndTexts)
{
    Effect fx;
    struct Row { const char* name; float value; const char* text; };
    // Rows follow parameter index order 0 to 4. Damper's normalised 4/9 shows as "5", and Delay is
    // not linear in its value: 0.5 shows 4.83 ms.
    const Row rows[] = {
        { "Power", 1.0f, "On" }, { "BassCut", 0.1f, "109.0 Hz" }, { "Damper", 4.0f / 9.0f, "5" },
        { "Delay", 0.0f, "0.00 ms" }, { "Mix", 0.166f, "16.60%" },
    };

    for (VstInt32 i = 0; i < 5; ++i)
    {
        EXPECT_EQ (fx.text (effGetParamName, i), rows[i].name);
        EXPECT_NEAR (fx.effect->getParameter (fx.effect, i), rows[i].value, 1e-6f) << rows[i].name;
        EXPECT_EQ (fx.text (effGetParamDisplay, i), rows[i].text);
        EXPECT_EQ (fx.text (effGetParamLabel, i), "");
        EXPECT_EQ (fx.dispatch (effCanBeAutomated, i), 1);
    }

    fx.effect->setParameter (fx.effect, 3, 0.5f);
    EXPECT_EQ (fx.text (effGetParamDisplay, 3), "4.83 ms");
    fx.effect->setParameter (fx.effect, 0, 0.0f);
    EXPECT_EQ (fx.text (effGetParamDisplay, 0), "Off");

    // Text is parsed in the unit the display uses: "50" for Mix is percent and gives 0.5, while
    // "505" for BassCut is in hertz and shows back as "505.0 Hz".
    fx.dispatch (effString2Parameter, 4, 0, (void*) "50");
    EXPECT_NEAR (fx.effect->getParameter (fx.effect, 4), 0.5f, 1e-6f);
    fx.dispatch (effString2Parameter, 1, 0, (void*) "505");
    EXPECT_EQ (fx.text (effGetParamDisplay, 1), "505.0 Hz");
}

TEST (HostInterface, Program)
{
    Effect fx;
    // The one program reported in the record (numPrograms 1) is index 0, named "Default" both
    // directly and by index.
    EXPECT_EQ (fx.text (effGetProgramName), "Default");
    EXPECT_EQ (fx.text (effGetProgramNameIndexed, 0), "Default");
    EXPECT_EQ (fx.dispatch (effGetProgram), 0);
}

TEST (HostInterface, ChunkRoundTripIntoANewInstance)
{
    std::vector<char> saved;
    const float values[] = { 0.0f, 0.8f, 1.0f, 0.4f, 0.75f };
    {
        Effect fx;
        for (VstInt32 i = 0; i < 5; ++i)
            fx.effect->setParameter (fx.effect, i, values[i]);
        saved = fx.chunk();
        // More than 9 bytes means the chunk holds at least one character of text beyond the 8-byte
        // header and the closing zero.
        ASSERT_GT (saved.size(), 9u);
        EXPECT_EQ (std::string (saved.data(), 4), "VC2!");
    }

    Effect other;
    other.setChunk (saved);
    for (VstInt32 i = 0; i < 5; ++i)
        EXPECT_NEAR (other.effect->getParameter (other.effect, i), values[i], 1e-6f) << i;

    // Saving again from the restored instance must give the same bytes, so a round trip neither
    // loses nor reorders anything.
    EXPECT_EQ (other.chunk(), saved);
}

TEST (HostInterface, MalformedChunksChangeNothingAndCrashNothing)
{
    // The cases run in turn on one instance, so every case is checked against the state set before
    // them, not one left by an earlier case.
    Effect fx;
    fx.effect->setParameter (fx.effect, 4, 0.3f);
    const auto before = fx.chunk();

    // The chunk arrives by value, so only this copy's bytes 4 to 7, the length field, are
    // overwritten.
    auto withLength = [&] (std::vector<char> bytes, int32_t length)
    {
        std::memcpy (bytes.data() + 4, &length, 4);
        return bytes;
    };

    std::vector<char> wrongMagic = before;
    wrongMagic[0] = 'W';

    // Fixed seed 7, so the 4096 random bytes are the same on every run.
    std::vector<char> noise (4096);
    std::mt19937 random (7);
    for (auto& c : noise)
        c = (char) random();

    const std::pair<const char*, std::vector<char>> cases[] = {
        { "empty", {} },
        { "truncated", std::vector<char> (before.begin(), before.begin() + (long) before.size() / 2) },
        { "header only", std::vector<char> (before.begin(), before.begin() + 8) },
        { "wrong magic", wrongMagic },
        { "zero length", withLength (before, 0) },
        { "negative length", withLength (before, -5) },
        { "broken xml", xmlChunk ("<OK><PARAM id=\"Mix\" value=\"0.9/></OK>") },
        { "foreign root", xmlChunk ("<PRESET><PARAM id=\"Mix\" value=\"0.9\"/></PRESET>") },
        { "noise", noise },
    };

    for (const auto& [what, bytes] : cases)
    {
        fx.setChunk (bytes);
        EXPECT_EQ (fx.chunk(), before) << what;
        EXPECT_NEAR (fx.effect->getParameter (fx.effect, 4), 0.3f, 1e-6f) << what;
    }

    // An oversized length field is tolerated: only the bytes present are read.
    fx.setChunk (withLength (xmlChunk ("<OK><PARAM id=\"Mix\" value=\"0.9\"/></OK>"), 1 << 30));
    // Mix loads from the bytes present even though the length field claims 1 << 30 bytes of text.
    EXPECT_NEAR (fx.effect->getParameter (fx.effect, 4), 0.9f, 1e-6f);
}

TEST (HostInterface, NonFiniteValuesFromTheHostKeepTheParametersAndTheSessionRestores)
{
    const float values[] = { 0.0f, 0.8f, 1.0f, 0.4f, 0.75f };
    std::vector<char> saved;
    {
        Effect fx;
        for (VstInt32 i = 0; i < 5; ++i)
        {
            fx.effect->setParameter (fx.effect, i, values[i]);
            for (float broken : { std::nanf (""), INFINITY, -INFINITY })
                fx.effect->setParameter (fx.effect, i, broken);
            // Exact equality: each NaN and infinity must be ignored outright, not clamped or
            // rounded toward the last value.
            EXPECT_EQ (fx.effect->getParameter (fx.effect, i), values[i]) << i;
        }

        saved = fx.chunk();
    }

    const std::string text (saved.begin(), saved.end());
    // The chunk's text must hold no "nan" or "inf" spelling, so what was kept is saved as ordinary
    // numbers.
    EXPECT_EQ (text.find ("nan"), std::string::npos) << text;
    EXPECT_EQ (text.find ("inf"), std::string::npos) << text;

    Effect other;
    other.setChunk (saved);
    for (VstInt32 i = 0; i < 5; ++i)
        EXPECT_EQ (other.effect->getParameter (other.effect, i), values[i]) << i;
}

TEST (HostInterface, ChunkValueThatIsNotFiniteKeepsThatParameterWhileTheOthersLoad)
{
    Effect fx;
    fx.effect->setParameter (fx.effect, 1, 0.3f);
    fx.effect->setParameter (fx.effect, 4, 0.6f);

    // Only "PARAM" children hold parameter values: a foreign child's value is none of our business.
    fx.setChunk (xmlChunk ("<OK><PARAM id=\"Power\" value=\"0.0\"/><PARAM id=\"BassCut\" value=\"nan\"/>"
                           "<NOTE value=\"inf\"/><PARAM id=\"Delay\" value=\"0.5\"/><PARAM id=\"Mix\" value=\"-inf\"/></OK>"));

    // Traced per parameter: Power loads 0, BassCut's nan keeps 0.3, Damper is absent and stays at
    // its default 4/9, Delay loads 0.5, and Mix's -inf keeps 0.6; the NOTE child's inf affects
    // nothing.
    const float expected[] = { 0.0f, 0.3f, 4.0f / 9.0f, 0.5f, 0.6f };
    for (VstInt32 i = 0; i < 5; ++i)
        EXPECT_NEAR (fx.effect->getParameter (fx.effect, i), expected[i], 1e-6f) << i;

    // What was kept is saved as a number, so the session comes back whole.
    const auto saved = fx.chunk();
    Effect other;
    other.setChunk (saved);
    for (VstInt32 i = 0; i < 5; ++i)
        EXPECT_NEAR (other.effect->getParameter (other.effect, i), expected[i], 1e-6f) << i;
}

// Uniform noise in [-0.5, 0.5); the same seed always gives the same signal, and distinct seeds are
// used for left and right.
std::vector<float> noiseSignal (size_t n, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
    std::vector<float> v (n);
    for (auto& x : v)
        x = dist (random);
    return v;
}

TEST (HostInterface, FloatAndDoubleProcessingAgree)
{
    const auto inL = noiseSignal (44100, 1), inR = noiseSignal (44100, 2);

    std::vector<float> fl = inL, fr = inR;
    {
        Effect fx;
        fx.start();
        fx.process (fl, fr, 512);
    }

    std::vector<double> dl (inL.begin(), inL.end()), dr (inR.begin(), inR.end());
    {
        Effect fx;
        // 64-bit processing must be chosen before switch-on, and the plug-in answers 1 to accept
        // it.
        EXPECT_EQ (fx.dispatch (effSetProcessPrecision, 0, kVstProcessPrecision64), 1);
        fx.start();
        fx.process (dl, dr, 512);
    }

    double peak = 0.0, worst = 0.0;
    for (size_t i = 0; i < fl.size(); ++i)
    {
        ASSERT_TRUE (std::isfinite (fl[i]) && std::isfinite (fr[i]) && std::isfinite (dl[i]) && std::isfinite (dr[i])) << i;
        peak = std::max ({ peak, std::abs (dl[i]), std::abs (dr[i]) });
        worst = std::max ({ worst, std::abs (fl[i] - dl[i]), std::abs (fr[i] - dr[i]) });
    }

    // Requiring a peak above 0.01 keeps a silent output from passing the comparison. The tolerance
    // is 1e-4, scaled up only when the peak exceeds 1.
    EXPECT_GT (peak, 0.01);
    EXPECT_LT (worst, 1e-4 * std::max (1.0, peak));
}

TEST (HostInterface, HostBypassPassesTheAudioUnchanged)
{
    Effect fx;
    fx.start();
    // Mix is set after switch-on, so bypass must hold against a parameter changed while running.
    fx.effect->setParameter (fx.effect, 4, 1.0f); // all wet: any processing would show
    EXPECT_EQ (fx.dispatch (effSetBypass, 0, 1), 1);

    const auto inL = noiseSignal (8192, 3), inR = noiseSignal (8192, 4);
    std::vector<float> l = inL, r = inR;
    fx.process (l, r, 256);
    EXPECT_EQ (l, inL);
    EXPECT_EQ (r, inR);

    std::vector<double> dl (inL.begin(), inL.end()), dr (inR.begin(), inR.end());
    const auto dInL = dl;
    // Precision is changed only while switched off, then the effect is switched on again;
    // 300-sample blocks also test a block size other than 256.
    fx.stop();
    fx.dispatch (effSetProcessPrecision, 0, kVstProcessPrecision64);
    fx.start();
    fx.process (dl, dr, 300);
    EXPECT_EQ (dl, dInL);
}

TEST (HostInterface, ProcessingWithoutSwitchOnPreparesAtTheFirstBlock)
{
    Effect fx;
    // Rate and block size are set but the effect is never switched on, so the first of the ten
    // 64-sample blocks must prepare it; every output sample must be finite.
    fx.dispatch (effSetSampleRate, 0, 0, nullptr, 48000.0f);
    fx.dispatch (effSetBlockSize, 0, 64);
    auto l = noiseSignal (640, 5), r = noiseSignal (640, 6);
    fx.process (l, r, 64);
    for (size_t i = 0; i < l.size(); ++i)
        ASSERT_TRUE (std::isfinite (l[i]) && std::isfinite (r[i]));
}

} // namespace
