/*
 * Sizes pixel formats in blocks, so that plain and block-compressed formats share the same
 * arithmetic. GfxGetFormatInfo is the table the sizes rest on: GfxRowPitch turns its entry into
 * the bytes of one row of blocks, and GfxImageBytes multiplies that by the number of block rows.
 * GfxFormatName has a switch of its own, so a new format needs a case in both. Nothing here keeps
 * state between calls.
 */
#include "Host/gfx/GfxTypes.h"

GfxFormatInfo GfxGetFormatInfo(GfxFormat format) {
    GfxFormatInfo info;
    // Set ahead of the switch for the listed formats; the default case takes it back by resetting
    // the whole struct. Uncompressed cases leave the block width and height as GfxFormatInfo
    // starts them.
    info.mbKnown = true;
    switch (format) {
    case eGfxFormat_A8R8G8B8:
    case eGfxFormat_X8R8G8B8:
    case eGfxFormat_A2R10G10B10:
    case eGfxFormat_G16R16:
    case eGfxFormat_G16R16F:
    case eGfxFormat_R32F: info.mBlockBytes = 4; break;
    case eGfxFormat_R5G6B5:
    case eGfxFormat_A1R5G5B5:
    case eGfxFormat_A4R4G4B4:
    case eGfxFormat_A8L8:
    case eGfxFormat_L16:
    case eGfxFormat_R16F: info.mBlockBytes = 2; break;
    case eGfxFormat_A8:
    case eGfxFormat_L8: info.mBlockBytes = 1; break;
    case eGfxFormat_A16B16G16R16:
    case eGfxFormat_A16B16G16R16F:
    case eGfxFormat_G32R32F: info.mBlockBytes = 8; break;
    case eGfxFormat_A32B32G32R32F: info.mBlockBytes = 16; break;
    case eGfxFormat_DXT1:
    case eGfxFormat_ATI1:
        info.mBlockWidth = info.mBlockHeight = 4;
        info.mBlockBytes = 8;
        info.mbCompressed = true;
        break;
    case eGfxFormat_DXT3:
    case eGfxFormat_DXT5:
    case eGfxFormat_ATI2:
        info.mBlockWidth = info.mBlockHeight = 4;
        info.mBlockBytes = 16;
        info.mbCompressed = true;
        break;
    case eGfxFormat_D16:
        info.mBlockBytes = 2;
        info.mbDepth = true;
        break;
    case eGfxFormat_D24X8:
    case eGfxFormat_DF24:
    case eGfxFormat_RAWZ:
        info.mBlockBytes = 4;
        info.mbDepth = true;
        break;
    case eGfxFormat_DF16:
        info.mBlockBytes = 2;
        info.mbDepth = true;
        break;
    case eGfxFormat_D24S8:
    case eGfxFormat_D24FS8:
    case eGfxFormat_INTZ:
        info.mBlockBytes = 4;
        info.mbDepth = info.mbStencil = true;
        break;
    // A known format without storage: its row pitch and image size both come to 0.
    case eGfxFormat_NULL: info.mBlockBytes = 0; break;
    // Formats that have a name but no layout here, such as eGfxFormat_NVDB and eGfxFormat_RESZ,
    // also end up in this case.
    default: info = GfxFormatInfo(); break;
    }
    return info;
}

uint32_t GfxRowPitch(GfxFormat format, uint32_t width) {
    const GfxFormatInfo info = GfxGetFormatInfo(format);
    // Rounds up, so a partly covered block counts whole: a DXT1 row 10 texels wide takes (10 + 3)
    // / 4 = 3 blocks, 24 bytes.
    const uint32_t blocks = (width + info.mBlockWidth - 1) / info.mBlockWidth;
    return blocks * info.mBlockBytes;
}

uint64_t GfxImageBytes(GfxFormat format, uint32_t width, uint32_t height) {
    const GfxFormatInfo info = GfxGetFormatInfo(format);
    // Widened to 64 bits before the sum and the product, so a large image does not wrap. A DXT5
    // image of 10 x 6 has 2 block rows of 48 bytes, 96 in all.
    const uint64_t rows = (uint64_t(height) + info.mBlockHeight - 1) / info.mBlockHeight;
    return rows * GfxRowPitch(format, width);
}

const char* GfxFormatName(GfxFormat format) {
    switch (format) {
    case eGfxFormat_Unknown: return "Unknown";
    case eGfxFormat_A8R8G8B8: return "A8R8G8B8";
    case eGfxFormat_X8R8G8B8: return "X8R8G8B8";
    case eGfxFormat_R5G6B5: return "R5G6B5";
    case eGfxFormat_A1R5G5B5: return "A1R5G5B5";
    case eGfxFormat_A4R4G4B4: return "A4R4G4B4";
    case eGfxFormat_A8: return "A8";
    case eGfxFormat_G16R16: return "G16R16";
    case eGfxFormat_A2R10G10B10: return "A2R10G10B10";
    case eGfxFormat_A16B16G16R16: return "A16B16G16R16";
    case eGfxFormat_L8: return "L8";
    case eGfxFormat_A8L8: return "A8L8";
    case eGfxFormat_D24S8: return "D24S8";
    case eGfxFormat_D24X8: return "D24X8";
    case eGfxFormat_D16: return "D16";
    case eGfxFormat_L16: return "L16";
    case eGfxFormat_D24FS8: return "D24FS8";
    case eGfxFormat_R16F: return "R16F";
    case eGfxFormat_G16R16F: return "G16R16F";
    case eGfxFormat_A16B16G16R16F: return "A16B16G16R16F";
    case eGfxFormat_R32F: return "R32F";
    case eGfxFormat_G32R32F: return "G32R32F";
    case eGfxFormat_A32B32G32R32F: return "A32B32G32R32F";
    case eGfxFormat_DXT1: return "DXT1";
    case eGfxFormat_DXT3: return "DXT3";
    case eGfxFormat_DXT5: return "DXT5";
    case eGfxFormat_ATI1: return "ATI1";
    case eGfxFormat_ATI2: return "ATI2";
    case eGfxFormat_INTZ: return "INTZ";
    case eGfxFormat_RAWZ: return "RAWZ";
    case eGfxFormat_DF16: return "DF16";
    case eGfxFormat_DF24: return "DF24";
    case eGfxFormat_NULL: return "NULL";
    case eGfxFormat_NVDB: return "NVDB";
    case eGfxFormat_RESZ: return "RESZ";
    }
    // Reached by a value that matches no case, so the caller gets a printable string rather than
    // null.
    return "Unknown";
}
