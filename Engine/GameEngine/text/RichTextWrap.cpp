/*
 * Breaks styled spans into words and lines and hands them to a box builder. The wrap loop asks for
 * one word at a time; fetching it advances the cursor and records each element with its style and
 * measured width, and emitting passes these on without measuring again. The words hold pointers
 * into the spans, so the spans must stay alive and unchanged during the pass. The line width
 * carried from word to word decides both where to wrap and whether leading blanks are dropped.
 */
#include "GameEngine/text/RichTextWrap.h"

#include "GameEngine/text/TextBreak.h"

SpanCursor::SpanCursor(const SpanArray& spans) : mSpans(spans) {
    // Empty spans would read as the end; step over them.
    while (mSpan < mSpans.size() && mSpans[mSpan]->GetCount() == 0) ++mSpan;
    mCount = mSpan < mSpans.size() ? mSpans[mSpan]->GetCount() : 0;
}

const IElement* SpanCursor::PeekNext() const {
    if (mIndex + 1 < mCount) return &Span().GetElement(mIndex + 1);
    for (size_t s = mSpan + 1; s < mSpans.size(); ++s)
        if (mSpans[s]->GetCount() > 0) return &mSpans[s]->GetElement(0);
    return nullptr;
}

void SpanCursor::MoveNext() {
    if (AtEnd()) return;
    if (++mIndex < mCount) return;
    mIndex = 0;
    // A zero count with a zero index is the end state, so it must be set before the search runs
    // out of spans.
    mCount = 0;
    while (++mSpan < mSpans.size()) {
        mCount = mSpans[mSpan]->GetCount();
        if (mCount > 0) return;
    }
}

// Two levels of caching: the style's address leads to its font, and the font owns the glyph table.
// Styles that share a font keep the table; a different font clears it. Because the address
// identifies the style, a style's font must not change while the cursor is in use.
float SpanCursor::Measure(const IElement& element, int64_t code, const TextStyle& style) {
    if (code < 0 || code >= int64_t(mGlyphs.size())) return element.GetWidth(style);
    if (&style != mpFontStyle) {
        mpFontStyle = &style;
        mpFontOfStyle = style.mFont.GetObject();
    }
    const Font* font = mpFontOfStyle;
    if (!font) return 0.0f;
    if (font != mpGlyphFont) {
        mpGlyphFont = font;
        mKnown.fill(false);
    }
    // The separate flag lets a missing glyph, stored as null, count as looked up.
    if (!mKnown[size_t(code)]) {
        mGlyphs[size_t(code)] = font->FindGlyph(uint32_t(code));
        mKnown[size_t(code)] = true;
    }
    const Font::GlyphInfo* glyph = mGlyphs[size_t(code)];
    // As StyleAdvance, factor for factor, so the boxes measure what the wrap measured.
    return glyph ? glyph->mXAdvance * style.mKerning * style.mGlyphScale : 0.0f;
}

// The order of tests matters. White space wins over everything, then two codes up to 0xFF hold
// together, so "a-b" is one word. The start and end rules are reached only when at least one code
// is above 0xFF.
bool CanBreakBetween(uint32_t previous, uint32_t next) {
    if (IsTextWhiteSpace(previous)) return true;
    if (IsTextWhiteSpace(next)) return true;
    if (next <= 0xFF && previous <= 0xFF) return false;
    if (IsNoStartChar(next)) return false;
    if (previous == '(' || IsNoEndChar(previous)) return false;
    return true;
}

bool CanBreakAfterElement(int64_t code, const IElement* next) {
    if (!next) return true;
    const int64_t nextCode = next->GetCodePoint();
    if (code < 0 || nextCode < 0) return true;
    return CanBreakBetween(uint32_t(code), uint32_t(nextCode));
}

bool NextWord(SpanCursor& cursor, float lineWidth, bool dropLeadingWhiteSpace, std::vector<WordElement>& word,
              float& width, bool& lineBreak) {
    word.clear();
    width = 0.0f;
    lineBreak = false;
    int32_t visited = 0;
    while (!cursor.AtEnd()) {
        const TextStyle& style = cursor.Span().GetStyle();
        const IElement& element = cursor.Element();
        ++visited;
        // Applies only at the start of an empty line and before the word has any element.
        if (dropLeadingWhiteSpace && lineWidth <= 0.0f && word.empty() && element.IsWhiteSpace()) {
            cursor.MoveNext();
            continue;
        }
        if (element.IsLineBreak()) {
            // The break keeps its span's style for when nothing came before it.
            word.push_back({&element, &style, 0.0f});
            lineBreak = true;
            cursor.MoveNext();
            break;
        }
        const int64_t code = element.GetCodePoint();
        const float w = cursor.Measure(element, code, style);
        width += w;
        word.push_back({&element, &style, w});
        // The look-ahead must come before MoveNext, which would shift it one element too far.
        const bool breakHere = CanBreakAfterElement(code, cursor.PeekNext());
        cursor.MoveNext();
        if (breakHere) break;
    }
    // Skipped blanks count as visited: text ending in them answers true with an empty word, which
    // the wrap loop passes over before the next call answers false.
    return visited > 0;
}

// The caller subtracts the answer from the word's width, so dropped blanks take no room on the
// line.
float EmitElements(const WordElement* first, const WordElement* last, bool dropLeadingWhiteSpace,
                   InlineBoxBuilder& builder) {
    float dropped = 0.0f;
    if (dropLeadingWhiteSpace)
        for (; first != last && first->mpElement->IsWhiteSpace(); ++first)
            dropped += first->mWidth;
    for (; first != last; ++first) first->mpElement->AddToBuilder(builder, *first->mpStyle, first->mWidth);
    return dropped;
}

void WrapIntoInlineBoxes(bool dropLeadingWhiteSpace, bool wrapOn, float wrapWidth, SpanCursor& cursor,
                         const TextStyle& defaultStyle, BoxArray& out) {
    InlineBoxBuilder builder(out, defaultStyle);
    std::vector<WordElement> word;
    float lineWidth = 0.0f;
    float width = 0.0f;
    bool lineBreak = false;
    while (NextWord(cursor, lineWidth, dropLeadingWhiteSpace, word, width, lineBreak)) {
        if (lineBreak) {
            builder.SetFallbackStyle(*word.back().mpStyle);
            builder.AddLineBreak();
            lineWidth = 0.0f;
            continue;
        }
        if (word.empty()) continue;
        const WordElement* begin = word.data();
        const WordElement* end = begin + word.size();
        // A word that would exactly fill the line wraps as well: at wrapWidth 100 with 60 used, a
        // word of 40 moves to the next line.
        if (wrapOn && width + lineWidth >= wrapWidth) {
            // The builder keeps only the address; the style belongs to a span, which outlives the
            // builder.
            builder.SetFallbackStyle(*begin->mpStyle);
            if (wrapWidth > width) {
                builder.AddLineBreak();
                lineWidth = width - EmitElements(begin, end, dropLeadingWhiteSpace, builder);
                continue;
            }
            // The word is at least a line wide: break it element by element, from the current line on.
            const WordElement* at = begin;
            // With wrapWidth 100, 50 used and four elements of 30, the first fits (80), the second
            // would reach 110 and forces a break, and the other three fill the new line to 90.
            while (at != end) {
                float taken = 0.0f;
                const WordElement* from = at;
                while (at != end) {
                    const float w = at->mWidth;
                    if (!(taken + lineWidth + w < wrapWidth)) break;
                    taken += w;
                    ++at;
                }
                // Nothing fitted. A narrower element stays current and fits after the break below,
                // when the line is empty; skipping one that is too wide is what lets the loop
                // finish.
                if (at == from) {
                    // Wider than a line on its own: it can never show.
                    if (at->mWidth >= wrapWidth) ++at;
                } else
                    lineWidth += taken - EmitElements(from, at, dropLeadingWhiteSpace && lineWidth <= 0.0f, builder);
                if (at != end) {
                    builder.SetFallbackStyle(*at->mpStyle);
                    builder.AddLineBreak();
                    lineWidth = 0.0f;
                }
            }
            continue;
        }
        lineWidth += width - EmitElements(begin, end, dropLeadingWhiteSpace && lineWidth <= 0.0f, builder);
    }
    // Characters still pending in the builder would otherwise never become a box.
    builder.FlushText();
}
