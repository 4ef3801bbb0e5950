#pragma once

#include <cstdint>
#include <map>

#include "GameEngine/containers/LinkedList.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"
#include "GameEngine/render/RenderList.h"
#include "GameEngine/render/RxRenderResource.h"

struct MetaClassDescription;
struct MetaMemberEntry;
class HandleObjectInfo;
class RxEffectBinaryData;

// A compiled shader effect resource (".rxfxb"): one effect type at one feature set, with entries that hold
// the programs of each variance per platform. Effects are made from the entries on demand and kept by the
// variance keys that asked for them (several keys may share one effect).
//
// Game thread: loading, GetEffect. The render thread initialises loaded effects through the update queue.
class RxEffectBinary : public RxRenderResource {
public:
    RxEffectBinary();
    // Never called by the engine; tools name a binary this way.
    RxEffectBinary(int32_t effectType, uint32_t features, int32_t technique);
    ~RxEffectBinary() override;

    // The effect of a variance key, made from its entry on first use; null when this platform has no entry
    // for the reduced key or its programs do not compile.
    RxEffect* GetEffect(uint32_t variance);

    // Takes ownership of an entry (tools and tests building a binary to write).
    void AddEntry(RxEffectBinaryData* entry);
    RxEffectBinaryData* GetFirstEntry() const { return mEntries.GetHead(); }
    int32_t GetEntryCount() const { return mEntries.GetCount(); }
    int32_t GetEffectCount() const { return mEffects.GetCount(); }
    int32_t GetKeyCount() const { return int32_t(mEffectsByVariance.size()); }
    HandleObjectInfo* GetHandleRecord() const { return mpHandleRecord; }

    void OnReleaseRequested() override { mpHandleRecord = nullptr; }
    // Programs live on the device: every effect goes and is made again on the next GetEffect.
    void OnDeviceLost() override;

    // Operations of the description: 74 streams the fields and the entries, 75 queues the programs of the
    // loaded effects, 72 is told that the object was attached to its handle record, 76 releases the binary
    // as a render resource, 77 writes the device bytes it accounts into the int32 user data.
    static int32_t MetaOperation_StreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                               void* userData);
    static int32_t MetaOperation_StreamFinish(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                              void* userData);
    static int32_t MetaOperation_OnAttachToHandle(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                                  void* userData);
    static int32_t MetaOperation_DeleteUnloadedObject(void* object, MetaClassDescription* type,
                                                      MetaMemberEntry* member, void* userData);
    static int32_t MetaOperation_QueryVideoMemory(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                                  void* userData);

    uint32_t mStateCrc = 0;
    int32_t mVersion = 0;
    int32_t mEffectType = 0;
    uint32_t mEffectFeatures = 0;
    int32_t mEffectTechnique = 0;

private:
    int32_t StreamEntries(class MetaStream& stream);
    void DeleteEffects();
    bool CanMakeEffects() const;

    LinkedList<RxEffectBinaryData> mEntries;
    HandleObjectInfo* mpHandleRecord = nullptr;
    LinkedList<RxEffect> mEffects;
    std::map<uint32_t, RxEffect*> mEffectsByVariance;
};

template <>
struct MetaTypeName<RxEffectBinary> {
    static constexpr auto kName = MetaName("RxEffectBinary");
};
template <>
struct MetaTypeSetUp<RxEffectBinary> {
    static void Describe(MetaTypeBuilder<RxEffectBinary>& b);
};
