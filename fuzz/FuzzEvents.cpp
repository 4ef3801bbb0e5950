// What the event log and the document service read back: event stores and their pages from the user's
// folder, and bulk answers of the document service.

#include "fuzz/FuzzTargets.h"

#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/online/EventLog.h"
#include "GameEngine/online/EventLogKeyFilter.h"
#include "GameEngine/online/EventStorage.h"
#include "GameEngine/online/NetworkDocumentSet.h"
#include "GameEngine/stream/DataStreamMemory.h"
#include "Host/os/OsDirectory.h"
#include "GameEngine/resource/ResourceConcreteLocation_Directory.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Puts the input into a memory stream for ReadBack to parse. Empty input gives a stream with
// nothing written to it. A stream that could not be created comes back null, which ReadBack tests
// before it opens anything.
Ptr<DataStream> StreamOfBytes(const uint8_t* data, size_t size) {
    Ptr<DataStream> stream = CreateMemoryStream(Symbol("fuzz.events"), 0x1000, eMemoryStreamAlloc_EngineHeap);
    if (stream && size != 0) {
        DataStreamOp op;
        op.mpBuffer = const_cast<uint8_t*>(data);
        op.mSize = static_cast<uint32_t>(size);
        stream->Write(op);
    }
    return stream;
}

template <class T>
void ReadBack(T& object, const uint8_t* data, size_t size) {
    Ptr<DataStream> stream = StreamOfBytes(data, size);
    if (!stream) return;
    MetaStream meta;
    // Stream runs in the direction the MetaStream was opened for: FuzzEventSeed calls the same
    // method on a write stream to make bytes of the form read here. No result is passed on, so
    // callers go on with whatever was read.
    if (meta.Open(stream, eMetaStream_Read, nullptr)) object.Stream(meta);
    meta.Close();
}

} // namespace

int FuzzEventStore(const uint8_t* data, size_t size) {
    FuzzStartEngine();
    EventStorage storage;
    ReadBack(storage, data, size);
    storage.ForEachFrame([](const EventLoggerEvent&) { return true; });
    return 0;
}

int FuzzEventPage(const uint8_t* data, size_t size) {
    FuzzStartEngine();
    EventStoragePage page;
    ReadBack(page, data, size);
    return 0;
}

// The first line is the item key, the rest the answer. Received parts go to a temporary folder of the
// process and are deleted again.
int FuzzBulkAnswer(const uint8_t* data, size_t size) {
    FuzzStartEngine();
    // The folder goes with the process.
    struct TempFolder {
        std::string mPath;
        Ptr<ResourceConcreteLocation> mpLocation;
        TempFolder() {
            // mkdtemp overwrites the six X's in place, so the path must be a writable string that
            // ends with them. If it fails, mPath and mpLocation stay empty, and both the
            // destructor and the deletion below are skipped.
            std::string folder = OsDirectory::TemporaryFolder() + "engine-fuzz-XXXXXX";
            if (::mkdtemp(folder.data()) == nullptr) return;
            mPath = folder;
            mpLocation = ResourceConcreteLocation_Directory::FindOrCreate(
                Symbol(NetworkDocumentSet::kTempLocationName), String(folder.c_str()), false);
        }
        ~TempFolder() {
            std::error_code error;
            if (!mPath.empty()) std::filesystem::remove_all(mPath, error);
        }
    };
    // Built on the first call, once the engine is started, and shared by later calls; its
    // destructor runs at normal process exit.
    static TempFolder sFolder;
    const Ptr<ResourceConcreteLocation>& sTemp = sFolder.mpLocation;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const size_t line = text.find('\n');
    HttpResponse answer;
    // Without a newline the body must be empty: npos + 1 wraps to 0, and substr(0) would make the
    // whole input the body.
    answer.mBody = String(line == std::string::npos ? std::string() : text.substr(line + 1));
    NetworkDocumentSet set;
    set.AddText("notes", "{}");
    set.ParseAnswer(String(text.substr(0, line == std::string::npos ? text.size() : line)), answer);
    String content;
    for (auto& [name, document] : set.mDocuments) {
        set.ReadDocument(name, content);
        // Deleted only after ReadDocument has had its chance at the file, so that files do not
        // pile up in the shared folder from one input to the next.
        if (sTemp && (document->mFlags & NetworkDocument::eReceived)) sTemp->DeleteResource(Symbol(document->mFileName));
    }
    return 0;
}

// Makes a valid starting input: the whole store for FuzzEventStore or, with pageOnly, its current
// page for FuzzEventPage. Returns no bytes if the stream cannot be created or opened.
std::vector<uint8_t> FuzzEventSeed(bool pageOnly) {
    FuzzStartEngine();
    EventStorage storage;
    storage.mName = "seed.estore";
    EventLogKeyFilter filter;
    const char* const keys[] = {"Time", "Loading", "Http URL"};
    for (int i = 0; i < 6; ++i) {
        KeptEventFrame frame;
        frame.Get().mEventID = uint32_t(100 + i);
        // The first key cycles, so frames 100 and 103 carry "Time", 101 and 104 "Loading", 102 and
        // 105 "Http URL".
        frame.Get().AddValue(Symbol(keys[i % 3]), EventValue::OfInt64(i, 10), eEventValue_Add);
        frame.Get().AddValue(Symbol("Agent"), EventValue::OfSymbol(Symbol("Guard"), 0), eEventValue_Add);
        frame.Get().AddValue(Symbol("Frame Time"), EventValue::OfDouble(0.5 * i, 20), eEventValue_Add);
        storage.AddEvent(filter, frame.Get());
    }
    Ptr<DataStream> out = CreateMemoryStream(Symbol("fuzz.seed"), 0x1000, eMemoryStreamAlloc_EngineHeap);
    MetaStream meta;
    if (!out || !meta.Open(out, eMetaStream_Write, nullptr)) return {};
    if (pageOnly) storage.CurrentPage()->Stream(meta);
    else storage.Stream(meta);
    meta.Close();
    // Sized after Close, so that anything the close still writes is counted.
    std::vector<uint8_t> bytes(size_t(out->GetSize()));
    DataStreamOp op;
    op.mpBuffer = bytes.data();
    op.mSize = uint32_t(bytes.size());
    if (!bytes.empty()) out->Read(op);
    return bytes;
}
