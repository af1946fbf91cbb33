// Lookups of the two resource sets: by entry name through the hash switch, and of file names.

#include "ResourceTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace resource_tests;

namespace
{
// The set's hash: 31 * h + byte, each byte read as a signed 8-bit value, modulo 2^32.
uint32_t signedHash (const std::string& s)
{
    // Example: for "ab", h is 97 after the first byte and 31 * 97 + 98 = 3105 after the second.
    uint32_t h = 0;
    // Going through signed char makes bytes from 0x80 negative before widening, e.g. 0xE9 adds
    // -23.
    for (char c : s)
        h = 31u * h + uint32_t (int32_t (static_cast<signed char> (c)));
    return h;
}

// Same as signedHash but with bytes read as 0..255, so the two differ only for texts holding a
// byte from 0x80.
uint32_t unsignedHash (const std::string& s)
{
    uint32_t h = 0;
    for (char c : s)
        h = 31u * h + static_cast<unsigned char> (c);
    return h;
}

} // namespace

class EveryEntry : public ::testing::TestWithParam<Entry>
{
};

TEST_P (EveryEntry, NameSelectsItsDataAndSize)
{
    const Entry& e = GetParam();
    // Size starts at -1 so the test shows the lookup wrote it.
    int size = -1;
    EXPECT_EQ (e.lookup (e.name, size), e.data);
    EXPECT_EQ (size, e.size);
    EXPECT_GT (e.size, 0);
}

TEST_P (EveryEntry, NameGivesItsFileNameAndTheFileNameGivesNothing)
{
    const Entry& e = GetParam();
    ASSERT_NE (e.originalFilename (e.name), nullptr);
    EXPECT_STREQ (e.originalFilename (e.name), e.fileName);
    // A file name is not an entry name: the name lookup gives null for it and sets size to 0.
    EXPECT_EQ (e.originalFilename (e.fileName), nullptr);

    int size = -1;
    EXPECT_EQ (e.lookup (e.fileName, size), nullptr);
    EXPECT_EQ (size, 0);
}

TEST_P (EveryEntry, OtherSetDoesNotHoldIt)
{
    const Entry& e = GetParam();
    // Each entry is looked up in the set it does not belong to.
    const bool shared = std::strcmp (e.set, "SharedResources") == 0;
    int size = -1;
    const char* other = shared ? ProductResources::getNamedResource (e.name, size)
                               : SharedResources::getNamedResource (e.name, size);
    EXPECT_EQ (other, nullptr);
    EXPECT_EQ (size, 0);
}

INSTANTIATE_TEST_SUITE_P (ResourceSets, EveryEntry, ::testing::ValuesIn (allEntries),
                          [] (const auto& info) { return testName (info.param); });

TEST (ResourceSets, NameListsHoldTheEntriesInOrder)
{
    int shared = 0, product = 0;
    for (const Entry& e : allEntries)
    {
        const bool isShared = std::strcmp (e.set, "SharedResources") == 0;
        // Separate counters walk each set's list, so allEntries must keep each set's list order.
        const int i = isShared ? shared++ : product++;
        EXPECT_STREQ (isShared ? SharedResources::namedResourceList[i] : ProductResources::namedResourceList[i], e.name);
        EXPECT_STREQ (isShared ? SharedResources::originalFilenames[i] : ProductResources::originalFilenames[i],
                      e.fileName);
    }
    // The counts also show that the sets hold no entries beyond the table.
    EXPECT_EQ (SharedResources::namedResourceListSize, shared);
    EXPECT_EQ (ProductResources::namedResourceListSize, product);
}

TEST (ResourceSets, KnobStripIsAProductPng)
{
    int size = -1;
    const char* data = ProductResources::getNamedResource ("KnobBig_png", size);
    ASSERT_NE (data, nullptr);
    // The data starts with the PNG signature.
    EXPECT_EQ (std::memcmp (data, "\x89PNG\r\n\x1a\n", 8), 0);
    EXPECT_EQ (size, ProductResources::KnobBig_pngSize);
    EXPECT_EQ (data, ProductResources::KnobBig_png);

    size = -1;
    EXPECT_EQ (SharedResources::getNamedResource ("KnobBig_png", size), nullptr);
    EXPECT_EQ (size, 0);
}

TEST (ResourceSets, SourceSansIsAnOpenTypeCffFont)
{
    int size = -1;
    const char* data = SharedResources::getNamedResource ("source_sans_pro_otf", size);
    ASSERT_NE (data, nullptr);
    EXPECT_EQ (std::memcmp (data, "OTTO", 4), 0);
    EXPECT_EQ (size, SharedResources::source_sans_pro_otfSize);
}

TEST (ResourceSets, NamesTheSetsDoNotHoldGiveNullAndSizeZero)
{
    // Null, empty, case variants, the file name, a trailing space, a prefix and a lone 0xFF byte
    // must all be rejected by both sets.
    const char* const names[] = { nullptr, "", "knobbig_png", "KNOBBIG_PNG", "KnobBig.png", "KnobBig_png ",
                                  "KnobBig", "power_png", "\xff" };
    for (const char* name : names)
        for (auto lookup : { ProductResources::getNamedResource, SharedResources::getNamedResource })
        {
            // Size starts nonzero so each rejection must reset it to 0.
            int size = 12345;
            EXPECT_EQ (lookup (name, size), nullptr) << (name == nullptr ? "(null)" : name);
            EXPECT_EQ (size, 0) << (name == nullptr ? "(null)" : name);
        }
    EXPECT_EQ (ProductResources::getNamedResourceOriginalFilename ("power_png"), nullptr);
    EXPECT_EQ (ProductResources::getNamedResourceOriginalFilename (""), nullptr);
    EXPECT_EQ (ProductResources::getNamedResourceOriginalFilename (nullptr), nullptr);
}

TEST (ResourceSets, PowerFileName)
{
    EXPECT_STREQ (ProductResources::getNamedResourceOriginalFilename ("Power_png"), "Power.png");
    EXPECT_EQ (ProductResources::getNamedResourceOriginalFilename ("Power.png"), nullptr);
}

// The lookup trusts the hash: another text with the same hash selects the entry. Raising one byte by 1 and
// lowering the next by 31 keeps the hash.
TEST (ResourceSets, TextWithAnEntrysHashSelectsThatEntry)
{
    // 'P' (80) raised to 'Q' (81) and 'o' (111) lowered by 31 to 'P' (80) give the same hash as
    // Power_png.
    const std::string twin = "QPwer_png";
    ASSERT_EQ (signedHash (twin), signedHash ("Power_png"));
    int size = -1;
    EXPECT_EQ (ProductResources::getNamedResource (twin.c_str(), size), ProductResources::Power_png);
    EXPECT_EQ (size, ProductResources::Power_pngSize);
    // The file-name lookup returns null for the twin, so it does not select by hash alone.
    EXPECT_EQ (ProductResources::getNamedResourceOriginalFilename (twin.c_str()), nullptr);
}

// Bytes from 0x80 count as negative. Lowering a byte by 124 (4 x 31) and raising the one before it by 4 keeps
// the signed hash; 'e' (101) lowered by 124 is the byte 0xE9, read as -23.
TEST (ResourceSets, HashReadsBytesAsSigned)
{
    // 'N' (78) + 4 is 'R' (82).
    const std::string text = "VUR\xE9" "edle_png"; // from "VUNeedle_png": 'N' + 4, 'e' - 124
    ASSERT_EQ (signedHash (text), signedHash ("VUNeedle_png"));
    // The unsigned reading counts that byte as 233, 256 more, so the hashes match only when bytes
    // are read as signed.
    ASSERT_NE (unsignedHash (text), signedHash ("VUNeedle_png"));
    int size = -1;
    EXPECT_EQ (ProductResources::getNamedResource (text.c_str(), size), ProductResources::VUNeedle_png);
    EXPECT_EQ (size, ProductResources::VUNeedle_pngSize);
}
