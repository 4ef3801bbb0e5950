#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The project tool that bakes a TrueType or OpenType font into the engine's ".font": FreeType renders each
// code of the source's ranges at one pixel size, the glyphs are packed in rows onto square pages (a new page
// when one is full) and the font with its pages is written through the engine's own writers.
//
// The source "<name>.font.json": {"font": file, "size": pixels (4 to 256), "ranges": [[first, last], ...] of
// Unicode codes (default [[32, 126]]), "page": the page's side (a multiple of 16, 64 to 4096; default 256),
// "distanceField": true for a signed distance field in place of coverage (default false)}.
// The font file is looked for beside the source, then under /usr/share/fonts (Debian's font packages).
//
// Pages are 32-bit textures, white with the glyph's coverage in alpha; a distance-field font keeps in alpha
// FreeType's signed distance to the outline instead (128 on it, more inside, 0 from its spread of 4 texels
// outward), its glyph boxes grown by that spread, and says so with mIsDistanceField.
// Code 0 is always baked, from the font's own missing-glyph shape: it is what codes without a glyph draw. A code the font lacks is left out.
// Glyph rectangles are in page coordinates (0 to 1); mXOffset and mYOffset place the glyph's box from the
// pen on the line's top edge, mBase is the baseline below that edge and mHeight the line height.
struct FontBakeSource {
    std::string mFontPath;
    int32_t mPixelSize = 0;
    std::vector<std::pair<uint32_t, uint32_t>> mRanges;
    int32_t mPageSize = 256;
    bool mbDistanceField = false;
};

// False with the reason (naming the file) in error.
bool ReadFontBakeSource(const std::string& path, FontBakeSource& source, std::string& error);

// The bytes of the ".font" named name; false with the reason. Needs the render device, which is started
// headless (recording) when none runs.
bool BakeFont(const FontBakeSource& source, const std::string& name, std::vector<char>& bytes, std::string& error);

// Source to output: the new file is read back before it replaces the old one; on any failure the old output
// stays as it was and nothing is left beside it.
bool BakeFontFile(const std::string& sourcePath, const std::string& output, std::string& error);
