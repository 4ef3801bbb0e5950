/*
 * Converts images between surface formats through one common form, four floats a pixel, so a
 * format needs one decoder and one encoder rather than a routine for each pair. The two size
 * helpers sort formats into two families: plain ones are handled pixel by pixel, block-compressed
 * ones in 4x4 blocks. ConvertSurface joins the halves, decoding into a temporary float image and
 * encoding from it, with a plain row copy when both formats are equal. Nothing is kept between
 * calls, and the caller supplies buffers that match the row sizes and row counts given by the size
 * functions.
 */
#include "GameEngine/render/RxTextureConvert.h"

#include "GameEngine/render/RxSurfaceFormat.h"
#include "GameEngine/render/RxVertexBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#define STB_DXT_IMPLEMENTATION
#define STB_DXT_STATIC
#include <stb/stb_dxt.h>

namespace {

// Divides by the largest value of that many bits, so all bits set gives exactly 1: 31 / 31 for 5
// bits. The value must already be masked to its field, and bits must be below 32 for the shift to
// be defined.
float Unorm(uint32_t value, uint32_t bits) { return float(value) / float((1u << bits) - 1u); }

// Inverse of Unorm, clamping and then rounding to the nearest step: 0.5 in 8 bits is 127.5 + 0.5,
// stored as 128.
uint32_t ToUnorm(float v, uint32_t bits) {
    const float max = float((1u << bits) - 1u);
    // The negated comparison also catches NaN, which compares false with everything and must not
    // reach the cast to an integer.
    if (!(v > 0.0f)) return 0;
    // Values above 1 stop here, so a result cannot outgrow its bits and spill into a neighbour
    // when EncodePixel shifts the fields and ORs them together.
    if (v >= 1.0f) return uint32_t(max);
    return uint32_t(v * max + 0.5f);
}

// Built from single bytes, so the read is little-endian on any host and p needs no alignment.
uint16_t Load16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t Load32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
// Keeps the low 16 bits of v and drops the rest, which Store32 relies on when it passes its whole
// value for the lower half.
void Store16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void Store32(uint8_t* p, uint32_t v) {
    Store16(p, v);
    Store16(p + 2, v >> 16);
}
// Goes through memcpy because pixel data may lie at any address. Unlike Load16, it takes the bytes
// in the host's order.
float LoadFloat(const uint8_t* p) {
    float f;
    std::memcpy(&f, p, 4);
    return f;
}
void StoreFloat(uint8_t* p, float f) { std::memcpy(p, &f, 4); }

// Returns 0 for a format that is not a plain one, and the surface functions branch on that. A
// format added here needs its case in DecodePixel and EncodePixel too: without them decoding gives
// all ones and encoding leaves the destination bytes unwritten.
uint32_t BytesPerPixel(int32_t format) {
    switch (format) {
    case eSurface_A8: case eSurface_L8: return 1;
    case eSurface_RGB565: case eSurface_ARGB1555: case eSurface_ARGB4: case eSurface_AL8: case eSurface_L16:
    case eSurface_R16F: return 2;
    case eSurface_ARGB8: case eSurface_ARGB2101010: case eSurface_RG16: case eSurface_RG16F: case eSurface_R32F: case 128: return 4;
    case eSurface_ARGB16: case eSurface_RGBA16F: case eSurface_RG32F: return 8;
    case eSurface_RGBA32F: return 16;
    default: return 0;
    }
}

// Bytes of one 4x4 block, or 0 for other formats. No format has a size both here and in
// BytesPerPixel, so the order in which callers ask does not matter.
uint32_t BlockBytes(int32_t format) {
    switch (format) {
    case eSurface_DXT1: case eSurface_DXT5A: return 8;
    case eSurface_DXT3: case eSurface_DXT5: case eSurface_DXN: return 16;
    default: return 0;
    }
}

void DecodePixel(int32_t format, const uint8_t* p, float* c) {
    // Channels that a format lacks keep this 1, so a case writes just what differs from it.
    c[0] = c[1] = c[2] = c[3] = 1.0f;
    switch (format) {
    case eSurface_ARGB8: case 128:
        // Memory order is blue, green, red, alpha, hence the reversed indices.
        c[2] = Unorm(p[0], 8); c[1] = Unorm(p[1], 8); c[0] = Unorm(p[2], 8);
        if (format == eSurface_ARGB8) c[3] = Unorm(p[3], 8);
        break;
    // Red comes first here, in the order of c, so there is no swap as in the 8-bit case.
    case eSurface_ARGB16: for (int i = 0; i < 4; ++i) c[i] = Unorm(Load16(p + 2 * i), 16); break;
    case eSurface_RGB565: {
        const uint32_t v = Load16(p);
        // Red is the top 5 bits, green the middle 6 and blue the low 5: 0xF800 is pure red. v
        // holds 16 bits, so the top field needs no mask.
        c[0] = Unorm(v >> 11, 5); c[1] = Unorm((v >> 5) & 63, 6); c[2] = Unorm(v & 31, 5);
        break;
    }
    case eSurface_ARGB1555: {
        const uint32_t v = Load16(p);
        c[0] = Unorm((v >> 10) & 31, 5); c[1] = Unorm((v >> 5) & 31, 5); c[2] = Unorm(v & 31, 5); c[3] = float(v >> 15);
        break;
    }
    case eSurface_ARGB4: {
        const uint32_t v = Load16(p);
        c[0] = Unorm((v >> 8) & 15, 4); c[1] = Unorm((v >> 4) & 15, 4); c[2] = Unorm(v & 15, 4); c[3] = Unorm(v >> 12, 4);
        break;
    }
    case eSurface_ARGB2101010: {
        const uint32_t v = Load32(p);
        // Two bits of alpha give four levels: 0, 1/3, 2/3 and 1.
        c[0] = Unorm((v >> 20) & 1023, 10); c[1] = Unorm((v >> 10) & 1023, 10); c[2] = Unorm(v & 1023, 10); c[3] = Unorm(v >> 30, 2);
        break;
    }
    case eSurface_A8: c[0] = c[1] = c[2] = 0.0f; c[3] = Unorm(p[0], 8); break;
    case eSurface_L8: c[0] = c[1] = c[2] = Unorm(p[0], 8); break;
    case eSurface_AL8: c[0] = c[1] = c[2] = Unorm(p[0], 8); c[3] = Unorm(p[1], 8); break;
    case eSurface_L16: c[0] = c[1] = c[2] = Unorm(Load16(p), 16); break;
    case eSurface_RG16: c[0] = Unorm(Load16(p), 16); c[1] = Unorm(Load16(p + 2), 16); break;
    // Half and float formats are not clamped, so values outside 0 to 1 last until an integer
    // format encodes them.
    case eSurface_R16F: c[0] = HalfToFloat(Load16(p)); break;
    case eSurface_RG16F: c[0] = HalfToFloat(Load16(p)); c[1] = HalfToFloat(Load16(p + 2)); break;
    case eSurface_RGBA16F: for (int i = 0; i < 4; ++i) c[i] = HalfToFloat(Load16(p + 2 * i)); break;
    case eSurface_R32F: c[0] = LoadFloat(p); break;
    case eSurface_RG32F: c[0] = LoadFloat(p); c[1] = LoadFloat(p + 4); break;
    case eSurface_RGBA32F: for (int i = 0; i < 4; ++i) c[i] = LoadFloat(p + 4 * i); break;
    default: break;
    }
}

// Writes the layouts that DecodePixel reads and drops the channels a format has no room for.
// Integer fields are clamped by ToUnorm; float formats store the value as it is.
void EncodePixel(int32_t format, const float* c, uint8_t* p) {
    switch (format) {
    case eSurface_ARGB8: case 128:
        p[0] = uint8_t(ToUnorm(c[2], 8)); p[1] = uint8_t(ToUnorm(c[1], 8)); p[2] = uint8_t(ToUnorm(c[0], 8));
        // For 128 the fourth byte is filled with 255, which reads as opaque if the bytes are taken
        // as ARGB8.
        p[3] = format == eSurface_ARGB8 ? uint8_t(ToUnorm(c[3], 8)) : 255;
        break;
    case eSurface_ARGB16: for (int i = 0; i < 4; ++i) Store16(p + 2 * i, ToUnorm(c[i], 16)); break;
    case eSurface_RGB565: Store16(p, ToUnorm(c[0], 5) << 11 | ToUnorm(c[1], 6) << 5 | ToUnorm(c[2], 5)); break;
    case eSurface_ARGB1555:
        // One bit of alpha splits at a half: 0.49 + 0.5 is cut to 0, while 0.5 + 0.5 gives 1.
        Store16(p, ToUnorm(c[3], 1) << 15 | ToUnorm(c[0], 5) << 10 | ToUnorm(c[1], 5) << 5 | ToUnorm(c[2], 5));
        break;
    case eSurface_ARGB4: Store16(p, ToUnorm(c[3], 4) << 12 | ToUnorm(c[0], 4) << 8 | ToUnorm(c[1], 4) << 4 | ToUnorm(c[2], 4)); break;
    case eSurface_ARGB2101010:
        Store32(p, ToUnorm(c[3], 2) << 30 | ToUnorm(c[0], 10) << 20 | ToUnorm(c[1], 10) << 10 | ToUnorm(c[2], 10));
        break;
    case eSurface_A8: p[0] = uint8_t(ToUnorm(c[3], 8)); break;
    // Luminance keeps red: a grey source converts unchanged.
    case eSurface_L8: p[0] = uint8_t(ToUnorm(c[0], 8)); break;
    case eSurface_AL8: p[0] = uint8_t(ToUnorm(c[0], 8)); p[1] = uint8_t(ToUnorm(c[3], 8)); break;
    case eSurface_L16: Store16(p, ToUnorm(c[0], 16)); break;
    case eSurface_RG16: Store16(p, ToUnorm(c[0], 16)); Store16(p + 2, ToUnorm(c[1], 16)); break;
    case eSurface_R16F: Store16(p, FloatToHalf(c[0])); break;
    case eSurface_RG16F: Store16(p, FloatToHalf(c[0])); Store16(p + 2, FloatToHalf(c[1])); break;
    case eSurface_RGBA16F: for (int i = 0; i < 4; ++i) Store16(p + 2 * i, FloatToHalf(c[i])); break;
    case eSurface_R32F: StoreFloat(p, c[0]); break;
    case eSurface_RG32F: StoreFloat(p, c[0]); StoreFloat(p + 4, c[1]); break;
    case eSurface_RGBA32F: for (int i = 0; i < 4; ++i) StoreFloat(p + 4 * i, c[i]); break;
    default: break;
    }
}

// ---- Block decoding -------------------------------------------------------------------------------------------

void Rgb565(uint32_t v, float* out) {
    // Writes three floats and leaves the fourth of the palette entry alone; DecodeColorBlock fills
    // in the alphas itself.
    out[0] = Unorm(v >> 11, 5);
    out[1] = Unorm((v >> 5) & 63, 6);
    out[2] = Unorm(v & 31, 5);
}

// 16 pixels of the colour block; `fourColour` forces the four-colour mode (DXT3 and DXT5).
void DecodeColorBlock(const uint8_t* block, bool fourColour, float out[16][4]) {
    // A colour block is two 16-bit end colours followed by sixteen 2-bit palette indices, 8 bytes
    // in all.
    const uint32_t c0 = Load16(block), c1 = Load16(block + 2);
    float palette[4][4] = {};
    Rgb565(c0, palette[0]);
    Rgb565(c1, palette[1]);
    palette[0][3] = palette[1][3] = palette[2][3] = palette[3][3] = 1.0f;
    // In DXT1 the order of the end colours picks the mode: c0 > c1 gives two blends at thirds,
    // anything else, equal colours included, gives one midpoint and a transparent entry. Ends of 1
    // and 0 blend to 2/3 and 1/3.
    if (fourColour || c0 > c1) {
        for (int i = 0; i < 3; ++i) {
            palette[2][i] = (2.0f * palette[0][i] + palette[1][i]) / 3.0f;
            palette[3][i] = (palette[0][i] + 2.0f * palette[1][i]) / 3.0f;
        }
    } else {
        for (int i = 0; i < 3; ++i) palette[2][i] = (palette[0][i] + palette[1][i]) / 2.0f;
        palette[3][0] = palette[3][1] = palette[3][2] = palette[3][3] = 0.0f; // transparent black
    }
    const uint32_t bits = Load32(block + 4);
    // Pixel 0 has the lowest two bits, and pixels run along the row and then down: p = 5 is column
    // 1 of row 1, read from bits 10 and 11.
    for (int p = 0; p < 16; ++p) std::memcpy(out[p], palette[(bits >> (2 * p)) & 3], sizeof(float) * 4);
}

// 16 values of an alpha block of DXT5 (BC4's block).
void DecodeAlphaBlock(const uint8_t* block, float out[16]) {
    // The order of these two bytes picks the mode: a0 > a1 gives six blends between them,
    // otherwise there are four blends plus a fixed 0 and 1.
    const uint32_t a0 = block[0], a1 = block[1];
    float values[8];
    values[0] = float(a0) / 255.0f;
    values[1] = float(a1) / 255.0f;
    if (a0 > a1) {
        // With a0 = 255 and a1 = 0, i = 1 gives 6 * 255 / 7 / 255, so index 2 reads as about
        // 0.857.
        for (int i = 1; i < 7; ++i) values[i + 1] = (float(7 - i) * float(a0) + float(i) * float(a1)) / 7.0f / 255.0f;
    } else {
        for (int i = 1; i < 5; ++i) values[i + 1] = (float(5 - i) * float(a0) + float(i) * float(a1)) / 5.0f / 255.0f;
        values[6] = 0.0f;
        values[7] = 1.0f;
    }
    // Three bits for each of 16 pixels make 48, and a pixel's bits can straddle two bytes, so the
    // six bytes are first gathered into one word.
    uint64_t bits = 0;
    for (int i = 0; i < 6; ++i) bits |= uint64_t(block[2 + i]) << (8 * i);
    for (int p = 0; p < 16; ++p) out[p] = values[(bits >> (3 * p)) & 7];
}

// The 16-byte formats are pairs of 8-byte blocks: alpha then colour in DXT3 and DXT5, red then
// green in DXN. Other formats leave out untouched; DecodeSurface turns them away before the call.
void DecodeBlock(int32_t format, const uint8_t* block, float out[16][4]) {
    float alpha[16];
    switch (format) {
    case eSurface_DXT1: DecodeColorBlock(block, false, out); break;
    case eSurface_DXT3:
        // The colour has to come first: DecodeColorBlock sets each alpha to 1 and would wipe out
        // the stored alpha if it ran second.
        DecodeColorBlock(block + 8, true, out);
        // Four bits a pixel, the low half of a byte first: p = 5 takes the high half of byte 2.
        for (int p = 0; p < 16; ++p) out[p][3] = Unorm((block[p / 2] >> (4 * (p & 1))) & 15, 4);
        break;
    case eSurface_DXT5:
        DecodeColorBlock(block + 8, true, out);
        DecodeAlphaBlock(block, alpha);
        for (int p = 0; p < 16; ++p) out[p][3] = alpha[p];
        break;
    case eSurface_DXT5A:
        DecodeAlphaBlock(block, alpha);
        for (int p = 0; p < 16; ++p) out[p][0] = out[p][1] = out[p][2] = out[p][3] = alpha[p];
        break;
    case eSurface_DXN: {
        float green[16];
        DecodeAlphaBlock(block, alpha);
        DecodeAlphaBlock(block + 8, green);
        for (int p = 0; p < 16; ++p) {
            out[p][0] = alpha[p];
            out[p][1] = green[p];
            out[p][2] = out[p][3] = 1.0f;
        }
        break;
    }
    default: break;
    }
}

void EncodeBlock(int32_t format, const float in[16][4], uint8_t* block) {
    // The stb_dxt functions take bytes, so the pixels are cut to 8 bits here and values outside 0
    // to 1 are clamped.
    uint8_t rgba[16 * 4];
    for (int p = 0; p < 16; ++p)
        for (int i = 0; i < 4; ++i) rgba[p * 4 + i] = uint8_t(ToUnorm(in[p][i], 8));
    switch (format) {
    // The third argument says whether to write an alpha block. With 0 the output is the 8-byte
    // colour block and the pixels' alpha is dropped; with 1 it is 16 bytes, alpha block first.
    case eSurface_DXT1: stb_compress_dxt_block(block, rgba, 0, STB_DXT_HIGHQUAL); break;
    case eSurface_DXT5: stb_compress_dxt_block(block, rgba, 1, STB_DXT_HIGHQUAL); break;
    case eSurface_DXT3: {
        // The 4-bit alphas are ORed in below, so their 8 bytes have to start at 0.
        std::memset(block, 0, 8);
        for (int p = 0; p < 16; ++p) block[p / 2] = uint8_t(block[p / 2] | ToUnorm(in[p][3], 4) << (4 * (p & 1)));
        stb_compress_dxt_block(block + 8, rgba, 0, STB_DXT_HIGHQUAL);
        break;
    }
    case eSurface_DXT5A: {
        uint8_t values[16];
        // The single channel is taken from red, which DecodeBlock fills along with the other
        // three.
        for (int p = 0; p < 16; ++p) values[p] = rgba[p * 4];
        stb_compress_bc4_block(block, values);
        break;
    }
    case eSurface_DXN: {
        uint8_t values[32];
        for (int p = 0; p < 16; ++p) {
            // The BC5 function expects red and green interleaved, two bytes a pixel.
            values[p * 2] = rgba[p * 4];
            values[p * 2 + 1] = rgba[p * 4 + 1];
        }
        stb_compress_bc5_block(block, values);
        break;
    }
    default: break;
    }
}

} // namespace

bool IsBlockCompressedFormat(int32_t format) { return BlockBytes(format) != 0; }

bool IsConvertibleFormat(int32_t format) { return BytesPerPixel(format) != 0 || BlockBytes(format) != 0; }

// Widths round up to whole blocks: 5 pixels of DXT1 take (5 + 3) / 4 = 2 blocks, 16 bytes. A
// format that neither size helper knows gives 0.
uint32_t SurfaceRowBytes(int32_t format, uint32_t width) {
    if (const uint32_t block = BlockBytes(format)) return (width + 3) / 4 * block;
    return width * BytesPerPixel(format);
}

uint32_t SurfaceBlockRows(int32_t format, uint32_t height) { return IsBlockCompressedFormat(format) ? (height + 3) / 4 : height; }

// In the plain path pitch steps one row of pixels, in the block path one row of blocks, which is
// four rows of pixels. The output is packed, so rgba needs width * height * 4 floats. Offsets are
// widened to size_t before multiplying, so large surfaces do not wrap at 32 bits.
bool DecodeSurface(int32_t format, uint32_t width, uint32_t height, const uint8_t* source, uint32_t pitch, float* rgba) {
    if (const uint32_t bpp = BytesPerPixel(format)) {
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) DecodePixel(format, source + size_t(y) * pitch + size_t(x) * bpp, rgba + (size_t(y) * width + x) * 4);
        return true;
    }
    const uint32_t blockBytes = BlockBytes(format);
    if (!blockBytes) return false;
    float pixels[16][4];
    for (uint32_t by = 0; by < (height + 3) / 4; ++by)
        for (uint32_t bx = 0; bx < (width + 3) / 4; ++bx) {
            DecodeBlock(format, source + size_t(by) * pitch + size_t(bx) * blockBytes, pixels);
            for (uint32_t p = 0; p < 16; ++p) {
                const uint32_t x = bx * 4 + (p & 3), y = by * 4 + p / 4;
                // Blocks at the right and bottom edges can reach past the surface. With a width of
                // 5 the second block keeps just its first column; without the test the others
                // would land in the next row or past the end.
                if (x < width && y < height) std::memcpy(rgba + (size_t(y) * width + x) * 4, pixels[p], sizeof(float) * 4);
            }
        }
    return true;
}

bool EncodeSurface(int32_t format, uint32_t width, uint32_t height, const float* rgba, uint8_t* destination, uint32_t pitch) {
    if (const uint32_t bpp = BytesPerPixel(format)) {
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
                EncodePixel(format, rgba + (size_t(y) * width + x) * 4, destination + size_t(y) * pitch + size_t(x) * bpp);
        return true;
    }
    const uint32_t blockBytes = BlockBytes(format);
    // An empty surface writes nothing, and the result then tells whether the format is a known
    // block format. Past this point width - 1 and height - 1 cannot wrap.
    if (!blockBytes || width == 0 || height == 0) return blockBytes != 0;
    float pixels[16][4];
    for (uint32_t by = 0; by < (height + 3) / 4; ++by)
        for (uint32_t bx = 0; bx < (width + 3) / 4; ++bx) {
            // Pixels past the edge repeat the last ones of their row and column.
            for (uint32_t p = 0; p < 16; ++p) {
                // With a width of 5, the second block asks for columns 4 to 7 and gets column 4
                // four times, so no colour from outside the surface enters the block.
                const uint32_t x = std::min(bx * 4 + (p & 3), width - 1), y = std::min(by * 4 + p / 4, height - 1);
                std::memcpy(pixels[p], rgba + (size_t(y) * width + x) * 4, sizeof(float) * 4);
            }
            EncodeBlock(format, pixels, destination + size_t(by) * pitch + size_t(bx) * blockBytes);
        }
    return true;
}

// Fails for an unknown format on either side or when the float image cannot be allocated, and then
// leaves the destination untouched.
bool ConvertSurface(int32_t destinationFormat, uint8_t* destination, uint32_t destinationPitch, int32_t sourceFormat,
                    const uint8_t* source, uint32_t sourcePitch, uint32_t width, uint32_t height) {
    // The copy avoids compressing block data a second time, which would lose quality. It moves
    // rowBytes a row, so the pitches may differ and padding stays as it was; the buffers must not
    // overlap here.
    if (destinationFormat == sourceFormat && IsConvertibleFormat(sourceFormat)) {
        const uint32_t rowBytes = SurfaceRowBytes(sourceFormat, width);
        for (uint32_t row = 0; row < SurfaceBlockRows(sourceFormat, height); ++row)
            std::memcpy(destination + size_t(row) * destinationPitch, source + size_t(row) * sourcePitch, rowBytes);
        return true;
    }
    if (!IsConvertibleFormat(sourceFormat) || !IsConvertibleFormat(destinationFormat)) return false;
    std::vector<float> rgba;
    try {
        // 16 bytes a pixel: a 2048 x 2048 surface needs 64 MiB for the length of the call.
        rgba.resize(size_t(width) * height * 4);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Decoding ends before encoding begins, so on this path the destination may share memory with
    // the source.
    return DecodeSurface(sourceFormat, width, height, source, sourcePitch, rgba.data()) &&
           EncodeSurface(destinationFormat, width, height, rgba.data(), destination, destinationPitch);
}

void ExpandAti1ToDxt5(uint8_t* destination, const uint8_t* source, uint32_t blocks) {
    // Backwards, so that a buffer may expand in place.
    for (uint32_t i = blocks; i-- > 0;) {
        // In place, block i overwrites the bytes of source blocks 2i and 2i + 1, both moved
        // already when i is 1 or more. Block 0 copies onto itself, which memmove allows.
        std::memmove(destination + size_t(i) * 16, source + size_t(i) * 8, 8);
        std::memset(destination + size_t(i) * 16 + 8, 0, 8);
    }
}

void PackDxt5ToAti1(uint8_t* destination, const uint8_t* source, uint32_t blocks) {
    // Runs forwards, the reverse of the expansion: block i lands at 8i, never above its source at
    // 16i, so in place it overwrites no block still to be read.
    for (uint32_t i = 0; i < blocks; ++i) std::memmove(destination + size_t(i) * 8, source + size_t(i) * 16, 8);
}
