/*
 * Encodes and decodes PNG pictures wholly in memory: libpng reaches the bytes through callbacks,
 * and the disk is touched through OsFile. GfxWritePng opens its temporary file once the whole
 * picture is encoded, then writes and commits it. GfxReadPng loads the whole file, checks
 * signature and header, and changes the caller's image after that. An error inside libpng comes
 * back by longjmp to the setjmp of Encode or GfxReadPng, which frees libpng's structures and
 * returns false.
 */
#include "Host/gfx/GfxPng.h"

#include "Host/os/OsFile.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

void OnPngWrite(png_structp png, png_bytep data, png_size_t length) {
    auto* bytes = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    bytes->insert(bytes->end(), data, data + length);
}

// The bytes are in the vector already. The function must still be given, because libpng's default
// flush would treat the io pointer as a FILE.
void OnPngFlush(png_structp) {}

// libpng's words go into the caller's error text instead of standard error.
void OnPngError(png_structp png, png_const_charp message) {
    if (auto* text = static_cast<std::string*>(png_get_error_ptr(png))) *text = message ? message : "";
    // An error handler must not return into libpng, hence the jump to the setjmp of the running
    // Encode or GfxReadPng.
    png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

// A read position in bytes owned by the caller, which must outlive the read; mAt never passes
// their size.
struct ReadSource {
    const std::vector<uint8_t>* mpBytes;
    size_t mAt;
};

void OnPngRead(png_structp png, png_bytep data, png_size_t length) {
    auto* source = static_cast<ReadSource*>(png_get_io_ptr(png));
    // png_error does not return, so the copy runs only when all the bytes are there: with 100
    // bytes and mAt at 96, a request for 8 ends the read with this text as its reason.
    if (source->mAt + length > source->mpBytes->size()) png_error(png, "the file ends early");
    std::memcpy(data, source->mpBytes->data() + source->mAt, length);
    source->mAt += length;
}

// Encodes into memory; false when libpng refused.
bool Encode(const GfxImage& image, std::vector<uint8_t>& bytes) {
    std::string ignored;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &ignored, &OnPngError, &OnPngWarning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // Made before setjmp, so that a jump back skips no destructor and the row is freed on return.
    std::vector<uint8_t> row(size_t(image.mWidth) * 3);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &bytes, &OnPngWrite, &OnPngFlush);
    png_set_IHDR(png, info, image.mWidth, image.mHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (uint32_t y = 0; y < image.mHeight; ++y) {
        // Three of each pixel's four bytes are taken, which drops alpha: pixel 5 lands at byte 15
        // of the row.
        for (uint32_t x = 0; x < image.mWidth; ++x) std::memcpy(&row[size_t(x) * 3], image.Pixel(x, y), 3);
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

bool GfxWritePng(const std::string& path, const GfxImage& image, std::string* error) {
    // The size test keeps the rows read by Encode inside mPixels: a 2 by 2 picture must hold
    // exactly 16 bytes.
    if (image.mWidth == 0 || image.mHeight == 0 || image.mPixels.size() != size_t(image.mWidth) * image.mHeight * 4) {
        if (error) *error = "the picture is empty";
        return false;
    }
    std::vector<uint8_t> bytes;
    if (!Encode(image, bytes)) {
        if (error) *error = "the picture could not be encoded";
        return false;
    }
    OsFile file;
    std::string temporary;
    if (!OsReplacementFile::Begin(path.c_str(), eOsFileAccess_Write, file, temporary)) {
        if (error) *error = "\"" + path + "\" cannot be written: " + std::strerror(OsFile::LastError());
        return false;
    }
    uint64_t written = 0;
    if (!file.WriteAt(bytes.data(), bytes.size(), 0, written) || written != bytes.size()) {
        // The text is made before Close and Discard, whose own system calls could replace the last
        // error.
        if (error) *error = "\"" + path + "\" could not be written in full: " + std::strerror(OsFile::LastError());
        file.Close();
        OsReplacementFile::Discard(temporary.c_str());
        return false;
    }
    if (!OsReplacementFile::Commit(file, temporary.c_str(), path.c_str())) {
        if (error) *error = "\"" + path + "\" could not replace the old file: " + std::strerror(OsFile::LastError());
        file.Close();
        OsReplacementFile::Discard(temporary.c_str());
        return false;
    }
    return true;
}

bool GfxReadPng(const std::string& path, GfxImage& image, std::string* error) {
    OsFile file = OsFile::Open(path.c_str(), eOsFileAccess_Read, eOsFile_OpenExisting);
    uint64_t size = 0;
    if (!file.IsOpen() || !file.GetSize(size)) {
        if (error) *error = "\"" + path + "\" cannot be opened";
        return false;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    uint64_t read = 0;
    if (!file.ReadAt(bytes.data(), size, 0, read) || read != size) {
        if (error) *error = "\"" + path + "\" cannot be read";
        return false;
    }
    // The length is tested first, since png_sig_cmp reads eight bytes; it returns 0 for a match.
    if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) {
        if (error) *error = "\"" + path + "\" is not a PNG picture";
        return false;
    }
    std::string reason;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reason, &OnPngError, &OnPngWarning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    ReadSource source{&bytes, 0};
    std::vector<uint8_t> row;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        if (error) *error = "\"" + path + "\" is damaged: " + reason;
        return false;
    }
    png_set_read_fn(png, &source, &OnPngRead);
    png_read_info(png, info);
    const uint32_t width = png_get_image_width(png, info), height = png_get_image_height(png, info);
    const int depth = png_get_bit_depth(png, info), kind = png_get_color_type(png, info);
    // Nothing is converted, so other depths, palettes, grey and interlaced pictures are refused
    // here. The product is taken in 64 bits and may reach 2^28 pixels: 16384 by 16384 just passes,
    // and takes 1 GiB as RGBA.
    if (depth != 8 || (kind != PNG_COLOR_TYPE_RGB && kind != PNG_COLOR_TYPE_RGB_ALPHA) ||
        png_get_interlace_type(png, info) != PNG_INTERLACE_NONE || width == 0 || height == 0 ||
        uint64_t(width) * height > (uint64_t(1) << 28)) {
        png_destroy_read_struct(&png, &info, nullptr);
        if (error) *error = "\"" + path + "\" is not an eight-bit RGB picture";
        return false;
    }
    const uint32_t channels = kind == PNG_COLOR_TYPE_RGB ? 3 : 4;
    image.mWidth = width;
    image.mHeight = height;
    // Filling with 255 gives RGB pictures their alpha, as the loop then writes three of every four
    // bytes. From here on a damaged row leaves image resized and partly filled, so it counts only
    // when true is returned.
    image.mPixels.assign(size_t(width) * height * 4, 255);
    row.resize(size_t(width) * channels);
    for (uint32_t y = 0; y < height; ++y) {
        png_read_row(png, row.data(), nullptr);
        for (uint32_t x = 0; x < width; ++x)
            std::memcpy(image.mPixels.data() + (size_t(y) * width + x) * 4, row.data() + size_t(x) * channels, channels);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}
