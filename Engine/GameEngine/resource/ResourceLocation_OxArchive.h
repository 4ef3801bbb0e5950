#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "GameEngine/resource/OxArchive2.h"
#include "GameEngine/resource/ResourceConcreteLocation.h"

// One archive hung in the location tree as a read-only concrete location: every query is forwarded to the
// archive's reader, which the location owns. Its address is the reader's archive address ("oxarch:" with
// the archive file as parent), so the resources found here are addressed inside that archive.
//
// Lifecycle: Create opens the archive and builds the location through New (which registers it); the reader
// is replaced only by ReplaceArchive; deleting the location (Delete or the locations' shutdown) lets go of
// the reader, then the concrete base. Every operation holds a counted reference to the reader it uses, so a
// reader replaced while loader threads ask the location is deleted when the last of them is done with it.
class ResourceLocation_OxArchive final : public ResourceConcreteLocation {
public:
    ResourceLocation_OxArchive(const Symbol& name, OxArchive2* reader, bool keepInMemory)
        : ResourceConcreteLocation(name), mpReader(reader), mbKeepInMemory(keepInMemory) {}
    ~ResourceLocation_OxArchive() override;

    // The location registered under the name, of whatever kind, without reading the stream; otherwise a
    // new archive location over the archive the stream holds. Null when the stream holds no archive: then
    // nothing is registered.
    static Ptr<ResourceConcreteLocation> Create(const Symbol& name, const Ptr<DataStream>& archive, bool keepInMemory);
    // Gives an archive location the archive of another stream; answers the new reader, or null (nothing
    // changed) when the location is no archive location or the stream holds no archive.
    static OxArchive2* ReplaceArchive(ResourceConcreteLocation* location, const Ptr<DataStream>& archive);

    // With the keep-in-memory flag, the archive's container reads its whole source into memory once and
    // serves its pages from there, until DropMemoryCache. Without it, both do nothing.
    void CacheInMemory() override;
    void DropMemoryCache() override;
    bool GetResourceSymbols(ResourceSymbolSet& names, const String& pattern = String()) override;
    bool GetResourceNames(ResourceNameSet& names, const String& pattern = String()) override;
    ResourceAddress GetAddress() override;
    bool HasResource(const Symbol& name) override;
    uint32_t GetAccess(const Symbol& name) override;
    bool SetAccess(const Symbol& name, uint32_t access) override;
    bool MakeWritable(const Symbol& name) override;
    bool ReservedTest(const Symbol& name) override;
    bool GetResourceInfo(const Symbol& name, ResourceLocationInfo& info) override;
    String GetResourceName(const Symbol& name) override;
    // Read access only; the create flag is ignored.
    Ptr<DataStream> OpenResource(const Symbol& name, uint32_t access, int32_t create) override;
    bool DeleteResource(const Symbol& name) override;
    bool ReservedPairTest(const Symbol& first, const Symbol& second) override;
    Ptr<DataStream> CreateResource(const String& name, uint32_t access) override;

    // The current reader; it stays valid until the next ReplaceArchive (use Reader() on other threads).
    OxArchive2* GetArchive() const { return Reader().get(); }
    // A counted reference to the current reader.
    std::shared_ptr<OxArchive2> Reader() const;
    bool GetKeepInMemory() const { return mbKeepInMemory; }

private:
    mutable std::mutex mReaderLock; // guards the pointer, not the reader
    std::shared_ptr<OxArchive2> mpReader;
    bool mbKeepInMemory;
    // The reader's one-page name cache is not safe for overlapping lookups; any thread may ask for a name.
    std::mutex mNameLock;
};
