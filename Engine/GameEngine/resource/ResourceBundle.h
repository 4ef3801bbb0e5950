#pragma once

#include "GameEngine/meta/MetaTypeDeclaration.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/resource/Handle.h"
#include "GameEngine/resource/ResourceConcreteLocation.h"
#include "GameEngine/resource/ResourceLogicalLocation.h"
#include "GameEngine/stream/DataStream.h"

struct MetaClassDescription;
class MetaStream;
struct PendingBundleSave;
struct PendingBundleCopy;

// Many resources packed into one file ("bundle"): a table names them, and each one's bytes (a complete
// resource file of its own) lie in the file's async section. A saved game is a bundle.
//
// File layout (a binary meta stream): default section: mVersion (int32, 1 for every file written), then
// the entry count (int32) and per entry its offset (uint32), size (uint32), the 16 short-name bytes, the
// name Symbol and the Symbol of its type's name; async section: the entries' bytes.
//
// Reading checks the table against what the file holds: a count that the default section cannot carry,
// or an entry whose bytes reach past the async section, refuses the whole file.
class ResourceBundle {
public:
    enum EntryState : int32_t {
        eEntry_Read = 0,    // read from a file, not yet attached
        eEntry_Stored = 1,  // the bytes are in the bundle's data stream
        eEntry_Added = 2,   // bytes to take from a stream handed in
        eEntry_Created = 3, // made in the bundle, bytes handed in
        eEntry_Kept = 4,    // carried over from another bundle's entry of the same name
    };

    static constexpr uint32_t kShortNameBytes = 16; // 15 characters and a zero byte
    // One entry in the table: name, short name, size of the bytes and the type; with padding.
    static constexpr uint64_t kEntryBytes = 4 + 4 + kShortNameBytes + 8 + 8;

    struct ResourceInfo {
        int32_t mState = eEntry_Read;
        char mShortName[kShortNameBytes] = {};
        Symbol mResNameSymbol;
        uint32_t mStreamOffset = 0;
        uint32_t mStreamSize = 0;
        Symbol mTypeSymbol;                       // the type's name as stored
        MetaClassDescription* mpType = nullptr;   // null when no known type has that name
        Ptr<DataStream> mpSource;                 // the bytes of an entry added as bytes
        HandleBase mHandle;                       // the resource's record, made when first needed
    };

    ResourceBundle();
    ~ResourceBundle();
    // The bundles of a handle record: the table written as described below, the record's bundle location
    // made on attach, saving and deleting through the record's location.
    static int32_t MetaOperation_StreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                               void* userData);
    static int32_t MetaOperation_OnAttachToHandle(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                                  void* userData);
    static int32_t MetaOperation_SaveResource(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                              void* userData);
    static int32_t MetaOperation_DeleteResource(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                                void* userData);
    // The bundle of a new record copied from a loaded one (user data: ResourceCopyRequest): the copy takes
    // the source's table and payload at once and reads the payload into memory in the background; when that
    // read completes it saves itself into its record's location and loads the save metadata it holds.
    static int32_t MetaOperation_CopyResource(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                              void* userData);

    // The bundle that kept entries are carried over from when a bundle is saved through its record (the
    // save manager's current save); none when none is installed.
    static void SetKeptSource(ResourceBundle* (*source)());
    static auto GetKeptSource() -> ResourceBundle* (*)();
    ResourceBundle(const ResourceBundle&) = delete;
    ResourceBundle& operator=(const ResourceBundle&) = delete;

    int32_t mVersion = 0;
    String mName;

    ResourceInfo* FindResourceInfo(const Symbol& name);
    const std::vector<ResourceInfo>& Entries() const { return mResourceInfo; }

    // Puts the bytes of a resource into the bundle under the name (replacing an entry of that name).
    // False for an empty name or a null stream.
    bool AddResource(const String& name, const Ptr<DataStream>& bytes, MetaClassDescription* type);
    // Marks the named resource to be carried over from `from` when the bundle is written; an existing
    // entry only changes its state.
    bool KeepResource(const String& name, MetaClassDescription* type);
    // The handle's resource goes into the bundle (an entry of its name is released and reused); it is
    // written from its object the next time the bundle is written. False for an empty handle.
    bool AddResource(const HandleBase& handle);
    bool KeepResource(const HandleBase& handle);
    // A new object of the type in the bundle under the name, held in memory until the bundle is written; an
    // existing entry of that name answers its handle and makes nothing. Empty without a bundle location.
    HandleBase CreateResource(const String& name, MetaClassDescription* type);
    // The entry's handle on its record in the bundle location; empty for an absent name.
    HandleBase GetResourceHandle(const Symbol& name);
    // The location the bundle became on attach (null before).
    const Ptr<ResourceConcreteLocation>& GetLocation() const { return mpLocation; }
    // The copy into the bundle's file still in flight after a save through its record (0: none). The
    // bundle already reads from the bytes being copied.
    uint32_t GetPendingRequest() const { return mPendingRequest; }
    HandleObjectInfo* GetOwnRecord() const { return mpOwnRecord; }
    // Waits for the copy of the last save through the record to finish (main thread): true when that save
    // wrote the whole file, false when it failed or was dropped (the old file then stays).
    bool WaitForSave();

    // Removes every entry of that name; true when one went.
    bool RemoveResource(const Symbol& name);
    uint32_t RemoveResources(const ResourceSymbolSet& names);
    // The names of all entries, or of those of one type.
    void GetResourceSymbols(ResourceSymbolSet& names, MetaClassDescription* type = nullptr) const;
    String GetShortName(const Symbol& name) const;
    uint64_t GetStoredSize(const Symbol& name) const;
    MetaClassDescription* GetResourceType(const Symbol& name) const;

    // A stream over the bytes of a stored entry; null for any other entry or when nothing is stored.
    Ptr<DataStream> OpenResource(const Symbol& name) const;

    // Reads a whole bundle file: the table and the payload region. False (and the bundle unchanged) for a
    // file that is no bundle, is cut short or whose table does not fit its sections.
    bool Read(const Ptr<DataStream>& file);
    // Writes the bundle into memory; kept entries take their bytes from `keptFrom`. Every entry must give
    // all of its bytes back, or nothing is answered (null). Afterwards the bundle describes the new bytes.
    Ptr<DataStream> Write(const ResourceBundle* keptFrom = nullptr);
    // Writes the bundle to a file at `path`: the old file is replaced only by a complete new one.
    bool Save(const String& path, const ResourceBundle* keptFrom = nullptr);

    const Ptr<DataStream>& GetDataStream() const { return mpDataStream; }

    // Fills the 16 short-name bytes from a name text: its first 15 characters and a zero byte.
    static void MakeShortName(const String& name, char (&shortName)[kShortNameBytes]);

    // Bundle jobs in flight (saves not yet completed), read by the scripts' saving question.
    static int32_t JobsInFlight() { return sJobsInFlight.load(std::memory_order_acquire); }

private:
    friend struct MetaTypeSetUp<ResourceBundle>;
    bool WriteEntry(MetaStream& stream, ResourceInfo& entry, const ResourceBundle* keptFrom);
    // The body of a bundle file inside an open meta stream, either way; reading fills this bundle, which
    // the callers make fresh and keep only when the whole read succeeded.
    // With `written`, the table as it went into the file (offsets and sizes filled in).
    bool WriteBody(MetaStream& stream, const ResourceBundle* keptFrom, std::vector<ResourceInfo>* written = nullptr);
    bool ReadBody(MetaStream& stream, MetaClassDescription* type);
    HandleBase& EntryHandle(ResourceInfo& entry);
    // Lets go of what an entry holds before it is reused or removed.
    void ReleaseEntry(ResourceInfo& entry);
    void TakeReadState(ResourceBundle& read);
    // Takes the entries, version and payload of a bundle read or just written; the index is the one given,
    // or (null) the bundle's own, when the entries name the same resources in the same order.
    void TakeEntries(std::vector<ResourceInfo>& entries, int32_t version, Ptr<DataStream>& data,
                     std::unordered_map<Symbol, size_t>* index);
    // The state a read of the bytes just written would give, from the table that was written: only the
    // payload region is looked up in them. False when the bytes do not hold that table's payload.
    bool AdoptWritten(const Ptr<DataStream>& written, std::vector<ResourceInfo>& table);
    // The first entry of a name, through the index: a save looks up every runtime set by name.
    const ResourceInfo* Lookup(const Symbol& name) const;
    ResourceInfo& AppendEntry(const Symbol& name);
    // After the table changed other than by appending.
    void Reindex();

    std::vector<ResourceInfo> mResourceInfo;
    std::unordered_map<Symbol, size_t> mIndex; // name -> position of its first entry in mResourceInfo
    Ptr<DataStream> mpDataStream; // the payload region, null when nothing is stored
    Ptr<ResourceConcreteLocation> mpLocation;
    HandleObjectInfo* mpOwnRecord = nullptr;
    uint32_t mPendingRequest = 0;
    PendingBundleSave* mpPendingSave = nullptr; // what that copy's completion knows of this bundle
    bool mbLastSaveWhole = false;               // the last save through the record wrote the whole file
    friend struct PendingBundleSave;
    void ForgetPendingSave();
    // A copy saves itself into its record's location (or `fallback`) under its name, then loads its save
    // metadata.
    void SaveCopy(const ConcreteLocationRef& fallback);
    struct PendingBundleCopy* mpPendingCopy = nullptr; // the background read of a copy's payload
    friend struct PendingBundleCopy;

    static std::atomic<int32_t> sJobsInFlight;
};

// A loaded bundle seen as a read-only location: its entries are found, listed and opened through the
// ordinary location calls. Named after the location holding the bundle file, the file's name and "/"
// ("<User>/" and "game1.bundle" give "<User>/game1.bundle/").
class ResourceConcreteLocation_Bundle final : public ResourceConcreteLocation {
public:
    // `bundle` null: the bundle is the object of the record at the bundle address, loaded when asked.
    ResourceConcreteLocation_Bundle(const Symbol& name, const ResourceAddress& bundleAddress,
                                    std::shared_ptr<ResourceBundle> bundle);
    ~ResourceConcreteLocation_Bundle() override;

    // The location for a bundle read from `file` named `fileName` in `holder` (null: a cache name unique
    // to the bundle); an existing location of that name is answered as it is. Null when the file is no
    // readable bundle.
    static Ptr<ResourceConcreteLocation> Create(ResourceConcreteLocation* holder, const String& fileName,
                                                const Ptr<DataStream>& file);
    static Symbol MakeName(ResourceConcreteLocation* holder, const String& fileName, const void* bundle);

    const std::shared_ptr<ResourceBundle>& GetBundle() const { return mpBundle; }
    void SetHolder(const Symbol& holderName, const Symbol& fileName) {
        mHolderName = holderName;
        mFileName = fileName;
    }

    // No pattern: every entry; "*.ext": the entries of the type with that extension (false when no type
    // has it); any other pattern: false.
    bool GetResourceSymbols(ResourceSymbolSet& names, const String& pattern = String()) override;
    ResourceAddress GetAddress() override;
    bool HasResource(const Symbol& name) override;
    uint32_t GetAccess(const Symbol& name) override;
    bool SetAccess(const Symbol& name, uint32_t access) override;
    bool MakeWritable(const Symbol& name) override;
    bool ReservedTest(const Symbol& name) override;
    bool ReservedPairTest(const Symbol& first, const Symbol& second) override;
    bool GetResourceInfo(const Symbol& name, ResourceLocationInfo& info) override;
    String GetResourceName(const Symbol& name) override;
    // Read access (exactly 1) only.
    Ptr<DataStream> OpenResource(const Symbol& name, uint32_t access, int32_t create) override;
    bool DeleteResource(const Symbol& name) override;
    Ptr<DataStream> CreateResource(const String& name, uint32_t access) override;

private:
    // The bundle, kept loaded and locked by `lock` while the caller uses it; null when there is none.
    ResourceBundle* Acquire(HandleLock<ResourceBundle>& lock);

    ResourceAddress mBundleAddress;
    Symbol mHolderName; // the location holding the bundle file, and the file's name there
    Symbol mFileName;
    ResourceAddress mLocationAddress;
    std::shared_ptr<ResourceBundle> mpBundle;
    std::mutex mLock; // the bundle's table may be asked from loader threads
};

template <>
struct MetaTypeName<ResourceBundle::ResourceInfo> {
    static constexpr auto kName = MetaName("ResourceBundle::ResourceInfo");
};
template <>
struct MetaTypeSetUp<ResourceBundle::ResourceInfo> {
    static void Describe(MetaTypeBuilder<ResourceBundle::ResourceInfo>& b);
};
template <>
struct MetaTypeName<ResourceBundle> {
    static constexpr auto kName = MetaName("ResourceBundle");
};
template <>
struct MetaTypeSetUp<ResourceBundle> {
    static void Describe(MetaTypeBuilder<ResourceBundle>& b);
};
