#pragma once

#include "GameEngine/containers/Map.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/online/Http_Curl.h"

#include <cstdint>
#include <memory>

class ResourceConcreteLocation;

// One document of a bulk request or answer.
struct NetworkDocument {
    enum : uint32_t {
        eReceived = 2, // its content was written to a file
        eFailed = 4,   // the answer reported a status other than "success", or had no manifest
    };
    uint32_t mFlags = 0;
    // Where a received document's file lies: its location and its name there (none when kept in memory).
    Ptr<ResourceConcreteLocation> mpLocation;
    String mFileName;
    // A received document's content when its set keeps answers in memory.
    String mContent;
    String mName;
    // The status reported for a failed document.
    String mStatusText;
};

// The body of one bulk request (a JSON object of named documents) and the documents of its answer. Every
// received part is written to "IN_" + its name in the temporary location "<Temp>/" (readable by the user
// alone), or kept in memory by a set made for answers that hold secrets (logins, tokens) or are read at once.
//
// A part's name comes from the network and becomes a file name, so it passes only under the rules of a key
// (IsValidKey); every offset of the answer is checked against its length.
//
// One request's: built by the requesting thread, parsed and read by its completion; no lock.
class NetworkDocumentSet {
public:
    static constexpr const char* kTempLocationName = "<Temp>/";
    static constexpr size_t kMaxKeyBytes = 255;

    NetworkDocumentSet() = default;
    explicit NetworkDocumentSet(bool keepInMemory) : mbKeepInMemory(keepInMemory) {}
    ~NetworkDocumentSet() { Clear(); }
    NetworkDocumentSet(const NetworkDocumentSet&) = delete;
    NetworkDocumentSet& operator=(const NetworkDocumentSet&) = delete;

    // A key is 1 to 255 bytes without ! * / < > ? \ quote, "..", NUL or control bytes.
    static bool IsValidKey(const String& key);

    void Reset() { mText = "{"; }
    void Close() { mText += "}"; }
    const String& GetText() const { return mText; }

    // Appends the whole file as the member of the key; false (nothing changed) when the key is refused or
    // the file cannot be read.
    bool AddFile(const String& key, const Ptr<ResourceConcreteLocation>& location, const String& fileName);
    // Appends the JSON text as the member of the key; false with a console message for a refused key.
    bool AddText(const String& key, const String& json);

    // Fills the documents from a bulk answer whose parts are introduced by the item key. Answers "" on
    // success, else "Parse Error", "Missing Body" or "Missing Manifest"; documents parsed before an error stay.
    String ParseAnswer(const String& itemKey, const HttpResponse& answer);
    // "" with the received file's content, else "Missing".
    String ReadDocument(const String& name, String& out) const;
    // "" with where the document's file lies, else "Missing".
    String GetDocumentAddress(const String& name, Ptr<ResourceConcreteLocation>& location, String& fileName) const;

    // Deletes the files of documents not received, drops every document and resets the text.
    void Clear();

    Map<String, std::shared_ptr<NetworkDocument>> mDocuments;

private:
    // The document of the name, made when absent.
    NetworkDocument& Enter(const String& name);
    void AppendMember(const String& key, const String& json);

    String mText = "{";
    bool mbKeepInMemory = false;
};

// The whole content of a resource; false when it cannot be opened or read (an empty file reads as empty).
bool NetworkReadWholeFile(ResourceConcreteLocation* location, const String& name, String& out);
// Replaces the resource with the bytes; false when it cannot be made or not every byte arrived.
bool NetworkWriteWholeFile(ResourceConcreteLocation* location, const String& name, const char* bytes, size_t size);
// The same, for a file of the user's alone (0600 from the moment it is made) where the location is a host folder.
bool NetworkWritePrivateFile(ResourceConcreteLocation* location, const String& name, const char* bytes, size_t size);

// JSON from the services is read only this deep: the tree reader frees what it built recursively.
inline constexpr size_t kNetworkMaxJsonNesting = 64;
// Depth of the deepest array or object of a JSON text, strings skipped.
size_t NetworkJsonNesting(const char* text, size_t size);
