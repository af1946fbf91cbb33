#pragma once

// The Linux test host's library calls, mapped onto Windows' own, so that the host-level tests of the Linux
// build (tests/host) run unchanged against the DLL. Only what that host uses: open, look up, last error.

#include <windows.h>

#include <string>

#define RTLD_LAZY 1
#define RTLD_NOW 2
#define RTLD_LOCAL 0
#define RTLD_GLOBAL 0

inline std::string& tarvexDlLastError()
{
    static std::string text;
    return text;
}

inline void* dlopen (const char* path, int)
{
    // Under Wine the build's Unix paths are on drive Z:.
    const auto windowsPath = (path[0] == '/' ? std::string ("Z:") : std::string()) + path;
    auto* module = LoadLibraryA (windowsPath.c_str());

    if (module == nullptr)
        tarvexDlLastError() = std::string (path) + ": LoadLibrary error " + std::to_string (GetLastError());

    return (void*) module;
}

inline void* dlsym (void* handle, const char* name)
{
    return (void*) GetProcAddress ((HMODULE) handle, name);
}

inline const char* dlerror()
{
    return tarvexDlLastError().c_str();
}
