#pragma once

// The host side of the bench tools: loads the built plug-in and drives one instance through the dispatcher, as a
// host does. A failure ends the (child) process with a code of its own.

#include "pluginterfaces/vst2.x/aeffectx.h"

#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace benchhost
{
inline double wall() { return std::chrono::duration<double> (std::chrono::steady_clock::now().time_since_epoch()).count(); }

inline VstIntPtr hostCallback (AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float)
{
    switch (opcode)
    {
        case audioMasterVersion: return kVstVersion;
        case audioMasterGetCurrentProcessLevel: return kVstProcessLevelRealtime;
        default: return 0;
    }
}

using EntryPoint = AEffect* (*) (audioMasterCallback);

inline EntryPoint loadPlugin (const std::string& path)
{
    void* handle = dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
    {
        std::fprintf (stderr, "dlopen %s: %s\n", path.c_str(), dlerror());
        _exit (2);
    }
    auto entry = reinterpret_cast<EntryPoint> (dlsym (handle, "VSTPluginMain"));
    if (entry == nullptr)
    {
        std::fprintf (stderr, "%s: no VSTPluginMain\n", path.c_str());
        _exit (2);
    }
    return entry;
}

// One instance; the child process ends without closing it.
struct Effect
{
    explicit Effect (EntryPoint entry) : fx (entry (hostCallback))
    {
        if (fx == nullptr)
            _exit (3);
        dispatch (effOpen);
    }

    VstIntPtr dispatch (VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr, float opt = 0.0f)
    {
        return fx->dispatcher (fx, opcode, index, value, ptr, opt);
    }

    void set (VstInt32 index, float value) { fx->setParameter (fx, index, value); }

    // Returns the switch-on call's wall time in seconds.
    double switchOn (double rate, int block, bool doublePrecision = false)
    {
        dispatch (effSetSampleRate, 0, 0, nullptr, (float) rate);
        dispatch (effSetBlockSize, 0, block);
        if (doublePrecision)
            dispatch (effSetProcessPrecision, 0, kVstProcessPrecision64);
        const double start = wall();
        dispatch (effMainsChanged, 0, 1);
        return wall() - start;
    }

    AEffect* fx;
};
} // namespace benchhost
