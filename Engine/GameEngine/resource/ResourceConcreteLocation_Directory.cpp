/*
 * Adapts a folder store to the interface of a location: operations pass their arguments to the
 * ResourceDirectory behind mpStore and hand back its answer, with a small step added where Symbols
 * are built from names or a resource is made writable. Both factories take the resource-system
 * lock, ask the registry for the name first and build a location only when nothing is registered
 * under it; one gets its store from a path, the other is given it.
 */
#include "GameEngine/resource/ResourceConcreteLocation_Directory.h"

Ptr<ResourceConcreteLocation> ResourceConcreteLocation_Directory::FindOrCreate(const Symbol& name, const String& path,
                                                                               bool createFolders) {
    ScopedCriticalSection lock(ResourceSystemLock());
    // The name alone decides here: when a location is already registered under it, path and
    // createFolders are not looked at, even if that location stands over another folder.
    if (Ptr<ResourceConcreteLocation> existing = FindByName(name)) return existing;
    ResourceDirectory* store = ResourceDirectory::FindOrCreate(path, createFolders);
    if (!store) return nullptr;
    return Ptr<ResourceConcreteLocation>(New<ResourceConcreteLocation_Directory>(name, store));
}

Ptr<ResourceConcreteLocation> ResourceConcreteLocation_Directory::CreateOrFind(const Symbol& name,
                                                                               ResourceDirectory* store) {
    ScopedCriticalSection lock(ResourceSystemLock());
    if (Ptr<ResourceConcreteLocation> existing = FindByName(name)) return existing;
    // Tested after the look-up, so a null store still finds a location that is already registered.
    if (!store) return nullptr;
    return Ptr<ResourceConcreteLocation>(New<ResourceConcreteLocation_Directory>(name, store));
}

bool ResourceConcreteLocation_Directory::GetResourceSymbols(ResourceSymbolSet& names, const String& pattern) {
    ResourceNameSet texts;
    if (!mpStore->GetNames(texts, pattern)) return false;
    for (const String& text : texts) names.insert(Symbol(text));
    return true;
}

// Takes the texts from the store in one call, where the base class resolves them Symbol by Symbol.
bool ResourceConcreteLocation_Directory::GetResourceNames(ResourceNameSet& names, const String& pattern) {
    return mpStore->GetNames(names, pattern);
}

ResourceAddress ResourceConcreteLocation_Directory::GetAddress() { return mpStore->GetAddress(); }

bool ResourceConcreteLocation_Directory::HasResource(const Symbol& name) { return mpStore->Exists(name); }

uint32_t ResourceConcreteLocation_Directory::GetAccess(const Symbol& name) { return mpStore->GetAccess(name); }

bool ResourceConcreteLocation_Directory::SetAccess(const Symbol& name, uint32_t access) {
    return mpStore->SetAccess(name, access);
}

bool ResourceConcreteLocation_Directory::MakeWritable(const Symbol& name) {
    // ResourceDirectory_Win looks only at the write bit, so passing 2 clears the read-only flag
    // and GetAccess then answers 3, read and write.
    return mpStore->Exists(name) && SetAccess(name, eResourceAccess_Write);
}

bool ResourceConcreteLocation_Directory::ReservedTest(const Symbol&) { return false; }

bool ResourceConcreteLocation_Directory::GetResourceInfo(const Symbol& name, ResourceLocationInfo& info) {
    return mpStore->GetInfo(name, info);
}

String ResourceConcreteLocation_Directory::GetResourceName(const Symbol& name) { return mpStore->GetName(name); }

Ptr<DataStream> ResourceConcreteLocation_Directory::OpenResource(const Symbol& name, uint32_t access, int32_t create) {
    return mpStore->Open(name, access, create);
}

bool ResourceConcreteLocation_Directory::DeleteResource(const Symbol& name) { return mpStore->Delete(name); }

bool ResourceConcreteLocation_Directory::ReservedPairTest(const Symbol& first, const Symbol& second) {
    return mpStore->ReservedPairTest(first, second);
}

Ptr<DataStream> ResourceConcreteLocation_Directory::CreateResource(const String& name, uint32_t access) {
    return mpStore->Create(name, access);
}
