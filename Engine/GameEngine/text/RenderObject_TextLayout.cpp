#include "GameEngine/text/RenderObject_Text.h"

#include <algorithm>
#include <cmath>

#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/text/TextBreak.h"

// Lengths here are the font's pixel units before scaling. Every query decodes its text once (kept while the
// text, font and kerning stay) and then walks character indices.

namespace {

constexpr uint32_t kSpace = 0x20;
constexpr uint32_t kTab = 0x09;
// The reveal shows the whole text this long before its controller ends.
constexpr float kRevealTailSeconds = 0.75f;
constexpr uint32_t kTimeJumpedFlag = 0x100000;
constexpr uint32_t kRevealJumpedFlag = 0x2000000;

// The first n of a float, truncated towards 0; NaN and values past the range give the bound they lean to.
int32_t TruncateCount(float value, int32_t limit) {
    if (!(value > 0.0f)) return value < 0.0f ? -1 : 0;
    if (value >= float(limit)) return limit;
    return int32_t(value);
}

} // namespace

Font* RenderObject_Text::GetLoadedFont() { return mhFont.EnsureLoaded() ? mhFont.GetObject() : nullptr; }

void RenderObject_Text::DecodeChars(const String& text, Chars& out) {
    out.mCodes.clear();
    out.mFlags.clear();
    out.mGlyphs.clear();
    out.mAdvances.clear();
    out.mByteStarts.clear();
    Font* font = GetLoadedFont();
    const char* cursor = text.data();
    const char* const begin = cursor;
    const char* const end = cursor + text.size();
    while (cursor < end) {
        out.mByteStarts.push_back(int32_t(cursor - begin));
        uint32_t code;
        if (font && font->mbUnicode) {
            code = DecodeUtf8Char(cursor, end);
        } else {
            code = static_cast<unsigned char>(*cursor);
            ++cursor;
        }
        const Font::GlyphInfo* glyph = font ? font->FindGlyph(code) : nullptr;
        uint8_t flags = 0;
        if (IsTextLineEnd(code)) flags |= Chars::eLineEnd;
        if (IsTextWhiteSpace(code)) flags |= Chars::eWhiteSpace;
        if (code == kSpace) flags |= Chars::eSpace;
        if (code == kTab) flags |= Chars::eTab;
        if (glyph) flags |= glyph->mWidth > 0.0f ? Chars::eHasGlyph | Chars::eInked : Chars::eHasGlyph;
        out.mCodes.push_back(code);
        out.mFlags.push_back(flags);
        out.mGlyphs.push_back(glyph);
        out.mAdvances.push_back(glyph ? glyph->mXAdvance * mKerning : 0.0f);
    }
    out.mByteStarts.push_back(int32_t(text.size()));
    // A run from i ends before the first break opportunity j > i at or after its first non-space.
    const int32_t n = out.Size();
    out.mAdvanceSums.assign(size_t(n) + 1, 0.0f);
    for (int32_t i = 0; i < n; ++i) out.mAdvanceSums[size_t(i) + 1] = out.mAdvanceSums[size_t(i)] + out.mAdvances[size_t(i)];
    out.mWordEnds.assign(size_t(n), n);
    int32_t nextBreak = n;    // the first j >= i + 1 that may start a line
    int32_t nextNonSpace = n; // the first k >= i that is not a space
    for (int32_t i = n - 1; i >= 0; --i) {
        if (out.mCodes[size_t(i)] != kSpace) nextNonSpace = i;
        const int32_t from = std::max(i + 1, nextNonSpace);
        int32_t end = nextBreak;
        // nextBreak covers j >= i + 1; a run that starts its search later skips the breaks before that.
        if (from > i + 1) end = from < n ? out.mWordEnds[size_t(from - 1)] : n;
        out.mWordEnds[size_t(i)] = end;
        if (i > 0 && CanBreakBefore(out.mCodes[size_t(i)], out.mCodes[size_t(i - 1)])) {
            nextBreak = i;
            out.mFlags[size_t(i - 1)] |= Chars::eBreakAfter;
        }
    }
    out.mFlags.push_back(0);
    out.mNextWordWidths.assign(size_t(n), 0.0f);
    for (int32_t i = 0; i + 1 < n; ++i)
        out.mNextWordWidths[size_t(i)] =
            out.mAdvanceSums[size_t(out.mWordEnds[size_t(i + 1)])] - out.mAdvanceSums[size_t(i + 1)];
}

RenderObject_Text::Chars& RenderObject_Text::CharsOf(const String& text) {
    const Font* font = GetLoadedFont();
    if (!mbCharsValid || mpCharsFont != font || mCharsKerning != mKerning || !(mCharsText == text)) {
        DecodeChars(text, mChars);
        mCharsText = text;
        mpCharsFont = font;
        mCharsKerning = mKerning;
        mbCharsValid = true;
    }
    return mChars;
}

float RenderObject_Text::WrapLimit(Font& font) const {
    return font.mFontScale != 0.0f ? mWrapWidth / font.mFontScale : mWrapWidth;
}

float RenderObject_Text::MeasureLineAt(const Chars& chars, int32_t cursor, Font& font) const {
    const float limit = WrapLimit(font);
    const bool wrapping = Wrapping();
    const int32_t n = chars.Size();
    const uint8_t* flags = chars.mFlags.data();
    const float* advances = chars.mAdvances.data();
    const float* nextWords = chars.mNextWordWidths.data();
    float x = 0.0f;
    for (int32_t i = std::max(cursor, 0); i < n; ++i) {
        // Both tests made and combined without branching: which one applies follows the words, and a branch
        // on it would be foreseen only where the predictor has learnt the text.
        const bool breakAfter = (flags[i] & Chars::eBreakAfter) != 0;
        const bool wordPast = nextWords[i] + x > limit;
        const bool penPast = x > limit;
        const bool past = (breakAfter & wordPast) | (!breakAfter & penPast);
        if ((wrapping & past) | ((flags[i] & Chars::eLineEnd) != 0)) return x;
        x += advances[i];
    }
    return x;
}

float RenderObject_Text::LineStartAt(const Chars& chars, int32_t cursor, Font& font) const {
    if (mFlags & eLeftJustified) return 0.0f;
    const float width = MeasureLineAt(chars, cursor, font);
    return (mFlags & eCentered) ? -width / 2.0f : -width;
}

float RenderObject_Text::MeasureBlockHeightOf(const Chars& chars, Font& font) const {
    const float limit = WrapLimit(font);
    const int32_t n = chars.Size();
    const bool wrapping = Wrapping();
    int32_t ends = 0;
    float x = 0.0f;
    for (int32_t i = 0; i < n; ++i) {
        const uint8_t f = chars.mFlags[size_t(i)];
        if (wrapping) x += chars.mAdvances[size_t(i)];
        bool lineEnd = false;
        if (wrapping && (f & Chars::eBreakAfter) && chars.mNextWordWidths[size_t(i)] + x > limit)
            lineEnd = true;
        else if (f & Chars::eLineEnd)
            lineEnd = true;
        if (!lineEnd) continue;
        x = 0.0f;
        if (ends == mMaxLines - 1) break;
        ++ends;
    }
    return float(ends - 1) * font.mHeight;
}

void RenderObject_Text::BuildPagesOf(const Chars& chars, Font& font) {
    const float limit = WrapLimit(font);
    const bool wrapping = Wrapping();
    const int32_t n = chars.Size();
    const uint8_t* flags = chars.mFlags.data();
    const float* advances = chars.mAdvances.data();
    mPageStarts.Clear();
    mPageStarts.Push(0);
    // A page ends only where the line limit is reached: without wrapping or without a limit the text is one
    // page of every character, and there is nothing to walk for.
    if (!wrapping || mMaxLines <= 0) {
        mPageStarts.Push(n);
        return;
    }
    int32_t count = 0, position = 0, lines = 0;
    float x = 0.0f;
    for (int32_t i = 0; i < n; ++i) {
        ++count;
        x += advances[i];
        // Branched on, unlike the line walk: most characters allow no break, and testing only the ones that
        // do costs less here than testing every one without a branch.
        if (wrapping && (flags[i] & Chars::eBreakAfter)) {
            float word = chars.mNextWordWidths[size_t(i)];
            if (mFlags & eCentered) word *= 2.0f;
            if (word + x > limit || (flags[i + 1] & Chars::eLineEnd)) {
                while (i + 1 < n && (flags[i + 1] & Chars::eWhiteSpace)) {
                    ++i;
                    ++count;
                    ++position;
                }
                ++lines;
                x = 0.0f;
                if (lines == mMaxLines) {
                    mPageStarts.Push(position + 1);
                    lines = 0;
                }
            }
        }
        ++position;
    }
    mPageStarts.Push(count);
}

// ---- Queries ------------------------------------------------------------------------------------------------

float RenderObject_Text::MeasureLine(const String& text, int32_t cursor) {
    Font* font = GetLoadedFont();
    return font ? MeasureLineAt(CharsOf(text), cursor, *font) : 0.0f;
}

float RenderObject_Text::LineStartX(const String& text, int32_t cursor) {
    Font* font = GetLoadedFont();
    return font ? LineStartAt(CharsOf(text), cursor, *font) : 0.0f;
}

float RenderObject_Text::MeasureBlockHeight(const String& text) {
    Font* font = GetLoadedFont();
    return font ? MeasureBlockHeightOf(CharsOf(text), *font) : 0.0f;
}

float RenderObject_Text::GetLineHeight() {
    Font* font = GetLoadedFont();
    return font ? mLeading * font->mHeight : 0.0f;
}

int32_t RenderObject_Text::CharCount(const String& text) {
    return GetLoadedFont() ? CharsOf(text).Size() : 0;
}

void RenderObject_Text::BuildPages(const String& text) {
    Font* font = GetLoadedFont();
    if (!font) {
        // Without the font: one empty page, and the font stays untouched.
        mPageStarts.Clear();
        mPageStarts.Push(0);
        mPageStarts.Push(0);
        return;
    }
    BuildPagesOf(CharsOf(text), *font);
}

int32_t RenderObject_Text::GetPageCount() {
    if (mPageStarts.GetSize() == 0 || mbLayoutDirty) BuildPages(GetDisplayText());
    return std::max(mPageStarts.GetSize() - 1, 0);
}

void RenderObject_Text::SetCurrentPage(int32_t page) {
    if (page == mCurrentPage || page < 0 || page > mPageStarts.GetSize() - 2) return;
    mCurrentPage = page;
    mbLayoutDirty = true;
}

int32_t RenderObject_Text::GetPageStart(int32_t page) const {
    return page >= 0 && page + 1 < mPageStarts.GetSize() ? mPageStarts[page] : -1;
}

int32_t RenderObject_Text::GetPageEnd(int32_t page) const {
    return page >= 0 && page + 1 < mPageStarts.GetSize() ? mPageStarts[page + 1] - 1 : -1;
}

float RenderObject_Text::RevealFraction() const {
    if (mPercentToDisplay < 1.0f) return std::clamp(mPercentToDisplay + 0.000001f, 0.0f, 1.0f);
    const PlaybackController* controller = mpRevealController.Get();
    if (controller && controller->mLength > kRevealTailSeconds) {
        const float fraction = controller->mTime / (controller->mLength - kRevealTailSeconds);
        return std::isnan(fraction) ? 0.0f : std::clamp(fraction, 0.0f, 1.0f);
    }
    return 1.0f;
}

int32_t RenderObject_Text::PageFromReveal(const String& text) {
    if (!mpRevealController.Get()) return 0;
    if (mPageStarts.GetSize() == 0) BuildPages(text);
    const int32_t entries = mPageStarts.GetSize();
    const int32_t total = entries > 0 ? mPageStarts[entries - 1] : 0;
    if (total <= 0) return 0;
    const float fraction = RevealFraction();
    int32_t i = 0;
    while (i < entries && !(fraction < float(mPageStarts[i]) / float(total))) ++i;
    const int32_t page = i >= 2 ? i - 1 : 0;
    return std::min(page, std::max(entries - 2, 0));
}

int32_t RenderObject_Text::VisibleQuadCount(int32_t texturePage) {
    const int32_t entries = mPageStarts.GetSize();
    if (mCurrentPage < 0 || mCurrentPage + 1 >= entries) return 0;
    const int32_t total = mPageStarts[entries - 1];
    int32_t n = mPageStarts[mCurrentPage + 1] - mPageStarts[mCurrentPage];
    if (n <= 0 || total <= 0) return 0;
    const float fraction = RevealFraction();
    if (fraction < 1.0f) {
        const float start = float(mPageStarts[mCurrentPage]) / float(total);
        const float end = float(mPageStarts[mCurrentPage + 1]) / float(total);
        if (!(end > start)) return 0;
        n = std::min(n, TruncateCount((fraction - start) / (end - start) * mPlaybackSpeed * float(n), n));
    }
    n = std::min(n, mCharTexturePages.GetSize());
    int32_t count = 0;
    for (int32_t i = 0; i < n; ++i)
        if (mCharTexturePages[i] == texturePage) ++count;
    return count;
}

bool RenderObject_Text::AdvancePage() {
    PlaybackController* controller = mpRevealController.Get();
    if (!controller) return false;
    if (mPageStarts.GetSize() == 0 || mbLayoutDirty) BuildPages(GetDisplayText());
    const int32_t entries = mPageStarts.GetSize();
    const int32_t total = entries > 0 ? mPageStarts[entries - 1] : 0;
    float fraction = 1.0f;
    if (mCurrentPage + 2 < entries && total > 0) fraction = float(mPageStarts[mCurrentPage + 1]) / float(total);
    const float missing = controller->mLength * fraction - controller->mTime;
    PlaybackController* root = controller->GetRoot();
    root->SetTime(std::min(root->mTime + missing, root->mLength));
    root->mFlags |= kTimeJumpedFlag;
    controller->mFlags |= kRevealJumpedFlag;
    return true;
}

int32_t RenderObject_Text::CollectLines(DCArray<String>* lines, const String& text) {
    Font* font = GetLoadedFont();
    if (!font) return 0;
    const Chars& chars = CharsOf(text);
    const int32_t n = chars.Size();
    const float wrapLimit = WrapLimit(*font);
    const float breakLimit = (mFlags & eRightJustified) ? 0.0f : wrapLimit;
    const bool wrapping = Wrapping();
    const bool centred = (mFlags & eCentered) != 0;
    const bool emptyChars = RenderEmptyChars();
    const Font::GlyphInfo* space = font->FindGlyph(kSpace);
    const float tabWidth = space ? 2.0f * space->mWidth : 0.0f;
    const uint8_t* flags = chars.mFlags.data();
    const float* advances = chars.mAdvances.data();
    const float* nextWords = chars.mNextWordWidths.data();
    int32_t count = 1;
    int32_t lineStart = 0;
    float x = 0.0f;
    auto emit = [&](int32_t endChar) {
        const int32_t from = chars.mByteStarts[size_t(lineStart)];
        const int32_t to = chars.mByteStarts[size_t(std::max(endChar, lineStart))];
        lines->Push(String(std::string_view(text.data() + from, size_t(to - from))));
    };
    for (int32_t i = 0; i < n; ++i) {
        const uint8_t f = flags[i];
        // Both wrap tests made and combined without branching: which one applies follows the words, and a
        // branch on it would be foreseen only where the predictor has learnt the text.
        const bool breakAfter = (f & Chars::eBreakAfter) != 0;
        const bool wordPast = nextWords[i] + (centred ? 2.0f * x : x) > breakLimit;
        const bool penPast = x > wrapLimit;
        if (wrapping & ((breakAfter & wordPast) | (!breakAfter & penPast))) {
            // Spaces after a word end stay with the line; the first is stepped over without a branch.
            int32_t resume = i + 1;
            resume += int32_t(breakAfter & ((flags[resume] & Chars::eSpace) != 0));
            while (breakAfter & (resume < n) & ((flags[resume] & Chars::eSpace) != 0)) ++resume;
            if (resume >= n || (mMaxLines > 0 && count >= mMaxLines)) {
                if (lines) emit(i + 1);
                return count;
            }
            ++count;
            if (lines) emit(i + 1);
            x = LineStartAt(chars, std::min(i + 2, n), *font);
            lineStart = resume;
            i = resume - 1;
            continue;
        }
        if (f & Chars::eLineEnd) {
            // The line-end character ends its line and belongs to none.
            ++count;
            if (lines) emit(i);
            lineStart = i + 1;
            x = LineStartAt(chars, std::min(i + 2, n), *font);
            continue;
        }
        // A character that draws nothing moves the pen by nothing; the pen only meets comparisons, where
        // adding 0 changes no outcome.
        const float inked = (((f & Chars::eInked) != 0) | emptyChars) ? advances[i] : 0.0f;
        x += (f & Chars::eTab) ? tabWidth : inked;
    }
    if (lines) emit(n);
    return count;
}
