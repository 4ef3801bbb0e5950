/*
 * Turns marked-up UTF-8 text into an array of styled spans. The parse loop reuses three chunks:
 * the reader fills one, the loop applies it to the shared state, and only then asks for the next,
 * since a further read clears the chunk. Style tags add no span; they change the state's current
 * style, which later text and image spans take, so chunks must be applied in text order. A null
 * from the reader ends the parse, and the spans appended before it stay.
 */
#include "GameEngine/text/RichTextMarkup.h"

#include <cstdlib>

#include "GameEngine/text/TextBreak.h"

namespace {

// Markup is mostly ASCII: a byte below 0x80 is its own character, read without the out-of-line decode.
inline uint32_t ReadChar(const char*& cursor, const char* end) {
    // Where char is signed, a lead byte such as 0xC3 would be negative without this cast and would
    // pass for ASCII in the test below.
    const auto byte = static_cast<unsigned char>(*cursor);
    if (byte < 0x80) {
        ++cursor;
        return byte;
    }
    return DecodeUtf8Char(cursor, end);
}

// The text without its leading and trailing blanks, written into out in place (a reused chunk keeps its
// strings' storage).
void AssignTrimmed(std::string_view text, String& out) {
    constexpr std::string_view kBlank = " \t\r\n";
    const size_t first = text.find_first_not_of(kBlank);
    if (first == std::string_view::npos) {
        out.clear();
        return;
    }
    const size_t last = text.find_last_not_of(kBlank);
    out.assign(text.data() + first, last - first + 1);
}

} // namespace

// Stops on an unescaped '^' or '<' and leaves the cursor there, so the reader can see which tag
// follows. The input a\^b yields the three codes a, ^ and b.
bool TextChunk::Parse(const char*& cursor, const char* end) {
    bool escaped = false;
    while (cursor < end) {
        const char* at = cursor;
        const uint32_t code = ReadChar(cursor, end);
        if (escaped) {
            mCodes.push_back(code);
            escaped = false;
        } else if (code == '\\')
            escaped = true;
        else if (code == '^' || code == '<') {
            cursor = at;
            break;
        } else
            mCodes.push_back(code);
    }
    return true;
}

void TextChunk::Apply(MarkupParseState& state) const {
    if (state.mpStore)
        state.mpOut->push_back(Ptr<IElementSpan>(new TextElementSpan(mCodes, state.mCurrent, state.mpStore)));
    else
        state.mpOut->push_back(Ptr<IElementSpan>(new TextElementSpan(mCodes, state.mCurrent)));
}

// Starts just past the opening '^'. Searching bytewise works because no byte of a multi-byte UTF-8
// character equals '^'; a backslash has no special meaning here.
bool MarkupChunk::Parse(const char*& cursor, const char* end) {
    const char* start = cursor;
    while (cursor < end && *cursor != '^') ++cursor;
    if (cursor >= end) return false;
    const std::string_view content(start, size_t(cursor - start));
    ++cursor;
    // For "^^" both strings stay as the reader cleared them, and Apply takes that empty pair as
    // the return to the default style.
    if (content.empty()) return true;
    const size_t colon = content.find(':');
    if (colon == std::string_view::npos) return false;
    AssignTrimmed(content.substr(0, colon), mName);
    AssignTrimmed(content.substr(colon + 1), mValue);
    return true;
}

void MarkupChunk::Apply(MarkupParseState& state) const {
    if (mName.empty() && mValue.empty())
        state.mCurrent = state.mDefault;
    else if (mValue.empty())
        StyleAttributeRegistry::Instance().Reset(mName, state.mDefault, state.mCurrent);
    else
        StyleAttributeRegistry::Instance().Set(mName, mValue, state.mCurrent);
}

bool ImageChunk::Parse(const char*& cursor, const char* end) {
    const char* start = cursor;
    while (cursor < end && *cursor != '>') ++cursor;
    if (cursor >= end) return false;
    const std::string_view content(start, size_t(cursor - start));
    ++cursor;
    const size_t colon = content.find(':');
    // Without a colon the position is npos, so substr(0, npos) takes the whole content as the
    // name.
    AssignTrimmed(content.substr(0, colon), mName);
    // atof needs a terminated string, which a view into the text is not, hence the copy. Text that
    // does not begin with a number gives 0.
    if (colon != std::string_view::npos && colon + 1 < content.size())
        mOffset = float(std::atof(String(content.substr(colon + 1)).c_str()));
    return true;
}

// The name may come with or without its extension: "icon" becomes "icon.d3dtx". A refused name or
// an image that does not load adds no span, and the parse goes on after the tag.
void ImageChunk::Apply(MarkupParseState& state) const {
    const String file = mName.EndsWith(".d3dtx") ? mName : mName + ".d3dtx";
    if (!IsTextResourceNameSafe(file)) return;
    Handle<RxTexture> image{file};
    if (!image.EnsureLoaded()) return;
    state.mpOut->push_back(Ptr<IElementSpan>(new ImageElementSpan(image, mOffset, state.mCurrent)));
}

IChunk* ChunkReader::NextInto(TextChunk& text, MarkupChunk& markup, ImageChunk& image) {
    const char* end = mText.data() + mText.size();
    // The text up to the next tag, read once.
    text.mCodes.clear();
    text.Parse(mCursor, end);
    // For "ab^^" the first call returns "ab" with the cursor on '^'; the second reads no text,
    // steps over the mark and fills the markup chunk.
    if (!text.mCodes.empty()) return &text;
    if (mCursor >= end) return nullptr;
    // At a tag: both of its marks are single bytes.
    IChunk* chunk;
    if (*mCursor == '^') {
        markup.mName.clear();
        markup.mValue.clear();
        chunk = &markup;
    } else {
        image.mName.clear();
        image.mOffset = 0.0f;
        chunk = &image;
    }
    ++mCursor;
    if (!chunk->Parse(mCursor, end)) {
        // Moving to the end makes later calls answer null too, instead of resuming inside the bad
        // tag.
        mCursor = end;
        return nullptr;
    }
    return chunk;
}

void ParseRichText(const String& text, const TextStyle& defaultStyle, SpanArray& out) {
    ParseRichText(text, defaultStyle, out, Ptr<TextElementStore>());
}

void ParseRichText(const String& text, const TextStyle& defaultStyle, SpanArray& out,
                   const Ptr<TextElementStore>& store) {
    MarkupParseState state;
    state.mpStore = store;
    state.mCurrent = defaultStyle;
    state.mDefault = defaultStyle;
    state.mpOut = &out;
    ChunkReader reader(text);
    TextChunk textChunk;
    MarkupChunk markupChunk;
    ImageChunk imageChunk;
    while (IChunk* chunk = reader.NextInto(textChunk, markupChunk, imageChunk)) chunk->Apply(state);
}
