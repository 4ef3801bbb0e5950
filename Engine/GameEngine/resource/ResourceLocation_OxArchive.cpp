#include "GameEngine/resource/ResourceLocation_OxArchive.h"

#include "GameEngine/resource/DataStreamContainer.h"

ResourceLocation_OxArchive::~ResourceLocation_OxArchive() {
    delete mpReader;
    mpReader = nullptr;
}

Ptr<ResourceConcreteLocation> ResourceLocation_OxArchive::Create(const Symbol& name, const Ptr<DataStream>& archive,
                                                                 bool keepInMemory) {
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
    if (!location) {
        delete reader;
        return nullptr;
    }
    return Ptr<ResourceConcreteLocation>(location);
}

OxArchive2* ResourceLocation_OxArchive::ReplaceArchive(ResourceConcreteLocation* location,
                                                       const Ptr<DataStream>& archive) {
    auto* archiveLocation = dynamic_cast<ResourceLocation_OxArchive*>(location);
    if (!archiveLocation) return nullptr;
    OxArchive2* reader = OxArchive2::Open(archive);
    if (!reader) return nullptr;
    std::lock_guard<std::mutex> hold(archiveLocation->mNameLock);
    delete archiveLocation->mpReader;
    archiveLocation->mpReader = reader;
    return reader;
}

void ResourceLocation_OxArchive::CacheInMemory() {
    if (mbKeepInMemory) DataStream_Container::CacheSourceInMemory(mpReader->GetDataStream());
}

void ResourceLocation_OxArchive::DropMemoryCache() {
    if (mbKeepInMemory) DataStream_Container::ReleaseSourceCache(mpReader->GetDataStream());
}

bool ResourceLocation_OxArchive::GetResourceSymbols(ResourceSymbolSet& names, const String& pattern) {
    return mpReader->GetResourceSymbols(names, pattern);
}

bool ResourceLocation_OxArchive::GetResourceNames(ResourceNameSet& names, const String& pattern) {
    return mpReader->GetResourceNames(names, pattern);
}

ResourceAddress ResourceLocation_OxArchive::GetAddress() { return mpReader->GetArchiveAddress(); }

bool ResourceLocation_OxArchive::HasResource(const Symbol& name) { return mpReader->HasResource(name); }

uint32_t ResourceLocation_OxArchive::GetAccess(const Symbol& name) {
    return mpReader->HasResource(name) ? eResourceAccess_Read : eResourceAccess_None;
}

bool ResourceLocation_OxArchive::SetAccess(const Symbol&, uint32_t) { return false; }
bool ResourceLocation_OxArchive::MakeWritable(const Symbol&) { return false; }
bool ResourceLocation_OxArchive::ReservedTest(const Symbol&) { return false; }

bool ResourceLocation_OxArchive::GetResourceInfo(const Symbol& name, ResourceLocationInfo& info) {
    return mpReader->GetResourceInfo(name, info);
}

String ResourceLocation_OxArchive::GetResourceName(const Symbol& name) {
    std::lock_guard<std::mutex> hold(mNameLock);
    return mpReader->GetResourceName(name);
}

Ptr<DataStream> ResourceLocation_OxArchive::OpenResource(const Symbol& name, uint32_t access, int32_t) {
    if (access & eResourceAccess_Write) return nullptr;
    return mpReader->OpenResource(name);
}

bool ResourceLocation_OxArchive::DeleteResource(const Symbol&) { return false; }
bool ResourceLocation_OxArchive::ReservedPairTest(const Symbol&, const Symbol&) { return false; }
Ptr<DataStream> ResourceLocation_OxArchive::CreateResource(const String&, uint32_t) { return nullptr; }
