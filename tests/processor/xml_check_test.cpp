/*
 * Tests the checks from processor/XmlCheck.h that stand between a state chunk and JUCE's XML
 * reader. isAcceptedXml is tested on whole documents, stateChunkText on the chunk header, and
 * isPlainNumber on parameter values. A round trip through a processor then shows that every chunk
 * it saves passes the check and restores to the same bytes. The accept and reject lists mark the
 * boundary of the accepted XML subset, including the nesting limit Orv::maxXmlDepth.
 */
#include "RecordingDsp.h"

#include "processor/XmlCheck.h"

#include <gtest/gtest.h>

namespace
{

using Orv::isAcceptedXml;

// Builds depth nested empty elements, e.g. nested (2) gives <a><a></a></a>, to probe the depth
// limit from both sides.
std::string nested (int depth)
{
    std::string open, close;
    for (int i = 0; i < depth; ++i)
    {
        open += "<a>";
        close += "</a>";
    }
    return open + close;
}

TEST (XmlCheck, AcceptsWhatJuceWritesAndPlainHandWrittenDocuments)
{
    // Covers JUCE's own output with one space after the declaration, pretty-printed text, empty
    // and spaced tags, and both quote styles. It also covers comments outside and inside the root,
    // predefined entities, numeric references up to 1114111 (the highest code point), multibyte
    // UTF-8, and names with prefixes, dots, hyphens and underscores.
    const std::string cases[] = {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <OK><PARAM id=\"Mix\" value=\"0.5\"/></OK>",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<OK>\n  <PARAM id=\"Mix\" value=\"0.5\"/>\n</OK>\n",
        "<OK/>",
        "<OK ></OK >",
        "<OK a='1' b = \"2\"/>",
        "<!-- before --><OK><!-- inside --></OK><!-- after -->",
        "<OK a=\"&amp;&lt;&gt;&quot;&apos;&#9;&#10;&#x1F600;&#1114111;\">text &amp; more &#233;</OK>",
        "<OK>caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \t\r\n > </OK>",
        "<ns:OK x.y-z_1=\"\"><_a/><b:c/></ns:OK>",
        "<OK a=\"1\" A=\"2\"/>", // names differ in case
        nested (Orv::maxXmlDepth),
    };

    for (const auto& text : cases)
        EXPECT_TRUE (isAcceptedXml (text)) << text;
}

TEST (XmlCheck, RejectsWhatJucesReaderMustNotSee)
{
    // Covers empty input, processing instructions other than one declaration at byte 0, bad UTF-8
    // and control characters, and duplicate or malformed attributes. It also covers unbalanced or
    // repeated roots, text outside the root, bad names, unknown entities and bad numeric
    // references, DOCTYPE, CDATA, badly formed comments, and one level past the depth limit.
    const std::string cases[] = {
        "",
        "   ",
        "<K><?\?>_",                                              // a processing instruction spins JUCE's reader
        "<?xml version=\"1.0\"?><?other?><OK/>",
        "<OK><?xml version=\"1.0\"?></OK>",
        " <?xml version=\"1.0\"?><OK/>",                          // the declaration only at the very start
        "<?xml version=\"1.0\" version=\"1.0\"?><OK/>",
        "<?xml version=\"1.0\"<OK/>",
        "<OK><PARAM \xff\xff\xffK></OK>",                         // invalid UTF-8 in a tag
        "<OK>\xc0\xaf</OK>",                                      // overlong form
        "<OK>\xed\xa0\x80</OK>",                                  // surrogate
        "<OK>\xf4\x90\x80\x80</OK>",                              // above U+10FFFF
        "<OK>\xe2\x82</OK>",                                      // cut sequence
        "<OK>\x01</OK>",
        "<PARAM id=\"BassCut\" value=\"0.7\" value=\"0.0\"/>",
        "<PARAM id=\"Mix\" value=\"0.7\" id=\"Mix\"/>",
        "<OK><P a=\"1\" b=\"2\" a=\"3\"/></OK>",
        "<OK a=1/>",
        "<OK a=\"1/>",
        "<OK a=\"1\"b=\"2\"/>",
        "<OK a=\"<\"/>",
        "<OK a/>",
        "<OK>",
        "<OK></KO>",
        "<OK><a></OK></a>",
        "<OK/><OK/>",
        "<OK/>junk",
        "text<OK/>",
        "< OK/>",
        "<1OK/>",
        "<OK>&unknown;</OK>",
        "<OK>&amp</OK>",
        "<OK>&#0;</OK>",
        "<OK>&#xD800;</OK>",
        "<OK>&#x110000;</OK>",
        "<OK>&#;</OK>",
        "<OK>&#12a;</OK>",
        "<OK>&#99999999;</OK>",
        "<!DOCTYPE OK [<!ENTITY e \"x\">]><OK>&e;</OK>",
        "<OK><![CDATA[x]]></OK>",
        "<OK><!-- a -- b --></OK>",
        "<OK><!-- open",
        "<OK><!--></OK>",
        nested (Orv::maxXmlDepth + 1),
    };

    for (const auto& text : cases)
        EXPECT_FALSE (isAcceptedXml (text)) << text;
}

TEST (XmlCheck, ChunkHeader)
{
    struct Case { const char* what; std::string bytes; std::string text; };
    // The length bytes are little-endian: \x05\0\0\0 is 5 and \xff\0\0\0 is 255, and a top byte of
    // 0x80 makes the field negative. The text is the shorter of the length field and the bytes
    // present, cut at any zero byte. A wrong magic, a zero or negative length, or no bytes after
    // the header give empty text.
    const Case cases[] = {
        { "eight bytes", std::string ("VC2!\x05\0\0\0", 8), "" },
        { "wrong magic", std::string ("VC3!\x05\0\0\0<OK/>", 13), "" },
        { "zero length", std::string ("VC2!\0\0\0\0<OK/>", 13), "" },
        { "negative length", std::string ("VC2!\x05\0\0\x80<OK/>", 13), "" },
        { "exact", std::string ("VC2!\x05\0\0\0<OK/>\0", 14), "<OK/>" },
        { "length beyond the bytes", std::string ("VC2!\xff\0\0\0<OK/>", 13), "<OK/>" },
        { "length cuts the text", std::string ("VC2!\x03\0\0\0<OK/>", 13), "<OK" },
        { "stops at a 0 byte", std::string ("VC2!\x05\0\0\0<O\0K>", 13), "<O" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (Orv::stateChunkText (c.bytes.data(), (int) c.bytes.size()), c.text) << c.what;

    // A null pointer gives empty text whatever size is passed.
    EXPECT_EQ (Orv::stateChunkText (nullptr, 100), "");
}

TEST (XmlCheck, PlainNumbers)
{
    // Accepted: an optional sign, digits with an optional point where one side may be empty, and
    // an optional exponent with its own sign, up to maxNumberLength characters.
    const std::string plain[] = { "0", "-1", "+2", "0.5", ".5", "5.", "1e5", "1E-5", "2.5e+300", "4.0",
                                  "0.1000000014901161", "1.234567890123457e-6",
                                  std::string (Orv::maxNumberLength, '9') };
    // Rejected: a lone sign, point or exponent marker, the exponent 1000, repeated points or
    // signs, surrounding spaces, trailing text, hexadecimal, non-finite words, a comma, and one
    // character over the limit.
    const std::string other[] = { "", "-", ".", "e5", "1e", "1e+", "1e1000", "1e4294967296", "1.2.3", "1..2",
                                  "--1", " 1", "1 ", "1x", "0x1", "nan", "inf", "-inf", "1,5", "ï¼",
                                  std::string (Orv::maxNumberLength + 1, '9') };

    for (const auto& text : plain)
        EXPECT_TRUE (Orv::isPlainNumber (text)) << text;
    for (const auto& text : other)
        EXPECT_FALSE (Orv::isPlainNumber (text)) << text;
}

// Whatever state a restore leaves (foreign children and attributes with any text in them), the chunk saved
// from it passes the check and restores to the same bytes.
TEST (XmlCheck, EveryChunkWeSavePassesAndRestores)
{
    // One instance restores every chunk in turn, so state left by an earlier chunk carries into
    // later saves.
    RecordedProcessor source;
    const std::string restored[] = {
        "<OK><PARAM id=\"Mix\" value=\"0.25\"/></OK>",
        "<ok note=\"a &amp; b &lt;c&gt; &quot;d&quot; &apos;e&apos;\"><PARAM id=\"Delay\" value=\"0.5\" extra=\"&#9;&#10;&#13;\"/>"
        "<X>text &#233; &#x1F600; caf\xc3\xa9<!-- gone --><Y z=''/></X><PARAM id=\"Unknown\" value=\"nan\"/></ok>",
        "<OK>\n  <PARAM id=\"Power\"\tvalue = '0'/>\n</OK>",
    };

    for (const auto& xml : restored)
    {
        juce::MemoryBlock in;
        // copyXmlToBinary wraps the parsed XML in JUCE's binary chunk format, header included.
        juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (juce::String::fromUTF8 (xml.data(), (int) xml.size())), in);
        // The input must pass the check itself; otherwise the restore would leave the state
        // unchanged and test nothing.
        ASSERT_TRUE (isAcceptedXml (Orv::stateChunkText (in.getData(), (int) in.getSize()))) << xml;
        source.processor->setStateInformation (in.getData(), (int) in.getSize());

        juce::MemoryBlock saved;
        source.processor->getStateInformation (saved);
        EXPECT_TRUE (isAcceptedXml (Orv::stateChunkText (saved.getData(), (int) saved.getSize()))) << xml;

        RecordedProcessor other;
        other.processor->setStateInformation (saved.getData(), (int) saved.getSize());
        juce::MemoryBlock again;
        other.processor->getStateInformation (again);
        // A fresh instance restoring the save and saving again must reproduce it byte for byte.
        EXPECT_EQ (again, saved) << xml;
    }
}

} // namespace
