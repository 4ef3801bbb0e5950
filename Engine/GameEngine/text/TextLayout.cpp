/*
 * Lays out rich text as pages of lines, lazily: the setters here only clear the valid flag when a
 * value really changes, and each query calls Layout first. Layout takes the text from the dialog
 * node or the plain string, parses it into spans, wraps these into inline boxes, and groups the
 * boxes into lines and the lines into pages. It also records how many quads come before each page,
 * and the two fraction queries use that to convert between a share of the text and a page.
 */
#include "GameEngine/text/TextLayout.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <utility>

#include "GameEngine/dlg/Dlg.h"
#include "GameEngine/dlg/DlgManager.h"
#include "GameEngine/dlg/model/DlgNodeKinds.h"
#include "GameEngine/text/RichTextMarkup.h"
#include "GameEngine/text/RichTextWrap.h"

// Takes boxes from first up to and including the next line break. consumed counts the break even
// when the line does not keep it: for A, B, break, C the first line holds A and B and consumes 3,
// so the next starts at C. It is at least 1 on success, so a caller that steps by it gets to the
// end.
bool BuildLine(const BoxArray& boxes, size_t first, bool trim, float leading, TextLine& line, size_t& consumed) {
    if (first >= boxes.size()) return false;
    line.mBoxes.clear();
    // One allocation for the line's boxes: a line handed on to its page keeps no storage for the next.
    size_t last = first;
    while (last + 1 < boxes.size() && !boxes[last]->IsLineBreak()) ++last;
    line.mBoxes.reserve(last - first + 1);
    line.mWidth = 0.0f;
    consumed = 0;
    for (size_t i = first; i < boxes.size(); ++i) {
        const Ptr<IInlineBox>& box = boxes[i];
        ++consumed;
        line.mWidth += box->GetWidth();
        if (box->IsLineBreak()) {
            // Only an empty line keeps its break, so that it has a height.
            if (line.mBoxes.empty()) line.mBoxes.push_back(box);
            break;
        }
        line.mBoxes.push_back(box);
    }
    if (trim && !line.mBoxes.empty()) line.mWidth -= line.mBoxes.back()->TrimTrailingWhiteSpace();

    // The reference level follows the box whose descent has the smallest whole part, the first of equals.
    // The whole part stays a float: a descent too large for an integer (or not a number) is no fault here.
    float v = 0.0f;
    bool found = false;
    float best = 0.0f;
    for (const Ptr<IInlineBox>& box : line.mBoxes) {
        const float d = box->GetDescent();
        // Boxes with a negative descent have no say; if no other box is left, the level stays 0.
        if (d < 0.0f) continue;
        const float whole = std::trunc(d);
        // The strict comparison keeps the first of equals: descents 3.9, 3.2 and 5.0 have whole
        // parts 3, 3 and 5, so the level is 3.9.
        if (!found || whole < best) {
            found = true;
            best = whole;
            v = d;
        }
    }
    // Both start at 0, so the line's top is never below the reference level and its bottom never
    // above it. With top 20, bottom -5 and a leading of 1.2 the height is 30, while the depth
    // stays 5, without leading.
    float top = 0.0f, bottom = 0.0f;
    int32_t quads = 0;
    for (const Ptr<IInlineBox>& box : line.mBoxes) {
        top = std::max(top, box->GetTop(v));
        bottom = std::min(bottom, box->GetBottom(v));
        quads += box->GetQuadCount();
    }
    line.mHeight = (top - bottom) * leading;
    line.mDepth = -bottom;
    line.mReferenceDescent = v;
    line.mQuadCount = quads;
    return true;
}

namespace {

// Lines is const when copied from, or the layout's own lines when moved: each line's boxes are handed on
// rather than copied box by box.
template <class Lines>
bool FillPage(Lines& lines, size_t first, int32_t maxLines, float leading, TextPage& page) {
    // The caller may pass a page it has just moved from, so every field is reset here.
    page.mLines.clear();
    page.mHeight = 0.0f;
    page.mQuadCount = 0;
    if (first >= lines.size()) return false;
    int32_t n = 0;
    size_t i = first;
    // At least one line is taken each time, so paging advances. A limit of zero or less means no
    // limit; with a limit of 3, seven lines make pages of 3, 3 and 1.
    do {
        page.mHeight += lines[i].mHeight * leading;
        page.mQuadCount += lines[i].mQuadCount;
        if constexpr (std::is_const_v<Lines>)
            page.mLines.push_back(lines[i]);
        else
            page.mLines.push_back(std::move(lines[i]));
        ++n;
        ++i;
    } while ((maxLines <= 0 || n < maxLines) && i < lines.size());
    return true;
}

} // namespace

bool BuildPage(const std::vector<TextLine>& lines, size_t first, int32_t maxLines, float leading, TextPage& page) {
    return FillPage(lines, first, maxLines, leading, page);
}

TextLayout::TextLayout() = default;
TextLayout::~TextLayout() = default;

void TextLayout::SetColour(Color& field, const Color& value) {
    if (field.r == value.r && field.g == value.g && field.b == value.b && field.a == value.a) return;
    field = value;
    mbValid = false;
}

void TextLayout::SetFont(const Handle<Font>& font) {
    if (mFont == font) return;
    mFont = font;
    mbValid = false;
}

void TextLayout::SetDialog(const Handle<Dlg>& dialog) {
    if (mDialog == dialog) return;
    mDialog = dialog;
    // Besides the layout, the cached dialog text is out of date, so GetText has to look the node
    // up again.
    mbDialogTextStale = true;
    mbValid = false;
}

void TextLayout::SetDialogNodeName(const String& name) {
    if (mDialogNodeName == name) return;
    mDialogNodeName = name;
    mbDialogTextStale = true;
    mbValid = false;
}

void TextLayout::SetText(const String& text) {
    if (mText == text) return;
    mText = text;
    mbValid = false;
}

TextStyle TextLayout::MakeDefaultStyle() const {
    TextStyle style;
    style.mFont = mFont;
    style.mColor = mColor;
    style.mImageColor = mImageColor;
    style.mShadowColor = mShadowColor;
    style.mKerning = mKerning;
    style.mLeading = mLeading;
    style.mSkew = mSkew;
    style.mShadowHeight = mShadowHeight;
    style.mGlyphScale = mGlyphScale;
    style.mImageScale = mImageScale;
    return style;
}

// The text found is kept in mDialogText, so the lookup runs only when the stale mark is set. The
// node's type is checked before the cast, and an empty result falls back to the plain text.
String TextLayout::GetText() {
    if (mbDialogTextStale) {
        mbDialogTextStale = false;
        mDialogText.clear();
        // The dialog-tree lookup needs the tree system running; without it the plain text shows.
        if (mDialog.EnsureLoaded() && !mDialogNodeName.empty() && DlgManager::Instance()) {
            if (Dlg* dlg = mDialog.GetObject()) {
                DlgNode* node = dlg->FindNodeByName(Symbol(mDialogNodeName));
                if (node && node->GetType() == DlgNodeText::kClassID)
                    mDialogText = static_cast<DlgNodeText*>(node)->mLangResProxy.GetText();
            }
        }
    }
    return mDialogText.empty() ? mText : mDialogText;
}

void TextLayout::Layout() {
    if (mbValid) return;
    mPages.clear();
    mPageQuadOffsets.Clear();
    mTotalQuads = 0;
    // Set before the early returns, so a font that does not load or a text without spans gives an
    // empty layout that counts as valid and is not worked out again on each query.
    mbValid = true;
    if (!mFont.EnsureLoaded()) return;

    const TextStyle defaultStyle = MakeDefaultStyle();
    if (!mpElementStore) mpElementStore = Ptr<TextElementStore>(new TextElementStore);
    mpElementStore->mElements.clear();
    SpanArray spans;
    ParseRichText(GetText(), defaultStyle, spans, mpElementStore);
    if (spans.empty()) return;

    const bool drop = mAlignment == eLeft || mAlignment == eCentre || mAlignment == eRight;
    // Trailing white space would shift a centred or right-aligned line, so its width is taken off
    // for those two only.
    const bool trim = mAlignment == eCentre || mAlignment == eRight;
    BoxArray boxes;
    SpanCursor cursor(spans);
    WrapIntoInlineBoxes(drop, mWrapWidth > 0.0f, mWrapWidth, cursor, defaultStyle, boxes);

    std::vector<TextLine> lines;
    TextLine line;
    size_t consumed = 0;
    for (size_t start = 0; BuildLine(boxes, start, trim, mLeading, line, consumed); start += consumed)
        lines.push_back(std::move(line));

    TextPage page;
    for (size_t first = 0; FillPage(lines, first, mMaxLines, mLeading, page);) {
        // The line count is read before the page is moved into mPages, which hands its lines away.
        first += page.mLines.size();
        mTotalQuads += page.mQuadCount;
        mPages.push_back(std::move(page));
    }

    // Pages of 10, 20 and 5 quads give the offsets 0, 10, 30 and 35. The closing total makes one
    // entry more than there are pages, so the last page is at the entry count minus 2.
    int32_t running = 0;
    for (const TextPage& each : mPages) {
        if (mPageQuadOffsets.GetSize() == mPageQuadOffsets.GetCapacity())
            mPageQuadOffsets.Reserve(mPageQuadOffsets.GetCapacity() + std::max(mPageQuadOffsets.GetCapacity(), 10));
        mPageQuadOffsets.Push(running);
        running += each.mQuadCount;
    }
    if (!mPages.empty()) mPageQuadOffsets.Push(running);
}

// The pointer leads into mPages and is good only until a later Layout clears the pages.
const TextPage* TextLayout::GetPage(int32_t index) {
    Layout();
    if (index < 0 || size_t(index) >= mPages.size()) return nullptr;
    return &mPages[size_t(index)];
}

int32_t TextLayout::GetPageCount() {
    Layout();
    return int32_t(mPages.size());
}

int32_t TextLayout::GetTotalQuads() {
    Layout();
    return mTotalQuads;
}

// Finds the last page whose start share is not above the fraction. With the offsets 0, 10, 30, 35
// a fraction of 0.5 stops at 30 / 35, so i is 2 and the answer is page 1. A fraction of 1 is held
// to the last page and a negative one to page 0. Without pages the answer is -2, for which GetPage
// returns null.
int32_t TextLayout::PageFromFraction(float fraction) {
    Layout();
    const int32_t n = mPageQuadOffsets.GetSize();
    // With no quads at all every share is undefined: the last page answers.
    if (mTotalQuads <= 0) return n - 2;
    const float total = float(mTotalQuads);
    int32_t i = 0;
    while (i < n && !(float(mPageQuadOffsets[i]) / total > fraction)) ++i;
    return std::min(std::max(i - 1, 0), n - 2);
}

// The counterpart of PageFromFraction, using the same division: page 1 of the offsets 0, 10, 30,
// 35 starts at 10 / 35. Pages past the end answer 1, negative ones 0.
float TextLayout::PageStartFraction(int32_t page) {
    Layout();
    if (page < 0) return 0.0f;
    const int32_t n = mPageQuadOffsets.GetSize();
    if (page >= n - 1 || mTotalQuads <= 0) return 1.0f;
    return float(mPageQuadOffsets[page]) / float(mTotalQuads);
}
