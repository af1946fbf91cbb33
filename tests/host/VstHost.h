/*
 * Loads the built plug-in library once per process and creates effects from its entry point; each
 * Effect sends opcodes through the plug-in's dispatcher and calls its process functions directly.
 * Every effect made with the default callback shares one host callback, which answers a few host
 * queries and records automation, edit gestures and window-size requests in a single process-wide
 * HostLog for tests to read. An Effect is opened when constructed; start sets rate and block size
 * before switching it on, and the destructor switches it off, if still running, before closing it.
 */
#pragma once

// A minimal VST 2.4 host for tests: loads the built plug-in with dlopen, calls its exported entry point
// with a host callback and drives it through the dispatcher, as a real host does.

#include "pluginterfaces/vst2.x/aeffectx.h"

#include <dlfcn.h>

#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace testhost
{

using EntryPoint = AEffect* (*) (audioMasterCallback);

// Nothing here resets the log, so its counts build up over every effect created in the process.
struct HostLog
{
    std::vector<std::pair<int, float>> automated; // (index, value) from audioMasterAutomate
    int beginEdits = 0, endEdits = 0, sizeWindowRequests = 0;
    int lastWidth = 0, lastHeight = 0;
};

inline HostLog& hostLog()
{
    static HostLog log;
    return log;
}

// Only the opcodes listed get an answer; any other returns 0, which tells the plug-in the host
// does not support it.
inline VstIntPtr hostCallback (AEffect*, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    auto& log = hostLog();

    switch (opcode)
    {
        case audioMasterVersion:               return kVstVersion;
        case audioMasterAutomate:              log.automated.push_back ({ index, opt }); return 0;
        case audioMasterBeginEdit:             ++log.beginEdits; return 0;
        case audioMasterEndEdit:               ++log.endEdits; return 0;
        case audioMasterGetCurrentProcessLevel: return kVstProcessLevelRealtime;
        // The plug-in passes the width in index and the height in value; returning 1 accepts the
        // new size.
        case audioMasterSizeWindow:            ++log.sizeWindowRequests; log.lastWidth = index; log.lastHeight = (int) value; return 1;
        // Of all canDo queries, only "sizeWindow" gets a yes.
        case audioMasterCanDo:                 return ptr != nullptr && std::strcmp ((const char*) ptr, "sizeWindow") == 0 ? 1 : 0;
        default:                               return 0;
    }
}

inline std::string pluginPath()
{
    return TARVEX_PLUGIN_PATH;
}

// One loaded library; several effects may be created from it.
class Library
{
public:
    Library()
    {
        // RTLD_NOW resolves every symbol at load, so a missing one fails here rather than partway
        // through a test; RTLD_LOCAL keeps the plug-in's symbols out of the global namespace.
        handle = dlopen (pluginPath().c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            throw std::runtime_error (std::string ("dlopen failed: ") + dlerror());

        entry = reinterpret_cast<EntryPoint> (dlsym (handle, "VSTPluginMain"));
        if (entry == nullptr)
            throw std::runtime_error ("no VSTPluginMain");
    }

    // The library stays loaded: JUCE keeps process-wide state that does not survive an unload and reload.
    EntryPoint entry = nullptr;

private:
    void* handle = nullptr;
};

// A function-local static is built on first use and only once; if the constructor throws, the next
// call tries again.
inline Library& library()
{
    static Library lib;
    return lib;
}

class Effect
{
public:
    // effOpen is sent straight after creation, before any other opcode reaches the plug-in.
    explicit Effect (audioMasterCallback callback = hostCallback)
    {
        effect = library().entry (callback);
        if (effect == nullptr)
            throw std::runtime_error ("entry point returned no effect");
        dispatch (effOpen);
    }

    ~Effect()
    {
        if (effect != nullptr)
        {
            if (running)
                dispatch (effMainsChanged, 0, 0);
            dispatch (effClose);
        }
    }

    Effect (const Effect&) = delete;
    Effect& operator= (const Effect&) = delete;

    VstIntPtr dispatch (VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr, float opt = 0.0f)
    {
        return effect->dispatcher (effect, opcode, index, value, ptr, opt);
    }

    // The buffer is zeroed, so an opcode that writes nothing gives an empty string; the reply must
    // fit in 255 bytes plus its terminator.
    std::string text (VstInt32 opcode, VstInt32 index = 0)
    {
        char buffer[256] = {};
        dispatch (opcode, index, 0, buffer);
        return buffer;
    }

    // The sample rate travels in the float argument, and both rate and block size are set before
    // effMainsChanged switches processing on.
    void start (float sampleRate = 44100.0f, int blockSize = 512)
    {
        dispatch (effSetSampleRate, 0, 0, nullptr, sampleRate);
        dispatch (effSetBlockSize, 0, blockSize);
        dispatch (effMainsChanged, 0, 1);
        running = true;
    }

    void stop()
    {
        dispatch (effMainsChanged, 0, 0);
        running = false;
    }

    // The plug-in hands back a pointer to its own memory through ptr; the bytes are copied at
    // once, and a null pointer or a size of zero or less gives an empty vector.
    std::vector<char> chunk()
    {
        void* data = nullptr;
        const auto size = dispatch (effGetChunk, 0, 0, &data);
        return data != nullptr && size > 0 ? std::vector<char> ((const char*) data, (const char*) data + size) : std::vector<char>();
    }

    void setChunk (const std::vector<char>& bytes)
    {
        // An empty chunk is sent as a null pointer with size 0.
        dispatch (effSetChunk, 0, (VstIntPtr) bytes.size(), bytes.empty() ? nullptr : (void*) bytes.data());
    }

    // Processes stereo audio in place (separate in and out buffers, as hosts do), in blocks.
    template <typename Sample>
    void process (std::vector<Sample>& left, std::vector<Sample>& right, int blockSize)
    {
        std::vector<Sample> outL (left.size()), outR (right.size());

        // The last block takes what is left: 1100 samples with blockSize 512 go as 512, 512 and
        // 76; right must be at least as long as left.
        for (size_t pos = 0; pos < left.size(); pos += (size_t) blockSize)
        {
            const auto n = (VstInt32) std::min<size_t> ((size_t) blockSize, left.size() - pos);
            Sample* ins[] = { left.data() + pos, right.data() + pos };
            Sample* outs[] = { outL.data() + pos, outR.data() + pos };

            if constexpr (std::is_same_v<Sample, float>)
                effect->processReplacing (effect, ins, outs, n);
            else
                effect->processDoubleReplacing (effect, ins, outs, n);
        }

        // The processed output replaces the caller's input buffers.
        left = std::move (outL);
        right = std::move (outR);
    }

    AEffect* effect = nullptr;
    // Set by start and cleared by stop, so the destructor knows whether to switch processing off
    // first.
    bool running = false;
};

} // namespace testhost
