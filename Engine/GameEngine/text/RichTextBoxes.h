#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "GameEngine/core/Ptr.h"
#include "GameEngine/render/RxTexture.h"
#include "GameEngine/resource/Handle.h"
#include "GameEngine/text/TextStyle.h"

class InlineBoxBuilder;
class QuadBatchPair;

// A counted object whose count may change on any thread; it deletes itself with the last reference.
class TextRefCounted {
public:
    virtual ~TextRefCounted() = default;
    static void RefCountHook(TextRefCounted* object, int delta) {
        // Only a release can free it (saying so also keeps the compiler from seeing a use after free).
        if (object->mRefCount.fetch_add(delta, std::memory_order_acq_rel) + delta == 0 && delta < 0) delete object;
    }

private:
    std::atomic<int32_t> mRefCount{0};
};

// The glyph a style draws a code point with; null when the font has neither it nor code 0, in which case the
// character measures 0 and draws nothing.
const Font::GlyphInfo* FindStyleGlyph(const TextStyle& style, uint32_t code);
// The advance of a code point under a style: glyph advance x kerning x glyph scale.
float StyleAdvance(const TextStyle& style, uint32_t code);

// One character or one image of parsed text.
class IElement {
public:
    virtual ~IElement() = default;
    virtual bool IsLineBreak() const = 0;
    virtual bool IsWhiteSpace() const = 0;
    virtual float GetWidth(const TextStyle& style) const = 0;
    // width is what GetWidth answered for the style: the builder sums it instead of measuring again.
    virtual void AddToBuilder(InlineBoxBuilder& builder, const TextStyle& style, float width) const = 0;
    // The code point of a character element, or -1 for anything else.
    virtual int64_t GetCodePoint() const { return -1; }
};

class TextElement final : public IElement {
public:
    explicit TextElement(uint32_t code = 0) : mCode(code) {}
    bool IsLineBreak() const override { return mCode == 10 || mCode == 13; }
    bool IsWhiteSpace() const override { return mCode == 32 || mCode == 9; }
    float GetWidth(const TextStyle& style) const override;
    void AddToBuilder(InlineBoxBuilder& builder, const TextStyle& style, float width) const override;
    int64_t GetCodePoint() const override { return mCode; }
    uint32_t mCode;
};

class ImageElement final : public IElement {
public:
    ImageElement(const Handle<RxTexture>& image, float offset) : mImage(image), mOffset(offset) {}
    bool IsLineBreak() const override { return false; }
    bool IsWhiteSpace() const override { return false; }
    float GetWidth(const TextStyle& style) const override;
    void AddToBuilder(InlineBoxBuilder& builder, const TextStyle& style, float width) const override;
    Handle<RxTexture> mImage;
    float mOffset;
};

// A run of elements sharing one style.
class IElementSpan : public TextRefCounted {
public:
    virtual const TextStyle& GetStyle() const = 0;
    virtual const IElement& GetElement(int32_t index) const = 0;
    virtual int32_t GetCount() const = 0;
};

// The character elements of the text spans of one parse, in one array; a layout keeps it from pass to pass
// so that a new text reuses its storage.
class TextElementStore final : public TextRefCounted {
public:
    std::vector<TextElement> mElements;
};

class TextElementSpan final : public IElementSpan {
public:
    TextElementSpan(const std::vector<uint32_t>& codes, const TextStyle& style);
    // The elements go to the end of a shared store.
    TextElementSpan(const std::vector<uint32_t>& codes, const TextStyle& style, const Ptr<TextElementStore>& store);
    const TextStyle& GetStyle() const override { return mStyle; }
    const IElement& GetElement(int32_t index) const override { return mpStore->mElements[mFirst + size_t(index)]; }
    int32_t GetCount() const override { return mCount; }

private:
    TextStyle mStyle;
    Ptr<TextElementStore> mpStore;
    size_t mFirst = 0;
    int32_t mCount = 0;
};

class ImageElementSpan final : public IElementSpan {
public:
    ImageElementSpan(const Handle<RxTexture>& image, float offset, const TextStyle& style)
        : mStyle(style), mElement(image, offset) {}
    const TextStyle& GetStyle() const override { return mStyle; }
    const IElement& GetElement(int32_t) const override { return mElement; }
    int32_t GetCount() const override { return 1; }

private:
    TextStyle mStyle;
    ImageElement mElement;
};

using SpanArray = std::vector<Ptr<IElementSpan>>;

// A measured piece of a line: a run of equally styled characters, an image or a line break. Top and bottom
// are measured up from the line's reference level, which lies v (the reference descent) below the baseline.
class IInlineBox : public TextRefCounted {
public:
    virtual float TrimTrailingWhiteSpace() { return 0.0f; }
    virtual float GetDescent() const = 0;
    virtual float GetWidth() const = 0;
    virtual float GetHeight() const = 0;
    virtual float GetTop(float v) const = 0;
    virtual float GetBottom(float v) const = 0;
    // Adds the box's quads at pen x and line bottom y, numbered from firstQuad.
    virtual void Emit(float x, float y, float v, int32_t firstQuad, QuadBatchPair& batches) const = 0;
    virtual int32_t GetQuadCount() const = 0;
    virtual bool IsLineBreak() const { return false; }
    const TextStyle& GetStyle() const { return mStyle; }

protected:
    explicit IInlineBox(const TextStyle& style) : mStyle(style) {}
    // The descent of the style's font at its glyph scale.
    float FontDescent() const;
    TextStyle mStyle;
};

class TextInlineBox final : public IInlineBox {
public:
    TextInlineBox(const std::vector<uint32_t>& codes, const TextStyle& style);
    // The codes already measured: width is the sum of their advances under the style.
    TextInlineBox(const std::vector<uint32_t>& codes, float width, const TextStyle& style);
    float TrimTrailingWhiteSpace() override;
    float GetDescent() const override { return FontDescent(); }
    float GetWidth() const override { return mWidth; }
    float GetHeight() const override { return mHeight; }
    float GetTop(float v) const override;
    float GetBottom(float v) const override;
    void Emit(float x, float y, float v, int32_t firstQuad, QuadBatchPair& batches) const override;
    int32_t GetQuadCount() const override { return int32_t(mCodes.size()); }
    const std::vector<uint32_t>& GetCodes() const { return mCodes; }

private:
    float mWidth = 0.0f;
    float mHeight = 0.0f;
    std::vector<uint32_t> mCodes;
};

class ImageInlineBox final : public IInlineBox {
public:
    ImageInlineBox(const Handle<RxTexture>& image, float offset, const TextStyle& style);
    float GetDescent() const override { return -1.0f; }
    float GetWidth() const override { return mWidth; }
    float GetHeight() const override { return mHeight; }
    float GetTop(float v) const override { return mHeight + mOffset + v; }
    float GetBottom(float v) const override { return mOffset + v; }
    void Emit(float x, float y, float v, int32_t firstQuad, QuadBatchPair& batches) const override;
    int32_t GetQuadCount() const override { return 1; }
    const Handle<RxTexture>& GetImage() const { return mImage; }
    float GetOffset() const { return mOffset; }

private:
    float mWidth = 0.0f;
    float mHeight = 0.0f;
    float mOffset = 0.0f;
    Handle<RxTexture> mImage;
};

class LineBreakInlineBox final : public IInlineBox {
public:
    explicit LineBreakInlineBox(const TextStyle& style);
    float GetDescent() const override { return FontDescent(); }
    float GetWidth() const override { return 0.0f; }
    float GetHeight() const override { return mHeight; }
    float GetTop(float v) const override;
    float GetBottom(float v) const override;
    // A line break draws nothing.
    void Emit(float, float, float, int32_t, QuadBatchPair&) const override {}
    int32_t GetQuadCount() const override { return 0; }
    bool IsLineBreak() const override { return true; }

private:
    float mHeight = 0.0f;
};

using BoxArray = std::vector<Ptr<IInlineBox>>;

// Merges consecutive characters of equal style into text boxes and adds image and line-break boxes.
class InlineBoxBuilder {
public:
    // A break before anything set the current style takes this one.
    InlineBoxBuilder(BoxArray& out, const TextStyle& fallbackStyle) : mOut(out), mpFallback(&fallbackStyle) {}
    // width: the character's advance under the style.
    void AddChar(uint32_t code, const TextStyle& style, float width);
    void AddImage(const Handle<RxTexture>& image, float offset, const TextStyle& style);
    void AddLineBreak();
    void FlushText();
    // The style a break box takes when nothing has set the current style yet.
    void SetFallbackStyle(const TextStyle& style) { mpFallback = &style; }

private:
    BoxArray& mOut;
    std::vector<uint32_t> mPending;
    float mPendingWidth = 0.0f;
    const TextStyle* mpCurrent = nullptr;
    const TextStyle* mpFallback;
};
