// libFuzzer harness for the state-chunk path. Each input goes to the XML check and to a real processor's
// restore, both as the host's bytes and wrapped in a chunk header (so that mutations of the text are not lost
// on the header). Afterwards every parameter must be finite, and the chunk the processor saves must pass the
// check and restore to the same bytes. Each input starts from the default state.

#include "dsp/TarvexDsp.h"
#include "processor/TarvexProcessor.h"
#include "processor/XmlCheck.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{

struct Fixture
{
    juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<Orv::TarvexProcessor> processor = Orv::createTarvexProcessor (std::make_unique<Orv::TarvexDsp>());
    juce::MemoryBlock defaults = save();

    juce::MemoryBlock save()
    {
        juce::MemoryBlock block;
        processor->getStateInformation (block);
        return block;
    }

    void restore (const void* data, size_t size) { processor->setStateInformation (data, (int) size); }
};

void check (bool condition, const char* what)
{
    if (! condition)
    {
        fprintf (stderr, "chunk_fuzzer: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static Fixture fixture; // JUCE's set-up is slow: one processor for the whole run

    if (size > (1 << 20))
        return -1;

    fixture.restore (fixture.defaults.getData(), fixture.defaults.getSize());

    Orv::isAcceptedXml (std::string_view (reinterpret_cast<const char*> (data), size));
    fixture.restore (data, size);

    juce::MemoryBlock wrapped;
    wrapped.append ("VC2!", 4);
    const auto length = juce::ByteOrder::swapIfBigEndian ((uint32_t) size);
    wrapped.append (&length, 4);
    wrapped.append (data, size);
    wrapped.append ("", 1);
    fixture.restore (wrapped.getData(), wrapped.getSize());

    for (auto* parameter : fixture.processor->getParameters())
        check (std::isfinite (parameter->getValue()), "a parameter is not finite");

    const auto saved = fixture.save();
    check (Orv::isAcceptedXml (Orv::stateChunkText (saved.getData(), (int) saved.getSize())),
           "a saved chunk fails the check");

    fixture.restore (saved.getData(), saved.getSize());
    check (fixture.save() == saved, "a saved chunk does not restore to itself");
    return 0;
}
