/*
 * Bakes a TrueType-like font, described by a small JSON file, into the engine's serialized font
 * with its glyph pages. BakeFontFile drives the chain: the source is read and checked, BakeFont
 * renders the glyphs with FreeType, Pack gives each a page and a place, FillPage copies them into
 * textures, and the result is stored through a MetaStream. The list of Rendered glyphs is the
 * state the middle steps share: rendering sets sizes and coverage, packing sets positions, and
 * both the textures and the glyph rectangles are derived from those. Failures return false with a
 * reason in error.
 */
#include "FontBake/FontBake.h"

#include "GameEngine/core/ConsoleBase.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/render/RenderDevice.h"
#include "GameEngine/render/RxRenderStateBlock.h"
#include "GameEngine/render/RxTexture.h"
#include "GameEngine/stream/DataStreamMemory.h"
#include "GameEngine/stream/ResourceAddress.h"
#include "GameEngine/text/Font.h"
#include "Host/gfx/GfxRecordingDevice.h"
#include "Host/window/HeadlessWindow.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MODULE_H

extern "C" {
#include <yajl/yajl_tree.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <system_error>

namespace {

constexpr int32_t kMaxPages = 64;
// Texels left empty around every glyph, so filtering never bleeds a neighbour in.
constexpr int32_t kPadding = 1;
// How far outside the outline a distance field reaches, in texels: room for a soft edge at small sizes.
constexpr FT_Int kDistanceSpread = 4;

// Frees the whole tree, so a yajl_val taken out of it is valid only while its Tree lives; text
// that must last longer is copied into a std::string.
struct TreeDeleter {
    void operator()(yajl_val value) const { yajl_tree_free(value); }
};
using Tree = std::unique_ptr<std::remove_pointer_t<yajl_val>, TreeDeleter>;

struct FreeTypeLibrary {
    FT_Library mLibrary = nullptr;
    FT_Face mFace = nullptr;
    // The face goes first because FT_Done_FreeType also destroys the faces still open in the
    // library, which would leave mFace dangling. The null tests let BakeFont return early at any
    // stage.
    ~FreeTypeLibrary() {
        if (mFace) FT_Done_Face(mFace);
        if (mLibrary) FT_Done_FreeType(mLibrary);
    }
};

// Both bounds are inclusive. A null value, a string or a fraction such as 12.5 is simply not
// whole, so callers need no type check of their own before calling.
bool IsWhole(yajl_val value, int64_t low, int64_t high) {
    return value && YAJL_IS_INTEGER(value) && YAJL_GET_INTEGER(value) >= low && YAJL_GET_INTEGER(value) <= high;
}

// An absolute name must exist as given and is not searched for elsewhere. A relative one is tried
// beside the source first, then by its file name alone anywhere under the system folder, where the
// first match in directory order wins. An empty string means not found, which is also the answer
// when walking the folder fails.
std::string FindFontFile(const std::string& name, const std::filesystem::path& folder) {
    std::error_code ec;
    const std::filesystem::path given(name);
    if (given.is_absolute()) return std::filesystem::is_regular_file(given, ec) ? name : std::string();
    if (std::filesystem::is_regular_file(folder / given, ec)) return (folder / given).string();
    const std::filesystem::path system("/usr/share/fonts");
    if (!std::filesystem::is_directory(system, ec)) return {};
    for (auto it = std::filesystem::recursive_directory_iterator(system, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (it->path().filename() == given.filename() && it->is_regular_file(ec)) return it->path().string();
    return {};
}

// Textures need a render device, so this must succeed before BakeFont makes its pages. A device
// that is already running is used as it is.
bool StartDevice() {
    if (RenderDevice::IsReady()) return true;
    RxRenderStateBlock::InitLayout();
    RxSamplerStateBlock::InitLayout();
    // Static because the device is given the window's address and goes on living after this
    // function returns.
    static HeadlessWindow window{Window::Settings()};
    RenderDevice::SetGfxFactory([](Window* target, std::string*) {
        return std::unique_ptr<GfxDevice>(std::make_unique<GfxRecordingDevice>(GfxRecordingConfig(), target));
    });
    // The recording device is the tool's own: the line naming it is no news in a build. A device that does not
    // start fails the bake, which says so.
    const ConsoleBase::VerbosityScope quiet(-1);
    return RenderDevice::Initialize(&window);
}

// One rendered glyph before packing.
struct Rendered {
    uint32_t mCode = 0;
    int32_t mWidth = 0, mHeight = 0;
    // One byte per texel, rows packed without gaps: mWidth * mHeight bytes.
    std::vector<uint8_t> mCoverage;
    // In pixels, from the pen position on the baseline: mLeft to the right, mTop upwards to the
    // top row.
    float mLeft = 0.0f, mTop = 0.0f, mAdvance = 0.0f;
    // Set by Pack: the page and the top left texel of the glyph itself, past its padding.
    int32_t mPage = 0, mX = 0, mY = 0;
};

// With byIndex the font's glyph 0, its missing-glyph shape, is loaded and code only labels the
// result; otherwise code is looked up in the font's character map. The face has a single glyph
// slot that the next load overwrites, so all that is needed later is copied into out.
bool RenderGlyph(FT_Face face, uint32_t code, bool byIndex, bool distanceField, Rendered& out) {
    // A distance field is made from the outline, so that load must not render yet; the plain case
    // renders coverage in the same call.
    const FT_Int32 flags = distanceField ? FT_LOAD_DEFAULT : FT_LOAD_RENDER;
    const FT_Error failed = byIndex ? FT_Load_Glyph(face, 0, flags) : FT_Load_Char(face, code, flags);
    if (failed) return false;
    const FT_GlyphSlot slot = face->glyph;
    // An outline without area (the space) has no field to render: it stays an empty bitmap.
    if (distanceField && slot->format == FT_GLYPH_FORMAT_OUTLINE && slot->outline.n_points > 0 &&
        FT_Render_Glyph(slot, FT_RENDER_MODE_SDF))
        return false;
    const FT_Bitmap& bitmap = slot->bitmap;
    // The copy below takes one byte per texel, so a bitmap in another layout, such as one bit per
    // pixel, is refused. An empty bitmap has nothing to copy and passes in any mode.
    if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY && bitmap.width > 0) return false;
    out.mCode = code;
    out.mWidth = int32_t(bitmap.width);
    out.mHeight = int32_t(bitmap.rows);
    out.mCoverage.resize(size_t(out.mWidth) * size_t(out.mHeight));
    // Copied row by row because FreeType's pitch may differ from the width.
    for (int32_t y = 0; y < out.mHeight; ++y)
        std::memcpy(out.mCoverage.data() + size_t(y) * size_t(out.mWidth),
                    bitmap.buffer + std::ptrdiff_t(y) * bitmap.pitch, size_t(out.mWidth));
    out.mLeft = float(slot->bitmap_left);
    out.mTop = float(slot->bitmap_top);
    // FreeType gives advances in 64ths of a pixel: 528 becomes 8.25.
    out.mAdvance = float(slot->advance.x) / 64.0f;
    // Text moves its pen only over glyphs with a width: an inkless one that advances (the space) is a blank cell
    // as wide as its advance.
    if ((out.mWidth == 0 || out.mHeight == 0) && out.mAdvance > 0.0f) {
        // An advance of 8.25 gives a blank cell 9 texels wide and 1 high. mAdvance keeps the exact
        // 8.25, so the rounding does not change the spacing.
        out.mWidth = int32_t(std::ceil(out.mAdvance));
        out.mHeight = 1;
        out.mCoverage.assign(size_t(out.mWidth), 0);
    }
    return true;
}

// Rows of glyphs, tallest first, on pages of side `side`; a glyph without texels keeps a blank texel so its
// rectangle has a width (a glyph of none would read as missing).
bool Pack(std::vector<Rendered>& glyphs, int32_t side, int32_t& pages, std::string& error) {
    // Sorting pointers leaves the vector in its own order; the positions are written through them,
    // so glyphs must not grow or shrink meanwhile.
    std::vector<Rendered*> order;
    for (Rendered& g : glyphs) order.push_back(&g);
    // Stable, so glyphs of equal height keep their order and the same input gives the same pages.
    std::stable_sort(order.begin(), order.end(),
                     [](const Rendered* a, const Rendered* b) { return a->mHeight > b->mHeight; });
    int32_t page = 0, x = 0, y = 0, row = 0;
    for (Rendered* g : order) {
        // Each cell counts the padding on its left and top; the extra kPadding in the tests below
        // keeps the right and bottom page edges empty as well. On a page of 256, a glyph 20 wide
        // has w = 21: at x = 234 it covers texels 235 to 254 and leaves 255 empty, while at x =
        // 235 it would need 257 and starts a new row.
        const int32_t w = std::max(g->mWidth, 1) + kPadding, h = std::max(g->mHeight, 1) + kPadding;
        // Checked against an empty page first: a glyph too large for one would not fit after a
        // page break either, and would be placed past the edge.
        if (w + kPadding > side || h + kPadding > side) {
            error = "the glyph of code " + std::to_string(g->mCode) + " does not fit a page of " + std::to_string(side);
            return false;
        }
        if (x + w + kPadding > side) {
            x = 0;
            y += row;
            row = 0;
        }
        // Heights only fall along the order, so a glyph is no taller than the one that opened its
        // row. A page break can therefore come only at the start of a row.
        if (y + h + kPadding > side) {
            ++page;
            x = y = row = 0;
        }
        if (page >= kMaxPages) {
            // Appended in place: g++ reads the inlined concatenation of temporaries at -O1 as out of bounds.
            error = "the glyphs need more than ";
            error += std::to_string(kMaxPages);
            error += " pages: use larger pages";
            return false;
        }
        g->mPage = page;
        g->mX = x + kPadding;
        g->mY = y + kPadding;
        x += w;
        row = std::max(row, h);
    }
    pages = page + 1;
    return true;
}

// Needs the positions from Pack and a running device. The side must fit in 16 bits; sources read
// from a file allow at most 4096.
bool FillPage(RxTexture& texture, const std::vector<Rendered>& glyphs, int32_t page, int32_t side) {
    RxTextureCreateParams params;
    params.mFormat = eSurface_ARGB8;
    params.mWidth = params.mHeight = uint16_t(side);
    params.mMipCount = 1;
    if (!texture.Create(params)) return false;
    RxTextureLock lock;
    if (!texture.Lock(lock, RxTextureLockRequest{eSurface_ARGB8, 0, 0, false, true})) return false;
    // Every texel starts as white with zero alpha. Only alpha carries the glyph, so filtering at
    // an edge mixes white with white and does not darken it.
    for (int32_t y = 0; y < side; ++y) {
        uint8_t* row = lock.mpData + size_t(y) * size_t(lock.mPitch);
        for (int32_t x = 0; x < side; ++x) {
            row[x * 4 + 0] = row[x * 4 + 1] = row[x * 4 + 2] = 255;
            row[x * 4 + 3] = 0;
        }
    }
    for (const Rendered& g : glyphs) {
        if (g.mPage != page) continue;
        for (int32_t y = 0; y < g.mHeight; ++y)
            for (int32_t x = 0; x < g.mWidth; ++x)
                lock.mpData[size_t(g.mY + y) * size_t(lock.mPitch) + size_t(g.mX + x) * 4 + 3] =
                    g.mCoverage[size_t(y) * size_t(g.mWidth) + size_t(x)];
    }
    texture.Unlock(lock);
    texture.mType = eTxStandard;
    texture.mPlatform.mVal = EnumPlatformType::ePlatform_PC;
    texture.mAlphaMode = eTxAlphaBlend;
    texture.mColorMode = eTxColorFull;
    texture.mSamplerState.SetField(RxSamplerStateBlock::eSamplerAddressU, 0);
    texture.mSamplerState.SetField(RxSamplerStateBlock::eSamplerAddressV, 0);
    texture.mSamplerState.SetField(RxSamplerStateBlock::eSamplerFiltered, 1);
    return true;
}

// Loads the bytes with the same member streaming that BakeFont writes with, turned to reading.
// Empty input counts as a failure.
bool ReadFontBytes(const std::vector<char>& bytes, const std::string& name, Font& font) {
    Ptr<DataStream> stream = CreateMemoryStream(Symbol(name.c_str()), 0x10000, eMemoryStreamAlloc_EngineHeap);
    if (!stream || bytes.empty()) return false;
    DataStreamOp op;
    op.mpBuffer = const_cast<char*>(bytes.data());
    op.mSize = uint32_t(bytes.size());
    op.mOffset = 0;
    MetaStream meta;
    if (!stream->Write(op) || !meta.Open(stream, eMetaStream_Read, nullptr)) return false;
    // The outcome is kept in a variable so that the stream is closed after a failed read too.
    const bool read = MetaPerformOperation(&font, TypeDescriptionOf<Font>(), nullptr, MetaOperation_StreamMembers, &meta) ==
                          eMetaOp_Succeed &&
                      !meta.ReadFailed();
    meta.Close();
    return read;
}

} // namespace

// Settings are collected in a local and moved to source at the very end, so a refused file leaves
// the caller's source untouched.
bool ReadFontBakeSource(const std::string& path, FontBakeSource& source, std::string& error) {
    const std::string where = std::filesystem::path(path).filename().string();
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = where + ": cannot be read";
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    char message[256] = {};
    Tree tree(yajl_tree_parse(text.str().c_str(), message, sizeof message));
    if (!tree || !YAJL_IS_OBJECT(tree.get())) {
        error = where + ": not a JSON object" + (message[0] ? std::string(": ") + message : std::string());
        while (!error.empty() && (error.back() == '\n' || error.back() == ' ')) error.pop_back();
        return false;
    }
    FontBakeSource read;
    std::string fontName;
    const auto& object = tree.get()->u.object;
    for (size_t i = 0; i < object.len; ++i) {
        const std::string key = object.keys[i];
        yajl_val value = object.values[i];
        // Each branch tests key and value together, so a known key with an unfit value falls
        // through to the "bad value" branch: a "size" of 3 is below 4 and ends there. A repeated
        // key overrides the earlier one, except "ranges", whose entries add up.
        if (key == "font" && YAJL_IS_STRING(value) && YAJL_GET_STRING(value)[0]) {
            fontName = YAJL_GET_STRING(value);
        } else if (key == "size" && IsWhole(value, 4, 256)) {
            read.mPixelSize = int32_t(YAJL_GET_INTEGER(value));
        } else if (key == "page" && IsWhole(value, 64, 4096) &&
                   YAJL_GET_INTEGER(value) % 16 == 0) {
            read.mPageSize = int32_t(YAJL_GET_INTEGER(value));
        } else if (key == "ranges" && YAJL_IS_ARRAY(value) && value->u.array.len > 0) {
            for (size_t r = 0; r < value->u.array.len; ++r) {
                yajl_val range = value->u.array.values[r];
                // The first code is proven to be an integer before it serves as the lower bound of
                // the second. This also ensures last >= first, which the unsigned count in
                // BakeFont relies on.
                if (!YAJL_IS_ARRAY(range) || range->u.array.len != 2 || !IsWhole(range->u.array.values[0], 0, 0x10FFFF) ||
                    !IsWhole(range->u.array.values[1], YAJL_GET_INTEGER(range->u.array.values[0]), 0x10FFFF)) {
                    error = where + ": range " + std::to_string(r + 1) + " is not [first, last] of codes 0 to 1114111";
                    return false;
                }
                read.mRanges.emplace_back(uint32_t(YAJL_GET_INTEGER(range->u.array.values[0])),
                                          uint32_t(YAJL_GET_INTEGER(range->u.array.values[1])));
            }
        } else if (key == "distanceField" && (YAJL_IS_TRUE(value) || YAJL_IS_FALSE(value))) {
            read.mbDistanceField = YAJL_IS_TRUE(value);
        } else if (key == "font" || key == "size" || key == "page" || key == "ranges" || key == "distanceField") {
            error = where + ": bad value of \"" + key + "\"";
            return false;
        } else {
            error = where + ": unknown setting \"" + key + "\"";
            return false;
        }
    }
    // The smallest size accepted above is 4, so a size of 0 means that none was given.
    if (fontName.empty() || read.mPixelSize == 0) {
        error = where + ": \"font\" and \"size\" are needed";
        return false;
    }
    read.mFontPath = FindFontFile(fontName, std::filesystem::path(path).parent_path());
    if (read.mFontPath.empty()) {
        error = where + ": the font file \"" + fontName + "\" is neither beside it nor under /usr/share/fonts";
        return false;
    }
    // Without ranges the printable ASCII characters are baked, space to tilde.
    if (read.mRanges.empty()) read.mRanges.emplace_back(32u, 126u);
    source = std::move(read);
    return true;
}

bool BakeFont(const FontBakeSource& source, const std::string& name, std::vector<char>& bytes, std::string& error) {
    FreeTypeLibrary ft;
    if (FT_Init_FreeType(&ft.mLibrary)) {
        error = "FreeType could not start";
        return false;
    }
    FT_Int spread = kDistanceSpread;
    // The spread belongs to FreeType's "sdf" renderer and must be set before the first glyph is
    // rendered, or the fields would reach a different distance.
    if (source.mbDistanceField && FT_Property_Set(ft.mLibrary, "sdf", "spread", &spread)) {
        error = "FreeType cannot render distance fields";
        return false;
    }
    if (FT_New_Face(ft.mLibrary, source.mFontPath.c_str(), 0, &ft.mFace)) {
        error = "\"" + source.mFontPath + "\" is not a font FreeType can read";
        return false;
    }
    // A width of 0 tells FreeType to use the height for both.
    if (!FT_IS_SCALABLE(ft.mFace) || FT_Set_Pixel_Sizes(ft.mFace, 0, FT_UInt(source.mPixelSize))) {
        error = "\"" + source.mFontPath + "\" cannot be drawn at " + std::to_string(source.mPixelSize) + " pixels";
        return false;
    }
    // The first entry is the missing-glyph shape under code 0, so even a font with none of the
    // wanted codes yields one glyph.
    std::vector<Rendered> glyphs(1);
    if (!RenderGlyph(ft.mFace, 0, true, source.mbDistanceField, glyphs[0])) {
        error = "the font's missing-glyph shape cannot be drawn";
        return false;
    }
    // Counted in 64 bits and before any rendering, so huge ranges are refused at once. Codes in
    // overlapping ranges count each time: [65, 90] and [80, 100] make 26 + 21 = 47.
    uint64_t wanted = 0;
    for (const auto& [first, last] : source.mRanges) wanted += uint64_t(last - first) + 1;
    if (wanted > 0x20000) {
        error = "the ranges name more than 131072 codes";
        return false;
    }
    std::vector<bool> seen;
    for (const auto& [first, last] : source.mRanges)
        for (uint64_t code = first; code <= last; ++code) {
            // Code 0 is the missing-glyph shape; codes the font lacks are left to it.
            if (code == 0 || FT_Get_Char_Index(ft.mFace, FT_ULong(code)) == 0) continue;
            // Overlapping ranges name a code more than once; a second copy would only take up page
            // space, since the font keeps one entry per code.
            if (std::any_of(glyphs.begin(), glyphs.end(), [&](const Rendered& g) { return g.mCode == code; })) continue;
            Rendered glyph;
            if (!RenderGlyph(ft.mFace, uint32_t(code), false, source.mbDistanceField, glyph)) {
                error = "the glyph of code " + std::to_string(code) + " cannot be drawn";
                return false;
            }
            glyphs.push_back(std::move(glyph));
        }
    int32_t pageCount = 0;
    if (!Pack(glyphs, source.mPageSize, pageCount, error)) return false;
    if (!StartDevice()) {
        error = "no graphics device for the texture writer";
        return false;
    }

    Font font;
    font.mName = name.c_str();
    font.mbUnicode = true;
    font.mIsDistanceField = source.mbDistanceField;
    const FT_Size_Metrics& metrics = ft.mFace->size->metrics;
    // Font metrics are in 64ths of a pixel too. A height of 1178 is 18.4 and becomes 19, rounded
    // up so that lines do not overlap; an ascender of 950 is 14.8 and becomes a base of 15.
    font.mHeight = std::ceil(float(metrics.height) / 64.0f);
    font.mBase = std::round(float(metrics.ascender) / 64.0f);
    const float side = float(source.mPageSize);
    for (const Rendered& g : glyphs) {
        Font::GlyphInfo info;
        info.mTexturePage = g.mPage;
        info.mChannel = 0;
        info.mGlyph.left = float(g.mX) / side;
        // The minimum of 1 matches the texel Pack reserved, so the rectangle is never empty, while
        // mWidth and mHeight below keep the real size. With a side of 256, mX = 1 and a width of
        // 20, the rectangle runs from 1/256 to 21/256.
        info.mGlyph.right = float(g.mX + std::max(g.mWidth, 1)) / side;
        info.mGlyph.top = float(g.mY) / side;
        info.mGlyph.bottom = float(g.mY + std::max(g.mHeight, 1)) / side;
        info.mWidth = float(g.mWidth);
        info.mHeight = float(g.mHeight);
        info.mXOffset = g.mLeft;
        // Turns FreeType's height above the baseline into a distance down from the top of the
        // line: a base of 15 and a top of 11 give 4.
        info.mYOffset = font.mBase - g.mTop;
        info.mXAdvance = g.mAdvance;
        font.mGlyphInfo[g.mCode] = info;
    }
    for (int32_t p = 0; p < pageCount; ++p) {
        Ptr<RxTexture> page(EngineNew<RxTexture>());
        if (!page || !FillPage(*page, glyphs, p, source.mPageSize)) {
            error = "a glyph page could not be made";
            return false;
        }
        page->mName = (name + "_page" + std::to_string(p)).c_str();
        font.mTexturePages.Push(page);
    }

    MetaStream writer;
    if (!writer.OpenForWrite(ResourceAddress(Symbol(name.c_str())), nullptr)) {
        error = "the font could not be written";
        return false;
    }
    const int32_t written = MetaPerformOperation(&font, TypeDescriptionOf<Font>(), nullptr, MetaOperation_StreamMembers, &writer);
    Ptr<DataStream> stored;
    // Closed before the result is tested, so the writer is finished whether or not the font
    // streamed well.
    writer.CloseToStream(&stored);
    bytes.assign(stored ? size_t(stored->GetSize()) : 0, 0);
    DataStreamOp op;
    op.mpBuffer = bytes.data();
    op.mSize = uint32_t(bytes.size());
    // The order matters: bytes is empty when no stream came back, and that test keeps stored from
    // being used when null.
    if (written != eMetaOp_Succeed || bytes.empty() || !stored->Read(op)) {
        error = "the font could not be written";
        return false;
    }
    return true;
}

// The font is written beside the output under a ".new" name, read back, and only then renamed over
// it, so a failed bake leaves an earlier output as it was. The output's file name, extension
// included, becomes the font's name and the prefix of its page names.
bool BakeFontFile(const std::string& sourcePath, const std::string& output, std::string& error) {
    FontBakeSource source;
    if (!ReadFontBakeSource(sourcePath, source, error)) return false;
    const std::string name = std::filesystem::path(output).filename().string();
    std::vector<char> bytes;
    if (!BakeFont(source, name, bytes, error)) return false;
    const std::string fresh = output + ".new";
    std::error_code ec;
    {
        std::ofstream out(fresh, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
        // Closed before the test because buffered bytes may reach the disk only now, and a full
        // disk would show up here.
        out.close();
        if (!out) {
            std::filesystem::remove(fresh, ec);
            error = "the font could not be written to \"" + fresh + "\"";
            return false;
        }
    }
    std::vector<char> back;
    {
        std::ifstream in(fresh, std::ios::binary);
        back.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    Font check;
    // Judges the bytes as they are on disk, not those in memory. A font that loads but has no
    // glyphs or no pages is refused as well.
    if (!ReadFontBytes(back, name, check) || check.mGlyphInfo.empty() || check.mTexturePages.GetSize() == 0) {
        std::filesystem::remove(fresh, ec);
        error = "the written font does not read back";
        return false;
    }
    std::filesystem::rename(fresh, output, ec);
    if (ec) {
        std::filesystem::remove(fresh, ec);
        error = "cannot replace \"" + output + "\"";
        return false;
    }
    return true;
}
