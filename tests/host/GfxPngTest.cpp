// Frames written as PNG pictures: what is written reads back, a failed write leaves the old file, and bad
// files answer a clear error.

#include "Host/gfx/GfxPng.h"
#include "resource/TestFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// Checks that GfxWritePng and GfxReadPng undo each other on disk and that both report failures
// through a returned false and an error text. A generated picture, whose red follows the column,
// green the row and blue their sum, is the input wherever a valid one is needed, so swapped axes,
// flipped rows or mixed channels change the pixels. Each test works inside its own TestFolder, and
// bad input is made by cutting the bytes of a picture written just before.
GfxImage Gradient(uint32_t width, uint32_t height) {
    GfxImage image;
    image.mWidth = width;
    image.mHeight = height;
    image.mPixels.resize(size_t(width) * height * 4);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* p = image.mPixels.data() + (size_t(y) * width + x) * 4;
            p[0] = uint8_t(x * 7);
            p[1] = uint8_t(y * 11);
            p[2] = uint8_t(x + y);
            p[3] = 255;
        }
    return image;
}

} // namespace

TEST(GfxPngTest, APictureReadsBackAsWrittenTopRowFirst) {
    TestFolder folder;
    ASSERT_TRUE(folder.Ok());
    // Unequal, odd sides expose a width and height mix-up; at this size no channel wraps, the
    // largest being 36 * 7 = 252.
    const GfxImage image = Gradient(37, 13);
    std::string error;
    ASSERT_TRUE(GfxWritePng(folder.Join("frame.png"), image, &error)) << error;
    GfxImage read;
    ASSERT_TRUE(GfxReadPng(folder.Join("frame.png"), read, &error)) << error;
    EXPECT_EQ(read.mWidth, 37u);
    EXPECT_EQ(read.mHeight, 13u);
    EXPECT_EQ(read.mPixels, image.mPixels);
    // Only the picture is left in the folder.
    size_t files = 0;
    // Counting regular files shows whether the writer left a temporary file behind next to the
    // picture.
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) files += entry.is_regular_file();
    EXPECT_EQ(files, 1u);
}

TEST(GfxPngTest, AWriteThatCannotHappenLeavesTheOldFileAndSaysWhy) {
    TestFolder folder;
    ASSERT_TRUE(folder.Ok());
    std::string error;
    ASSERT_TRUE(GfxWritePng(folder.Join("frame.png"), Gradient(4, 4), &error));
    const std::string before = folder.Read("frame.png");
    // The target already exists here, so the refusal must come before the file is touched; the
    // byte comparison at the end proves it.
    EXPECT_FALSE(GfxWritePng(folder.Join("frame.png"), GfxImage(), &error));
    EXPECT_EQ(error, "the picture is empty");
    EXPECT_FALSE(GfxWritePng(folder.Join("missing/frame.png"), Gradient(4, 4), &error));
    EXPECT_NE(error.find("cannot be written"), std::string::npos) << error;
    EXPECT_EQ(folder.Read("frame.png"), before);
}

TEST(GfxPngTest, FilesThatAreNotPicturesAnswerAnError) {
    TestFolder folder;
    ASSERT_TRUE(folder.Ok());
    std::string error;
    ASSERT_TRUE(GfxWritePng(folder.Join("whole.png"), Gradient(16, 16), &error));
    const std::string whole = folder.Read("whole.png");
    struct Case {
        const char* name;
        // The bytes are held in a std::string with a length, since PNG data contains zero bytes.
        std::string bytes;
        const char* says;
    } cases[] = {
        {"text.png", "not a picture at all", "is not a PNG picture"},
        {"cut.png", whole.substr(0, whole.size() / 2), "is damaged"},
        {"empty.png", "", "is not a PNG picture"},
    };
    for (const Case& c : cases) {
        folder.Write(c.name, c.bytes);
        GfxImage image;
        EXPECT_FALSE(GfxReadPng(folder.Join(c.name), image, &error)) << c.name;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
    }
    GfxImage image;
    EXPECT_FALSE(GfxReadPng(folder.Join("none.png"), image, &error));
    EXPECT_NE(error.find("cannot be opened"), std::string::npos);
}
