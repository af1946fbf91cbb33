// The embedded files themselves: each size is its file's length, and each file is of the stated kind.

#include "ResourceTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

using namespace resource_tests;

namespace
{
// One chunk found by walkPng: its four-letter type, a pointer to its data, and the data length
// from the chunk header.
struct PngChunk
{
    std::string type;
    const char* data;
    uint32_t length;
};

// Walks a PNG's chunks; returns where the walk ended (just past IEND when the file is whole).
size_t walkPng (const char* data, size_t size, std::vector<PngChunk>& chunks)
{
    // Starts past the 8-byte signature. Each chunk is a 4-byte length, a 4-byte type, the data and
    // a 4-byte CRC, so it takes 12 + length bytes.
    size_t pos = 8;
    while (pos + 12 <= size)
    {
        const uint32_t length = bigEndian32 (data + pos);
        const std::string type (data + pos + 4, 4);
        // A chunk running past the end is not recorded and stops the walk, leaving pos short of
        // size.
        if (pos + 12 + length > size)
            break;
        chunks.push_back ({ type, data + pos + 8, length });
        pos += 12 + length;
        // IEND ends the walk even if bytes follow, so trailing bytes leave pos below size and the
        // file counts as not whole.
        if (type == "IEND")
            break;
    }
    return pos;
}

struct PngInfo
{
    bool whole = false; // signature, IHDR first, IEND last, ending exactly at the size
    uint32_t width = 0, height = 0;
    // colourType stays -1 when the header was not read, so it can never match an expected 3 or 6.
    int bitDepth = 0, colourType = -1;
    bool hasPalette = false, hasTransparency = false;
};

PngInfo readPng (const char* data, size_t size)
{
    PngInfo info;
    // The PNG signature must come first; otherwise every field keeps its default and whole stays
    // false.
    if (size < 8 || std::memcmp (data, "\x89PNG\r\n\x1a\n", 8) != 0)
        return info;
    std::vector<PngChunk> chunks;
    const size_t end = walkPng (data, size, chunks);
    // IHDR must be the first chunk and hold exactly 13 bytes before its fields are read.
    if (chunks.empty() || chunks.front().type != "IHDR" || chunks.front().length != 13)
        return info;
    info.whole = end == size && chunks.back().type == "IEND";
    // IHDR holds width and height big-endian at offsets 0 and 4, bit depth at 8 and colour type at
    // 9.
    info.width = bigEndian32 (chunks.front().data);
    info.height = bigEndian32 (chunks.front().data + 4);
    info.bitDepth = static_cast<unsigned char> (chunks.front().data[8]);
    info.colourType = static_cast<unsigned char> (chunks.front().data[9]);
    // Palette and transparency are flagged if their chunk appears anywhere in the walk.
    for (const auto& c : chunks)
    {
        info.hasPalette = info.hasPalette || c.type == "PLTE";
        info.hasTransparency = info.hasTransparency || c.type == "tRNS";
    }
    return info;
}

// The colour type and chunks a picture must have: type 3 with PLTE and no tRNS, type 3 with both,
// or type 6.
enum class Kind { paletteOpaque, paletteTransparent, rgba };

struct Picture
{
    const char* name;
    const char* data;
    int size;
    uint32_t width, height;
    // The height must divide evenly by frames, e.g. KnobBig's 23230 / 101 = 230.
    int frames;
    Kind kind;
};

const Picture pictures[] = {
    { "About_png", ProductResources::About_png, ProductResources::About_pngSize, 2560, 470, 1, Kind::paletteOpaque },
    { "Background_png", ProductResources::Background_png, ProductResources::Background_pngSize, 2560, 470, 1,
      Kind::paletteOpaque },
    { "BackgroundOff_png", ProductResources::BackgroundOff_png, ProductResources::BackgroundOff_pngSize, 2560, 470, 1,
      Kind::paletteOpaque },
    { "KnobBig_png", ProductResources::KnobBig_png, ProductResources::KnobBig_pngSize, 230, 23230, 101,
      Kind::paletteTransparent },
    { "Power_png", ProductResources::Power_png, ProductResources::Power_pngSize, 50, 100, 2, Kind::paletteTransparent },
    { "VUNeedle_png", ProductResources::VUNeedle_png, ProductResources::VUNeedle_pngSize, 550, 17372, 101,
      Kind::paletteTransparent },
    { "banner_png", SharedResources::banner_png, SharedResources::banner_pngSize, 342, 108, 2, Kind::rgba },
    { "settings_png", SharedResources::settings_png, SharedResources::settings_pngSize, 46, 108, 2, Kind::rgba },
};

struct Font
{
    const char* name;
    const char* data;
    int size;
    bool cff; // OpenType with CFF outlines, else TrueType
};

const Font fonts[] = {
    { "courier_new_ttf", SharedResources::courier_new_ttf, SharedResources::courier_new_ttfSize, false },
    { "courier_new_bold_ttf", SharedResources::courier_new_bold_ttf, SharedResources::courier_new_bold_ttfSize, false },
    { "font_bold_otf", SharedResources::font_bold_otf, SharedResources::font_bold_otfSize, true },
    { "font_regular_otf", SharedResources::font_regular_otf, SharedResources::font_regular_otfSize, true },
    { "source_sans_pro_otf", SharedResources::source_sans_pro_otf, SharedResources::source_sans_pro_otfSize, true },
};

struct Icon
{
    const char* name;
    const char* data;
    int size;
};

const Icon icons[] = {
    { "OrvFolderIcon_ico", SharedResources::OrvFolderIcon_ico, SharedResources::OrvFolderIcon_icoSize },
    { "OrvIcon_ico", SharedResources::OrvIcon_ico, SharedResources::OrvIcon_icoSize },
};
} // namespace

class PictureFile : public ::testing::TestWithParam<Picture>
{
};

TEST_P (PictureFile, IsAWholePngOfItsKindAndSize)
{
    const Picture& p = GetParam();
    const PngInfo info = readPng (p.data, size_t (p.size));
    EXPECT_TRUE (info.whole) << "the size does not end the PNG at its IEND chunk";
    EXPECT_EQ (info.width, p.width);
    EXPECT_EQ (info.height, p.height);
    EXPECT_EQ (info.height % uint32_t (p.frames), 0u);
    EXPECT_EQ (info.bitDepth, 8);
    switch (p.kind)
    {
        case Kind::paletteOpaque:
            EXPECT_EQ (info.colourType, 3);
            EXPECT_TRUE (info.hasPalette);
            EXPECT_FALSE (info.hasTransparency);
            break;
        case Kind::paletteTransparent:
            EXPECT_EQ (info.colourType, 3);
            EXPECT_TRUE (info.hasPalette);
            EXPECT_TRUE (info.hasTransparency);
            break;
        case Kind::rgba:
            // RGBA pictures are checked only for their colour type; their palette chunks are not
            // examined.
            EXPECT_EQ (info.colourType, 6);
            break;
    }
}

// Names each test after its resource, e.g.
// ResourceFiles/PictureFile.IsAWholePngOfItsKindAndSize/KnobBig_png.
INSTANTIATE_TEST_SUITE_P (ResourceFiles, PictureFile, ::testing::ValuesIn (pictures),
                          [] (const auto& info) { return std::string (info.param.name); });

class FontFile : public ::testing::TestWithParam<Font>
{
};

// The table directory's furthest table ends at the size (tables are padded to four bytes).
TEST_P (FontFile, TablesEndAtTheSizeAndHoldItsOutlines)
{
    const Font& f = GetParam();
    ASSERT_GT (f.size, 12);
    EXPECT_EQ (bigEndian32 (f.data), f.cff ? 0x4f54544fu /* OTTO */ : 0x00010000u);
    // numTables is the big-endian 16-bit count at offset 4, after the 4-byte version.
    const int numTables = (static_cast<unsigned char> (f.data[4]) << 8) | static_cast<unsigned char> (f.data[5]);
    ASSERT_GT (numTables, 0);
    // The 12-byte header and 16 bytes per table record must fit in the file before the records are
    // read.
    ASSERT_LE (12 + 16 * numTables, f.size);
    uint64_t end = 0;
    std::set<std::string> tags;
    for (int i = 0; i < numTables; ++i)
    {
        const char* record = f.data + 12 + 16 * i;
        tags.insert (std::string (record, 4));
        // Each record holds the tag, a checksum, the offset at 8 and the length at 12; sums are
        // taken in 64 bits so they cannot wrap.
        end = std::max (end, uint64_t (bigEndian32 (record + 8)) + bigEndian32 (record + 12));
    }
    EXPECT_LE (end, uint64_t (f.size));
    // Fewer than four bytes may remain past the furthest table.
    EXPECT_LT (uint64_t (f.size) - end, 4u);
    EXPECT_EQ (tags.count (f.cff ? "CFF " : "glyf"), 1u);
    EXPECT_EQ (tags.count ("cmap"), 1u);
}

INSTANTIATE_TEST_SUITE_P (ResourceFiles, FontFile, ::testing::ValuesIn (fonts),
                          [] (const auto& info) { return std::string (info.param.name); });

class IconFile : public ::testing::TestWithParam<Icon>
{
};

TEST_P (IconFile, HoldsEightPngImagesFrom16To256Pixels)
{
    const Icon& icon = GetParam();
    ASSERT_GE (icon.size, 6);
    // The ICO header is a reserved word 0, the type, then the image count, each a little-endian
    // 16-bit value.
    EXPECT_EQ (littleEndian16 (icon.data), 0);
    EXPECT_EQ (littleEndian16 (icon.data + 2), 1); // icon, not cursor
    const int count = littleEndian16 (icon.data + 4);
    ASSERT_EQ (count, 8);
    // Each directory entry takes 16 bytes after the 6-byte header.
    ASSERT_GE (icon.size, 6 + 16 * count);

    const uint32_t expectedSizes[] = { 16, 24, 32, 48, 64, 96, 128, 256 };
    uint64_t end = 0;
    for (int i = 0; i < count; ++i)
    {
        const char* e = icon.data + 6 + 16 * i;
        // Entry bytes 8 and 12 hold the image's byte count and its offset in the file.
        const uint32_t bytes = littleEndian32 (e + 8), offset = littleEndian32 (e + 12);
        ASSERT_LE (uint64_t (offset) + bytes, uint64_t (icon.size));
        end = std::max (end, uint64_t (offset) + bytes);
        // A width byte of 0 stands for 256.
        const uint32_t side = static_cast<unsigned char> (e[0]) == 0 ? 256 : static_cast<unsigned char> (e[0]);
        EXPECT_EQ (side, expectedSizes[i]);
        // Each image must itself be a whole PNG whose width and height match its entry.
        const PngInfo info = readPng (icon.data + offset, bytes);
        EXPECT_TRUE (info.whole);
        EXPECT_EQ (info.width, side);
        EXPECT_EQ (info.height, side);
    }
    // The image that ends furthest must end exactly at the resource size, so no bytes trail the
    // images.
    EXPECT_EQ (end, uint64_t (icon.size));
}

INSTANTIATE_TEST_SUITE_P (ResourceFiles, IconFile, ::testing::ValuesIn (icons),
                          [] (const auto& info) { return std::string (info.param.name); });
