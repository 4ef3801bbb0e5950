#pragma once

#include "Host/gfx/GfxTypes.h"

#include <string>

// Pictures as PNG files (libpng): eight-bit RGB, rows top first.

// Writes the image under a temporary name in the file's folder and moves it over the final name once
// complete, so that a reader sees the old file or the new one, never a part. False, with the reason in
// error, when it could not be written (the old file then stays as it was).
bool GfxWritePng(const std::string& path, const GfxImage& image, std::string* error);
// Reads an eight-bit RGB or RGBA picture into R, G, B, A bytes (alpha 255 for RGB). False, with the reason,
// for a file that is missing, not a PNG, cut short or of another kind.
bool GfxReadPng(const std::string& path, GfxImage& image, std::string* error);
