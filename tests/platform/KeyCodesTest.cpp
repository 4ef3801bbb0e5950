#include "GameEngine/core/NumberText.h"
#include "GameEngine/platform/KeyCodes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

TEST(KeyCodes, VirtualKeysAndEngineKeys) {
    struct Case {
        int32_t mVirtualKey;
        int32_t mEngineKey; // VirtualKeyToEngineKey
        int32_t mBack;      // EngineKeyToVirtualKey of mEngineKey
    };
    const Case cases[] = {
        {1, 768, 1},     {2, 769, 2},     {4, 770, 4},     {8, 8, 8},       {13, 13, 13},   {16, 16, 16},
        {20, 20, 20},    {27, 27, 27},    {32, 32, 32},    {40, 40, 40},    {42, 42, 42},   {48, 48, 48},
        {65, 65, 65},    {90, 90, 90},    {96, 96, 96},    {112, 112, 112}, {123, 123, 123}, {144, 144, 144},
        {160, 160, 160}, {183, 183, 183}, {186, 186, 186}, {192, 192, 192}, {219, 219, 219}, {222, 222, 222},
        // One way only: the system keys and the menu key have no way back; 223 shares 192's code.
        {91, 91, 0},     {92, 92, 0},     {93, 93, 0},     {223, 192, 192},
        // No engine code.
        {0, 0, 0},       {3, 0, 0},       {5, 0, 0},       {10, 0, 0},      {41, 0, 0},     {43, 0, 0},
        {95, 0, 0},      {106, 0, 0},     {124, 0, 0},     {184, 0, 0},     {224, 0, 0},    {255, 0, 0},
        {256, 0, 0},     {-1, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VirtualKeyToEngineKey(c.mVirtualKey), c.mEngineKey) << c.mVirtualKey;
        if (c.mEngineKey) {
            EXPECT_EQ(EngineKeyToVirtualKey(c.mEngineKey), c.mBack) << c.mEngineKey;
        }
    }
    for (int32_t code : {0, 1, 2, 4, 91, 223, 256, 767, 771, 0x200, 0x400, -5})
        EXPECT_EQ(EngineKeyToVirtualKey(code), 0) << code;
}

TEST(KeyCodes, ErrorTextsAreTheSystemsAndFitTheirBuffer) {
    EXPECT_STREQ(LastErrorText(ENOENT), std::strerror(ENOENT));
    errno = EACCES;
    EXPECT_STREQ(LastErrorText(0), std::strerror(EACCES)) << "0 reads the thread's last error";
    EXPECT_LT(std::strlen(LastErrorText(123456)), 512u);
}

TEST(KeyCodes, DescriptionsAreCutBetweenCharacters) {
    struct Case {
        const char* mSource;
        int mSize;
        const char* mExpected;
    };
    const Case cases[] = {
        {"abcdef", 4, "abc"},
        {"ab\xc3\xa9z", 5, "ab\xc3\xa9"},             // the two-byte character fits whole
        {"ab\xc3\xa9z", 4, "ab"},                     // it does not: dropped whole
        {"ab\xc3\xa9z", 3, "ab"},
        {"a\xe2\x82\xac\xe2\x82\xac", 6, "a\xe2\x82\xac"},
        {"\xf0\x9f\x98\x80", 4, ""},
        {"short", 64, "short"},
        {"", 8, ""},
    };
    for (const Case& c : cases) {
        char buffer[64];
        std::memset(buffer, 'X', sizeof buffer);
        CopyUtf8Bounded(buffer, c.mSource, c.mSize);
        EXPECT_STREQ(buffer, c.mExpected) << c.mSource << " in " << c.mSize;
    }
    char tiny[8];
    EXPECT_TRUE(ReadProcessorName(tiny, sizeof tiny) || tiny[0] == 0);
    EXPECT_LT(std::strlen(tiny), sizeof tiny);
    EXPECT_FALSE(BuildOSDescription(nullptr, 10));
}

} // namespace
