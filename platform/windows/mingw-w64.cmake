# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 toolchain (the -posix thread model, which has
# std::thread and std::mutex). TARVEX_WINDOWS_PREFIX names the folder where tools/build-windows.sh installs
# the static libraries Debian does not package for MinGW (libpng, libjpeg, GoogleTest).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TARVEX_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TARVEX_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TARVEX_MINGW}-g++-posix)
set(CMAKE_ASM_COMPILER ${TARVEX_MINGW}-gcc-posix)
set(CMAKE_RC_COMPILER ${TARVEX_MINGW}-windres)
set(CMAKE_AR ${TARVEX_MINGW}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${TARVEX_MINGW}-gcc-ranlib-posix CACHE FILEPATH "")

# Try-compiles see the prefix too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TARVEX_WINDOWS_PREFIX)
if(NOT TARVEX_WINDOWS_PREFIX AND DEFINED ENV{TARVEX_WINDOWS_PREFIX})
    set(TARVEX_WINDOWS_PREFIX $ENV{TARVEX_WINDOWS_PREFIX})
endif()

# Libraries and headers come from the MinGW sysroot and our prefix only; programs (juceaide, the generators)
# are the build machine's own. Package configs (JUCE's) are still found on the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${TARVEX_MINGW} ${TARVEX_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# JUCE's CMake package is the build machine's (Debian's juce-modules-source); its modules are plain sources and
# its juceaide runs natively.
if(NOT JUCE_DIR)
    file(GLOB TARVEX_JUCE_DIRS /usr/lib/*/cmake/JUCE-* /usr/lib/cmake/JUCE-*)
    if(TARVEX_JUCE_DIRS)
        list(GET TARVEX_JUCE_DIRS 0 TARVEX_JUCE_DIR)
        set(JUCE_DIR ${TARVEX_JUCE_DIR} CACHE PATH "JUCE's CMake package folder")
    endif()
endif()
