/*
 * Turns stored effect programs into effects that can be drawn with, and writes the entries back to
 * streams. Reading a stream fills the entry list and makes an empty effect for usable PC entries;
 * the finish step then gives them their programs, on the drawing thread if an update queue exists.
 * GetEffect serves effects by variance and makes missing ones on demand. The effect list owns the
 * effects, while the variance map only points at them and may lead to one effect from several
 * keys, so map entries must go before or together with their effect.
 */
#include "GameEngine/render/RxEffectBinary.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/render/RenderFrameManager.h"
#include "GameEngine/render/RenderResourceUpdateQueue.h"
#include "GameEngine/render/RxEffectBinaryData.h"
#include "GameEngine/render/RxEffectManager.h"
#include "GameEngine/render/RxEffectTypes.h"
#include "GameEngine/resource/HandleObjectInfo.h"

namespace {

constexpr const char* kBinaryChannel = "Render";
constexpr int32_t eMetaOp_OutOfMemory = 3;

// Gives a loaded effect its programs on the thread that draws. A program that does not compile is told and
// leaves the effect without passes; it does not hold the frame's other updates back.
class EffectInitCommand final : public RenderResourceCommand {
public:
    // Both pointers are plain ones into the binary that is the command's target, so the binary
    // must keep its entries and effects until the command has run.
    EffectInitCommand(RxEffectBinaryData* entry, RxEffect* effect) : mpEntry(entry), mpEffect(effect) {}
    bool Execute(uint32_t, RxRenderResource* target) override {
        // The cast holds because StreamFinish queues this command with an RxEffectBinary as its
        // target.
        mpEntry->InitializeEffect(mpEffect, static_cast<RxEffectBinary*>(target));
        return true;
    }

private:
    RxEffectBinaryData* mpEntry;
    RxEffect* mpEffect;
};

} // namespace

RxEffectBinary::RxEffectBinary() { SetCategory(eRenderResource_Effect); }

// Describes a binary in code instead of reading one. It starts without entries; they come through
// AddEntry.
RxEffectBinary::RxEffectBinary(int32_t effectType, uint32_t features, int32_t technique) : RxEffectBinary() {
    mVersion = 1;
    mEffectType = effectType;
    mEffectFeatures = features;
    mEffectTechnique = technique;
}

RxEffectBinary::~RxEffectBinary() {
    // Queued init commands point at the entries and effects deleted below, so the drawing thread
    // has to be idle first. When that thread itself runs the destructor, it must not wait for
    // itself.
    if (!RenderFrameManager::IsRenderThread()) RenderThreadWaitIdle();
    mEntries.DeleteAll();
    mEffectsByVariance.clear();
    DeleteEffects();
    mpHandleRecord = nullptr;
}

// The binary owns the entry from here on and deletes it in its destructor. No effect is made yet;
// GetEffect does that when the variance is first asked for.
void RxEffectBinary::AddEntry(RxEffectBinaryData* entry) {
    if (entry) mEntries.PushBack(entry);
}

// The variance map must be cleared before this call, as the destructor and OnDeviceLost do, or it
// would keep pointers to deleted effects.
void RxEffectBinary::DeleteEffects() {
    while (RxEffect* effect = mEffects.GetHead()) {
        mEffects.Remove(effect);
        EngineDelete(effect);
    }
}

bool RxEffectBinary::CanMakeEffects() const { return IsValidEffectType(mEffectType); }

// Tries the cheapest source first: the map under the variance asked for, the map under the reduced
// variance, the effect manager, and last the stored entries. Null means that none of them could
// give an effect; nothing is remembered about the failure, so a later call tries again.
RxEffect* RxEffectBinary::GetEffect(uint32_t variance) {
    if (auto found = mEffectsByVariance.find(variance); found != mEffectsByVariance.end()) return found->second;
    if (!CanMakeEffects()) return nullptr;
    // The reduction works on local copies, so the binary keeps its full feature set for the next
    // request.
    uint32_t features = mEffectFeatures;
    uint32_t reduced = variance;
    ReduceEffectFeatures(mEffectType, mEffectTechnique, features, reduced);
    if (auto found = mEffectsByVariance.find(reduced); found != mEffectsByVariance.end()) {
        // The requested key is remembered as an alias. If variance 7 reduces to 3 and 3 is known,
        // 7 now leads to the same effect and the next request for 7 ends at the first lookup.
        mEffectsByVariance[variance] = found->second;
        return found->second;
    }
    if (RxEffectManagerImpl* manager = GetEffectManager()) {
        if (RxEffect* made = manager->CreateEffect(mEffectType, mEffectTechnique, features, reduced)) {
            // An effect from the manager joins the owned list as well, so DeleteEffects deletes it
            // like the others.
            mEffects.PushBack(made);
            mEffectsByVariance[variance] = made;
            return made;
        }
    }
    RxEffectBinaryData* entry = mEntries.GetHead();
    for (; entry; entry = entry->mpNext)
        if (entry->mVariance == reduced && entry->mPlatform == ePlatform_PC) break;
    if (!entry) return nullptr;
    // The programs are made on the calling thread here, not by a queued command, so the drawing
    // thread must be idle before this goes on.
    RenderThreadWaitIdle();
    RxEffect* effect = entry->CreateEffect(this);
    if (!effect) return nullptr;
    if (!entry->InitializeEffect(effect, this)) {
        // The effect is in neither the list nor the map yet, so deleting it is all the clean-up
        // needed.
        EngineDelete(effect);
        return nullptr;
    }
    mEffects.PushBack(effect);
    mEffectsByVariance[variance] = effect;
    AddSize(entry->GetDeviceMemorySize());
    return effect;
}

void RxEffectBinary::OnDeviceLost() {
    // Without a handle record there is nothing to reload from, so the effects are left as they
    // are.
    if (!mpHandleRecord) return;
    mEffectsByVariance.clear();
    DeleteEffects();
    SetSize(0);
    // Entries still in memory are enough for GetEffect to rebuild effects on demand; only a binary
    // without entries has to be loaded again.
    if (mEntries.IsEmpty()) mpHandleRecord->Load();
}

// The stream holds a count and then one block per entry: the type's hash as a Symbol, followed by
// the members of that type. The write and read halves must keep to the same layout. Every return
// inside an entry leaves its block first, so that blocks stay balanced.
int32_t RxEffectBinary::StreamEntries(MetaStream& stream) {
    MetaClassDescription* symbolType = TypeDescriptionOf<Symbol>();
    MetaClassDescription* baseType = TypeDescriptionOf<RxEffectBinaryData>();
    if (stream.mMode == eMetaStream_Write) {
        int32_t count = mEntries.GetCount();
        if (!stream.Value32(&count)) return eMetaOp_Fail;
        for (RxEffectBinaryData* entry = mEntries.GetHead(); entry; entry = entry->mpNext) {
            MetaClassDescription* type = entry->GetTypeDescription();
            stream.EnterBlock();
            Symbol name(type->mHash);
            int32_t result = MetaPerformOperation(&name, symbolType, nullptr, ::MetaOperation_StreamMembers, &stream);
            if (result == eMetaOp_Succeed)
                result = MetaPerformOperation(entry->GetObjectPointer(), type, nullptr, ::MetaOperation_StreamMembers, &stream);
            stream.LeaveBlock();
            if (result != eMetaOp_Succeed) return result;
        }
        return eMetaOp_Succeed;
    }

    int32_t count = 0;
    if (!stream.Value32(&count)) return eMetaOp_Fail;
    for (int32_t i = 0; i < count; ++i) {
        stream.EnterBlock();
        Symbol name;
        int32_t result = MetaPerformOperation(&name, symbolType, nullptr, ::MetaOperation_StreamMembers, &stream);
        if (result != eMetaOp_Succeed) {
            stream.LeaveBlock();
            return result;
        }
        MetaClassDescription* type = MetaClassDescription::FindByHash(name.GetCRC());
        // An entry of a type this program does not know, or of one that is no entry, is passed over.
        if (!type || (type != baseType && !type->IsDerivedFrom(baseType))) {
            if (type)
                ConsoleMessage(0, kBinaryChannel, "An effect binary entry of type %s is no effect entry; it is skipped",
                               type->mTypeName);
            else
                ConsoleMessage(0, kBinaryChannel, "An effect binary entry of unknown type %s is skipped",
                               name.ToDecimalText());
            // The members of a skipped entry were not read; leaving the block is what brings the
            // stream to the next entry.
            stream.LeaveBlock();
            continue;
        }
        void* object = type->New();
        if (!object) {
            stream.LeaveBlock();
            return eMetaOp_OutOfMemory;
        }
        // The base part need not start at the object's own address, so both pointers are kept: the
        // object with its real type for streaming and deleting, the entry for the list.
        auto* entry = static_cast<RxEffectBinaryData*>(type->CastToBase(object, baseType));
        if (!entry) {
            type->Delete(object);
            stream.LeaveBlock();
            return eMetaOp_Fail;
        }
        result = MetaPerformOperation(object, type, nullptr, ::MetaOperation_StreamMembers, &stream);
        // The effect gets no programs yet; that is left to the finish step. Entries for other
        // platforms make no effect but stay in the list, so writing the binary keeps them.
        if (result == eMetaOp_Succeed && entry->mPlatform == ePlatform_PC && CanMakeEffects()) {
            AddSize(entry->GetDeviceMemorySize());
            RxEffect* effect = entry->CreateEffect(this);
            if (!effect) {
                result = eMetaOp_OutOfMemory;
            } else {
                // A second entry of the same key keeps the first one's effect.
                auto [at, inserted] = mEffectsByVariance.emplace(entry->mVariance, effect);
                (void)at;
                if (inserted)
                    mEffects.PushBack(effect);
                else
                    EngineDelete(effect);
            }
        }
        // The entry is added even when reading it failed, because the list is what owns it and
        // deletes it later.
        mEntries.PushBack(entry);
        stream.LeaveBlock();
        if (result != eMetaOp_Succeed) return result;
    }
    return eMetaOp_Succeed;
}

int32_t RxEffectBinary::MetaOperation_StreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                                    void* userData) {
    auto* stream = static_cast<MetaStream*>(userData);
    if (!object || !stream) return eMetaOp_Fail;
    auto* binary = static_cast<RxEffectBinary*>(object);
    // Stamped before the default streaming, which writes the described members; any later and the
    // old value would be saved.
    if (stream->mMode == eMetaStream_Write) binary->mStateCrc = GetEffectTableStamp();
    const int32_t result = MetaDefaultStreamMembers(object, type, member, userData);
    if (result != eMetaOp_Succeed) return result;
    if (stream->mMode == eMetaStream_Read) {
        const Symbol* name = stream->StreamName();
        ConsoleMessage(2, kBinaryChannel, "Effect binary %s",
                       name ? HandleLocationServices::NameForMessage(nullptr, *name).c_str() : "");
        if (!IsValidEffectType(binary->mEffectType))
            ConsoleMessage(0, kBinaryChannel, "An effect binary names effect type %d, which does not exist; it makes no effect",
                           int(binary->mEffectType));
    }
    // The entries come after the members because StreamEntries needs the effect type just read to
    // decide whether effects can be made.
    return binary->StreamEntries(*stream);
}

// The returned result is that of the default finish step alone; a program that fails does not make
// the load fail.
int32_t RxEffectBinary::MetaOperation_StreamFinish(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                                   void* userData) {
    const int32_t result = MetaDefaultStreamFinish(object, type, member, userData);
    if (!object) return result;
    auto* binary = static_cast<RxEffectBinary*>(object);
    RenderResourceUpdateQueue* queue = RenderFrameManager::CurrentUpdateQueue();
    for (RxEffectBinaryData* entry = binary->mEntries.GetHead(); entry; entry = entry->mpNext) {
        auto found = binary->mEffectsByVariance.find(entry->mVariance);
        // When the effect type is invalid no effects were made, so the loop passes over the
        // entries.
        if (found == binary->mEffectsByVariance.end()) continue;
        if (queue) {
            auto* command = EngineNew<EffectInitCommand>(entry, found->second);
            if (command) queue->AddCommand(binary, command, 0, true);
            continue;
        }
        // No frame to carry the work: the programs are made here, and an effect whose programs fail is
        // dropped so that the next GetEffect tries again.
        if (!entry->InitializeEffect(found->second, binary)) {
            RxEffect* failed = found->second;
            // Several variances may lead to the failed effect, so the whole map is searched.
            // Erasing returns the next iterator, which keeps the walk valid.
            for (auto it = binary->mEffectsByVariance.begin(); it != binary->mEffectsByVariance.end();)
                it = it->second == failed ? binary->mEffectsByVariance.erase(it) : std::next(it);
            binary->mEffects.Remove(failed);
            EngineDelete(failed);
        }
    }
    return result;
}

int32_t RxEffectBinary::MetaOperation_OnAttachToHandle(void* object, MetaClassDescription* type,
                                                       MetaMemberEntry* member, void* userData) {
    const int32_t result = MetaDefaultAttachToHandle(object, type, member, userData);
    if (result != eMetaOp_Succeed || !object) return result;
    auto* binary = static_cast<RxEffectBinary*>(object);
    auto* record = static_cast<HandleObjectInfo*>(userData);
    // OnDeviceLost reloads through this record, and does nothing until it is set.
    binary->mpHandleRecord = record;
    if (record && binary->GetSize() > 0) record->SetSizeKB(uint32_t(sizeof(RxEffectBinary)));
    return result;
}

int32_t RxEffectBinary::MetaOperation_DeleteUnloadedObject(void* object, MetaClassDescription*, MetaMemberEntry*, void*) {
    RxRenderResource::Release(static_cast<RxEffectBinary*>(object));
    return eMetaOp_Succeed;
}

int32_t RxEffectBinary::MetaOperation_QueryVideoMemory(void* object, MetaClassDescription*, MetaMemberEntry*,
                                                       void* userData) {
    if (!object || !userData) return eMetaOp_Fail;
    // The size is kept in 64 bits but the caller's result is an int32_t, so it is capped:
    // 3221225472 bytes are reported as 2147483647, not as a negative number.
    const uint64_t bytes = static_cast<RxEffectBinary*>(object)->GetSize();
    *static_cast<int32_t*>(userData) = int32_t(std::min<uint64_t>(bytes, INT32_MAX));
    return eMetaOp_Succeed;
}

// The entry list is not described as a member; it reaches the stream only through the
// StreamMembers operation registered here, which runs the default member streaming first.
void MetaTypeSetUp<RxEffectBinary>::Describe(MetaTypeBuilder<RxEffectBinary>& b) {
    b.Extension("rxfxb");
    b.AddFlags(MetaFlag_VideoMemory);
    b.Member("mStateCrc", &RxEffectBinary::mStateCrc);
    b.Member("mVersion", &RxEffectBinary::mVersion);
    b.Member("mEffectType", &RxEffectBinary::mEffectType);
    b.Member("mEffectFeatures", &RxEffectBinary::mEffectFeatures);
    b.Member("mEffectTechnique", &RxEffectBinary::mEffectTechnique);
    b.Operation(MetaOperation_StreamMembers, &RxEffectBinary::MetaOperation_StreamMembers);
    b.Operation(MetaOperation_StreamFinish, &RxEffectBinary::MetaOperation_StreamFinish);
    b.Operation(MetaOperation_OnAttachToHandle, &RxEffectBinary::MetaOperation_OnAttachToHandle);
    b.Operation(MetaOperation_DeleteUnloadedObject, &RxEffectBinary::MetaOperation_DeleteUnloadedObject);
    b.Operation(MetaOperation_QueryVideoMemory, &RxEffectBinary::MetaOperation_QueryVideoMemory);
}
