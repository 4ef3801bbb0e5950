#include "GameEngine/online/SyncFsManifest.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/resource/ResourceConcreteLocation.h"
#include "GameEngine/stream/DataStream.h"

#include <yajl/yajl_parse.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <strings.h>

bool JsonEvent::Matches(const JsonEvent& element) const {
    if (mKind != element.mKind) return false;
    switch (mKind) {
    case eBoolean: return mbValue == element.mbValue;
    case eInteger: return mIntValue == element.mIntValue;
    case eDouble: return mDoubleValue == element.mDoubleValue;
    case eString:
    case eKey: return mText == element.mText;
    default: return true;
    }
}

namespace SyncFs {

namespace ManifestDetail {

constexpr uint32_t kReadSize = 1024;
// Texts of about 400 entries a block.
constexpr size_t kTextBlockSize = 64 * 1024;

// Pattern texts are literals: their views last for the program.
JsonEvent Event(int32_t kind, std::string_view text = {}) {
    JsonEvent event;
    event.mKind = kind;
    event.mText = text;
    return event;
}

JsonEvent Key(std::string_view text) { return Event(JsonEvent::eKey, text); }

// The top-level object, and the objects of its "objects" array; each ends with eEndOfPattern.
const std::vector<JsonEvent>& TopLevelPattern() {
    static const std::vector<JsonEvent> pattern = {Event(JsonEvent::eStartObject), Event(JsonEvent::eEndOfPattern)};
    return pattern;
}

const std::vector<JsonEvent>& EntryPattern() {
    static const std::vector<JsonEvent> pattern = {Event(JsonEvent::eStartObject), Key("objects"),
                                                   Event(JsonEvent::eStartArray), Event(JsonEvent::eStartObject),
                                                   Event(JsonEvent::eEndOfPattern)};
    return pattern;
}

ManifestParser& HandlerOf(void* context) { return *static_cast<ManifestParser*>(context); }
// Each callback hands its event on; a manifest nested deeper than any real one ends the parse.
int Go(void* context) { return HandlerOf(context).IsTooDeep() ? 0 : 1; }

// Every callback fills the parser's one reused event; texts are views of yajl's own, read before it goes on.
JsonEvent& Next(void* context, int32_t kind) { return HandlerOf(context).NextEvent(kind); }
int Hand(void* context, const JsonEvent& event) {
    HandlerOf(context).HandleEvent(event);
    return Go(context);
}
int HandText(void* context, int32_t kind, const unsigned char* text, size_t length) {
    JsonEvent& event = Next(context, kind);
    event.mText = std::string_view(reinterpret_cast<const char*>(text), length);
    return Hand(context, event);
}

int OnNull(void* context) { return Hand(context, Next(context, JsonEvent::eNull)); }
int OnBoolean(void* context, int value) {
    JsonEvent& event = Next(context, JsonEvent::eBoolean);
    event.mbValue = value != 0;
    return Hand(context, event);
}
int OnInteger(void* context, long long value) {
    // A length outside 32 bits ends the parse as an error.
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) return 0;
    JsonEvent& event = Next(context, JsonEvent::eInteger);
    event.mIntValue = int32_t(value);
    return Hand(context, event);
}
int OnDouble(void* context, double value) {
    JsonEvent& event = Next(context, JsonEvent::eDouble);
    event.mDoubleValue = value;
    return Hand(context, event);
}
int OnString(void* context, const unsigned char* text, size_t length) {
    return HandText(context, JsonEvent::eString, text, length);
}
int OnStartMap(void* context) { return Hand(context, Next(context, JsonEvent::eStartObject)); }
int OnMapKey(void* context, const unsigned char* text, size_t length) {
    return HandText(context, JsonEvent::eKey, text, length);
}
int OnEndMap(void* context) { return Hand(context, Next(context, JsonEvent::eEndObject)); }
int OnStartArray(void* context) { return Hand(context, Next(context, JsonEvent::eStartArray)); }
int OnEndArray(void* context) { return Hand(context, Next(context, JsonEvent::eEndArray)); }

const yajl_callbacks kCallbacks = {&OnNull,     &OnBoolean, &OnInteger, &OnDouble,   nullptr,    &OnString,
                                   &OnStartMap, &OnMapKey,  &OnEndMap,  &OnStartArray, &OnEndArray};

// A text against a literal as one fixed-size compare, which the compiler turns into a load or two.
template <size_t N>
bool TextIs(std::string_view text, const char (&literal)[N]) {
    return text.size() == N - 1 && std::memcmp(text.data(), literal, N - 1) == 0;
}

bool IsSafeUrl(std::string_view url) {
    return url.size() > 8 && url.compare(0, 8, "https://") == 0 && url.find('\0') == std::string_view::npos;
}

} // namespace ManifestDetail

using namespace ManifestDetail;

Manifest::~Manifest() = default;

Manifest::Manifest(const Manifest& other) { *this = other; }

Manifest& Manifest::operator=(const Manifest& other) {
    if (this == &other) return *this;
    Clear();
    mbValid = other.mbValid;
    mFsk = other.mFsk;
    mEntityTag = other.mEntityTag;
    mEntries.reserve(other.mEntries.size());
    for (const FileInfo* entry : other.mEntries) {
        FileInfo copy;
        copy.mName = Keep(entry->mName);
        copy.mUrl = Keep(entry->mUrl);
        copy.mMd5 = Keep(entry->mMd5);
        copy.mContentLength = entry->mContentLength;
        Append(copy);
    }
    IndexDigests();
    return *this;
}

std::string_view Manifest::Keep(std::string_view text) {
    if (text.empty()) return {};
    if (text.size() > mTextLeft) {
        const size_t size = std::max(kTextBlockSize, text.size());
        // Left uninitialised: every byte handed out is written first.
        mTextBlocks.push_back(std::unique_ptr<char[]>(new char[size]));
        mpTextFree = mTextBlocks.back().get();
        mTextLeft = size;
    }
    char* kept = mpTextFree;
    std::memcpy(kept, text.data(), text.size());
    mpTextFree += text.size();
    mTextLeft -= text.size();
    return {kept, text.size()};
}

FileInfo* Manifest::Append(const FileInfo& entry) {
    FileInfo& kept = mStore.emplace_back(entry);
    kept.mpNext = nullptr;
    mEntries.push_back(&kept);
    mTotalLength += entry.mContentLength;
    return &kept;
}

FileInfo* Manifest::Add(std::string_view name, std::string_view url, std::string_view md5, int32_t contentLength) {
    FileInfo entry;
    entry.mName = Keep(name);
    entry.mUrl = Keep(url);
    entry.mMd5 = Keep(md5);
    entry.mContentLength = contentLength;
    FileInfo* kept = Append(entry);
    auto found = std::lower_bound(mDigestIndex.begin(), mDigestIndex.end(), kept->mMd5,
                                  [](const auto& item, std::string_view md5) { return item.first < md5; });
    if (found != mDigestIndex.end() && found->first == kept->mMd5) {
        // The newest entry heads its digest's chain.
        kept->mpNext = found->second;
        found->second = kept;
    } else {
        mDigestIndex.insert(found, {kept->mMd5, kept});
    }
    return kept;
}

void Manifest::IndexDigests() {
    mDigestIndex.clear();
    // Sorted by the digest's first eight bytes, then the whole digest, then the manifest's order, so that each
    // digest's entries end up together in file order and its chain runs newest first. Each item carries its
    // entry, so that only equal prefixes reach back into the entries and their texts.
    struct Sortable {
        uint64_t prefix;
        FileInfo* entry;
        size_t order;
    };
    std::vector<Sortable> byDigest(mEntries.size());
    for (size_t i = 0; i < mEntries.size(); ++i) {
        const std::string_view md5 = mEntries[i]->mMd5;
        uint64_t prefix = 0;
        if (md5.size() >= 8) {
            std::memcpy(&prefix, md5.data(), 8);
            prefix = __builtin_bswap64(prefix);
        } else {
            for (size_t j = 0; j < 8; ++j) prefix = prefix << 8 | (j < md5.size() ? uint8_t(md5[j]) : 0u);
        }
        byDigest[i] = {prefix, mEntries[i], i};
    }
    std::sort(byDigest.begin(), byDigest.end(), [](const Sortable& a, const Sortable& b) {
        if (a.prefix != b.prefix) return a.prefix < b.prefix;
        const int order = a.entry->mMd5.compare(b.entry->mMd5);
        return order != 0 ? order < 0 : a.order < b.order;
    });
    mDigestIndex.reserve(byDigest.size());
    const Sortable* previous = nullptr;
    for (const Sortable& item : byDigest) {
        FileInfo* entry = item.entry;
        const bool startsDigest =
            !previous || previous->prefix != item.prefix || previous->entry->mMd5 != entry->mMd5;
        entry->mpNext = startsDigest ? nullptr : previous->entry;
        if (startsDigest) mDigestIndex.emplace_back(entry->mMd5, entry);
        else mDigestIndex.back().second = entry;
        previous = &item;
    }
}

void Manifest::Clear() {
    mEntries.clear();
    mDigestIndex.clear();
    mStore.clear();
    mTextBlocks.clear();
    mpTextFree = nullptr;
    mTextLeft = 0;
    mTotalLength = 0;
    mbValid = false;
}

bool Manifest::Equals(const Manifest& other) const {
    if (!mbValid || !other.mbValid) return mbValid == other.mbValid;
    if (mEntries.size() != other.mEntries.size()) return false;
    for (size_t i = 0; i < mEntries.size(); ++i) {
        const FileInfo& a = *mEntries[i];
        const FileInfo& b = *other.mEntries[i];
        if (a.mName != b.mName || a.mMd5 != b.mMd5 || a.mContentLength != b.mContentLength || a.mUrl != b.mUrl)
            return false;
    }
    return true;
}

FileInfo* Manifest::FindByMd5(std::string_view md5) const {
    auto found = std::lower_bound(mDigestIndex.begin(), mDigestIndex.end(), md5,
                                  [](const auto& item, std::string_view text) { return item.first < text; });
    return found == mDigestIndex.end() || found->first != md5 ? nullptr : found->second;
}

bool Manifest::IsPlainName(std::string_view name) {
    if (name.empty() || name.size() > 255 || name == ".") return false;
    // Separators, zero bytes and ".." are gathered without a branch per byte, so the loop runs in vector steps.
    const char* const text = name.data();
    // Byte-wide flags: the compiler folds byte results in vector registers, not bools.
    const auto refused = [](char c) { return uint8_t((c == '/') | (c == '\\') | (c == '\0')); };
    uint8_t bad = refused(text[0]);
    for (size_t i = 1; i < name.size(); ++i)
        bad |= refused(text[i]) | uint8_t((text[i] == '.') & (text[i - 1] == '.'));
    return bad == 0;
}

bool Manifest::IsMd5Text(std::string_view text) {
    if (text.size() != 32) return false;
    // A fixed count, every byte checked without a branch: a few vector compares.
    uint8_t bad = 0;
    for (size_t i = 0; i < 32; ++i) {
        const uint8_t c = uint8_t(text[i]);
        bad |= uint8_t(uint8_t(c - '0') > 9) & uint8_t(uint8_t(c - 'a') > 5);
    }
    return bad == 0;
}

namespace {

// The folder tells files apart by their names' Symbols: two texts of one Symbol (other than in letter case)
// would be one file, and writing the one would replace the other.
bool HasSymbolAliases(const std::vector<FileInfo*>& entries) {
    std::map<Symbol, std::string_view> seen;
    for (const FileInfo* entry : entries) {
        const auto [found, added] = seen.emplace(Symbol(String(entry->mName)), entry->mName);
        if (!added && (found->second.size() != entry->mName.size() ||
                       strncasecmp(found->second.data(), entry->mName.data(), entry->mName.size()) != 0))
            return true;
    }
    return false;
}

} // namespace

bool Manifest::IsSafeEntry(const FileInfo& entry) {
    return IsPlainName(entry.mName) && IsMd5Text(entry.mMd5) && IsSafeUrl(entry.mUrl) && entry.mContentLength >= 0;
}

bool Manifest::Parse(DataStream* stream) {
    Clear();
    if (!stream) return false;
    ManifestParser parser(*this);
    yajl_handle handle = yajl_alloc(&kCallbacks, nullptr, &parser);
    if (!handle) return false;
    yajl_config(handle, yajl_allow_comments, 1);
    bool ok = true;
    unsigned char buffer[kReadSize];
    for (uint64_t offset = 0;;) {
        DataStreamOp op;
        op.mpBuffer = buffer;
        op.mSize = kReadSize;
        op.mOffset = offset;
        const bool read = stream->Read(op) && op.mTransferred != 0;
        const yajl_status status = read ? yajl_parse(handle, buffer, op.mTransferred) : yajl_complete_parse(handle);
        if (status != yajl_status_ok) {
            unsigned char* error = yajl_get_error(handle, read ? 1 : 0, buffer, read ? op.mTransferred : 0);
            ConsoleMessage(0, "SyncFS", "A manifest is not JSON: %s", reinterpret_cast<const char*>(error));
            yajl_free_error(handle, error);
            ok = false;
            // yajl keeps its error; nothing further would parse.
            break;
        }
        if (!read) break;
        offset += op.mTransferred;
    }
    yajl_free(handle);
    IndexDigests();
    mbValid = ok && parser.IsComplete() && parser.EntriesAreSafe() && !HasSymbolAliases(mEntries);
    return mbValid;
}

bool Manifest::ParseFile(ResourceConcreteLocation* location, const Symbol& name) {
    if (!location) return mbValid;
    Ptr<DataStream> stream = location->OpenResource(name, eResourceAccess_Read, 0);
    if (!stream) return mbValid;
    if (stream->GetSize() > uint64_t(kMaxBytes)) {
        Clear();
        return mbValid = false;
    }
    return Parse(stream.Get());
}

JsonEvent& ManifestParser::NextEvent(int32_t kind) {
    mEvent.mKind = kind;
    mEvent.mText = {};
    mEvent.mbValue = false;
    mEvent.mIntValue = 0;
    mEvent.mDoubleValue = 0.0;
    return mEvent;
}

std::string_view ManifestParser::KeyAbove(size_t depth) const {
    if (mDepth != depth + 1 || mPath[depth] != JsonEvent::eKey) return {};
    return mKey;
}

ManifestParser::ManifestParser(Manifest& manifest)
    : mPatterns{&TopLevelPattern(), &EntryPattern()},
      mPatternDepth{TopLevelPattern().size() - 1, EntryPattern().size() - 1},
      mpManifest(&manifest) {}

void ManifestParser::HandleEvent(const JsonEvent& event) {
    const int32_t kind = event.mKind;
    if (kind == JsonEvent::eStartObject || kind == JsonEvent::eKey || kind == JsonEvent::eStartArray) {
        if (mDepth >= kMaxDepth) {
            mbTooDeep = true;
            return;
        }
        // Each pattern's matched head grows only by the element pushed on top of it, so every element is
        // matched against the patterns once, when it is pushed.
        const size_t at = mDepth;
        for (int32_t which = 0; which < 2; ++which)
            if (mMatched[which] == at && at < mPatternDepth[which] && (*mPatterns[which])[at].Matches(event))
                mMatched[which] = at + 1;
        mPath[at] = kind;
        // The string keeps its room: a key as long as one before costs no allocation.
        if (kind == JsonEvent::eKey) mKey.assign(event.mText);
        mDepth = at + 1;
    }
    // A pattern's matched head never stands above the path, so it alone says whether the path reaches it.
    if (mMatched[0] >= mPatternDepth[0]) HandleTopLevel(event, mPatternDepth[0]);
    if (mMatched[1] >= mPatternDepth[1]) HandleEntry(event, mPatternDepth[1]);
    if ((kind == JsonEvent::eEndObject || kind == JsonEvent::eEndArray) && mDepth != 0) PopPath();
    if ((kind <= JsonEvent::eString || kind == JsonEvent::eEndObject || kind == JsonEvent::eEndArray) &&
        mDepth != 0 && mPath[mDepth - 1] == JsonEvent::eKey)
        PopPath();
}

void ManifestParser::PopPath() {
    --mDepth;
    for (size_t& matched : mMatched) matched = std::min(matched, mDepth);
}

void ManifestParser::HandleTopLevel(const JsonEvent& event, size_t depth) {
    if (event.mKind == JsonEvent::eString && TextIs(KeyAbove(depth), "fsk"))
        mpManifest->mFsk.assign(event.mText.data(), event.mText.size());
}

void ManifestParser::HandleEntry(const JsonEvent& event, size_t depth) {
    if (mDepth == depth) {
        if (event.mKind == JsonEvent::eStartObject) {
            mCurrent = FileInfo();
            mbInEntry = true;
        } else if (event.mKind == JsonEvent::eEndObject && mbInEntry) {
            // Checked while its texts are fresh in the cache, not in a second walk over the whole store.
            mbEntriesSafe = mbEntriesSafe && Manifest::IsSafeEntry(mCurrent);
            mpManifest->Append(mCurrent);
            mbInEntry = false;
        }
        return;
    }
    if (!mbInEntry) return;
    if (event.mKind == JsonEvent::eString) {
        const std::string_view key = KeyAbove(depth);
        std::string_view* field = TextIs(key, "name")  ? &mCurrent.mName
                                  : TextIs(key, "md5") ? &mCurrent.mMd5
                                  : TextIs(key, "url") ? &mCurrent.mUrl
                                                       : nullptr;
        if (field) *field = mpManifest->Keep(event.mText);
    } else if (event.mKind == JsonEvent::eInteger && TextIs(KeyAbove(depth), "content-length")) {
        mCurrent.mContentLength = event.mIntValue;
    }
}

} // namespace SyncFs
