#pragma once

#include <cstdint>

// The engine's surface formats, by their stored numbers. The device maps each to a format of its own at
// creation (RenderDevice::GetDeviceFormat); formats 69 and up have none on this platform.
enum RxSurfaceFormat : int32_t {
    eSurface_Unknown = -1,
    eSurface_ARGB8 = 0,
    eSurface_ARGB16 = 1,
    eSurface_RGB565 = 2,
    eSurface_ARGB1555 = 3,
    eSurface_ARGB4 = 4,
    eSurface_ARGB2101010 = 5,
    eSurface_A8 = 16,
    eSurface_L8 = 17,
    eSurface_AL8 = 18,
    eSurface_L16 = 19,
    eSurface_RG16 = 20,
    eSurface_R16F = 32,
    eSurface_RG16F = 33,
    eSurface_RGBA16F = 34,
    eSurface_R32F = 35,
    eSurface_RG32F = 36,
    eSurface_RGBA32F = 37,
    eSurface_DepthPCF16 = 48,
    eSurface_DepthPCF24 = 49,
    eSurface_Depth16 = 50,
    eSurface_Depth24 = 51,
    eSurface_DepthStencil32 = 52,
    eSurface_DXT1 = 64,
    eSurface_DXT3 = 65,
    eSurface_DXT5 = 66,
    eSurface_DXT5A = 67,
    eSurface_DXN = 68,
    eSurface_CTX1 = 69,
    eSurface_BC6 = 70,
    eSurface_BC7 = 71,
    eSurface_PVRTC2 = 80,
    eSurface_PVRTC4 = 81,
    eSurface_PVRTC2a = 82,
    eSurface_PVRTC4a = 83,
};

constexpr int32_t kSurfaceFormatTableSize = 129;

// What a block of a format holds.
struct RxTextureFormatInfo {
    uint32_t mBlockWidth = 1;
    uint32_t mBlockHeight = 1;
    uint32_t mBitsPerBlock = 0;
    uint32_t mBitsPerPixel = 0;
    uint32_t mBytesPerBlock = 1;
};

RxTextureFormatInfo FormatBlockInfo(int32_t format);
