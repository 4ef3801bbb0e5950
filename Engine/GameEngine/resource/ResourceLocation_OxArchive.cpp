/*
 * Presents an archive as a read-only resource location by passing queries to a reader that can be
 * swapped while the location stays in place. Each operation takes its own shared reference through
 * Reader, so ReplaceArchive can install a new reader while older calls finish on the previous one.
 * Requests to write, create or delete are refused with false or null.
 */
#include "GameEngine/resource/ResourceLocation_OxArchive.h"

#include "GameEngine/stream/DataStreamContainer.h"

ResourceLocation_OxArchive::~ResourceLocation_OxArchive() = default;

// The lock covers only the copying of the pointer, not the work done with it, so a slow read never
// holds up a replacement.
std::shared_ptr<OxArchive2> ResourceLocation_OxArchive::Reader() const {
    std::lock_guard<std::mutex> hold(mReaderLock);
    return mpReader;
}

Ptr<ResourceConcreteLocation> ResourceLocation_OxArchive::Create(const Symbol& name, const Ptr<DataStream>& archive,
                                                                 bool keepInMemory) {
    // An existing location of this name is returned as it is; the archive and keepInMemory
    // arguments are then ignored.
    if (Ptr<ResourceConcreteLocation> existing = FindByName(name)) return existing;
    // Read outside the resource-system lock: opening reads the whole entry table.
    OxArchive2* reader = OxArchive2::Open(archive);
    if (!reader) return nullptr;
    ScopedCriticalSection lock(ResourceSystemLock());
    // Another caller may have made the location meanwhile; one name keeps one location.
    if (Ptr<ResourceConcreteLocation> existing = FindByName(name)) {
        delete reader;
        return existing;
    }
    ResourceLocation_OxArchive* location = New<ResourceLocation_OxArchive>(name, reader, keepInMemory);
    // The reader passes to the location only when New succeeds, so this failure path must delete
    // it.
    if (!location) {
        delete reader;
        return nullptr;
    }
    return Ptr<ResourceConcreteLocation>(location);
}

// Returns the new reader, still owned by the location, so the pointer is good only until the next
// replacement or the location's end. Null means that the location is no archive or the stream did
// not open, and the old reader stays in use.
OxArchive2* ResourceLocation_OxArchive::ReplaceArchive(ResourceConcreteLocation* location,
                                                       const Ptr<DataStream>& archive) {
    auto* archiveLocation = dynamic_cast<ResourceLocation_OxArchive*>(location);
    if (!archiveLocation) return nullptr;
    OxArchive2* opened = OxArchive2::Open(archive);
    if (!opened) return nullptr;
    std::shared_ptr<OxArchive2> reader;
    // The shared pointer is built before the lock is taken, so running out of memory here leaves
    // the location untouched.
    try {
        reader.reset(opened);
    } catch (...) {
        return nullptr; // the reader was deleted by reset
    }
    // Declared outside the locked block so that, if this was the last reference, the old reader is
    // destroyed after the lock is released and not while other threads wait for it.
    std::shared_ptr<OxArchive2> old;
    {
        std::lock_guard<std::mutex> hold(archiveLocation->mReaderLock);
        old = std::move(archiveLocation->mpReader);
        archiveLocation->mpReader = reader;
    }
    // The old reader goes when the operations still using it are done.
    return reader.get();
}

void ResourceLocation_OxArchive::CacheInMemory() {
    // Acts on the stream of the reader current at the time of the call, and only for a location
    // made with keepInMemory.
    if (mbKeepInMemory) DataStream_Container::CacheSourceInMemory(Reader()->GetDataStream());
}

void ResourceLocation_OxArchive::DropMemoryCache() {
    if (mbKeepInMemory) DataStream_Container::ReleaseSourceCache(Reader()->GetDataStream());
}

bool ResourceLocation_OxArchive::GetResourceSymbols(ResourceSymbolSet& names, const String& pattern) {
    return Reader()->GetResourceSymbols(names, pattern);
}

bool ResourceLocation_OxArchive::GetResourceNames(ResourceNameSet& names, const String& pattern) {
    return Reader()->GetResourceNames(names, pattern);
}

// Gives the address of the archive itself, so the answer can change after ReplaceArchive.
ResourceAddress ResourceLocation_OxArchive::GetAddress() { return Reader()->GetArchiveAddress(); }

bool ResourceLocation_OxArchive::HasResource(const Symbol& name) { return Reader()->HasResource(name); }

uint32_t ResourceLocation_OxArchive::GetAccess(const Symbol& name) {
    return Reader()->HasResource(name) ? eResourceAccess_Read : eResourceAccess_None;
}

bool ResourceLocation_OxArchive::SetAccess(const Symbol&, uint32_t) { return false; }
bool ResourceLocation_OxArchive::MakeWritable(const Symbol&) { return false; }
bool ResourceLocation_OxArchive::ReservedTest(const Symbol&) { return false; }

bool ResourceLocation_OxArchive::GetResourceInfo(const Symbol& name, ResourceLocationInfo& info) {
    return Reader()->GetResourceInfo(name, info);
}

String ResourceLocation_OxArchive::GetResourceName(const Symbol& name) {
    // The reference is held in a local so that the reader outlives the whole lookup, including any
    // wait for the name lock.
    const std::shared_ptr<OxArchive2> reader = Reader();
    std::lock_guard<std::mutex> hold(mNameLock);
    return reader->GetResourceName(name);
}

Ptr<DataStream> ResourceLocation_OxArchive::OpenResource(const Symbol& name, uint32_t access, int32_t) {
    // Any access that includes writing is refused, even combined with reading, in keeping with
    // GetAccess, which reports at most read.
    if (access & eResourceAccess_Write) return nullptr;
    return Reader()->OpenResource(name);
}

bool ResourceLocation_OxArchive::DeleteResource(const Symbol&) { return false; }
bool ResourceLocation_OxArchive::ReservedPairTest(const Symbol&, const Symbol&) { return false; }
Ptr<DataStream> ResourceLocation_OxArchive::CreateResource(const String&, uint32_t) { return nullptr; }
