#include "GameEngine/resource/ResourceBundle.h"

#include "GameEngine/meta/MetaRegistration.h"

#include <algorithm>
#include <cstring>

#include "GameEngine/meta/Meta.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/resource/DataStreamFile_Win.h"

std::atomic<int32_t> ResourceBundle::sJobsInFlight{0};

namespace {

// Copies [offset, offset + size) of the source into the stream's current section. False unless every
// byte was read back and written: an entry must never carry bytes that were not read.
bool CopyInto(MetaStream& stream, const Ptr<DataStream>& source, uint64_t offset, uint64_t size) {
    uint8_t buffer[0x10000];
    while (size > 0) {
        DataStreamOp op;
        op.mpBuffer = buffer;
        op.mSize = uint32_t(std::min<uint64_t>(size, sizeof(buffer)));
        op.mOffset = offset;
        if (!source->Read(op) || op.mTransferred != op.mSize) return false;
        if (stream.WriteBytes(buffer, op.mSize) != op.mSize) return false;
        offset += op.mSize;
        size -= op.mSize;
    }
    return true;
}

} // namespace

ResourceBundle::ResourceBundle() = default;
ResourceBundle::~ResourceBundle() = default;

void ResourceBundle::MakeShortName(const String& name, char (&shortName)[kShortNameBytes]) {
    std::memset(shortName, 0, kShortNameBytes);
    std::memcpy(shortName, name.c_str(), std::min<size_t>(name.size(), kShortNameBytes - 1));
}

ResourceBundle::ResourceInfo* ResourceBundle::FindResourceInfo(const Symbol& name) {
    for (ResourceInfo& entry : mResourceInfo)
        if (entry.mResNameSymbol == name) return &entry;
    return nullptr;
}

bool ResourceBundle::AddResource(const String& name, const Ptr<DataStream>& bytes, MetaClassDescription* type) {
    if (name.empty() || !bytes) return false;
    ResourceInfo* entry = FindResourceInfo(Symbol(name));
    if (!entry) entry = &mResourceInfo.emplace_back();
    *entry = ResourceInfo();
    entry->mState = eEntry_Added;
    MakeShortName(name, entry->mShortName);
    entry->mResNameSymbol = Symbol(name);
    entry->mpType = type;
    entry->mTypeSymbol = type ? type->GetTypeSymbol() : Symbol();
    entry->mpSource = bytes;
    return true;
}

bool ResourceBundle::KeepResource(const String& name, MetaClassDescription* type) {
    if (name.empty()) return false;
    if (ResourceInfo* existing = FindResourceInfo(Symbol(name))) {
        existing->mState = eEntry_Kept;
        return true;
    }
    ResourceInfo& entry = mResourceInfo.emplace_back();
    entry.mState = eEntry_Kept;
    MakeShortName(name, entry.mShortName);
    entry.mResNameSymbol = Symbol(name);
    entry.mpType = type;
    entry.mTypeSymbol = type ? type->GetTypeSymbol() : Symbol();
    return true;
}

bool ResourceBundle::RemoveResource(const Symbol& name) {
    bool removed = false;
    for (size_t i = 0; i < mResourceInfo.size();) {
        if (mResourceInfo[i].mResNameSymbol != name) {
            ++i;
            continue;
        }
        // The last entry moves into the gap and is examined next.
        mResourceInfo[i] = std::move(mResourceInfo.back());
        mResourceInfo.pop_back();
        removed = true;
    }
    return removed;
}

uint32_t ResourceBundle::RemoveResources(const ResourceSymbolSet& names) {
    uint32_t count = 0;
    for (const Symbol& name : names) count += RemoveResource(name) ? 1 : 0;
    return count;
}

void ResourceBundle::GetResourceSymbols(ResourceSymbolSet& names, MetaClassDescription* type) const {
    for (const ResourceInfo& entry : mResourceInfo)
        if (!type || entry.mpType == type) names.insert(entry.mResNameSymbol);
}

String ResourceBundle::GetShortName(const Symbol& name) const {
    for (const ResourceInfo& entry : mResourceInfo)
        if (entry.mResNameSymbol == name) return String(entry.mShortName);
    return String();
}

uint64_t ResourceBundle::GetStoredSize(const Symbol& name) const {
    for (const ResourceInfo& entry : mResourceInfo)
        if (entry.mResNameSymbol == name) return entry.mStreamSize;
    return 0;
}

MetaClassDescription* ResourceBundle::GetResourceType(const Symbol& name) const {
    for (const ResourceInfo& entry : mResourceInfo)
        if (entry.mResNameSymbol == name) return entry.mpType;
    return nullptr;
}

Ptr<DataStream> ResourceBundle::OpenResource(const Symbol& name) const {
    for (const ResourceInfo& entry : mResourceInfo) {
        if (entry.mResNameSymbol != name) continue;
        // A sub-stream of size 0 would reach to the end of the region: an empty entry opens as nothing.
        if (entry.mState != eEntry_Stored || !mpDataStream || entry.mStreamSize == 0) return nullptr;
        return mpDataStream->CreateSubStream(entry.mStreamOffset, entry.mStreamSize);
    }
    return nullptr;
}

bool ResourceBundle::Read(const Ptr<DataStream>& file) {
    if (!file) return false;
    MetaStream stream;
    if (!stream.Open(file, eMetaStream_Read, nullptr)) return false;
    int32_t version = 0;
    if (!stream.Value32(&version) || version < 0) return false;
    std::vector<ResourceInfo> table;
    if (version > 0) {
        int32_t count = 0;
        if (!stream.Value32(&count) || count < 0) return false;
        // Every entry takes at least kEntryBytes of the section: a larger count is a broken file.
        const uint64_t left = stream.StreamSize() - std::min(stream.StreamSize(), stream.StreamPosition());
        if (uint64_t(count) > left / kEntryBytes) return false;
        table.resize(size_t(count));
        for (ResourceInfo& entry : table) {
            Symbol typeSymbol;
            if (!stream.ValueU32(&entry.mStreamOffset) || !stream.ValueU32(&entry.mStreamSize) ||
                !stream.RawBytes(entry.mShortName, kShortNameBytes) || !stream.ValueSymbol(&entry.mResNameSymbol) ||
                !stream.ValueSymbol(&typeSymbol))
                return false;
            entry.mShortName[kShortNameBytes - 1] = 0; // the name is read with a bound, never past 16 bytes
            entry.mTypeSymbol = typeSymbol;
            entry.mpType = typeSymbol == Symbol() ? nullptr : MetaClassDescription::FindBySymbol(typeSymbol);
            entry.mState = eEntry_Stored;
        }
    }
    Ptr<DataStream> data;
    if (stream.HasAsyncSection() && stream.EnterAsyncSection()) {
        const uint64_t size = stream.StreamSize();
        for (const ResourceInfo& entry : table)
            if (uint64_t(entry.mStreamOffset) + entry.mStreamSize > size) return false;
        if (size > 0) {
            stream.ReadSubStream(&data, size);
            if (!data) return false;
        }
        stream.LeaveAsyncSection();
    } else {
        for (const ResourceInfo& entry : table)
            if (entry.mStreamSize != 0) return false;
    }
    if (stream.ReadFailed()) return false;
    mVersion = version;
    mResourceInfo = std::move(table);
    mpDataStream = std::move(data);
    return true;
}

bool ResourceBundle::WriteEntry(MetaStream& stream, ResourceInfo& entry, const ResourceBundle* keptFrom) {
    switch (entry.mState) {
    case eEntry_Kept: {
        if (!keptFrom) return true; // nothing to carry over: the entry stays empty
        for (const ResourceInfo& source : keptFrom->mResourceInfo) {
            if (source.mResNameSymbol != entry.mResNameSymbol) continue;
            if (!keptFrom->mpDataStream || source.mStreamSize == 0) return true;
            return CopyInto(stream, keptFrom->mpDataStream, source.mStreamOffset, source.mStreamSize);
        }
        return true;
    }
    case eEntry_Added:
    case eEntry_Created:
        return CopyInto(stream, entry.mpSource, 0, entry.mpSource->GetSize());
    default:
        if (!mpDataStream || entry.mStreamSize == 0) return true;
        return CopyInto(stream, mpDataStream, entry.mStreamOffset, entry.mStreamSize);
    }
}

Ptr<DataStream> ResourceBundle::Write(const ResourceBundle* keptFrom) {
    MetaStream stream;
    if (!stream.OpenForWrite(ResourceAddress(Symbol(mName)), nullptr)) return nullptr;
    std::vector<ResourceInfo> table = mResourceInfo;
    if (table.size() > size_t(INT32_MAX)) return nullptr;
    if (!stream.EnterAsyncSection()) return nullptr;
    for (ResourceInfo& entry : table) {
        const uint64_t start = stream.StreamPosition();
        if (!WriteEntry(stream, entry, keptFrom)) {
            stream.LeaveAsyncSection();
            return nullptr; // a resource whose bytes cannot be read back fails the whole bundle
        }
        const uint64_t end = stream.StreamPosition();
        if (end > UINT32_MAX) {
            stream.LeaveAsyncSection();
            return nullptr; // offsets are stored as 32-bit values
        }
        entry.mStreamOffset = uint32_t(start);
        entry.mStreamSize = uint32_t(end - start);
    }
    stream.LeaveAsyncSection();
    int32_t version = 1;
    int32_t count = int32_t(table.size());
    stream.Value32(&version);
    stream.Value32(&count);
    for (ResourceInfo& entry : table) {
        stream.ValueU32(&entry.mStreamOffset);
        stream.ValueU32(&entry.mStreamSize);
        stream.RawBytes(entry.mShortName, kShortNameBytes);
        stream.ValueSymbol(&entry.mResNameSymbol);
        stream.ValueSymbol(&entry.mTypeSymbol);
    }
    Ptr<DataStream> written;
    stream.CloseToStream(&written);
    if (!written) return nullptr;
    // From now on the bundle describes the bytes just written.
    if (!Read(written)) return nullptr;
    return written;
}

bool ResourceBundle::Save(const String& path, const ResourceBundle* keptFrom) {
    sJobsInFlight.fetch_add(1, std::memory_order_acq_rel);
    bool saved = false;
    if (Ptr<DataStream> written = Write(keptFrom)) {
        // The old file stays until the new one is complete.
        Ptr<DataStream> file = DataStreamFile_Win::OpenReplacing(path, DataStreamFile_Win::eAccess_Write);
        if (file) {
            saved = ResourceConcreteLocation::CopyWhole(written, file);
            if (!saved) DataStreamFile_Win::Abandon(file);
        }
    }
    sJobsInFlight.fetch_sub(1, std::memory_order_acq_rel);
    return saved;
}

// ---- The bundle location --------------------------------------------------------------------------------

ResourceConcreteLocation_Bundle::ResourceConcreteLocation_Bundle(const Symbol& name,
                                                                 const ResourceAddress& bundleAddress,
                                                                 std::shared_ptr<ResourceBundle> bundle)
    : ResourceConcreteLocation(name), mBundleAddress(bundleAddress),
      mLocationAddress(bundleAddress.MakeContainerAddress(eResourceScheme_Bundle)), mpBundle(std::move(bundle)) {}

ResourceConcreteLocation_Bundle::~ResourceConcreteLocation_Bundle() = default;

Symbol ResourceConcreteLocation_Bundle::MakeName(ResourceConcreteLocation* holder, const String& fileName,
                                                 const void* bundle) {
    if (!holder) {
        Symbol name("<Cache>/");
        name.Concat(std::to_string(reinterpret_cast<uintptr_t>(bundle)).c_str());
        return name.Concat("/");
    }
    Symbol name = holder->GetName();
    name.Concat(fileName.c_str());
    return name.Concat("/");
}

Ptr<ResourceConcreteLocation> ResourceConcreteLocation_Bundle::Create(ResourceConcreteLocation* holder,
                                                                      const String& fileName,
                                                                      const Ptr<DataStream>& file) {
    auto bundle = std::make_shared<ResourceBundle>();
    const Symbol name = MakeName(holder, fileName, bundle.get());
    if (Ptr<ResourceConcreteLocation> existing = FindByName(name)) return existing;
    if (!bundle->Read(file)) return nullptr;
    bundle->mName = fileName;
    ScopedCriticalSection lock(ResourceSystemLock());
    if (Ptr<ResourceConcreteLocation> existing = FindByName(name)) return existing;
    const ResourceAddress bundleAddress =
        holder ? holder->GetAddress().Assign(Symbol(fileName)) : file->GetResourceAddress();
    auto* location = New<ResourceConcreteLocation_Bundle>(name, bundleAddress, std::move(bundle));
    if (location && holder) {
        location->mHolderName = holder->GetName();
        location->mFileName = Symbol(fileName);
    }
    return location ? Ptr<ResourceConcreteLocation>(location) : nullptr;
}

bool ResourceConcreteLocation_Bundle::GetResourceSymbols(ResourceSymbolSet& names, const String& pattern) {
    std::lock_guard<std::mutex> hold(mLock);
    if (pattern.empty()) {
        mpBundle->GetResourceSymbols(names);
        return true;
    }
    if (pattern.size() < 3 || pattern[0] != '*' || pattern[1] != '.') return false;
    MetaClassDescription* type = MetaClassDescription::FindByExtension(pattern.c_str() + 2);
    if (!type) return false;
    mpBundle->GetResourceSymbols(names, type);
    return true;
}

ResourceAddress ResourceConcreteLocation_Bundle::GetAddress() { return mLocationAddress; }

bool ResourceConcreteLocation_Bundle::HasResource(const Symbol& name) {
    std::lock_guard<std::mutex> hold(mLock);
    return mpBundle->FindResourceInfo(name) != nullptr;
}

uint32_t ResourceConcreteLocation_Bundle::GetAccess(const Symbol& name) {
    return HasResource(name) ? eResourceAccess_ReadWrite : eResourceAccess_None;
}

bool ResourceConcreteLocation_Bundle::SetAccess(const Symbol&, uint32_t) { return false; }
bool ResourceConcreteLocation_Bundle::MakeWritable(const Symbol&) { return false; }
bool ResourceConcreteLocation_Bundle::ReservedTest(const Symbol&) { return false; }
bool ResourceConcreteLocation_Bundle::ReservedPairTest(const Symbol&, const Symbol&) { return false; }

bool ResourceConcreteLocation_Bundle::GetResourceInfo(const Symbol& name, ResourceLocationInfo& info) {
    std::lock_guard<std::mutex> hold(mLock);
    const ResourceBundle::ResourceInfo* entry = mpBundle->FindResourceInfo(name);
    if (!entry) return false;
    if (Ptr<ResourceConcreteLocation> holder = FindByName(mHolderName)) holder->GetResourceInfo(mFileName, info);
    info.mSize = entry->mStreamSize;
    info.mOffset += entry->mStreamOffset;
    info.mPreloadSize = 0;
    return true;
}

String ResourceConcreteLocation_Bundle::GetResourceName(const Symbol& name) {
    std::lock_guard<std::mutex> hold(mLock);
    return mpBundle->GetShortName(name);
}

Ptr<DataStream> ResourceConcreteLocation_Bundle::OpenResource(const Symbol& name, uint32_t access, int32_t) {
    if (access != eResourceAccess_Read) return nullptr;
    std::lock_guard<std::mutex> hold(mLock);
    return mpBundle->OpenResource(name);
}

bool ResourceConcreteLocation_Bundle::DeleteResource(const Symbol& name) {
    std::lock_guard<std::mutex> hold(mLock);
    return mpBundle->RemoveResource(name);
}

Ptr<DataStream> ResourceConcreteLocation_Bundle::CreateResource(const String&, uint32_t) { return nullptr; }

// Named and described so that handles to bundles can be held, mixed, stored and read.
void MetaTypeSetUp<ResourceBundle>::Describe(MetaTypeBuilder<ResourceBundle>& b) { b.Extension("bundle"); }
