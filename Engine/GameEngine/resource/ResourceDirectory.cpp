/*
 * Keeps folders as resource stores and lists them globally, one store per folder address. A
 * ResourceDirectory_Win scans its folder once into a map from Symbol to file name; look-ups use
 * that map, while sizes, times and access are read from the disk on demand. ExistsLocked remembers
 * the last name asked for and leaves its full path in mPathBuffer, which the other methods then
 * use, so look-up and use must happen under one hold of the store's lock. Stores live until
 * ShutdownAll deletes them.
 */
#include "GameEngine/resource/ResourceDirectory.h"

#include <algorithm>
#include <cerrno>
#include <strings.h>
#include <vector>

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/stream/DataStreamFile_Win.h"
#include "Host/os/OsDirectory.h"
#include "Host/os/OsFile.h"

namespace {

// The global folder list, oldest first. Its lock comes after the resource-system lock and before any
// store's own lock.
struct FolderList {
    CriticalSection mLock;
    // Owns its stores: pointers handed out by the look-ups stay valid until ShutdownAll.
    std::vector<ResourceDirectory*> mStores;
};

FolderList& GetFolderList() {
    static FolderList sList;
    return sList;
}

bool MatchesPattern(const String& pattern, const String& text) {
    return pattern.empty() || WildcardMatch(pattern.c_str(), text.c_str());
}

// The caller holds the list lock. Addresses match only if both were made from normalized paths.
ResourceDirectory* FindListed(const ResourceAddress& address) {
    for (ResourceDirectory* store : GetFolderList().mStores)
        if (store->GetAddress() == address) return store;
    return nullptr;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// ResourceDirectory

ResourceDirectory::ResourceDirectory(const String& path)
    : mPath(path), mAddress(path, eResourceScheme_File) {}

void ResourceDirectory::Refresh() {}

bool ResourceDirectory::DeleteAll() {
    ResourceNameSet names;
    GetNames(names);
    bool result = true;
    // Delete stands before the && so that it runs for every name even after one has failed. The
    // loop walks a copy of the names, because Delete erases from the store's own map.
    for (const String& name : names) result = Delete(Symbol(name)) && result;
    return result;
}

// Walks the tree depth first and adds every folder it enters to the global list. The pattern is
// tested at each level, so a folder that does not match is not entered and matching folders below
// it are not reported.
bool ResourceDirectory::CollectSubdirectories(ResourceNameSet& paths, const String& pattern) {
    ResourceNameSet subfolders;
    // The store's lock is free again when this returns, so the list lock taken by FindOrCreate
    // below is not requested while holding it.
    bool result = GetSubdirectoryPaths(subfolders, pattern);
    for (const String& path : subfolders) {
        ResourceDirectory* store = FindOrCreate(path, false);
        if (!store) {
            result = false;
            continue;
        }
        paths.insert(store->GetPath());
        result = store->CollectSubdirectories(paths, pattern) && result;
    }
    return result;
}

bool ResourceDirectory::ReservedPairTest(const Symbol&, const Symbol&) { return false; }

bool ResourceDirectory::CopyResource(const Symbol& source, const String& destination, bool overwrite) {
    // Creating the destination would replace the very resource being read, so a copy onto itself
    // ends here.
    if (Symbol(destination) == source) return true;
    if (Exists(Symbol(destination)) && !overwrite) return false;
    const Ptr<DataStream> input = Open(source, eResourceAccess_Read, 0);
    if (!input) return false;
    const Ptr<DataStream> output = Create(destination, eResourceAccess_Write);
    if (!output) return false;
    // CopyWhole demands at least one byte, so copying an empty resource answers false.
    return ResourceConcreteLocation::CopyWhole(input, output);
}

// Gives one folder one spelling: "C:/data" and "C:\data" both become "C:\data\", and an empty path
// becomes "\".
String ResourceDirectory::NormalizeFolderPath(const String& path) {
    String normalized(path);
    std::replace(normalized.begin(), normalized.end(), '/', '\\');
    if (normalized.empty() || normalized.back() != '\\') normalized += '\\';
    return normalized;
}

ResourceDirectory* ResourceDirectory::FindByAddress(const ResourceAddress& address) {
    FolderList& list = GetFolderList();
    ScopedCriticalSection lock(list.mLock);
    return FindListed(address);
}

ResourceDirectory* ResourceDirectory::FindOrCreate(const String& path, bool createFolders) {
    const ResourceAddress address(NormalizeFolderPath(path), eResourceScheme_File);
    if (address.IsEmpty()) return nullptr;
    FolderList& list = GetFolderList();
    ScopedCriticalSection lock(list.mLock);
    if (ResourceDirectory* store = FindListed(address)) return store;
    // Creation and the first scan run under the list lock, so two callers cannot list the same
    // folder twice. createFolders matters only on this path, not for a store already listed.
    ResourceDirectory* store = ResourceDirectory_Win::Create(path, createFolders);
    if (store) list.mStores.push_back(store);
    return store;
}

// On true the list takes ownership and ShutdownAll will call EngineDelete on the store; on false
// it stays with the caller.
bool ResourceDirectory::RegisterExisting(ResourceDirectory* store) {
    if (!store) return false;
    FolderList& list = GetFolderList();
    ScopedCriticalSection lock(list.mLock);
    if (FindListed(store->GetAddress())) return false;
    list.mStores.push_back(store);
    return true;
}

uint32_t ResourceDirectory::GetCount() {
    FolderList& list = GetFolderList();
    ScopedCriticalSection lock(list.mLock);
    return static_cast<uint32_t>(list.mStores.size());
}

// Folder locations hold their stores as plain pointers, so none may be used after this.
void ResourceDirectory::ShutdownAll() {
    FolderList& list = GetFolderList();
    ScopedCriticalSection lock(list.mLock);
    for (ResourceDirectory* store : list.mStores) EngineDelete(store);
    list.mStores.clear();
}

// ---------------------------------------------------------------------------------------------------------
// ResourceDirectory_Win

ResourceDirectory_Win* ResourceDirectory_Win::Create(const String& path, bool createFolders) {
    const String folder = NormalizeFolderPath(path);
    if (folder.size() >= kMaxFolderPath || !DataStreamFile_Win::IsUsablePath(folder)) return nullptr;
    if (ResourceAddress(folder, eResourceScheme_File).IsEmpty()) return nullptr;

    // For "C:\data\maps\" the search finds the separator at 2 and skips it as a drive, then
    // creates "C:\data\" at 7 and "C:\data\maps\" at 12. Starting at 1 passes over a leading root
    // separator.
    if (createFolders) {
        // Each level in turn, never the root or a drive ("C:\").
        for (size_t at = folder.find('\\', 1); at != String::npos; at = folder.find('\\', at + 2)) {
            if (folder[at - 1] == ':') continue;
            OsDirectory::Create(DataStreamFile_Win::ToHostPath(folder.substr(0, at + 1)).c_str());
        }
    }
    return EngineNew<ResourceDirectory_Win>(folder);
}

ResourceDirectory_Win::ResourceDirectory_Win(const String& normalizedPath)
    : ResourceDirectory(normalizedPath), mPathBuffer(normalizedPath) {
    // The result is not tested: a folder that cannot be listed still gives a store, one without
    // names until a later Refresh or Create.
    ScanNames();
}

namespace {

struct ScanContext {
    std::map<Symbol, String>* mpNames;
    size_t mFolderLength;
};

void AddScannedName(const OsDirectoryEntry& entry, void* userData) {
    ScanContext& context = *static_cast<ScanContext*>(userData);
    if (entry.mbDirectory) return;
    const String name(entry.mName);
    // A name holding a separator cannot be reached through a path, nor can one that does not fit; the
    // store's own unfinished files are no resources.
    if (name.find('\\') != String::npos || context.mFolderLength + name.size() >= ResourceDirectory_Win::kMaxFullPath ||
        OsReplacementFile::IsTemporaryName(entry.mName))
        return;
    (*context.mpNames)[Symbol(name)] = name;
}

struct SubfolderContext {
    ResourceNameSet* mpPaths;
    const String* mpFolder;
    const String* mpPattern;
};

void AddSubfolder(const OsDirectoryEntry& entry, void* userData) {
    SubfolderContext& context = *static_cast<SubfolderContext*>(userData);
    if (!entry.mbDirectory || entry.mbHidden) return;
    const String name(entry.mName);
    if (!MatchesPattern(*context.mpPattern, name)) return;
    // Returned with forward slashes and a closing one, as in "C:/data/maps/"; FindOrCreate
    // normalizes them again.
    String path = *context.mpFolder + name + "/";
    std::replace(path.begin(), path.end(), '\\', '/');
    context.mpPaths->insert(path);
}

} // namespace

bool ResourceDirectory_Win::ScanNames() {
    // Refresh already holds this lock when it calls here, so the lock has to be re-entrant.
    ScopedCriticalSection lock(mLock);
    mNames.clear();
    ScanContext context{&mNames, mPath.size()};
    return OsDirectory::List(DataStreamFile_Win::ToHostPath(mPath).c_str(), &AddScannedName, &context);
}

// Needed whenever the map changes under a remembered name; otherwise ExistsLocked would go on
// giving the old answer.
void ResourceDirectory_Win::ForgetQuery() {
    mbHasQuery = false;
    mbQueryFound = false;
    mQuery = Symbol();
    mPathBuffer = mPath;
}

String ResourceDirectory_Win::HostPathOfBuffer() const { return DataStreamFile_Win::ToHostPath(mPathBuffer); }

void ResourceDirectory_Win::Refresh() {
    ScopedCriticalSection lock(mLock);
    ForgetQuery();
    ScanNames();
}

// Answers from the last scan plus what Create and Delete changed since; files that other programs
// add show up only after Refresh.
bool ResourceDirectory_Win::GetNames(ResourceNameSet& names, const String& pattern) {
    ScopedCriticalSection lock(mLock);
    for (const auto& [symbol, text] : mNames)
        if (MatchesPattern(pattern, text)) names.insert(text);
    return true;
}

bool ResourceDirectory_Win::GetSubdirectoryPaths(ResourceNameSet& paths, const String& pattern) {
    ScopedCriticalSection lock(mLock);
    SubfolderContext context{&paths, &mPath, &pattern};
    return OsDirectory::List(DataStreamFile_Win::ToHostPath(mPath).c_str(), &AddSubfolder, &context);
}

// The caller holds mLock. Misses are remembered as well as hits, but a miss leaves mPathBuffer as
// it was, so the buffer belongs to the name only when this answers true.
bool ResourceDirectory_Win::ExistsLocked(const Symbol& name) {
    if (mbHasQuery && mQuery == name) return mbQueryFound;
    mQuery = name;
    mbHasQuery = true;
    mbQueryFound = false;
    const auto found = mNames.find(name);
    if (found != mNames.end()) {
        mbQueryFound = true;
        mPathBuffer = mPath + found->second;
    }
    return mbQueryFound;
}

bool ResourceDirectory_Win::Exists(const Symbol& name, int32_t) {
    ScopedCriticalSection lock(mLock);
    return ExistsLocked(name);
}

uint32_t ResourceDirectory_Win::GetAccess(const Symbol& name) {
    ScopedCriticalSection lock(mLock);
    if (!ExistsLocked(name)) return eResourceAccess_None;
    OsFileStatus status;
    // The map can be older than the disk, so a file that has vanished since the scan is reported
    // as absent here.
    if (!OsFile::GetStatus(HostPathOfBuffer().c_str(), status)) return eResourceAccess_None;
    return status.mbReadOnly ? eResourceAccess_Read : eResourceAccess_ReadWrite;
}

bool ResourceDirectory_Win::SetAccess(const Symbol& name, uint32_t access) {
    ScopedCriticalSection lock(mLock);
    if (!ExistsLocked(name)) return false;
    const String path = HostPathOfBuffer();
    OsFileStatus status;
    if (!OsFile::GetStatus(path.c_str(), status)) return false;
    // Only the write bit counts: access 1 makes the file read-only, 2 and 3 both make it writable.
    const bool readOnly = (access & eResourceAccess_Write) == 0;
    if (status.mbReadOnly == readOnly) return true;
    return OsFile::SetReadOnly(path.c_str(), readOnly);
}

bool ResourceDirectory_Win::GetInfo(const Symbol& name, ResourceLocationInfo& info) {
    ScopedCriticalSection lock(mLock);
    if (!ExistsLocked(name)) return false;
    OsFileStatus status;
    if (!OsFile::GetStatus(HostPathOfBuffer().c_str(), status)) return false;
    info.mSize = status.mSize;
    info.mCreated = status.mCreated;
    info.mModified = status.mModified;
    return true;
}

// Gives the spelling kept in the map, cut from mPathBuffer after its last separator.
String ResourceDirectory_Win::GetName(const Symbol& name) {
    ScopedCriticalSection lock(mLock);
    if (!ExistsLocked(name)) return String();
    const size_t slash = mPathBuffer.rfind('\\');
    return slash == String::npos ? mPathBuffer : mPathBuffer.substr(slash + 1);
}

bool ResourceDirectory_Win::Delete(const Symbol& name) {
    ScopedCriticalSection lock(mLock);
    if (!ExistsLocked(name)) return false;
    const String path = HostPathOfBuffer();
    OsFileStatus status;
    if (OsFile::GetStatus(path.c_str(), status) && status.mbReadOnly) OsFile::SetReadOnly(path.c_str(), false);
    // A file that is already gone (removed by another program, or never completed) is deleted all the same.
    if (!OsFile::Remove(path.c_str()) && OsFile::LastError() != ENOENT) return false;
    ForgetQuery();
    mNames.erase(name);
    return true;
}

bool ResourceDirectory_Win::IsAcceptableName(const String& name) const {
    if (name.empty() || name == "." || name == "..") return false;
    // The explicit length of 3 keeps the terminating zero in the set; without it the text would
    // end before that character.
    if (name.find_first_of(String("/\\\0", 3)) != String::npos) return false;
    if (OsReplacementFile::IsTemporaryName(name.c_str())) return false;
    // The same limit as in the scan, so a name accepted here is not dropped for its length by a
    // later Refresh.
    return mPath.size() + name.size() < kMaxFullPath;
}

Ptr<DataStream> ResourceDirectory_Win::Create(const String& name, uint32_t access) {
    ScopedCriticalSection lock(mLock);
    if ((access & eResourceAccess_Write) == 0 || !IsAcceptableName(name)) return nullptr;
    const Symbol symbol(name);
    // A file known under another letter case is the same resource: replace it rather than add a second.
    // Another text of the same Symbol names another file, which it must never replace.
    const auto known = mNames.find(symbol);
    if (known != mNames.end() && strcasecmp(known->second.c_str(), name.c_str()) != 0) return nullptr;
    // With "Map.dat" known, a request for "map.DAT" passes the test above and writes to "Map.dat".
    const String fileName = known != mNames.end() ? known->second : name;
    mQuery = symbol;
    mbHasQuery = true;
    mPathBuffer = mPath + fileName;
    Ptr<DataStream> stream = DataStreamFile_Win::OpenReplacing(mPathBuffer, access);
    // When opening fails, a name known before still counts as found, as its entry stays in the
    // map.
    mbQueryFound = stream != nullptr || known != mNames.end();
    // The name is listed as soon as the stream opens, before any byte is written, so Exists
    // answers true while the file is still being filled.
    if (stream) mNames[symbol] = fileName;
    return stream;
}

Ptr<DataStream> ResourceDirectory_Win::Open(const Symbol& name, uint32_t access, int32_t create) {
    ScopedCriticalSection lock(mLock);
    if (access == 0) return nullptr;
    // Forces a fresh look-up, so that mPathBuffer is rebuilt from the map before it is opened.
    ForgetQuery();
    // Unknown names are refused whatever create says; new resources come in through Create.
    if (!ExistsLocked(name)) return nullptr;
    if (create == 1) return DataStreamFile_Win::OpenReplacing(mPathBuffer, access);
    return DataStreamFile_Win::Open(mPathBuffer, access, DataStreamFile_Win::eOpenExisting);
}
