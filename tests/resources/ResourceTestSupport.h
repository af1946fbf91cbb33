/*
 * Support shared by the resource tests. It holds a table of every embedded resource in the
 * SharedResources and ProductResources sets, each with its expected file name, data pointer, size
 * and its set's two lookup functions. It also holds helpers that read fixed-width integers from
 * raw bytes. Parameterised tests iterate allEntries, and the byte readers decode PNG, font and
 * icon headers.
 */
#pragma once

#include "resources/ProductResources.h"
#include "resources/SharedResources.h"

#include <cstdint>
#include <string>

namespace resource_tests
{
// One entry of either set, with the lookups of its set.
struct Entry
{
    const char* set;
    const char* name;
    const char* fileName;
    const char* data;
    int size;
    // Function pointers let one test body call the right set's lookups for any entry.
    const char* (*lookup) (const char*, int&);
    const char* (*originalFilename) (const char*);
};

// #n turns the entry name into a string and n##Size names the matching size constant, e.g.
// banner_png gives "banner_png" and SharedResources::banner_pngSize. Both macros are undefined
// after the table.
#define TARVEX_SHARED(n, f) Entry { "SharedResources", #n, f, SharedResources::n, SharedResources::n##Size, \
    SharedResources::getNamedResource, SharedResources::getNamedResourceOriginalFilename }
#define TARVEX_PRODUCT(n, f) Entry { "ProductResources", #n, f, ProductResources::n, ProductResources::n##Size, \
    ProductResources::getNamedResource, ProductResources::getNamedResourceOriginalFilename }

// Every entry, each set in its list order.
inline const Entry allEntries[] = {
    TARVEX_SHARED (OrvFolderIcon_ico, "OrvFolderIcon.ico"),
    TARVEX_SHARED (OrvIcon_ico, "OrvIcon.ico"),
    TARVEX_SHARED (banner_png, "banner.png"),
    TARVEX_SHARED (courier_new_ttf, "courier_new.ttf"),
    TARVEX_SHARED (courier_new_bold_ttf, "courier_new_bold.ttf"),
    TARVEX_SHARED (font_bold_otf, "font_bold.otf"),
    TARVEX_SHARED (font_regular_otf, "font_regular.otf"),
    TARVEX_SHARED (settings_png, "settings.png"),
    TARVEX_SHARED (source_sans_pro_otf, "source_sans_pro.otf"),
    TARVEX_PRODUCT (About_png, "About.png"),
    TARVEX_PRODUCT (Background_png, "Background.png"),
    TARVEX_PRODUCT (BackgroundOff_png, "BackgroundOff.png"),
    TARVEX_PRODUCT (KnobBig_png, "KnobBig.png"),
    TARVEX_PRODUCT (Power_png, "Power.png"),
    TARVEX_PRODUCT (VUNeedle_png, "VUNeedle.png"),
};

#undef TARVEX_SHARED
#undef TARVEX_PRODUCT

// Used as gtest's parameter name, so entry names must stay valid test-name characters.
inline std::string testName (const Entry& e) { return e.name; }

inline uint32_t bigEndian32 (const char* p)
{
    const auto* b = reinterpret_cast<const unsigned char*> (p);
    // Reads through unsigned char so bytes from 0x80 are not sign-extended; bytes 00 00 00 0D give
    // 13.
    return uint32_t (b[0]) << 24 | uint32_t (b[1]) << 16 | uint32_t (b[2]) << 8 | b[3];
}

inline uint32_t littleEndian32 (const char* p)
{
    const auto* b = reinterpret_cast<const unsigned char*> (p);
    return uint32_t (b[3]) << 24 | uint32_t (b[2]) << 16 | uint32_t (b[1]) << 8 | b[0];
}

inline uint16_t littleEndian16 (const char* p)
{
    const auto* b = reinterpret_cast<const unsigned char*> (p);
    // Bytes 01 00 give 1, the low byte coming first.
    return uint16_t (b[1] << 8 | b[0]);
}
} // namespace resource_tests
