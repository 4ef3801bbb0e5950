// The texture rule of the project tool: "<name>.png" with an optional "<name>.texture.json" beside it becomes
// "<name>.d3dtx", written by the engine's texture writer from a texture of the recording device.

#include "SampleBuildRules.h"

#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/render/RenderDevice.h"
#include "GameEngine/render/RxRenderStateBlock.h"
#include "GameEngine/render/RxTexture.h"
#include "GameEngine/stream/DataStreamMemory.h"
#include "Host/gfx/GfxPng.h"
#include "Host/gfx/GfxRecordingDevice.h"
#include "Host/window/HeadlessWindow.h"

extern "C" {
#include <yajl/yajl_tree.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <vector>

namespace {

// What a picture without a sidecar gets. ReadSettings writes into it member by member, so after a
// refused sidecar it may hold some of the new values; BuildTextureFile gives up in that case and
// does not use them.
struct TextureSettings {
    // The format of the stored file only: the texture is created and filled as ARGB8 and converted
    // to this once its levels are in.
    int32_t mFormat = eSurface_DXT5;
    int32_t mMips = 0; // 0: the full chain
    // 0 is clamp, 1 wrap and 2 border, the numbers ReadSettings picks; they go into the sampler
    // state as they are.
    uint32_t mAddressU = 1, mAddressV = 1;
    uint32_t mFiltered = 1;
    int32_t mType = eTxStandard;
    int32_t mGamma = eSurfaceGamma_sRGB;
};

bool StartDevice() {
    // The static keeps the first result for the rest of the run, so a failed start is not tried
    // again and later calls return the same false.
    static const bool started = [] {
        // The font baker may have started it.
        if (RenderDevice::IsReady()) return true;
        RxRenderStateBlock::InitLayout();
        RxSamplerStateBlock::InitLayout();
        // Initialize gets the window's address and the start runs once, so the window is static: a
        // local one would be gone when the lambda returns.
        static HeadlessWindow window{Window::Settings()};
        RenderDevice::SetGfxFactory([](Window* target, std::string*) {
            return std::unique_ptr<GfxDevice>(std::make_unique<GfxRecordingDevice>(GfxRecordingConfig(), target));
        });
        return RenderDevice::Initialize(&window);
    }();
    return started;
}

// Looks a JSON string up in a short table of names, letter case counting. `out` is written only on
// a match, so after a false the caller's earlier value still stands.
bool Pick(yajl_val value, std::initializer_list<std::pair<const char*, int32_t>> names, int32_t& out) {
    if (!YAJL_IS_STRING(value)) return false;
    for (const auto& [name, number] : names)
        if (std::strcmp(YAJL_GET_STRING(value), name) == 0) {
            out = number;
            return true;
        }
    return false;
}

// The sidecar's settings; a missing sidecar keeps the defaults.
bool ReadSettings(const std::string& path, TextureSettings& settings, std::string& error) {
    // A sidecar that cannot be opened counts as missing, which is no error.
    std::ifstream in(path, std::ios::binary);
    if (!in) return true;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    // Stays empty when the text is valid JSON of another kind, such as an array; the error then
    // ends after "not a JSON object" with no parser detail.
    char message[256] = {};
    SampleJsonTree tree(
        yajl_tree_parse(buffer.str().c_str(), message, sizeof(message)));
    const std::string where = std::filesystem::path(path).filename().string();
    if (!tree || !YAJL_IS_OBJECT(tree.get())) {
        error = where + ": not a JSON object" + (message[0] ? std::string(": ") + message : std::string());
        return false;
    }
    const auto* object = &tree.get()->u.object;
    // Members are taken in file order, so the last of a repeated key wins. An unknown key refuses
    // the whole sidecar, so a misspelt setting cannot quietly leave its default in force.
    for (size_t i = 0; i < object->len; ++i) {
        const std::string key = object->keys[i];
        yajl_val value = object->values[i];
        int32_t number = 0;
        bool ok = true;
        if (key == "format") {
            ok = Pick(value, {{"DXT1", eSurface_DXT1}, {"DXT5", eSurface_DXT5}, {"ARGB8", eSurface_ARGB8}, {"L8", eSurface_L8}},
                      settings.mFormat);
        } else if (key == "mips") {
            // A number written as 2.0 is no integer to yajl and is refused. A count above what the
            // picture's size allows passes here and is cut to the chain in BuildTextureFile.
            ok = YAJL_IS_INTEGER(value) && YAJL_GET_INTEGER(value) >= 0 && YAJL_GET_INTEGER(value) <= 16;
            if (ok) settings.mMips = int32_t(YAJL_GET_INTEGER(value));
        } else if (key == "addressU" || key == "addressV") {
            // On an unknown name `number` is still 0 and is stored as such, but `ok` is false and
            // the check after the chain refuses the sidecar.
            ok = Pick(value, {{"clamp", 0}, {"wrap", 1}, {"border", 2}}, number);
            (key == "addressU" ? settings.mAddressU : settings.mAddressV) = uint32_t(number);
        } else if (key == "filtering") {
            ok = Pick(value, {{"point", 0}, {"linear", 1}}, number);
            settings.mFiltered = uint32_t(number);
        } else if (key == "type") {
            ok = Pick(value, {{"standard", eTxStandard}, {"lookup", eTxLookup}, {"particle", eTxParticleProperties},
                              {"detail", eTxDetailMap}, {"normalmap", eTxNormalMap}},
                      settings.mType);
        } else if (key == "gamma") {
            ok = Pick(value, {{"linear", eSurfaceGamma_Linear}, {"srgb", eSurfaceGamma_sRGB}}, settings.mGamma);
        } else {
            error = where + ": unknown setting \"" + key + "\"";
            return false;
        }
        if (!ok) {
            error = where + ": bad value of \"" + key + "\"";
            return false;
        }
    }
    return true;
}

// Level 0 from the picture, every next level the average of four texels of the one before.
bool FillLevels(RxTexture& texture, const GfxImage& image) {
    // Holds the current level with its rows packed tightly, four bytes a texel, whatever pitch the
    // texture's lock has.
    std::vector<uint8_t> level(size_t(image.mWidth) * image.mHeight * 4);
    for (size_t i = 0; i < size_t(image.mWidth) * image.mHeight; ++i) {
        // Red and blue change places, since ARGB8 texels lie in memory as blue, green, red, alpha:
        // picture bytes 10, 20, 30, 255 become 30, 20, 10, 255.
        level[i * 4 + 0] = image.mPixels[i * 4 + 2];
        level[i * 4 + 1] = image.mPixels[i * 4 + 1];
        level[i * 4 + 2] = image.mPixels[i * 4 + 0];
        level[i * 4 + 3] = image.mPixels[i * 4 + 3];
    }
    uint32_t width = image.mWidth, height = image.mHeight;
    for (uint32_t mip = 0; mip < texture.mNumMipLevels; ++mip) {
        RxTextureLock lock;
        if (!texture.Lock(lock, RxTextureLockRequest{eSurface_ARGB8, int32_t(mip), 0, false, true})) return false;
        // Rows are copied one at a time because the lock's pitch may differ from width * 4; the
        // second bound keeps the copy within the rows the lock gives.
        for (uint32_t y = 0; y < height && y < uint32_t(lock.mBlockRows); ++y)
            std::memcpy(lock.mpData + size_t(y) * lock.mPitch, level.data() + size_t(y) * width * 4, size_t(width) * 4);
        texture.Unlock(lock);
        // Sides halve rounding down and stop at 1, so 5 x 2 goes to 2 x 1 and then 1 x 1. With an
        // odd side above 1 the last column or row does not enter the next level.
        const uint32_t w = std::max(width / 2, 1u), h = std::max(height / 2, 1u);
        std::vector<uint8_t> next(size_t(w) * h * 4);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                for (uint32_t c = 0; c < 4; ++c) {
                    uint32_t sum = 0;
                    // The clamp matters once a side is 1: the same texel is then read twice along
                    // that side, so the sum still has four parts and the division by 4 holds.
                    for (uint32_t dy = 0; dy < 2; ++dy)
                        for (uint32_t dx = 0; dx < 2; ++dx)
                            sum += level[(size_t(std::min(y * 2 + dy, height - 1)) * width + std::min(x * 2 + dx, width - 1)) * 4 + c];
                    // Adding 2 rounds to the nearest: a sum of 10 gives 3. The largest sum, 4 *
                    // 255 = 1020, gives 255, so the byte cannot overflow.
                    next[(size_t(y) * w + x) * 4 + c] = uint8_t((sum + 2) / 4);
                }
        // The smaller level becomes the source of the next pass; `width` and `height` must change
        // with it, as they give its row length.
        level.swap(next);
        width = w;
        height = h;
    }
    return true;
}

// Reading whole is not enough: the format, the level count and one region per level must also
// match what was asked for, or the new file does not replace the old output.
bool ReadsBack(const std::string& path, int32_t format, uint32_t levels) {
    RxTexture texture;
    return ReadStoredFile(path, &texture, TypeDescriptionOf<RxTexture>()) && texture.mSurfaceFormat == format &&
           texture.mNumMipLevels == levels && texture.GetRegions().size() == levels;
}

// Writes the texture through the engine's writer and replaces the output once it reads back.
bool WriteTexture(RxTexture& texture, int32_t format, const std::string& output, std::string& error) {
    MetaStream writer;
    if (!writer.OpenForWrite(ResourceAddress(Symbol("texture.d3dtx")), nullptr)) {
        error = "the texture could not be written";
        return false;
    }
    const int32_t written =
        MetaPerformOperation(&texture, TypeDescriptionOf<RxTexture>(), nullptr, MetaOperation_StreamMembers, &writer);
    Ptr<DataStream> stored;
    // The stream is closed before `written` is looked at, so a failed write closes it too. The
    // stored size is taken from the stream this hands over.
    writer.CloseToStream(&stored);
    std::vector<char> bytes(stored ? size_t(stored->GetSize()) : 0);
    if (written != eMetaOp_Succeed || bytes.empty()) {
        error = "the texture could not be written";
        return false;
    }
    DataStreamOp op;
    op.mpBuffer = bytes.data();
    op.mSize = uint32_t(bytes.size());
    if (!stored->Read(op)) {
        error = "the texture could not be written";
        return false;
    }
    const uint32_t levels = texture.mNumMipLevels;
    // The check gets the path of the freshly written file and loads it into a texture of its own,
    // so it tests the stored bytes and not the texture in memory.
    return ReplaceOutput(
        output, bytes.data(), bytes.size(), "the texture",
        [&](const std::string& fresh) { return ReadsBack(fresh, format, levels); }, "the written texture does not read back",
        error);
}

} // namespace

// Lets the tool's other sources share the one start kept in this file's unnamed namespace.
bool StartTextureDevice() { return StartDevice(); }

// Reads the settings, then the picture, and builds the texture in memory. The output is touched
// only in the last call, so every earlier refusal leaves the old file as it was.
bool BuildTextureFile(const std::string& source, const std::string& output, std::string& error) {
    TextureSettings settings;
    // The 4 is the length of ".png", so the source must end in that suffix: "art/wall.png" looks
    // for "art/wall.texture.json".
    const std::string sidecar = source.substr(0, source.size() - 4) + ".texture.json";
    if (!ReadSettings(sidecar, settings, error)) return false;
    GfxImage image;
    std::string why;
    if (!GfxReadPng(source, image, &why)) {
        error = "not a usable PNG: " + why;
        return false;
    }
    // The upper limit also keeps the casts of both sides to uint16_t below exact.
    if (image.mWidth == 0 || image.mHeight == 0 || image.mWidth > 4096 || image.mHeight > 4096) {
        error = "a picture of 1 to 4096 texels a side is needed";
        return false;
    }
    if (!StartDevice()) {
        error = "no graphics device for the texture writer";
        return false;
    }
    Ptr<RxTexture> texture(EngineNew<RxTexture>());
    RxTextureCreateParams params;
    // FillLevels writes four-byte texels, so the texture starts as ARGB8 whatever format was
    // chosen.
    params.mFormat = eSurface_ARGB8;
    params.mGamma = settings.mGamma;
    params.mWidth = uint16_t(image.mWidth);
    params.mHeight = uint16_t(image.mHeight);
    // The chain is counted for the final format, not for ARGB8, because the levels must still be
    // valid after the conversion. If it is 9, "mips" 0 gives 9 levels, 3 gives 3 and 16 gives 9.
    const uint32_t chain = MipCountForFormat(RxSurfaceFormat(settings.mFormat), image.mWidth, image.mHeight);
    params.mMipCount = uint16_t(settings.mMips > 0 ? std::min<uint32_t>(uint32_t(settings.mMips), chain) : chain);
    // The order counts: each step needs the one before it, and the conversion comes last so that
    // it works on filled levels.
    if (!texture || !texture->Create(params) || !FillLevels(*texture, image) || !texture->ConvertFormat(settings.mFormat)) {
        error = "the texture could not be made";
        return false;
    }
    texture->mName = std::filesystem::path(output).filename().string().c_str();
    texture->mType = settings.mType;
    texture->mPlatform.mVal = EnumPlatformType::ePlatform_PC;
    texture->mSamplerState.SetField(RxSamplerStateBlock::eSamplerAddressU, settings.mAddressU);
    texture->mSamplerState.SetField(RxSamplerStateBlock::eSamplerAddressV, settings.mAddressV);
    texture->mSamplerState.SetField(RxSamplerStateBlock::eSamplerFiltered, settings.mFiltered);
    bool opaque = true;
    // Starts at the first alpha byte and steps from texel to texel. A single alpha below 255 in
    // the picture makes the whole texture alpha blended.
    for (size_t i = 3; i < image.mPixels.size(); i += 4) opaque &= image.mPixels[i] == 255;
    texture->mAlphaMode = opaque ? eTxNoAlpha : eTxAlphaBlend;
    texture->mColorMode = eTxColorFull;

    return WriteTexture(*texture, settings.mFormat, output, error);
}

// ---- Lookup tables ----------------------------------------------------------------------------------------------

void FillSmaaAreaLookup(uint8_t* texels, int32_t pitch) {
    // Texel (before, after): the weight across an edge that many pixels from its two ends. A staircase step
    // is widest at the ends of its edge and vanishes at the middle; red holds twice the weight.
    for (int32_t after = 0; after < kSmaaAreaLookupSize; ++after)
        for (int32_t before = 0; before < kSmaaAreaLookupSize; ++before) {
            // Before 0 and after 3 give a length of 4 and 0.5 from the end, so the weight is 0.5 *
            // (1 - 0.25) = 0.375 and red is 0.75 * 255, rounded to 191. With before equal to
            // after, twice `fromEnd` equals the length and the weight is 0.
            const float length = float(before + after + 1);
            const float fromEnd = float(std::min(before, after)) + 0.5f;
            const float weight = 0.5f * std::max(0.0f, 1.0f - 2.0f * fromEnd / length);
            // `pitch` is in bytes and may be wider than the 16 texels of a row.
            uint8_t* texel = texels + size_t(after) * size_t(pitch) + size_t(before) * 4;
            texel[0] = texel[1] = 0;
            texel[2] = uint8_t(std::lround(std::min(1.0f, weight * 2.0f) * 255.0f));
            texel[3] = 255;
        }
}

void FillSmaaSearchLookup(uint8_t* texels) {
    // Texel m: bit i of m marks an edge i + 1 pixels on; red holds a quarter of how many marks in a row
    // continue the edge from the first.
    for (int32_t marks = 0; marks < kSmaaSearchLookupWidth; ++marks) {
        // Counting stops at the first gap: marks 11 (binary 1011) gives a run of 2, and 14 (1110)
        // gives 0 because its first mark is missing.
        int32_t run = 0;
        while (run < 4 && (marks >> run) & 1) ++run;
        uint8_t* texel = texels + size_t(marks) * 4;
        texel[0] = texel[1] = 0;
        // A run of 2 gives 128; a full run of 4 would give 256, which does not fit a byte and is
        // held at 255.
        texel[2] = uint8_t(std::min(255, run * 64));
        texel[3] = 255;
    }
}

// Takes only the table's name from the source and computes the texels straight into the locked
// texture, with no picture and no conversion.
bool BuildLookupTextureFile(const std::string& source, const std::string& output, std::string& error) {
    std::ifstream in(source, std::ios::binary);
    std::ostringstream buffer;
    buffer << in.rdbuf();
    char message[256] = {};
    SampleJsonTree tree(
        in ? yajl_tree_parse(buffer.str().c_str(), message, sizeof(message)) : nullptr);
    const char* path[] = {"table", nullptr};
    // The lookup asks for a string, so a "table" of another type is treated like a missing one. A
    // source that cannot be opened has no tree and ends in the same error.
    yajl_val table = tree && YAJL_IS_OBJECT(tree.get()) ? yajl_tree_get(tree.get(), path, yajl_t_string) : nullptr;
    if (!table) {
        error = std::string("a JSON object with a \"table\" (\"smaa area\" or \"smaa search\") is needed") +
                (message[0] ? std::string(": ") + message : std::string());
        return false;
    }
    const std::string kind = YAJL_GET_STRING(table);
    const bool area = kind == "smaa area";
    if (!area && kind != "smaa search") {
        error = "unknown table \"" + kind + "\"";
        return false;
    }
    if (!StartDevice()) {
        error = "no graphics device for the texture writer";
        return false;
    }
    Ptr<RxTexture> texture(EngineNew<RxTexture>());
    RxTextureCreateParams params;
    params.mFormat = eSurface_ARGB8;
    // Red holds a computed number, not a colour, so it must not go through an sRGB curve when
    // read.
    params.mGamma = eSurfaceGamma_Linear;
    params.mWidth = uint16_t(area ? kSmaaAreaLookupSize : kSmaaSearchLookupWidth);
    params.mHeight = uint16_t(area ? kSmaaAreaLookupSize : 1);
    params.mMipCount = 1;
    RxTextureLock lock;
    if (!texture || !texture->Create(params) || !texture->Lock(lock, RxTextureLockRequest{-1, 0, 0, false, true})) {
        error = "the texture could not be made";
        return false;
    }
    // The search table is a single row, so only the area table needs the pitch.
    if (area)
        FillSmaaAreaLookup(lock.mpData, lock.mPitch);
    else
        FillSmaaSearchLookup(lock.mpData);
    texture->Unlock(lock);
    texture->mName = std::filesystem::path(output).filename().string().c_str();
    texture->mType = eTxLookup;
    texture->mPlatform.mVal = EnumPlatformType::ePlatform_PC;
    // Read texel by texel: clamped, not filtered.
    texture->mSamplerState.SetField(RxSamplerStateBlock::eSamplerAddressU, 0);
    texture->mSamplerState.SetField(RxSamplerStateBlock::eSamplerAddressV, 0);
    texture->mSamplerState.SetField(RxSamplerStateBlock::eSamplerFiltered, 0);
    // Both fill functions write 255 as the alpha of each texel.
    texture->mAlphaMode = eTxNoAlpha;
    texture->mColorMode = eTxColorFull;
    return WriteTexture(*texture, eSurface_ARGB8, output, error);
}
