/*
 * Tests saving and restoring the processor's state chunk, and its program handling, by driving a
 * RecordedProcessor through getStateInformation, setStateInformation, setCurrentProgram and
 * prepareToPlay. The fixture saves into a MemoryBlock and reads the XML by stripping the 8-byte
 * header and the final zero byte. It can also build chunks by hand with a chosen length field, so
 * a header can disagree with its text. Most tests set parameters, restore a chunk, then compare
 * values and saved bytes, often in a second instance to prove the save round-trips. Value vectors
 * list parameters in the order Power, BassCut, Damper, Delay, Mix.
 */
#include "RecordingDsp.h"

#include "processor/XmlCheck.h"

#include <gtest/gtest.h>

namespace
{

// Combines gtest's fixture base with RecordedProcessor, which supplies the processor, param lookup
// and processBlock used below; each test gets a fresh instance.
struct ProgramsAndState : ::testing::Test, RecordedProcessor
{
    // Returns the whole chunk getStateInformation writes, header included, so tests can compare
    // saves byte for byte.
    juce::MemoryBlock save()
    {
        juce::MemoryBlock block;
        processor->getStateInformation (block);
        return block;
    }

    juce::String xmlOf (const juce::MemoryBlock& block)
    {
        // Skips the 4-byte magic and 4-byte length and drops the terminating zero: a 60-byte chunk
        // yields 51 bytes of text starting at offset 8. The block must hold at least 9 bytes.
        return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) block.getSize() - 9);
    }

    // Normalised values by parameter index.
    static std::vector<float> valuesOf (RecordedProcessor& p)
    {
        std::vector<float> v;
        // Expected vectors in the tests index into this order, so index 3 is Delay and index 4 is
        // Mix.
        for (auto* id : { "Power", "BassCut", "Damper", "Delay", "Mix" })
            v.push_back (p.param (id).getValue());
        return v;
    }

    std::vector<float> values() { return valuesOf (*this); }

    // Lays out a chunk the way a save does: a magic int, the text's UTF-8 byte count plus
    // lengthAdjust, the text, and one zero byte. A negative lengthAdjust makes the length field
    // cut the text short; a positive one claims more bytes than follow.
    static juce::MemoryBlock chunk (const juce::String& xml, int lengthAdjust = 0)
    {
        juce::MemoryBlock block;
        juce::MemoryOutputStream out (block, false);
        out.writeInt (0x21324356);
        out.writeInt ((int) xml.getNumBytesAsUTF8() + lengthAdjust);
        out << xml;
        // The terminating zero is not counted in the length field, matching size - 9 for a saved
        // chunk.
        out.writeByte (0);
        return block;
    }
};

TEST_F (ProgramsAndState, FreshChunkLayout)
{
    const auto block = save();
    const auto* bytes = static_cast<const unsigned char*> (block.getData());

    // A chunk needs the 8-byte header and the trailing zero before it can hold any text at all.
    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (juce::String::fromUTF8 ((const char*) bytes, 4), "VC2!");
    // The length field is little-endian and counts only the text, not the header or the final
    // zero.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);
    // Children are sorted by id and hold raw values, not normalised ones: Damper is stored as 4.0
    // though its normalised default is 4/9. Float values such as 0.1 are written at double
    // precision, as 0.1000000014901161.
    EXPECT_EQ (xmlOf (block),
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <OK><PARAM id=\"BassCut\" value=\"0.1000000014901161\"/>"
               "<PARAM id=\"Damper\" value=\"4.0\"/><PARAM id=\"Delay\" value=\"0.0\"/>"
               "<PARAM id=\"Mix\" value=\"0.1659999936819077\"/><PARAM id=\"Power\" value=\"1.0\"/></OK>");
}

TEST_F (ProgramsAndState, RestoreIntoNewInstanceBringsBackEveryParameterAndSavesIdenticalBytes)
{
    // Moves every parameter off its default, so a restore that skipped any one of them would be
    // caught.
    param ("Power").setValueNotifyingHost (0.0f);
    param ("BassCut").setValueNotifyingHost (0.73f);
    param ("Damper").setValueNotifyingHost (1.0f);
    param ("Delay").setValueNotifyingHost (0.25f);
    param ("Mix").setValueNotifyingHost (0.9f);
    const auto saved = save();
    const auto expected = values();

    RecordedProcessor other;
    other.processor->setStateInformation (saved.getData(), (int) saved.getSize());

    // The index is streamed into the failure message to show which parameter differs.
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_FLOAT_EQ (valuesOf (other)[i], expected[i]) << i;

    juce::MemoryBlock again;
    other.processor->getStateInformation (again);
    // Saving the restored instance must reproduce the original bytes exactly, so restore followed
    // by save loses nothing for these values.
    EXPECT_EQ (again, saved);
}

TEST_F (ProgramsAndState, MalformedChunksChangeNothing)
{
    // Mix is moved off its default, so a restore that loaded the chunk's Mix of 0.1 would show in
    // both the values and the saved bytes.
    param ("Mix").setValueNotifyingHost (0.42f);
    const auto before = save();
    const auto valuesBefore = values();
    const auto good = xmlOf (before);

    // Takes the block by value, so each case edits its own copy and reference stays intact.
    auto withBytes = [] (juce::MemoryBlock b, std::initializer_list<std::pair<size_t, unsigned char>> edits)
    {
        for (auto [at, byte] : edits)
            static_cast<unsigned char*> (b.getData())[at] = byte;
        return b;
    };

    const juce::String bad = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <OK><PARAM id=\"Mix\" value=\"0.1\"/></OK>";
    // An otherwise valid chunk whose Mix of 0.1 would change the state if any broken variant of it
    // got through.
    const auto reference = chunk (bad);

    struct Case { const char* what; juce::MemoryBlock data; };
    // Each case fails a different check: header size, magic, or a length field that is zero or has
    // its top bit set (byte 7 is the most significant byte of the little-endian field). Others
    // have text cut short by the block or by the length field, XML the checker rejects, or text
    // that starts with a zero byte.
    const Case cases[] = {
        { "empty", juce::MemoryBlock() },
        { "eight bytes", juce::MemoryBlock (reference.getData(), 8) },
        { "wrong magic", withBytes (reference, { { 0, 'X' } }) },
        { "zero length", withBytes (reference, { { 4, 0 }, { 5, 0 }, { 6, 0 }, { 7, 0 } }) },
        { "negative length", withBytes (reference, { { 7, 0x80 } }) },
        { "truncated text", juce::MemoryBlock (reference.getData(), reference.getSize() / 2) },
        { "length cuts the text", chunk (bad, -10) },
        { "broken xml", chunk ("<?xml version=\"1.0\"?> <OK><PARAM id=\"Mix\" value=\"0.1\"></OK>") },
        { "foreign root", chunk ("<NOTOK><PARAM id=\"Mix\" value=\"0.1\"/></NOTOK>") },
        { "duplicate attribute", chunk ("<OK><PARAM id=\"Mix\" value=\"0.1\" value=\"0.2\"/></OK>") },
        { "processing instruction", chunk ("<OK><?x?><PARAM id=\"Mix\" value=\"0.1\"/></OK>") },
        { "zero bytes of text", withBytes (reference, { { 8, 0 } }) },
    };

    for (const auto& c : cases)
    {
        // Both the values and the saved bytes must match the earlier state, so a rejected chunk
        // must not even partly load; the case name goes into any failure message.
        processor->setStateInformation (c.data.getData(), (int) c.data.getSize());
        EXPECT_EQ (values(), valuesBefore) << c.what;
        EXPECT_EQ (save(), before) << c.what;
    }

    // A null pointer with a nonzero size is also ignored.
    processor->setStateInformation (nullptr, 100);
    EXPECT_EQ (save(), before);
    juce::ignoreUnused (good);
}

TEST_F (ProgramsAndState, ValuesThatAreNotFiniteKeepTheirParametersWhileTheOthersLoad)
{
    param ("Mix").setValueNotifyingHost (0.42f);
    param ("Delay").setValueNotifyingHost (0.3f);
    param ("BassCut").setValueNotifyingHost (0.7f);

    // "1e39" is finite as a double but not as the parameter's float.
    const auto data = chunk ("<OK><PARAM id=\"Mix\" value=\"nan\"/><PARAM id=\"Delay\" value=\"inf\"/>"
                             "<PARAM id=\"BassCut\" value=\"1e39\"/><OTHER value=\"-inf\"/>"
                             "<PARAM id=\"Damper\" value=\"2\"/><PARAM id=\"Power\" value=\"0\"/></OK>");
    processor->setStateInformation (data.getData(), (int) data.getSize());

    // Power and Damper load, with raw Damper 2 becoming 2/9 normalised. Mix, Delay and BassCut
    // keep 0.42, 0.3 and 0.7 because their texts give no usable float, and the OTHER element is
    // skipped.
    const std::vector<float> expected { 0.0f, 0.7f, 2.0f / 9.0f, 0.3f, 0.42f };
    EXPECT_EQ (values(), expected);

    const auto saved = save();
    const auto xml = xmlOf (saved);
    // The save writes the values in effect, never the rejected texts.
    EXPECT_FALSE (xml.contains ("\"nan\"") || xml.contains ("\"inf\"") || xml.contains ("1e39")) << xml;
    EXPECT_FALSE (xml.contains ("OTHER")) << xml; // not a parameter's element: not saved back

    RecordedProcessor other;
    // A second instance restoring the save gets the same values, so the kept values were saved as
    // usable numbers.
    other.processor->setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (valuesOf (other), expected);
}

// Only "PARAM" elements restore parameters, and only with a plain decimal value; anything else leaves its
// parameter as it was while the rest of the chunk loads, and a save then writes the values in effect.
TEST_F (ProgramsAndState, OnlyPlainValuesOfParamElementsRestore)
{
    param ("Mix").setValueNotifyingHost (0.42f);
    param ("Delay").setValueNotifyingHost (0.3f);
    const auto start = values(); // Power, BassCut, Damper, Delay, Mix
    // Every case also loads Delay as 0.5 from the chunk, so expected vectors put 0.5 at index 3
    // and vary only Mix at index 4.
    auto mixAt = [&] (float mix) { return std::vector<float> { start[0], start[1], start[2], 0.5f, mix }; };
    const auto mixKept = mixAt (start[4]); // "Delay" loads beside the element under test

    struct Case { const char* what; juce::String element; std::vector<float> expected; };
    // The 32- and 33-character cases sit on either side of the length limit for a plain value.
    // "1e-100" is plain and ends as Mix 0, and "-3." is plain and ends at Mix's lower end, 0.
    const Case cases[] = {
        { "other element with an id", "<X id=\"Power\" value=\"0\"/>", mixKept },
        { "other element's children", "<X id=\"Mix\" value=\"0\"><Y/>text</X>", mixKept },
        { "tag in other case", "<param id=\"Mix\" value=\"0\"/>", mixKept },
        { "exponent overflowing an int", "<PARAM id=\"Mix\" value=\"1e4294967296\"/>", mixKept },
        { "four exponent digits", "<PARAM id=\"Mix\" value=\"1e-0001\"/>", mixKept },
        { "letters", "<PARAM id=\"Mix\" value=\"abc\"/>", mixKept },
        { "empty", "<PARAM id=\"Mix\" value=\"\"/>", mixKept },
        { "trailing text", "<PARAM id=\"Mix\" value=\"0.5x\"/>", mixKept },
        { "leading space", "<PARAM id=\"Mix\" value=\" 0.5\"/>", mixKept },
        { "hexadecimal", "<PARAM id=\"Mix\" value=\"0x1\"/>", mixKept },
        { "sign alone", "<PARAM id=\"Mix\" value=\"-\"/>", mixKept },
        { "33 characters", "<PARAM id=\"Mix\" value=\"0.5000000000000000000000000000000\"/>", mixKept },
        { "32 characters", "<PARAM id=\"Mix\" value=\"0.500000000000000000000000000000\"/>", mixAt (0.5f) },
        { "exponent", "<PARAM id=\"Mix\" value=\"2.5E-1\"/>", mixAt (0.25f) },
        { "three exponent digits", "<PARAM id=\"Mix\" value=\"1e-100\"/>", mixAt (0.0f) },
        { "signs and points", "<PARAM id=\"Mix\" value=\"+.75\"/>", mixAt (0.75f) },
        { "out of range", "<PARAM id=\"Mix\" value=\"-3.\"/>", mixAt (0.0f) },
    };

    for (const auto& c : cases)
    {
        const auto data = chunk ("<OK>" + c.element + "<PARAM id=\"Delay\" value=\"0.5\"/></OK>");
        // A fresh instance per case keeps one restore from affecting the next; copying Mix and
        // Delay from the fixture makes its starting values equal start.
        RecordedProcessor fresh;
        for (auto* id : { "Mix", "Delay" })
            fresh.param (id).setValueNotifyingHost (param (id).getValue());

        fresh.processor->setStateInformation (data.getData(), (int) data.getSize());
        EXPECT_EQ (valuesOf (fresh), c.expected) << c.what;

        // The save holds "PARAM" elements only, each with the value in effect as a plain number.
        juce::MemoryBlock saved;
        fresh.processor->getStateInformation (saved);
        // Parsing the save with JUCE shows it is well-formed before its children are checked.
        const auto xml = juce::parseXML (xmlOf (saved));
        ASSERT_NE (xml, nullptr) << c.what;
        int children = 0;
        for (const auto* child : xml->getChildIterator())
        {
            ++children;
            const auto value = child->getStringAttribute ("value");
            EXPECT_EQ (child->getTagName(), "PARAM") << c.what;
            const bool plain = Orv::isPlainNumber (value.toRawUTF8());
            EXPECT_TRUE (plain) << c.what << ": " << value;
            // The saved text, read back as a float, must equal the parameter's raw value exactly,
            // so values are written with enough digits to round-trip.
            if (plain)
                EXPECT_EQ (value.getFloatValue(), fresh.processor->valueTreeState.getRawParameterValue (
                                                      child->getStringAttribute ("id"))->load()) << c.what;
        }
        // Exactly five children, one per parameter, whatever the restored chunk held.
        EXPECT_EQ (children, 5) << c.what;
    }
}

TEST_F (ProgramsAndState, OversizedLengthUsesTheBytesPresent)
{
    // The length field claims 1000 bytes more than the text holds; the restore reads only the
    // bytes present and still loads Mix.
    const auto data = chunk ("<OK><PARAM id=\"Mix\" value=\"0.25\"/></OK>", 1000);
    processor->setStateInformation (data.getData(), (int) data.getSize());
    EXPECT_FLOAT_EQ (param ("Mix").getValue(), 0.25f);
}

TEST_F (ProgramsAndState, RestoreRulesForChildren)
{
    param ("Delay").setValueNotifyingHost (0.3f);
    param ("BassCut").setValueNotifyingHost (0.7f);
    param ("Mix").setValueNotifyingHost (0.55f);

    // Lower-case root accepted; "Mix" without value keeps its value; a "PARAM" of another id is dropped; a
    // parameter named twice takes the later value in the place of the first; missing parameters keep their
    // values and gain a child, appended in ID order.
    const auto data = chunk ("<ok><PARAM id=\"Mix\"/><PARAM id=\"Extra\" value=\"3\"/><PARAM id=\"Damper\" value=\"2\"/>"
                             "<PARAM id=\"Damper\" value=\"7\"/></ok>");
    processor->setStateInformation (data.getData(), (int) data.getSize());

    EXPECT_FLOAT_EQ (param ("Mix").getValue(), 0.55f);
    // Damper is compared in its raw range through convertFrom0to1, showing that the later value 7
    // won over 2.
    EXPECT_FLOAT_EQ (param ("Damper").convertFrom0to1 (param ("Damper").getValue()), 7.0f);
    EXPECT_FLOAT_EQ (param ("Delay").getValue(), 0.3f);
    EXPECT_FLOAT_EQ (param ("BassCut").getValue(), 0.7f);

    const auto saved = save();
    const auto xml = xmlOf (saved);
    // The root's tag is written back as the chunk spelled it, lower case included.
    EXPECT_TRUE (xml.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <ok><PARAM id=\"Mix\"")) << xml;
    EXPECT_FALSE (xml.contains ("Extra")) << xml;
    // Damper appears once, although the chunk named it twice.
    EXPECT_EQ (xml.indexOf ("\"Damper\""), xml.lastIndexOf ("\"Damper\"")) << xml;
    // First positions of each id: sorted means Mix and Damper kept the chunk's order, and the
    // missing BassCut, Delay and Power followed in that order.
    const int order[] = { xml.indexOf ("\"Mix\""), xml.indexOf ("\"Damper\""), xml.indexOf ("\"BassCut\""),
                          xml.indexOf ("\"Delay\""), xml.indexOf ("\"Power\"") };
    EXPECT_TRUE (std::is_sorted (std::begin (order), std::end (order))) << xml;

    // What the restore kept is saved again: a new instance gets the same values back.
    const auto expected = values();
    RecordedProcessor other;
    other.processor->setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (valuesOf (other), expected);
}

TEST_F (ProgramsAndState, ProgramDefaultAndIndexRules)
{
    // There is only one program, and every index, even out of range, gets the name Default.
    EXPECT_EQ (processor->getNumPrograms(), 1);
    EXPECT_EQ (processor->getProgramName (0), "Default");
    EXPECT_EQ (processor->getProgramName (-3), "Default");
    EXPECT_EQ (processor->getProgramName (7), "Default");

    // Zeroing every parameter makes it visible below whether a program change reloads the
    // defaults.
    for (auto* id : { "Power", "BassCut", "Damper", "Delay", "Mix" })
        param (id).setValueNotifyingHost (0.0f);

    processor->setCurrentProgram (0); // the first change after construction is ignored
    EXPECT_FLOAT_EQ (param ("Mix").getValue(), 0.0f);

    processor->setCurrentProgram (5); // clamped to the last program
    EXPECT_EQ (processor->getCurrentProgram(), 0);
    // The defaults match the fresh chunk: Power 1, BassCut 0.1, Damper raw 4 (4/9 normalised),
    // Delay 0, Mix 0.166.
    EXPECT_EQ (values(), (std::vector<float> { 1.0f, 0.1f, 4.0f / 9.0f, 0.0f, 0.166f }));
    EXPECT_EQ (param ("Damper").getCurrentValueAsText(), "5");

    // Renaming is ignored, so the name stays Default.
    processor->changeProgramName (0, "Other");
    EXPECT_EQ (processor->getProgramName (0), "Default");
}

TEST_F (ProgramsAndState, ProgramChangeSuppressedOnceMoreAfterFirstPrepare)
{
    processor->setCurrentProgram (0); // consumed by the construction flag
    // Mix at 0.9 differs from its default of 0.166, so a program change that went through would
    // show.
    param ("Mix").setValueNotifyingHost (0.9f);
    processor->prepareToPlay (44100.0, 64);
    processor->setCurrentProgram (0); // ignored: first prepare, no block yet
    EXPECT_FLOAT_EQ (param ("Mix").getValue(), 0.9f);

    // A second prepare and a processed block now come before the program change, which then
    // reloads the defaults and brings Mix back to 0.166.
    processor->prepareToPlay (44100.0, 64);
    processBlock();
    processor->prepareToPlay (44100.0, 64); // later prepares do not suppress again
    processor->setCurrentProgram (0);
    EXPECT_FLOAT_EQ (param ("Mix").getValue(), 0.166f);
}

TEST_F (ProgramsAndState, RestoreKeepsCurrentProgram)
{
    const auto data = chunk ("<OK><PARAM id=\"Mix\" value=\"0.5\"/></OK>");
    processor->setStateInformation (data.getData(), (int) data.getSize());
    // A restore does not touch the current program index; with one program it stays 0.
    EXPECT_EQ (processor->getCurrentProgram(), 0);
}

} // namespace
