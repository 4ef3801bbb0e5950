#pragma once

#include "GameEngine/containers/List.h"
#include "GameEngine/containers/Map.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Symbol.h"

#include <cstdint>
#include <vector>

class DataStream;
class ResourceConcreteLocation;

// One event of a streamed JSON parse. In path patterns, eEndOfPattern closes the pattern.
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
    String mText;
    bool mbValue = false;
    int32_t mIntValue = 0;
    double mDoubleValue = 0.0;

    // Same kind, and for values and keys the same value or text (texts byte by byte).
    bool Matches(const JsonEvent& element) const;
};

namespace SyncFs {

// One file of a synchronised file system's manifest.
struct FileInfo {
    String mName;
    String mUrl;
    String mMd5;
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
    Manifest() = default;
    ~Manifest();
    Manifest(const Manifest& other);
    Manifest& operator=(const Manifest& other);

    // Clears the manifest and reads it from the stream in 1 KB chunks; answers (and keeps) its validity.
    bool Parse(DataStream* stream);
    // Parses the named resource of the location; a resource that does not open leaves the manifest as it
    // was and answers its old validity.
    bool ParseFile(ResourceConcreteLocation* location, const Symbol& name);
    // The manifest owns the entry from now on.
    void Add(FileInfo* entry);
    // Deletes the entries; the fsk text and the entity tag stay.
    void Clear();
    // Both invalid, or both valid with the same entries in the same order.
    bool Equals(const Manifest& other) const;
    // The newest entry with the digest (the others follow through mpNext), or null.
    FileInfo* FindByMd5(const String& md5) const;
    bool ContainsMd5(const String& md5) const { return FindByMd5(md5) != nullptr; }

    // A file name that stays inside its folder: no separators, no "..", no zero byte, 1 to 255 bytes.
    static bool IsPlainName(const String& name);
    // Exactly 32 lower-case hexadecimal digits.
    static bool IsMd5Text(const String& text);

    // The sum of the entries' lengths, wide enough for any number of them.
    int64_t mTotalLength = 0;
    bool mbValid = false;
    String mFsk;
    // Set from the answer's "ETag"; never part of the file.
    String mEntityTag;
    List<FileInfo*> mEntries;
    Map<String, FileInfo*> mDigestIndex;

private:
    bool EntriesAreSafe() const;
};

// Turns the JSON events of a manifest into its entries by matching the path of open containers against two
// patterns: the top-level object (for "fsk") and the objects of its "objects" array (the entries).
class ManifestParser final : public JsonEvent::Handler {
public:
    explicit ManifestParser(Manifest& manifest) : mpManifest(&manifest) {}
    ~ManifestParser() override;

    void HandleEvent(const JsonEvent& event) override;
    // The parser's one reused event, reset to the kind: its text keeps its storage from event to event.
    JsonEvent& NextEvent(int32_t kind);
    // Open containers and keys the path holds at most (32 levels of nesting).
    static constexpr size_t kMaxDepth = 64;

    // Every object and array was closed.
    bool IsComplete() const { return mPath.empty() && !mbTooDeep; }
    bool IsTooDeep() const { return mbTooDeep; }

private:
    bool KeyIs(const char* key, size_t depth) const;
    void HandleTopLevel(const JsonEvent& event, size_t depth);
    void HandleEntry(const JsonEvent& event, size_t depth);

    std::vector<JsonEvent> mPath;
    JsonEvent mEvent;
    Manifest* mpManifest;
    FileInfo* mpCurrent = nullptr;
    bool mbTooDeep = false;
};

} // namespace SyncFs
