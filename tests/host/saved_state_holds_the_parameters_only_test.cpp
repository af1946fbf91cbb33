// The state chunk carries the five parameters and nothing else: a restored "PARAM" of any other id changes nothing
// and is not saved again (so it cannot grow every saved session), and a "PARAM" without a value leaves its
// parameter as it was. Through the built plug-in's effSetChunk and effGetChunk.

#include "VstHost.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

using testhost::Effect;

namespace
{

enum { power, bassCut, damper, delay, mix };

// A chunk in the plug-in's format: "VC2!", the text's length, the text, a 0 byte.
std::vector<char> chunkOf (const std::string& xml)
{
    std::vector<char> bytes (8 + xml.size() + 1, 0);
    std::memcpy (bytes.data(), "VC2!", 4);
    const auto size = (uint32_t) xml.size();
    for (int b = 0; b < 4; ++b)
        bytes[(size_t) (4 + b)] = (char) ((size >> (8 * b)) & 0xff);
    std::memcpy (bytes.data() + 8, xml.data(), xml.size());
    return bytes;
}

std::string textOf (const std::vector<char>& chunk)
{
    return chunk.size() > 9 ? std::string (chunk.begin() + 8, chunk.end() - 1) : std::string();
}

std::vector<float> parameters (Effect& fx)
{
    std::vector<float> values;
    for (VstInt32 i = 0; i < 5; ++i)
        values.push_back (fx.effect->getParameter (fx.effect, i));
    return values;
}

const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <OK>";

TEST (SavedState, AParamOfAnotherIdRestoresNothingAndIsNotSavedAgain)
{
    Effect fx;
    fx.effect->setParameter (fx.effect, mix, 0.7f);
    const auto before = parameters (fx);
    const auto fresh = fx.chunk();

    // 20,000 of them beside a valid Delay: a session saved with them would carry them on forever.
    std::string xml = head + "<PARAM id=\"Delay\" value=\"0.25\"/>";
    for (int i = 0; i < 20000; ++i)
        xml += "<PARAM id=\"Extra" + std::to_string (i) + "\" value=\"1\"/>";
    xml += "<PARAM id=\"Mixer\" value=\"0\"/><PARAM id=\"mix\" value=\"0\"/></OK>";
    fx.setChunk (chunkOf (xml));

    auto expected = before;
    expected[delay] = 0.25f;
    EXPECT_EQ (parameters (fx), expected);

    const auto saved = fx.chunk();
    const auto text = textOf (saved);
    EXPECT_EQ (text.find ("Extra"), std::string::npos);
    EXPECT_EQ (text.find ("Mixer"), std::string::npos);
    EXPECT_EQ (text.find ("\"mix\""), std::string::npos);
    EXPECT_LE (saved.size(), fresh.size() + 8); // the same five elements, one value written otherwise
}

TEST (SavedState, AParamWithoutAValueLeavesItsParameterUnchanged)
{
    Effect fx;
    fx.effect->setParameter (fx.effect, mix, 0.7f);
    fx.effect->setParameter (fx.effect, damper, 1.0f);
    const auto before = parameters (fx);

    fx.setChunk (chunkOf (head + "<PARAM id=\"Mix\"/><PARAM id=\"Damper\"/><PARAM id=\"Power\" value=\"0\"/></OK>"));
    auto expected = before;
    expected[power] = 0.0f;
    EXPECT_EQ (parameters (fx), expected);

    // The save holds the values in effect, so that a new instance gets them back.
    Effect other;
    other.setChunk (fx.chunk());
    EXPECT_EQ (parameters (other), expected);
}

} // namespace
