#pragma once

#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Symbol.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class DataStream;
class ResourceConcreteLocation;

// One event of a streamed JSON parse. In path patterns, eEndOfPattern closes the pattern.
// The text is a view: a parsed event's text lasts only while its handler runs.
struct JsonEvent {
    enum Kind : int32_t {
        eNull = 0,
        eBoolean = 1,
        eInteger = 2,
        eDouble = 3,
        eString = 4,
        eStartObject = 5,
        eKey = 6,
        eEndObject = 7,
        eStartArray = 8,
        eEndArray = 9,
        eEndOfPattern = 10,
    };

    class Handler {
    public:
        virtual ~Handler() = default;
        virtual void HandleEvent(const JsonEvent& event) = 0;
    };

    int32_t mKind = eNull;
    std::string_view mText;
    bool mbValue = false;
    int32_t mIntValue = 0;
    double mDoubleValue = 0.0;

    // Same kind, and for values and keys the same value or text (texts byte by byte).
    bool Matches(const JsonEvent& element) const;
};

namespace SyncFs {

// One file of a synchronised file system's manifest. Its texts live in the manifest's text store: they stay
// valid while the manifest holds the entry (until it is cleared, parsed again or assigned).
struct FileInfo {
    std::string_view mName;
    std::string_view mUrl;
    std::string_view mMd5;
    int32_t mContentLength = 0;
    // The next entry with the same digest; null at the end of the chain.
    FileInfo* mpNext = nullptr;
};

// The files of a synchronised file system as its service publishes them: {"fsk": text, "objects": [{"name",
// "url", "md5", "content-length"}, ...]}. A manifest is valid only when its JSON is whole and every entry
// names a plain file ("Data/" + system + "/" + name and "Temp/" + md5 are where the files go), an MD5 of 32
// lower-case hex digits and an https address.
class Manifest {
public:
    // A manifest larger than this is refused unread: its fetch is cut off once it announces or passes it.
    static constexpr int64_t kMaxBytes = 16 << 20;

    Manifest() = default;
    ~Manifest();
    Manifest(const Manifest& other);
    Manifest& operator=(const Manifest& other);

    // Clears the manifest and reads it from the stream in 1 KB chunks; answers (and keeps) its validity.
    bool Parse(DataStream* stream);
    // Parses the named resource of the location; a resource that does not open leaves the manifest as it
    // was and answers its old validity.
    bool ParseFile(ResourceConcreteLocation* location, const Symbol& name);
    // Adds an entry after the others, its texts copied into the manifest; answers the kept entry.
    FileInfo* Add(std::string_view name, std::string_view url, std::string_view md5, int32_t contentLength);
    // Deletes the entries and their texts; the fsk text and the entity tag stay.
    void Clear();
    // Both invalid, or both valid with the same entries in the same order.
    bool Equals(const Manifest& other) const;
    // The newest entry with the digest (the others follow through mpNext), or null.
    FileInfo* FindByMd5(std::string_view md5) const;
    bool ContainsMd5(std::string_view md5) const { return FindByMd5(md5) != nullptr; }

    // A file name that stays inside its folder: no separators, no "..", no zero byte, 1 to 255 bytes.
    static bool IsPlainName(std::string_view name);
    // Exactly 32 lower-case hexadecimal digits.
    static bool IsMd5Text(std::string_view text);

    // The sum of the entries' lengths, wide enough for any number of them.
    int64_t mTotalLength = 0;
    bool mbValid = false;
    String mFsk;
    // Set from the answer's "ETag"; never part of the file.
    String mEntityTag;
    // The entries in the manifest's order.
    std::vector<FileInfo*> mEntries;
    // Each digest with the newest entry naming it, sorted by digest.
    std::vector<std::pair<std::string_view, FileInfo*>> mDigestIndex;

private:
    friend class ManifestParser;

    static bool IsSafeEntry(const FileInfo& entry);
    // Adds an entry whose texts the manifest already keeps, leaving the digest index for IndexDigests.
    FileInfo* Append(const FileInfo& entry);
    // Builds the digest index and its chains from the entries in one sort.
    void IndexDigests();
    // Copies the text into the text store; the view lasts as long as the store.
    std::string_view Keep(std::string_view text);

    // Entries and texts in blocks, so that a parse allocates per block, not per entry, and nothing moves.
    std::deque<FileInfo> mStore;
    std::vector<std::unique_ptr<char[]>> mTextBlocks;
    char* mpTextFree = nullptr;
    size_t mTextLeft = 0;
};

// Turns the JSON events of a manifest into its entries by matching the path of open containers against two
// patterns: the top-level object (for "fsk") and the objects of its "objects" array (the entries).
class ManifestParser final : public JsonEvent::Handler {
public:
    explicit ManifestParser(Manifest& manifest);

    void HandleEvent(const JsonEvent& event) override;
    // The parser's one reused event, reset to the kind: its text keeps its storage from event to event.
    JsonEvent& NextEvent(int32_t kind);
    // Open containers and keys the path holds at most (32 levels of nesting).
    static constexpr size_t kMaxDepth = 64;

    // Every object and array was closed.
    bool IsComplete() const { return mDepth == 0 && !mbTooDeep; }
    bool IsTooDeep() const { return mbTooDeep; }
    // Every entry read names a plain file, a digest and an https address, with a length of at least 0.
    bool EntriesAreSafe() const { return mbEntriesSafe; }

private:
    // The key on top of the path when it sits right above the depth; empty otherwise.
    std::string_view KeyAbove(size_t depth) const;
    void HandleTopLevel(const JsonEvent& event, size_t depth);
    void HandleEntry(const JsonEvent& event, size_t depth);

    void PopPath();

    // The top-level and entry patterns, and how many elements each matches before its eEndOfPattern.
    const std::vector<JsonEvent>* mPatterns[2];
    size_t mPatternDepth[2];
    // The kinds of the open containers and waiting keys; the first mDepth are the path.
    int32_t mPath[kMaxDepth];
    size_t mDepth = 0;
    // The text of the last key read. Only a key on top of the path is read (by the value that follows it), and
    // that is always the last key read: keys read after it sit above it and are gone before it is on top again.
    std::string mKey;
    // For each pattern (top level, entry), how many elements at the bottom of the path match it.
    size_t mMatched[2] = {0, 0};
    JsonEvent mEvent;
    Manifest* mpManifest;
    // The entry being read; its texts are already in the manifest's store.
    FileInfo mCurrent;
    bool mbInEntry = false;
    bool mbTooDeep = false;
    bool mbEntriesSafe = true;
};

} // namespace SyncFs
