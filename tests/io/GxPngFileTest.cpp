// PNG images through memory and files: pixels come back as written, broken input and
// unwritable places fail with a message and leave nothing behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "io/GxPngFile.h"
#include "support/GxTestFiles.h"
#include "toolkit/GxErrorState.h"

using gxtest::ScratchFolder;

namespace {
// Fills width*height*4 RGBA bytes with byte i = (i*37 + i/4) mod 256, e.g. index 1 gives 37, index
// 4 gives 149 and index 7 gives 4, so the four channels of a pixel and neighbouring pixels hold
// different values.
std::vector<std::uint8_t> pattern(int width, int height) {
    // The width is widened to std::size_t before multiplying, so the byte count is computed in
    // size_t rather than int.
    std::vector<std::uint8_t> rgba(std::size_t(width) * height * 4);
    for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = std::uint8_t(i * 37 + i / 4);
    return rgba;
}
}  // namespace

TEST(GxPngFile, PixelsSurviveMemoryAndFileRoundTrips) {
    ScratchFolder folder;
    const int sizes[][2] = {{1, 1}, {3, 2}, {2, 5}, {257, 3}};
    for (const auto& s : sizes) {
        const std::vector<std::uint8_t> rgba = pattern(s[0], s[1]);
        std::vector<std::uint8_t> png, back;
        int w = 0, h = 0;
        ASSERT_TRUE(GxPngFile::encode(s[0], s[1], rgba.data(), png));
        ASSERT_TRUE(GxPngFile::decode(png.data(), png.size(), w, h, back))
            << GxErrorState::last().toString();
        EXPECT_EQ(w, s[0]);
        EXPECT_EQ(h, s[1]);
        EXPECT_EQ(back, rgba);

        // The same path is reused for every size, so each write replaces the image of the previous
        // size.
        const std::string path = folder.file("image.png");
        ASSERT_TRUE(GxPngFile::write(path, s[0], s[1], rgba.data()));
        ASSERT_TRUE(GxPngFile::read(path, w, h, back));
        EXPECT_EQ(w, s[0]);
        EXPECT_EQ(back, rgba);
    }
}

TEST(GxPngFile, BadInputFailsWithAMessage) {
    ScratchFolder folder;
    std::vector<std::uint8_t> png, out;
    const std::vector<std::uint8_t> rgba = pattern(4, 4);
    ASSERT_TRUE(GxPngFile::encode(4, 4, rgba.data(), png));
    // Width and height start at -1 so that the later check for 0 shows a failed decode resets
    // them.
    int w = -1, h = -1;

    const std::vector<std::uint8_t> text = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g', '!'};
    // Ten bytes of text are refused at the signature with their own message.
    EXPECT_FALSE(GxPngFile::decode(text.data(), text.size(), w, h, out));
    EXPECT_EQ(GxErrorState::last().message, "not a PNG image");
    // A file cut short after its signature and header.
    EXPECT_FALSE(GxPngFile::decode(png.data(), 40, w, h, out));
    // A failed decode leaves the width at 0 and the output empty rather than half filled.
    EXPECT_EQ(w, 0);
    EXPECT_TRUE(out.empty());

    EXPECT_FALSE(GxPngFile::encode(0, 4, rgba.data(), png));
    EXPECT_FALSE(GxPngFile::encode(70000, 1, rgba.data(), png));
    EXPECT_FALSE(GxPngFile::read(folder.file("missing.png"), w, h, out));

    // An existing file keeps its content when a write fails; a missing folder is reported.
    const std::string kept = folder.write("kept.png", "old");
    // A 0x0 write fails, and the earlier content of the target file must still be there
    // afterwards.
    EXPECT_FALSE(GxPngFile::write(kept, 0, 0, rgba.data()));
    EXPECT_EQ(gxtest::readBytes(kept), "old");
    EXPECT_FALSE(GxPngFile::write(folder.file("no/such/folder.png"), 4, 4, rgba.data()));
    EXPECT_NE(GxErrorState::last().message.find("cannot write"), std::string::npos);
    // The folder holds only kept.png, so neither failed write left a file behind.
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"kept.png"});
}
