#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "GameEngine/core/String.h"
#include "GameEngine/text/RichTextBoxes.h"

// Markup: "^name:value^" sets a style attribute, "^name:^" resets it, "^^" restores the default style,
// "<image>" or "<image:offset>" places an image, '\' makes the next character literal. An unclosed or
// malformed tag ends the text there.

struct MarkupParseState {
    TextStyle mCurrent;
    TextStyle mDefault;
    SpanArray* mpOut = nullptr;
    // Where text spans keep their elements; each span its own when null.
    Ptr<TextElementStore> mpStore;
};

class IChunk {
public:
    virtual ~IChunk() = default;
    virtual bool Parse(const char*& cursor, const char* end) = 0;
    virtual void Apply(MarkupParseState& state) const = 0;
};

class TextChunk final : public IChunk {
public:
    bool Parse(const char*& cursor, const char* end) override;
    void Apply(MarkupParseState& state) const override;
    std::vector<uint32_t> mCodes;
};

class MarkupChunk final : public IChunk {
public:
    bool Parse(const char*& cursor, const char* end) override;
    void Apply(MarkupParseState& state) const override;
    String mName;
    String mValue;
};

class ImageChunk final : public IChunk {
public:
    bool Parse(const char*& cursor, const char* end) override;
    void Apply(MarkupParseState& state) const override;
    String mName;
    float mOffset = 0.0f;
};

class ChunkReader {
public:
    explicit ChunkReader(const String& text) : mText(text), mCursor(text.data()) {}
    // The next chunk, or null at the end or at a tag that does not parse. It is read into one of the caller's
    // chunks (cleared first), so a whole text needs no allocation per chunk; the answer points at the one filled.
    IChunk* NextInto(TextChunk& text, MarkupChunk& markup, ImageChunk& image);

private:
    const String& mText;
    const char* mCursor;
};

// Appends the spans of a marked-up UTF-8 text to out.
void ParseRichText(const String& text, const TextStyle& defaultStyle, SpanArray& out);
// The same, the text spans' elements appended to store.
void ParseRichText(const String& text, const TextStyle& defaultStyle, SpanArray& out,
                   const Ptr<TextElementStore>& store);
