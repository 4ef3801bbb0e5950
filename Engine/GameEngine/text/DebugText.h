#pragma once

#include <cstdint>

#include "GameEngine/core/String.h"
#include "GameEngine/core/Vector.h"

class Font;
class RenderView;
struct DebugBillboardParams;
struct RenderInst;

// Screen-space debug text in the style of the debug shapes: one call adds one item that draws a string with
// "default.font" as one textured quad per glyph, in pixels of the params' target. Game thread.
namespace DebugText {

// The quad index list holds this many glyphs: longer strings are cut there.
constexpr int32_t kMaxGlyphs = 16383;
// Four vertices of x, y, u, v per glyph.
constexpr int32_t kFloatsPerGlyph = 16;

// The debug font, loaded now; null when "default.font" is missing.
Font* GetDebugFont();

// Lays the bytes out from the pen at (0, 0): 10 and 13 start a line one font height lower, a glyph with a
// width (other than a space) writes its quad, every other byte only advances the pen; a byte with neither
// its glyph nor code 0's is skipped. Writes at most maxGlyphs quads into out; answers how many.
int32_t LayoutGlyphQuads(const Font& font, const char* text, int32_t length, float* out, int32_t maxGlyphs);

// Null when nothing was added (no pass, effect or font, or no room).
RenderInst* DrawString(RenderView& view, const DebugBillboardParams& params, const Vector2& position, const char* text,
                       int32_t length);
RenderInst* DrawStdString(RenderView& view, const DebugBillboardParams& params, const Vector2& position,
                          const String& text);
// Formats into 2048 bytes; longer text is cut at 2047.
RenderInst* DrawStringFormat(RenderView& view, const DebugBillboardParams& params, const Vector2& position,
                             const char* format, ...) __attribute__((format(printf, 4, 5)));

} // namespace DebugText
