#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "GameEngine/text/RichTextBoxes.h"

// Walks the elements of a span array in order; a count of 0 reads as the end.
struct SpanCursor {
    explicit SpanCursor(const SpanArray& spans);
    bool AtEnd() const { return mIndex >= mCount; }
    const IElementSpan& Span() const { return *mSpans[mSpan]; }
    const IElement& Element() const { return Span().GetElement(mIndex); }
    // The element after the current one, across span ends; null at the last.
    const IElement* PeekNext() const;
    void MoveNext();
    // The element's width under the style (its code point given, as the caller has asked it already);
    // characters below 256 through a table of the last font's glyphs, so a pass looks each of those up once
    // per font.
    float Measure(const IElement& element, int64_t code, const TextStyle& style);

    const SpanArray& mSpans;
    size_t mSpan = 0;
    int32_t mIndex = 0;
    int32_t mCount = 0;

private:
    // The font of the style measured last: a span's characters share one style object.
    const TextStyle* mpFontStyle = nullptr;
    const Font* mpFontOfStyle = nullptr;
    const Font* mpGlyphFont = nullptr;
    std::array<const Font::GlyphInfo*, 256> mGlyphs{};
    std::array<bool, 256> mKnown{};
};

struct WordElement {
    const IElement* mpElement;
    const TextStyle* mpStyle;
    float mWidth;
};

// Break rules of rich text: always after white space, else those of plain text.
bool CanBreakBetween(uint32_t previous, uint32_t next);
// After an element whose code point is `code` (negative: not a character), before `next` (null: the end).
bool CanBreakAfterElement(int64_t code, const IElement* next);

// The next word (a run with no break opportunity inside) at the cursor. False when nothing was visited.
bool NextWord(SpanCursor& cursor, float lineWidth, bool dropLeadingWhiteSpace, std::vector<WordElement>& word,
              float& width, bool& lineBreak);
// Hands a range of a word to the builder; answers the width of the leading white space it dropped.
float EmitElements(const WordElement* first, const WordElement* last, bool dropLeadingWhiteSpace,
                   InlineBoxBuilder& builder);
// Flattens the spans into boxes, a line-break box at every line end. Wrapping is on only when wrapWidth > 0.
// A break before anything set a style takes defaultStyle.
void WrapIntoInlineBoxes(bool dropLeadingWhiteSpace, bool wrapOn, float wrapWidth, SpanCursor& cursor,
                         const TextStyle& defaultStyle, BoxArray& out);
