#pragma once

#include <cstdint>
#include <vector>

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/text/RichTextBoxes.h"

class Dlg;

// One line of boxes, measured from its reference level (v below the baseline of its boxes).
struct TextLine {
    float mWidth = 0.0f;
    float mHeight = 0.0f;
    float mDepth = 0.0f;
    float mReferenceDescent = 0.0f;
    BoxArray mBoxes;
    int32_t mQuadCount = 0;
};

struct TextPage {
    float mHeight = 0.0f;
    std::vector<TextLine> mLines;
    int32_t mQuadCount = 0;
};

// Cuts one line from boxes at first, up to and with its line break; consumed counts the break.
bool BuildLine(const BoxArray& boxes, size_t first, bool trim, float leading, TextLine& line, size_t& consumed);
// Up to maxLines lines from first (all of them when maxLines <= 0).
bool BuildPage(const std::vector<TextLine>& lines, size_t first, int32_t maxLines, float leading, TextPage& page);

// A rich text laid out into pages; recomputed the first time it is asked after a parameter changed.
class TextLayout {
public:
    enum Alignment : int32_t { eLeft = 0, eCentre = 1, eRight = 2, eNone = 3 };

    TextLayout();
    ~TextLayout();

    void Layout();
    // The dialog tree's Text node text when there is one, else the plain text.
    String GetText();

    void SetFont(const Handle<Font>& font);
    void SetDialog(const Handle<Dlg>& dialog);
    void SetDialogNodeName(const String& name);
    void SetText(const String& text);
    void SetLeading(float value) { SetValue(mLeading, value); }
    void SetWrapWidth(float value) { SetValue(mWrapWidth, value); }
    void SetMaxLines(int32_t value) { SetValue(mMaxLines, value); }
    void SetAlignment(int32_t value) { SetValue(mAlignment, value); }
    void SetKerning(float value) { SetValue(mKerning, value); }
    void SetSkew(float value) { SetValue(mSkew, value); }
    void SetShadowHeight(float value) { SetValue(mShadowHeight, value); }
    void SetGlyphScale(float value) { SetValue(mGlyphScale, value); }
    void SetImageScale(float value) { SetValue(mImageScale, value); }
    void SetColor(const Color& value) { SetColour(mColor, value); }
    void SetImageColor(const Color& value) { SetColour(mImageColor, value); }
    void SetShadowColor(const Color& value) { SetColour(mShadowColor, value); }

    bool IsValid() const { return mbValid; }
    const TextPage* GetPage(int32_t index);
    int32_t GetPageCount();
    int32_t GetTotalQuads();
    // The page holding the quad at a reveal fraction; -2 without pages, the last page when no page has quads.
    int32_t PageFromFraction(float fraction);
    // The share of quads before a page; 1.0 past the pages or when no page has quads, 0.0 for a negative page.
    float PageStartFraction(int32_t page);
    const DCArray<int>& GetPageQuadOffsets() {
        Layout();
        return mPageQuadOffsets;
    }
    TextStyle MakeDefaultStyle() const;

private:
    template <class T>
    void SetValue(T& field, T value) {
        if (field == value) return;
        field = value;
        mbValid = false;
    }
    void SetColour(Color& field, const Color& value);

    float mLeading = 1.0f;
    float mWrapWidth = 0.0f;
    int32_t mMaxLines = 0;
    int32_t mAlignment = eNone;
    Handle<Font> mFont;
    float mKerning = 1.0f;
    float mSkew = 0.0f;
    Color mColor{1.0f, 1.0f, 1.0f, 1.0f};
    Color mImageColor{1.0f, 1.0f, 1.0f, 1.0f};
    Color mShadowColor{0.0f, 0.0f, 0.0f, 1.0f};
    float mShadowHeight = 0.0f;
    float mGlyphScale = 1.0f;
    float mImageScale = 1.0f;
    String mText;
    bool mbValid = false;
    // Kept between passes for its storage; only a pass's own spans use it.
    Ptr<TextElementStore> mpElementStore;
    std::vector<TextPage> mPages;
    DCArray<int> mPageQuadOffsets;
    int32_t mTotalQuads = 0;
    Handle<Dlg> mDialog;
    String mDialogNodeName;
    String mDialogText;
    bool mbDialogTextStale = false;
};
