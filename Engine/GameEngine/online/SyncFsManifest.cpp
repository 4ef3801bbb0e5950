#include "GameEngine/online/SyncFsManifest.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/resource/ResourceConcreteLocation.h"
#include "GameEngine/stream/DataStream.h"

#include <yajl/yajl_parse.h>

#include <algorithm>
#include <cstring>
#include <limits>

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

JsonEvent Event(int32_t kind, const char* text = nullptr, size_t length = 0) {
    JsonEvent event;
    event.mKind = kind;
    if (text) event.mText.assign(text, length);
    return event;
}

JsonEvent Key(const char* text) { return Event(JsonEvent::eKey, text, std::strlen(text)); }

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

// Every callback fills the parser's one reused event: texts land in storage kept from the last event.
JsonEvent& Next(void* context, int32_t kind) { return HandlerOf(context).NextEvent(kind); }
int Hand(void* context, const JsonEvent& event) {
    HandlerOf(context).HandleEvent(event);
    return Go(context);
}
int HandText(void* context, int32_t kind, const unsigned char* text, size_t length) {
    JsonEvent& event = Next(context, kind);
    event.mText.assign(reinterpret_cast<const char*>(text), length);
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
    // digest's entries end up together in file order and its chain runs newest first.
    struct Sortable {
        uint64_t prefix;
        uint32_t order;
    };
    std::vector<Sortable> byDigest(mEntries.size());
    for (size_t i = 0; i < mEntries.size(); ++i) {
        const std::string_view md5 = mEntries[i]->mMd5;
        uint64_t prefix = 0;
        for (size_t j = 0; j < 8; ++j) prefix = prefix << 8 | (j < md5.size() ? uint8_t(md5[j]) : 0u);
        byDigest[i] = {prefix, uint32_t(i)};
    }
    std::sort(byDigest.begin(), byDigest.end(), [this](const Sortable& a, const Sortable& b) {
        if (a.prefix != b.prefix) return a.prefix < b.prefix;
        const int order = mEntries[a.order]->mMd5.compare(mEntries[b.order]->mMd5);
        return order != 0 ? order < 0 : a.order < b.order;
    });
    mDigestIndex.reserve(byDigest.size());
    const FileInfo* previous = nullptr;
    for (const Sortable& item : byDigest) {
        FileInfo* entry = mEntries[item.order];
        const bool startsDigest = !previous || previous->mMd5 != entry->mMd5;
        entry->mpNext = startsDigest ? nullptr : const_cast<FileInfo*>(previous);
        if (startsDigest) mDigestIndex.emplace_back(entry->mMd5, entry);
        else mDigestIndex.back().second = entry;
        previous = entry;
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
    if (name.empty() || name.size() > 255 || name == "." || name.find("..") != std::string_view::npos) return false;
    for (char c : name)
        if (c == '/' || c == '\\' || c == '\0') return false;
    return true;
}

bool Manifest::IsMd5Text(std::string_view text) {
    if (text.size() != 32) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

bool Manifest::EntriesAreSafe() const {
    for (const FileInfo* entry : mEntries)
        if (!IsPlainName(entry->mName) || !IsMd5Text(entry->mMd5) || !IsSafeUrl(entry->mUrl) ||
            entry->mContentLength < 0)
            return false;
    return true;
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
    mbValid = ok && parser.IsComplete() && EntriesAreSafe();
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
    mEvent.mText.clear();
    mEvent.mbValue = false;
    mEvent.mIntValue = 0;
    mEvent.mDoubleValue = 0.0;
    return mEvent;
}

bool ManifestParser::KeyIs(std::string_view key, size_t depth) const {
    return mPath.size() == depth + 1 && mPath.back().mKind == JsonEvent::eKey &&
           std::string_view(mPath.back().mText.data(), mPath.back().mText.size()) == key;
}

ManifestParser::ManifestParser(Manifest& manifest)
    : mPatterns{&TopLevelPattern(), &EntryPattern()}, mpManifest(&manifest) {}

void ManifestParser::HandleEvent(const JsonEvent& event) {
    const std::vector<JsonEvent>* const* patterns = mPatterns;
    const int32_t kind = event.mKind;
    if (kind == JsonEvent::eStartObject || kind == JsonEvent::eKey || kind == JsonEvent::eStartArray) {
        if (mPath.size() >= kMaxDepth) {
            mbTooDeep = true;
            return;
        }
        // Each pattern's matched head grows only by the element pushed on top of it, so every element is
        // matched against the patterns once, when it is pushed.
        const size_t at = mPath.size();
        for (int32_t which = 0; which < 2; ++which)
            if (mMatched[which] == at && at + 1 < patterns[which]->size() && (*patterns[which])[at].Matches(event))
                mMatched[which] = at + 1;
        mPath.push_back(event);
    }
    for (int32_t which = 0; which < 2; ++which) {
        const size_t depth = patterns[which]->size() - 1;
        if (mPath.size() < depth || mMatched[which] < depth) continue;
        if (which == 0)
            HandleTopLevel(event, depth);
        else
            HandleEntry(event, depth);
    }
    if ((kind == JsonEvent::eEndObject || kind == JsonEvent::eEndArray) && !mPath.empty()) PopPath();
    if ((kind <= JsonEvent::eString || kind == JsonEvent::eEndObject || kind == JsonEvent::eEndArray) &&
        !mPath.empty() && mPath.back().mKind == JsonEvent::eKey)
        PopPath();
}

void ManifestParser::PopPath() {
    mPath.pop_back();
    for (size_t& matched : mMatched) matched = std::min(matched, mPath.size());
}

void ManifestParser::HandleTopLevel(const JsonEvent& event, size_t depth) {
    if (event.mKind == JsonEvent::eString && KeyIs("fsk", depth)) mpManifest->mFsk = event.mText;
}

void ManifestParser::HandleEntry(const JsonEvent& event, size_t depth) {
    if (mPath.size() == depth) {
        if (event.mKind == JsonEvent::eStartObject) {
            mCurrent = FileInfo();
            mbInEntry = true;
        } else if (event.mKind == JsonEvent::eEndObject && mbInEntry) {
            mpManifest->Append(mCurrent);
            mbInEntry = false;
        }
        return;
    }
    if (!mbInEntry) return;
    if (event.mKind == JsonEvent::eString) {
        const std::string_view text(event.mText.data(), event.mText.size());
        if (KeyIs("name", depth)) mCurrent.mName = mpManifest->Keep(text);
        else if (KeyIs("md5", depth)) mCurrent.mMd5 = mpManifest->Keep(text);
        else if (KeyIs("url", depth)) mCurrent.mUrl = mpManifest->Keep(text);
    } else if (event.mKind == JsonEvent::eInteger && KeyIs("content-length", depth)) {
        mCurrent.mContentLength = event.mIntValue;
    }
}

} // namespace SyncFs
