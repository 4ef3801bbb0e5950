#pragma once

#include <cstdint>

// Our converter of surface pixels between the engine's formats: every plain, float and block-compressed
// format of RxSurfaceFormat to and from four floats a pixel (red, green, blue, alpha), so any two of them
// convert through it. Rows are top row first; `pitch` is the bytes from one row (of blocks) to the next.
// BC1-5 are decoded here; BC1-5 encoding (for writing textures and format conversions) goes through
// stb_dxt. Depth and PVRTC formats are not converted.
//
// Channels missing from a format read as 0 for colour of A8, and as 1 otherwise (alpha of colour formats,
// green and blue of one- and two-channel formats). DXT5A holds one channel: it reads into all four, as a
// device holds it in red (ATI1) or in the alpha block of DXT5.

bool IsConvertibleFormat(int32_t format);
bool IsBlockCompressedFormat(int32_t format);
// Bytes of one row of blocks of a surface width pixels wide.
uint32_t SurfaceRowBytes(int32_t format, uint32_t width);
// Rows of blocks of a surface height pixels high.
uint32_t SurfaceBlockRows(int32_t format, uint32_t height);

// width x height pixels into rgba (4 floats each, rows of `width`); false for a format it cannot read.
bool DecodeSurface(int32_t format, uint32_t width, uint32_t height, const uint8_t* source, uint32_t pitch, float* rgba);
bool EncodeSurface(int32_t format, uint32_t width, uint32_t height, const float* rgba, uint8_t* destination, uint32_t pitch);
// Same formats copy their rows; others convert through floats.
bool ConvertSurface(int32_t destinationFormat, uint8_t* destination, uint32_t destinationPitch, int32_t sourceFormat,
                    const uint8_t* source, uint32_t sourcePitch, uint32_t width, uint32_t height);

// ATI1 blocks (8 bytes each) as DXT5 blocks whose alpha block carries them and whose colour block is 0, and
// back: the first 8 bytes of every 16-byte block. `blocks` counts 4x4 blocks.
void ExpandAti1ToDxt5(uint8_t* destination, const uint8_t* source, uint32_t blocks);
void PackDxt5ToAti1(uint8_t* destination, const uint8_t* source, uint32_t blocks);
