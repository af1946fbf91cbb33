// libFuzzer harness: any bytes through the settings check and reader, as the editor reads its settings file.

#include "editor/SettingsText.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto json = Orv::parseSettingsText (data, size);

    for (auto* key : { "knob_mode", "knob_sensitivity", "gui_size" })
    {
        // A value that reached the editor must be sound text: the reader turns escapes into characters.
        const auto value = json.getProperty (key, "default").toString();

        if (! juce::CharPointer_UTF8::isValidString (value.toRawUTF8(), (int) value.getNumBytesAsUTF8() + 1))
            __builtin_trap();
    }

    return 0;
}
