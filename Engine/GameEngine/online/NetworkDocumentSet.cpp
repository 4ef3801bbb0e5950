#include "GameEngine/online/NetworkDocumentSet.h"

#include <algorithm>

#include "GameEngine/core/Console.h"
#include "GameEngine/online/NetworkCredentialStore.h"
#include "GameEngine/resource/ResourceConcreteLocation.h"
#include "GameEngine/resource/ResourceConcreteLocation_Directory.h"
#include "GameEngine/resource/ResourceDirectory.h"
#include "GameEngine/resource/UserSpaceLocations.h"
#include "GameEngine/stream/DataStreamFile_Win.h"

#include <string_view>

namespace {

constexpr const char* kDocumentChannel = "Network";
constexpr std::string_view kManifestOpening = "{\"doclist\":[";

} // namespace

bool NetworkReadWholeFile(ResourceConcreteLocation* location, const String& name, String& out) {
    if (location == nullptr || name.empty()) return false;
    Ptr<DataStream> stream = location->OpenResource(Symbol(name), eResourceAccess_Read, 0);
    if (!stream) return false;
    const uint64_t size = stream->GetSize();
    if (size > UINT32_MAX) return false;
    String bytes;
    bytes.resize(size_t(size));
    if (size != 0) {
        DataStreamOp op;
        op.mpBuffer = bytes.data();
        op.mSize = uint32_t(size);
        if (!stream->Read(op) || op.mTransferred != size) return false;
    }
    out = std::move(bytes);
    return true;
}

bool NetworkWriteWholeFile(ResourceConcreteLocation* location, const String& name, const char* bytes, size_t size) {
    if (location == nullptr || name.empty() || size > UINT32_MAX) return false;
    // A file stream replaces the old file only once the new one is whole, so a crash leaves one or the other.
    Ptr<DataStream> stream = ResourceConcreteLocation::OpenResourceStream(location, name, eResourceAccess_Write);
    if (!stream) return false;
    if (size == 0) return true;
    DataStreamOp op;
    op.mpBuffer = const_cast<char*>(bytes);
    op.mSize = uint32_t(size);
    return stream->Write(op) && op.mTransferred == size;
}

bool NetworkWritePrivateFile(ResourceConcreteLocation* location, const String& name, const char* bytes, size_t size) {
    auto* folder = dynamic_cast<ResourceConcreteLocation_Directory*>(location);
    ResourceDirectory* directory = folder ? folder->GetDirectory() : nullptr;
    if (!directory || !dynamic_cast<ResourceDirectory_Win*>(directory))
        return NetworkWriteWholeFile(location, name, bytes, size);
    if (name.empty() || name.find('/') != String::npos) return false;
    // Another name of the same Symbol is another file (say a part named so by the service): never replaced.
    if (!UserSpaceLocations::IsOwnName(location, name)) return false;
    String actual = directory->GetName(Symbol(name));
    const bool known = !actual.empty();
    if (!known) actual = name;
    if (!WritePrivateFile(DataStreamFile_Win::ToHostPath(directory->GetPath()) + actual, bytes, size)) return false;
    // The folder learns of a new file written behind its back; one it knows is already listed (reading the
    // folder again for each file made every answer cost its folder's size in each of its parts).
    if (!known) directory->Refresh();
    return true;
}

bool NetworkDocumentSet::IsValidKey(const String& key) {
    if (key.empty() || key.size() > kMaxKeyBytes) return false;
    if (key.find("..") != String::npos) return false;
    for (const char c : key) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) return false;
        switch (c) {
        case '!': case '*': case '/': case '<': case '>': case '?': case '\\': case '"':
            return false;
        default:
            break;
        }
    }
    return true;
}

NetworkDocument& NetworkDocumentSet::Enter(const String& name) {
    std::shared_ptr<NetworkDocument>& document = mDocuments[name];
    if (!document) {
        document = std::make_shared<NetworkDocument>();
        document->mName = name;
    }
    return *document;
}

void NetworkDocumentSet::AppendMember(const String& key, const String& json) {
    if (mText.size() > 1) mText += ",";
    mText += "\"";
    mText += key;
    mText += "\":";
    mText += json;
}

bool NetworkDocumentSet::AddFile(const String& key, const Ptr<ResourceConcreteLocation>& location,
                                 const String& fileName) {
    if (!IsValidKey(key)) {
        ConsoleMessage(0, kDocumentChannel, "The document key \"%s\" is refused", key.c_str());
        return false;
    }
    String json;
    if (!NetworkReadWholeFile(location.Get(), fileName, json)) return false;
    AppendMember(key, json);
    Enter(key);
    return true;
}

bool NetworkDocumentSet::AddText(const String& key, const String& json) {
    if (!IsValidKey(key)) {
        ConsoleMessage(0, kDocumentChannel, "The document key \"%s\" is refused", key.c_str());
        return false;
    }
    AppendMember(key, json);
    Enter(key);
    return true;
}

String NetworkDocumentSet::ParseAnswer(const String& itemKey, const HttpResponse& answer) {
    const Ptr<ResourceConcreteLocation> temp = ResourceConcreteLocation::FindByName(Symbol(kTempLocationName));
    if (!temp && !mbKeepInMemory) return "Parse Error";
    const std::string_view body(answer.mBody.data(), answer.mBody.size());
    if (body.size() < 2 || body[0] != '{' || body[1] != '"') return "Missing Body";
    const std::string_view key(itemKey.data(), itemKey.size());
    if (key.empty()) return "Parse Error";

    std::string_view manifest;
    bool haveManifest = false;
    size_t pos = 2;
    for (;;) {
        if (body.compare(pos, key.size(), key) != 0)
            ConsoleMessage(0, kDocumentChannel, "A part of the answer does not begin with its item key");
        pos += key.size();
        if (pos >= body.size()) return "Parse Error";
        const size_t quote = body.find('"', pos);
        if (quote == std::string_view::npos || quote == pos) return "Parse Error";
        const String name(body.substr(pos, quote - pos));
        const size_t start = quote + 2;
        if (start >= body.size()) return "Parse Error";
        const size_t next = body.find(key, start);
        const bool last = next == std::string_view::npos;
        // The content ends before the comma and quote that introduce the next part, or before the closing brace.
        const size_t end = last ? body.size() - 1 : next - 2;
        if (next != std::string_view::npos && next < start + 2) return "Parse Error";
        if (end <= start) return "Parse Error";
        const std::string_view content = body.substr(start, end - start);
        if (name == "manifest") {
            manifest = content;
            haveManifest = true;
        } else {
            if (!IsValidKey(name)) {
                ConsoleMessage(0, kDocumentChannel, "The answer names a part \"%s\" that cannot be a file", name.c_str());
                return "Parse Error";
            }
            NetworkDocument& document = Enter(name);
            document.mFlags = 0;
            document.mStatusText.clear();
            if (mbKeepInMemory) {
                document.mContent = String(content);
            } else {
                const String fileName = String("IN_") + name;
                if (!NetworkWritePrivateFile(temp.Get(), fileName, content.data(), content.size())) return "Parse Error";
                document.mpLocation = temp;
                document.mFileName = fileName;
            }
            document.mFlags |= NetworkDocument::eReceived;
        }
        if (last) break;
        pos = next;
    }

    if (!haveManifest) {
        for (auto& [name, document] : mDocuments) document->mFlags |= NetworkDocument::eFailed;
        return "Missing Manifest";
    }
    if (manifest.substr(0, kManifestOpening.size()) != kManifestOpening) return "";
    pos = kManifestOpening.size();
    while (pos + 1 < manifest.size()) {
        // {"abc":"key","status":"text"}, entries joined by commas.
        pos += 8;
        if (pos >= manifest.size()) return "Parse Error";
        const size_t keyEnd = manifest.find('"', pos);
        if (keyEnd == std::string_view::npos || keyEnd == pos) return "Parse Error";
        const String documentKey(manifest.substr(pos, keyEnd - pos));
        pos = keyEnd + 12;
        if (pos >= manifest.size()) return "Parse Error";
        const size_t statusEnd = manifest.find('"', pos);
        if (statusEnd == std::string_view::npos || statusEnd == pos) return "Parse Error";
        const std::string_view status = manifest.substr(pos, statusEnd - pos);
        auto it = mDocuments.find(documentKey);
        if (it == mDocuments.end()) {
            ConsoleMessage(0, kDocumentChannel, "The manifest names \"%s\", which was not asked for", documentKey.c_str());
        } else if (status == "success") {
            it->second->mFlags &= ~uint32_t(NetworkDocument::eFailed);
            it->second->mStatusText.clear();
        } else {
            it->second->mFlags |= NetworkDocument::eFailed;
            it->second->mStatusText = String(status);
        }
        pos = statusEnd + 3;
    }
    return "";
}

String NetworkDocumentSet::ReadDocument(const String& name, String& out) const {
    auto it = mDocuments.find(name);
    if (it == mDocuments.end() || !(it->second->mFlags & NetworkDocument::eReceived)) return "Missing";
    if (!it->second->mpLocation) {
        out = it->second->mContent;
        return "";
    }
    String content;
    if (!NetworkReadWholeFile(it->second->mpLocation.Get(), it->second->mFileName, content)) return "Missing";
    out = std::move(content);
    return "";
}

String NetworkDocumentSet::GetDocumentAddress(const String& name, Ptr<ResourceConcreteLocation>& location,
                                              String& fileName) const {
    auto it = mDocuments.find(name);
    if (it == mDocuments.end() || !it->second->mpLocation) return "Missing";
    location = it->second->mpLocation;
    fileName = it->second->mFileName;
    return "";
}

void NetworkDocumentSet::Clear() {
    for (auto& [name, document] : mDocuments)
        if (!(document->mFlags & NetworkDocument::eReceived) && document->mpLocation)
            document->mpLocation->DeleteResource(Symbol(document->mFileName));
    mDocuments.clear();
    mText = "{";
}

size_t NetworkJsonNesting(const char* text, size_t size) {
    size_t depth = 0, deepest = 0;
    bool inString = false;
    for (size_t i = 0; i < size; ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            deepest = std::max(deepest, ++depth);
        } else if ((c == '}' || c == ']') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}
