/*
 * Keeps a chore's two record arrays, resources and agents, and streams, edits and loads them.
 * Agents refer to resources by index, so adding, removing and reading all have to keep those
 * indices valid. The chore's described members go to the stream first and carry the two counts.
 * The resource records follow, then the agent records, so an agent's indices can be checked as it
 * is read. An embedded resource carries its object behind its own members, and a lock and a flag
 * on the object's handle record hold it until ReleaseObject undoes both.
 */
#include "GameEngine/chore/Chore.h"

#include "GameEngine/chore/ChoreContainers.h"
#include "GameEngine/chore/TransitionMapMixing.h"
#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/meta/MetaStateChecksum.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/scene/WalkPathMap.h"

#include <algorithm>
#include <cinttypes>

namespace {

// Any mode other than write counts as reading, so the stream functions below have just two paths.
bool Reading(const MetaStream& stream) { return stream.mMode != eMetaStream_Write; }

// Arrays grow by the larger of their capacity and 8, so editing loops do not reallocate on every append.
template <class T>
bool GrowForOne(DCArray<T>& array) {
    // With nothing allocated the capacity goes to 8, then 16, then 32; an array that starts at 4
    // goes to 12. False means there is no room for one more element, so callers must test the
    // answer before they push.
    if (array.GetSize() < array.GetCapacity()) return true;
    return array.Reserve(array.GetCapacity() + std::max(array.GetCapacity(), 8));
}

// A record's own operation when its type installs one, else the default.
int32_t RecordOperation(void* record, MetaClassDescription* type, int32_t id, MetaOperationFn fallback,
                        void* userData) {
    if (MetaOperationFn fn = type->GetOperation(static_cast<MetaOpId>(id))) return fn(record, type, nullptr, userData);
    return fallback(record, type, nullptr, userData);
}

// Works in both directions: the stream's mode decides whether the symbol is written out or filled
// in.
int32_t StreamSymbol(MetaStream& stream, Symbol& symbol) {
    return MetaPerformOperation(&symbol, TypeDescriptionOf<Symbol>(), nullptr, MetaOperation_StreamMembers, &stream);
}

// Whether a stored record count can follow in the bytes left; the message names the chore.
bool RecordCountFits(MetaStream& stream, const Chore& chore, int32_t count, MetaClassDescription* recordType,
                     const char* what) {
    // The lower bound of 1 keeps the division below valid for a record type whose smallest stored
    // size comes out as 0.
    const uint64_t minBytes = std::max<uint64_t>(1, MetaMinimumStoredBytes(recordType, &stream));
    const uint64_t position = stream.StreamPosition();
    const uint64_t size = stream.StreamSize();
    // A position at or past the end gives 0 rather than an unsigned wrap. With 1000 bytes,
    // position 900 and records of at least 20 bytes the room is 5: a count of 5 passes, 6 or -1 is
    // refused. Callers check this before Reserve, so a damaged count cannot ask for a huge array.
    const uint64_t room = (size > position ? size - position : 0) / minBytes;
    if (count >= 0 && uint64_t(count) <= room) return true;
    stream.ReadError("The chore %s stores %" PRId32 " %s at offset %" PRIu64 " but at most %" PRIu64 " can follow",
                     chore.mName.c_str(), count, what, position, room);
    return false;
}

} // namespace

// ---- ChoreResource --------------------------------------------------------------------------------------------

ChoreResource::ChoreResource() { mResourceProperties.AddFlags(0x4); }

// Needed for embedded objects above all: the lock and the flag on their record would otherwise
// outlive the resource that set them.
ChoreResource::~ChoreResource() { ReleaseObject(); }

// Looks at the first block alone and clamps a negative start, so -0.5 answers 0. A resource
// without blocks also starts at 0. The handle visit adds this to its base time.
float ChoreResource::GetStartTime() const {
    if (mBlocks.GetSize() == 0) return 0.0f;
    return std::max(0.0f, mBlocks[0].mStartTime);
}

// Agent resources return at once, since they hold no object. A plain reference just lets its
// handle go. An embedded object also has its extra lock and non-purgable flag taken back, the
// exact reverse of the end of ReadEmbeddedObject. mbEmbedded stays as it was; a second call finds
// no record and does no more than clear the handle again.
void ChoreResource::ReleaseObject() {
    if (mbIsAgentResource) return;
    HandleObjectInfo* record = mhObject.GetHandleObjectInfo();
    if (!record || !mbEmbedded) {
        mhObject.Clear();
        return;
    }
    // Keep the record alive past our own reference while its embedded hold is undone.
    HandleBase hold(record);
    mhObject.Clear();
    record->ModifyLockCount(-1);
    record->ClearFlags(HandleObjectInfo::eNonPurgable);
    hold.Clear();
}

// Renames the resource and, for a plain one, points its handle at the record of that name and
// type; a null type leaves the handle empty. An agent resource or one with an embedded object
// changes its name only, which is what SetAgentName relies on when it passes a null type.
void ChoreResource::SetResource(const Symbol& name, MetaClassDescription* type) {
    if (!mbIsAgentResource && !mbEmbedded) {
        ReleaseObject();
        if (type) mhObject = HandleObjectInfoTable::FindOrCreate(ResourceAddress(name), type);
    }
    mResName = name;
    // The length comes from an object that is already present and is 0 when there is none. An
    // agent resource leaves here with the length it had.
    void* object = mbIsAgentResource ? nullptr : mhObject.GetObjectIfPresent();
    if (!object && mbIsAgentResource) return;
    mResLength = 0.0f;
    if (object) {
        MetaClassDescription* objectType = mhObject.GetTypeDescription();
        // The type reports its own duration into mResLength. For a nested chore that is its stored
        // mLength; a type without this operation leaves the length at 0.
        if (MetaOperationFn duration = objectType->GetOperation(MetaOperation_QueryDuration))
            duration(object, objectType, nullptr, &mResLength);
    }
}

// Hands the load request on to the object already behind the handle, so that it loads what it
// refers to in turn. Disabled resources, empty handles and absent objects are passed over. When
// the object is a chore this leads back into Chore::LoadResources.
void ChoreResource::LoadResource() {
    if (!mbEnabled) return;
    HandleObjectInfo* record = mhObject.GetHandleObjectInfo();
    if (!record) return;
    void* object = record->GetObjectPointerIfPresent();
    if (!object) return;
    MetaClassDescription* type = record->GetTypeDescription();
    if (MetaOperationFn load = type->GetOperation(MetaOperation_LoadReferencedResources))
        load(object, type, nullptr, nullptr);
}

// The caller has already made sure that the record and its object exist, so neither is tested
// here. Two type symbols go first and the object's members after them, the order in which
// ReadEmbeddedObject takes them back. Both symbols are the record's type, because the stored
// pointer is a pointer to that type.
int32_t ChoreResource::WriteEmbeddedObject(MetaStream& stream) {
    HandleObjectInfo* record = mhObject.GetHandleObjectInfo();
    void* object = record->mpObject.load(std::memory_order_acquire);
    MetaClassDescription* type = record->GetTypeDescription();
    Symbol objectType = type->GetTypeSymbol();
    Symbol handleType = type->GetTypeSymbol();
    if (StreamSymbol(stream, objectType) != eMetaOp_Succeed || StreamSymbol(stream, handleType) != eMetaOp_Succeed)
        return eMetaOp_Fail;
    return MetaPerformOperation(object, type, nullptr, MetaOpId::MetaOperation_StreamMembers, &stream);
}

// Needs the resource's own members to have been read: mVersion picks the layout, and mResName
// appears in the errors. On success the new object belongs to its handle record; on a failure
// after it was made, it is deleted here.
int32_t ChoreResource::ReadEmbeddedObject(MetaStream& stream) {
    mhObject.Clear();
    // Taken before the type names are read, so the error messages point at the start of the
    // embedded data.
    const uint64_t position = stream.StreamPosition();
    Symbol objectName;
    Symbol handleName;
    // Version 0 stores the two type names as text and later versions store them as symbols. The
    // text is hashed into symbols here, so both layouts share the lookup below.
    if (mVersion != 0) {
        if (StreamSymbol(stream, objectName) != eMetaOp_Succeed || StreamSymbol(stream, handleName) != eMetaOp_Succeed)
            return eMetaOp_Fail;
    } else {
        String objectText;
        String handleText;
        if (!stream.ValueString(&objectText) || !stream.ValueString(&handleText)) return eMetaOp_Fail;
        objectName = Symbol(objectText);
        handleName = Symbol(handleText);
    }
    MetaClassDescription* objectType = MetaClassDescription::FindByHash(objectName.GetCRC());
    MetaClassDescription* handleType = MetaClassDescription::FindByHash(handleName.GetCRC());
    if (!objectType || !handleType) {
        stream.ReadError("The embedded object of chore resource %s at offset %" PRIu64 " is of an unknown type",
                         mResName.ToNameText(), position);
        return eMetaOp_Fail;
    }
    // The object is made as its own type but held through a handle of the second type, which
    // therefore has to be the same type or one of its bases.
    if (!objectType->IsDerivedFrom(handleType)) {
        stream.ReadError("The embedded %s of chore resource %s at offset %" PRIu64 " is no %s", objectType->mTypeName,
                         mResName.ToNameText(), position, handleType->mTypeName);
        return eMetaOp_Fail;
    }
    void* object = objectType->New();
    if (!object) {
        stream.ReadError("The embedded %s of chore resource %s at offset %" PRIu64 " cannot be made",
                         objectType->mTypeName, mResName.ToNameText(), position);
        return eMetaOp_Fail;
    }
    const int32_t read = MetaPerformOperation(object, objectType, nullptr, MetaOpId::MetaOperation_StreamMembers, &stream);
    // The base part may lie at another address than the whole object. The record is given the base
    // pointer, while deletion keeps using the original pointer with the object's own type.
    void* asHandleType = read == eMetaOp_Succeed ? objectType->CastToBase(object, handleType) : nullptr;
    if (!asHandleType) {
        objectType->Delete(object);
        // A failed read passes its own code on. A read that succeeded but whose cast gave null
        // becomes a plain failure.
        return read == eMetaOp_Succeed ? eMetaOp_Fail : read;
    }
    mhObject = HandleObjectInfoTable::CreateForObject(asHandleType, handleType, true);
    if (HandleObjectInfo* record = mhObject.GetHandleObjectInfo()) {
        // The object's data came from the chore's own stream, so the record is locked and marked
        // against purging. ReleaseObject undoes these two steps when mbEmbedded is set, so the
        // flag and this hold must stay in step.
        record->ModifyLockCount(+1);
        record->AddFlags(HandleObjectInfo::eNonPurgable);
        return eMetaOp_Succeed;
    }
    objectType->Delete(object);
    return eContainerOp_OutOfMemory;
}

int32_t ChoreResource::MetaOperation_StreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                                   void* userData) {
    auto* resource = static_cast<ChoreResource*>(object);
    MetaStream& stream = *static_cast<MetaStream*>(userData);
    if (!Reading(stream)) {
        resource->mVersion = kCurrentVersion;
        HandleObjectInfo* record = resource->mhObject.GetHandleObjectInfo();
        // Corrected before the members are written: otherwise the stored flag would promise an
        // object that does not follow, and a reader would take the next record's bytes for it.
        if (resource->mbEmbedded && (!record || !record->mpObject.load(std::memory_order_acquire)))
            resource->mbEmbedded = false;
        const int32_t members = MetaDefaultStreamMembers(object, type, member, userData);
        if (members != eMetaOp_Succeed || !resource->mbEmbedded) return members;
        return resource->WriteEmbeddedObject(stream);
    }
    // A record read over an old one lets the old embedded object go first.
    resource->ReleaseObject();
    // The release above has to come before this call, because it decides by mbIsAgentResource and
    // mbEmbedded, and this read overwrites both.
    const int32_t members = MetaDefaultStreamMembers(object, type, member, userData);
    if (members != eMetaOp_Succeed) {
        // The flag may already have been read as true although no lock was taken. Left set, it
        // would make a later ReleaseObject, from the destructor for instance, take away a lock
        // this resource never added.
        resource->mbEmbedded = false;
        resource->mhObject.Clear();
        return members;
    }
    if (resource->mbEmbedded) {
        const int32_t read = resource->ReadEmbeddedObject(stream);
        if (read != eMetaOp_Succeed) {
            resource->mbEmbedded = false;
            resource->mhObject.Clear();
            return read;
        }
    }
    // An agent resource is known by its name alone; SetResource never gives it a handle, and what
    // the stream held is dropped to match.
    if (resource->mbIsAgentResource) resource->mhObject.Clear();
    return eMetaOp_Succeed;
}

// ---- ChoreAgent -----------------------------------------------------------------------------------------------

int32_t ChoreAgent::AddResource(int32_t index) {
    // The answer is the position in this agent's list, not the chore's resource index passed in.
    // An index already listed is not added twice; -1 means the list could not grow.
    for (int32_t i = 0; i < mResources.GetSize(); ++i)
        if (mResources[i] == index) return i;
    if (!GrowForOne(mResources)) return -1;
    mResources.Push(index);
    return mResources.GetSize() - 1;
}

// Keeps the list in step with the chore's resource array, where everything behind the removed
// entry moves down by one. With 0, 2 and 5 listed, removing resource 2 leaves 0 and 4.
void ChoreAgent::OnResourceRemoved(int32_t index) {
    DCArray<int> kept;
    kept.Reserve(mResources.GetSize());
    for (int32_t i = 0; i < mResources.GetSize(); ++i) {
        const int value = mResources[i];
        if (value == index) continue;
        kept.Push(value > index ? value - 1 : value);
    }
    mResources = std::move(kept);
}

// Matches the agent's name against resource names; of several with the same name the first one is
// returned.
Ptr<ChoreResource> ChoreAgent::GetAgentResource() const {
    if (!mpChore) return nullptr;
    const Symbol name(mAgentName);
    for (int32_t i = 0; i < mpChore->GetNumResources(); ++i)
        if (mpChore->GetResource(i)->mResName == name) return mpChore->GetResource(i);
    return nullptr;
}

// An agent's own resources are tied to it by name alone, the agent's name with a suffix appended.
// That is why a rename has to carry them along.
Ptr<ChoreResource> ChoreAgent::FindOwnResource(const char* suffix) const {
    if (!mpChore) return nullptr;
    DCArray<int> found;
    if (!mpChore->FindResources(Symbol(mAgentName + suffix), found)) return nullptr;
    return mpChore->GetResource(found[0]);
}

// A resource that already exists is returned untouched: the priority and the flag given are
// applied only to one made here. Null comes back when nothing is found and creation is not wanted,
// when the agent has no chore, or when the chore could not add the resource.
Ptr<ChoreResource> ChoreAgent::GetOwnResource(const char* suffix, int32_t priority, uint32_t flag, bool create) {
    if (Ptr<ChoreResource> found = FindOwnResource(suffix)) return found;
    if (!create || !mpChore) return nullptr;
    const int32_t index = mpChore->AddResource(Symbol(mAgentName + suffix), nullptr, Chore::eAgentResource);
    if (index < 0) return nullptr;
    Ptr<ChoreResource> resource = mpChore->GetResource(index);
    resource->mControlAnimation.ClearValues();
    resource->SetPriority(priority);
    resource->mFlags.Set(flag);
    // AddResource on the chore only appends to the chore's array; this puts the new index into the
    // agent's list as well.
    AddResource(index);
    return resource;
}

Ptr<ChoreResource> ChoreAgent::GetBlockingResource(bool create) {
    return GetOwnResource(kBlockingSuffix, kBlockingPriority, ChoreResource::eBlocking, create);
}

Ptr<ChoreResource> ChoreAgent::GetPathBlockingResource(bool create) {
    return GetOwnResource(kPathBlockingSuffix, kPathBlockingPriority, ChoreResource::ePathBlocking, create);
}

void ChoreAgent::SetAgentName(const String& name) {
    // The agent's own resources follow its name; an agent without one had none to follow.
    if (!mAgentName.empty()) {
        if (Ptr<ChoreResource> own = GetAgentResource()) own->SetResource(Symbol(name), nullptr);
        if (Ptr<ChoreResource> blocking = FindOwnResource(kBlockingSuffix))
            blocking->SetResource(Symbol(name + kBlockingSuffix), nullptr);
        if (Ptr<ChoreResource> path = FindOwnResource(kPathBlockingSuffix))
            path->SetResource(Symbol(name + kPathBlockingSuffix), nullptr);
    }
    // Assigned last because the lookups above build their search names from the old name. For an
    // agent just made by AddAgent the old name is empty, so this is all that happens.
    mAgentName = name;
}

// Agents hold indices into the chore's resources and no objects of their own; the chore walks the
// resources itself, so there is nothing to load here.
int32_t ChoreAgent::MetaOperation_LoadReferencedResources(void*, MetaClassDescription*, MetaMemberEntry*, void*) {
    return eMetaOp_Succeed;
}

// ---- Chore ----------------------------------------------------------------------------------------------------

Chore::~Chore() { Clear(); }

void Chore::SetSelfHandle(const Handle<Chore>& handle) {
    // Copied first: clearing may drop the record that owns this chore only after the assignment is done.
    HandleBase previous = mhSelf;
    mhSelf = handle;
}

// Names are compared without regard to case, so AddAgent treats "Box" and "box" as the same agent.
int32_t Chore::FindAgent(const String& name) const {
    for (int32_t i = 0; i < mAgents.GetSize(); ++i)
        if (mAgents[i]->mAgentName.EqualsNoCase(name.c_str())) return i;
    return -1;
}

Ptr<ChoreAgent> Chore::GetAgent(int32_t index) const {
    if (index < 0 || index >= mAgents.GetSize()) return nullptr;
    return mAgents[index];
}

// Appends the matches in ascending order and does not empty the array first, so a caller that
// wants the first match at element 0 has to pass an empty one.
bool Chore::FindResources(const Symbol& name, DCArray<int>& indices) const {
    bool found = false;
    for (int32_t i = 0; i < mResources.GetSize(); ++i) {
        if (mResources[i]->mResName != name) continue;
        if (GrowForOne(indices)) indices.Push(i);
        found = true;
    }
    return found;
}

int32_t Chore::FindFlaggedAgent() const {
    for (int32_t i = 0; i < mAgents.GetSize(); ++i)
        if (mAgents[i]->mFlags.Test(ChoreAgent::ePlayWithoutAgent)) return i;
    return -1;
}

void Chore::GetAgentNames(DCArray<String>& names) const {
    for (int32_t i = 0; i < mAgents.GetSize(); ++i)
        if (GrowForOne(names)) names.Push(mAgents[i]->mAgentName);
}

// Takes the latest of each resource's final block end and its control animation's last key. A
// block that ends at 4 with a key at 5.5 gives 5.5. Just the last block in the array is looked at,
// so the blocks must be kept in time order. A chore with neither blocks nor keys answers 0.
float Chore::ComputeLength() const {
    float length = 0.0f;
    for (int32_t i = 0; i < mResources.GetSize(); ++i) {
        const ChoreResource& resource = *mResources[i];
        if (resource.mBlocks.GetSize() > 0)
            length = std::max(length, resource.mBlocks[resource.mBlocks.GetSize() - 1].mEndTime);
        const DCArray<Ptr<AnimationValueInterfaceBase>>& values = resource.mControlAnimation.mValues;
        for (int32_t v = 0; v < values.GetSize(); ++v)
            if (values[v]) length = std::max(length, values[v]->GetLastKeyTime());
    }
    return length;
}

// A positive length is stored as given, even when it is shorter than the content. Otherwise the
// length is computed, and kGrowLength lets it grow but not shrink: with 10 stored, a computed 8
// leaves 10 and a computed 12 gives 12.
void Chore::SetLength(float length) {
    if (length > 0.0f) {
        mLength = length;
        return;
    }
    const float computed = ComputeLength();
    if (length == kGrowLength && mLength > computed) return;
    mLength = computed;
}

void Chore::LoadResources() {
    // Resources may be chores that lead back to this one. The flag makes the inner call return at
    // once instead of recursing without end.
    if (mbLoadingResources) return;
    mbLoadingResources = true;
    HandleObjectInfo* own = mpHandleObjectInfo;
    // The lock holds this chore's own record while its resources load. The pointer is kept in a
    // local so that the unlock goes to the same record; a chore not attached to a handle has none.
    if (own) own->ModifyLockCount(+1);
    for (int32_t i = 0; i < mResources.GetSize(); ++i) mResources[i]->LoadResource();
    if (own) own->ModifyLockCount(-1);
    mbLoadingResources = false;
}

// Without eReuseResource a new resource is appended even when the name is already there; with it
// the first of that name is used. Answers the index in the chore's array, or -1 when memory runs
// out. The two nested-agent flags matter only when the type is a chore.
int32_t Chore::AddResource(const Symbol& name, MetaClassDescription* type, int32_t flags) {
    DCArray<int> found;
    int32_t index = FindResources(name, found) ? found[0] : -1;
    if (index < 0 || !(flags & eReuseResource)) {
        if (!GrowForOne(mResources)) return -1;
        auto* resource = EngineNew<ChoreResource>();
        if (!resource) return -1;
        mResources.Push(Ptr<ChoreResource>(resource));
        mNumResources = mResources.GetSize();
        resource->SetChore(this);
        // Set before SetResource, which reads this flag to decide whether to look up a handle
        // record for the name.
        resource->mbIsAgentResource = (flags & eAgentResource) != 0;
        resource->SetResource(name, type);
        index = mResources.GetSize() - 1;
    }
    if (!(flags & (eAddNestedAgents | eLinkNestedAgents)) || type != TypeDescriptionOf<Chore>()) return index;
    // A chore that names itself (or is mid-load) would recurse through its own agents: only loaded chores
    // other than this one give their agents.
    auto* nested = static_cast<Chore*>(mResources[index]->mhObject.GetObjectIfPresent());
    if (!nested || nested == this) return index;
    for (int32_t i = 0; i < nested->GetNumAgents(); ++i) {
        const String& agentName = nested->mAgents[i]->mAgentName;
        // Holds back only the adding. If this chore already has an agent called "default", linking
        // still gives it the resource.
        const bool isDefault = agentName.EqualsNoCase("default") && !(flags & eIncludeDefaultAgent);
        // Adding comes before linking, so with both flags an agent added here is also found by the
        // loop below and gets the resource index.
        if ((flags & eAddNestedAgents) && !isDefault && FindAgent(agentName) < 0) AddAgent(agentName);
        if (flags & eLinkNestedAgents)
            for (int32_t a = 0; a < mAgents.GetSize(); ++a)
                if (mAgents[a]->mAgentName.EqualsNoCase(agentName.c_str())) mAgents[a]->AddResource(index);
    }
    return index;
}

// Asking again for an existing name answers the existing index, so callers need not look first. -1
// means out of memory.
int32_t Chore::AddAgent(const String& name) {
    const int32_t existing = FindAgent(name);
    if (existing >= 0) return existing;
    if (!GrowForOne(mAgents)) return -1;
    auto* agent = EngineNew<ChoreAgent>();
    if (!agent) return -1;
    mAgents.Push(Ptr<ChoreAgent>(agent));
    mNumAgents = mAgents.GetSize();
    agent->SetChore(this);
    agent->SetAgentName(name);
    return mAgents.GetSize() - 1;
}

// An index out of range is ignored. Later resources move down by one, so indices a caller kept
// from before the call no longer fit; the agents' lists are corrected here.
void Chore::RemoveResource(int32_t index) {
    if (index < 0 || index >= mResources.GetSize()) return;
    ChoreResource* resource = mResources[index].Get();
    mResources.RemoveElement(index);
    for (int32_t i = 0; i < mAgents.GetSize(); ++i) mAgents[i]->OnResourceRemoved(index);
    // The chore deletes the record itself once the array slot and the agents' indices have gone. A
    // Ptr to the resource must not be used after this.
    EngineDelete(resource);
    mNumResources = mResources.GetSize();
}

// Removes the agent record only. Resources made for the agent, such as its blocking ones, stay in
// the chore.
void Chore::RemoveAgent(int32_t index) {
    if (index < 0 || index >= mAgents.GetSize()) return;
    ChoreAgent* agent = mAgents[index].Get();
    mAgents.RemoveElement(index);
    EngineDelete(agent);
    mNumAgents = mAgents.GetSize();
}

// Goes through the removal functions so that each record is deleted and the counts follow down to
// 0. Resources go first, while the agents are still there to have their lists shortened.
void Chore::Clear() {
    while (mResources.GetSize() > 0) RemoveResource(0);
    while (mAgents.GetSize() > 0) RemoveAgent(0);
}

// ---- Meta operations ------------------------------------------------------------------------------------------

int32_t Chore::ReadRecords(MetaStream& stream) {
    // Records already held go first (after the counts just read are taken): the counts describe the file's
    // records only.
    const int32_t resources = mNumResources;
    const int32_t agents = mNumAgents;
    Clear();
    // Clear changes the counts only when it removes something, so on an empty chore they would
    // still hold the values just read from the stream. From here on they follow the records
    // actually held.
    mNumResources = 0;
    mNumAgents = 0;
    MetaClassDescription* resourceType = TypeDescriptionOf<ChoreResource>();
    MetaClassDescription* agentType = TypeDescriptionOf<ChoreAgent>();
    if (!RecordCountFits(stream, *this, resources, resourceType, "resources")) return eMetaOp_Fail;
    if (!mResources.Reserve(resources)) return eContainerOp_OutOfMemory;
    for (int32_t i = 0; i < resources; ++i) {
        auto* resource = EngineNew<ChoreResource>();
        if (!resource) return eContainerOp_OutOfMemory;
        mResources.Push(Ptr<ChoreResource>(resource));
        // The record joins the array and the count before it is read, so if the read fails the
        // chore still owns it and Clear will delete it.
        mNumResources = mResources.GetSize();
        const int32_t read = ChoreResource::MetaOperation_StreamMembers(resource, resourceType, nullptr, &stream);
        // Set after the read, so that nothing in the stream can replace it, and before the result
        // is tested, so that a record that failed midway also knows its chore.
        resource->SetChore(this);
        if (read != eMetaOp_Succeed) return read;
    }
    // The agents' count is bounded only once the resources have been read past.
    if (!RecordCountFits(stream, *this, agents, agentType, "agents")) return eMetaOp_Fail;
    if (!mAgents.Reserve(agents)) return eContainerOp_OutOfMemory;
    for (int32_t i = 0; i < agents; ++i) {
        auto* agent = EngineNew<ChoreAgent>();
        if (!agent) return eContainerOp_OutOfMemory;
        mAgents.Push(Ptr<ChoreAgent>(agent));
        mNumAgents = mAgents.GetSize();
        const int32_t read =
            RecordOperation(agent, agentType, MetaOpId::MetaOperation_StreamMembers, &MetaDefaultStreamMembers, &stream);
        agent->SetChore(this);
        if (read != eMetaOp_Succeed) return read;
        for (int32_t r = 0; r < agent->GetNumResources(); ++r) {
            const int index = agent->GetResourceIndex(r);
            // With three resources the indices 0 to 2 pass; -1 or 3 fails the whole read. Later
            // code can then use an agent's indices on the resource array. The check works because
            // the resources were read before the agents.
            if (index >= 0 && index < mNumResources) continue;
            stream.ReadError("The chore %s gives its agent %s the resource %d of %" PRId32, mName.c_str(),
                             agent->mAgentName.c_str(), index, mNumResources);
            return eMetaOp_Fail;
        }
    }
    return eMetaOp_Succeed;
}

// The order must match ReadRecords: resources first, then agents. The counts are not written here;
// they went out with the chore's members.
int32_t Chore::WriteRecords(MetaStream& stream) {
    MetaClassDescription* resourceType = TypeDescriptionOf<ChoreResource>();
    MetaClassDescription* agentType = TypeDescriptionOf<ChoreAgent>();
    for (int32_t i = 0; i < mResources.GetSize(); ++i) {
        const int32_t written =
            ChoreResource::MetaOperation_StreamMembers(mResources[i].Get(), resourceType, nullptr, &stream);
        if (written != eMetaOp_Succeed) return written;
    }
    for (int32_t i = 0; i < mAgents.GetSize(); ++i) {
        const int32_t written = RecordOperation(mAgents[i].Get(), agentType, MetaOpId::MetaOperation_StreamMembers,
                                                &MetaDefaultStreamMembers, &stream);
        if (written != eMetaOp_Succeed) return written;
    }
    return eMetaOp_Succeed;
}

int32_t Chore::MetaOperation_StreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                           void* userData) {
    auto* chore = static_cast<Chore*>(object);
    MetaStream& stream = *static_cast<MetaStream*>(userData);
    if (!Reading(stream)) {
        // The counts are described members, so they have to match the arrays before the default
        // operation writes them.
        chore->mNumResources = chore->mResources.GetSize();
        chore->mNumAgents = chore->mAgents.GetSize();
    }
    const int32_t members = MetaDefaultStreamMembers(object, type, member, userData);
    if (members != eMetaOp_Succeed) {
        if (Reading(stream)) {
            chore->Clear();
            // The failed read may have stored counts that no records follow. Both are reset so
            // that they agree with the emptied arrays.
            chore->mNumResources = chore->mNumAgents = 0;
        }
        return members;
    }
    return Reading(stream) ? chore->ReadRecords(stream) : chore->WriteRecords(stream);
}

// Reports the stored mLength without computing it anew. ChoreResource::SetResource gets a nested
// chore's length this way.
int32_t Chore::MetaOperation_QueryDuration(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    if (!object || !userData) return eMetaOp_Fail;
    *static_cast<float*>(userData) = static_cast<Chore*>(object)->mLength;
    return eMetaOp_Succeed;
}

int32_t Chore::MetaOperation_LoadReferencedResources(void* object, MetaClassDescription*, MetaMemberEntry*, void*) {
    static_cast<Chore*>(object)->LoadResources();
    return eMetaOp_Succeed;
}

int32_t Chore::MetaOperation_AssignName(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    if (!object || !userData) return eMetaOp_Fail;
    static_cast<Chore*>(object)->mName = *static_cast<const String*>(userData);
    return eMetaOp_Succeed;
}

// The two arrays are not described members, so the default operation on the chore does not reach
// them and each record is added by hand. A failure does not stop the walk; it is remembered, and
// any answer other than success comes out as a failure.
int32_t Chore::MetaOperation_StateChecksum(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                           void* userData) {
    auto* chore = static_cast<Chore*>(object);
    int32_t answer = MetaDefaultStateChecksum(object, type, member, userData);
    for (int32_t i = 0; i < chore->mResources.GetSize(); ++i)
        if (MetaDefaultStateChecksum(chore->mResources[i].Get(), TypeDescriptionOf<ChoreResource>(), nullptr,
                                     userData) != eMetaOp_Succeed)
            answer = eMetaOp_Fail;
    for (int32_t i = 0; i < chore->mAgents.GetSize(); ++i)
        if (MetaDefaultStateChecksum(chore->mAgents[i].Get(), TypeDescriptionOf<ChoreAgent>(), nullptr, userData) !=
            eMetaOp_Succeed)
            answer = eMetaOp_Fail;
    return answer == eMetaOp_Succeed ? eMetaOp_Succeed : eMetaOp_Fail;
}

// Keeps the handle record so that LoadResources can lock it while it works. It is stored whatever
// the default operation answers.
int32_t Chore::MetaOperation_OnAttachToHandle(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                              void* userData) {
    const int32_t answer = MetaDefaultAttachToHandle(object, type, member, userData);
    static_cast<Chore*>(object)->mpHandleObjectInfo = static_cast<HandleObjectInfo*>(userData);
    return answer;
}

// As with the checksum, the records have to be visited by hand because the chore describes only
// their counts. The answers of the single steps are not passed on.
int32_t Chore::MetaOperation_CollectTyped(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                          void* userData) {
    auto* chore = static_cast<Chore*>(object);
    CollectTypedDefault(object, type, member, userData);
    for (int32_t i = 0; i < chore->mResources.GetSize(); ++i)
        CollectTypedDefault(chore->mResources[i].Get(), TypeDescriptionOf<ChoreResource>(), nullptr, userData);
    for (int32_t i = 0; i < chore->mAgents.GetSize(); ++i)
        CollectTypedDefault(chore->mAgents[i].Get(), TypeDescriptionOf<ChoreAgent>(), nullptr, userData);
    return eMetaOp_Succeed;
}

// The user data is a float time: each resource's record is visited with the time its first block starts
// after it. Embedded objects live in the chore and need no visit; disabled resources never load.
int32_t Chore::MetaOperation_VisitHandles(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    auto* chore = static_cast<Chore*>(object);
    if (!chore) return eMetaOp_Succeed;
    const float time = userData ? *static_cast<const float*>(userData) : 0.0f;
    for (int32_t i = 0; i < chore->mResources.GetSize(); ++i) {
        ChoreResource* resource = chore->mResources[i].Get();
        if (!resource || !resource->mbEnabled || resource->mbEmbedded || !resource->mhObject.GetHandleObjectInfo())
            continue;
        // A first block at 2 with a base time of 10 gives a hint of 12. Without user data the base
        // time is 0, and the hint is the block's start itself.
        float hint = resource->GetStartTime() + time;
        HandleVisit(&resource->mhObject, nullptr, nullptr, &hint);
    }
    return eMetaOp_Succeed;
}

// ---- Descriptions ---------------------------------------------------------------------------------------------

void MetaTypeSetUp<ActorAgentBinding>::Describe(MetaTypeBuilder<ActorAgentBinding>& b) {
    b.Member("mActorName", &ActorAgentBinding::mActorName);
}

void MetaTypeSetUp<ChoreResource::Block>::Describe(MetaTypeBuilder<ChoreResource::Block>& b) {
    b.Member("mStartTime", &ChoreResource::Block::mStartTime);
    b.Member("mEndTime", &ChoreResource::Block::mEndTime);
    b.Member("mbLoopingBlock", &ChoreResource::Block::mbLoopingBlock);
    b.Member("mScale", &ChoreResource::Block::mScale);
    // The selection is left out of streams, unlike the other members of a block.
    b.Member("mbSelected", &ChoreResource::Block::mbSelected, MetaFlag_NotSerialized);
}

void MetaTypeSetUp<ChoreResource>::Describe(MetaTypeBuilder<ChoreResource>& b) {
    b.Member("mpChore", MetaFieldOffset(&ChoreResource::mpChore), MetaCountedPtrDescription());
    b.Member("mVersion", &ChoreResource::mVersion);
    b.Member("mResName", &ChoreResource::mResName);
    b.Member("mResLength", &ChoreResource::mResLength);
    b.Member("mPriority", &ChoreResource::mPriority);
    b.Member("mFlags", &ChoreResource::mFlags);
    b.Member("mResourceGroup", &ChoreResource::mResourceGroup);
    b.Member("mhObject", &ChoreResource::mhObject);
    b.Member("mControlAnimation", &ChoreResource::mControlAnimation);
    b.Member("mBlocks", &ChoreResource::mBlocks);
    b.Member("mbNoPose", &ChoreResource::mbNoPose);
    b.Member("mbEmbedded", &ChoreResource::mbEmbedded);
    b.Member("mbEnabled", &ChoreResource::mbEnabled);
    b.Member("mbIsAgentResource", &ChoreResource::mbIsAgentResource);
    b.Member("mbViewGraphs", &ChoreResource::mbViewGraphs);
    b.Member("mbViewEmptyGraphs", &ChoreResource::mbViewEmptyGraphs);
    b.Member("mbViewProperties", &ChoreResource::mbViewProperties);
    b.Member("mbViewResourceGroups", &ChoreResource::mbViewResourceGroups);
    b.Member("mResourceProperties", &ChoreResource::mResourceProperties);
    b.Member("mResourceGroupInclude", &ChoreResource::mResourceGroupInclude);
    b.Member("mAAStatus", &ChoreResource::mAAStatus, 0x40);
    // Replaces the default streaming so that an embedded object can follow the members. That
    // function needs mVersion, mResName, mbEmbedded and mbIsAgentResource from the list above
    // before it goes on to the object.
    b.Operation(MetaOperation_StreamMembers, &ChoreResource::MetaOperation_StreamMembers);
}

void MetaTypeSetUp<ChoreAgent::Attachment>::Describe(MetaTypeBuilder<ChoreAgent::Attachment>& b) {
    b.Member("mbDoAttach", &ChoreAgent::Attachment::mbDoAttach);
    b.Member("mAttachTo", &ChoreAgent::Attachment::mAttachTo, 0x1000);
    b.Member("mAttachToNode", &ChoreAgent::Attachment::mAttachToNode);
    b.Member("mAttachPos", &ChoreAgent::Attachment::mAttachPos);
    b.Member("mAttachQuat", &ChoreAgent::Attachment::mAttachQuat);
    b.Member("mbAttachPreserveWorldPos", &ChoreAgent::Attachment::mbAttachPreserveWorldPos);
    b.Member("mbLeaveAttachedWhenComplete", &ChoreAgent::Attachment::mbLeaveAttachedWhenComplete);
}

void MetaTypeSetUp<ChoreAgent>::Describe(MetaTypeBuilder<ChoreAgent>& b) {
    // Members in the stored order.
    b.Member("mpChore", MetaFieldOffset(&ChoreAgent::mpChore), MetaCountedPtrDescription());
    b.Member("mAgentName", &ChoreAgent::mAgentName);
    b.Member("mAABinding", &ChoreAgent::mAABinding);
    b.Member("mFlags", &ChoreAgent::mFlags);
    b.Member("mResources", &ChoreAgent::mResources);
    b.Member("mAttachment", &ChoreAgent::mAttachment);
    // RecordOperation finds this entry when the chore streams its agents; it is the same function
    // the chore passes as the fallback.
    b.Operation(MetaOperation_StreamMembers, &MetaDefaultStreamMembers);
    b.Operation(MetaOperation_LoadReferencedResources, &ChoreAgent::MetaOperation_LoadReferencedResources);
}

void MetaTypeSetUp<Chore::EnumExtentsMode>::Describe(MetaTypeBuilder<Chore::EnumExtentsMode>& b) {
    DescribeEnum(b, {{"eLangRes", 1}, {"eSpillout", 2}});
}

// Walk cycles play chores through chore's hooks in animation.
Chore::Chore() { InstallChoreAnimationHooks(); }

// The resource and agent arrays are missing from the members on purpose of the layout: only their
// counts are described, and the installed operations handle the records. A new operation that must
// reach the records has to walk both arrays itself.
void MetaTypeSetUp<Chore>::Describe(MetaTypeBuilder<Chore>& b) {
    b.Extension("chore");
    b.Member("mName", &Chore::mName);
    b.Member("mFlags", &Chore::mFlags);
    b.Member("mLength", &Chore::mLength);
    b.Member("mNumResources", &Chore::mNumResources);
    b.Member("mNumAgents", &Chore::mNumAgents);
    b.Member("mEditorProps", &Chore::mEditorProps);
    b.Member("mChoreSceneFile", &Chore::mChoreSceneFile);
    b.Member("mRenderDelay", &Chore::mRenderDelay);
    b.Member("mSynchronizedToLocalization", &Chore::mSynchronizedToLocalization);
    b.Member("mDependencies", &Chore::mDependencies);
    b.Member("mToolProps", &Chore::mToolProps, 0x20);
    b.Member("mWalkPaths", &Chore::mWalkPaths);
    b.Operation(MetaOperation_QueryDuration, &Chore::MetaOperation_QueryDuration);
    b.Operation(MetaOperation_CollectChoreResources, &Chore::MetaOperation_CollectChoreResources);
    b.Operation(MetaOperation_LoadReferencedResources, &Chore::MetaOperation_LoadReferencedResources);
    b.Operation(MetaOperation_AssignName, &Chore::MetaOperation_AssignName);
    b.Operation(MetaOperation_StateChecksum, &Chore::MetaOperation_StateChecksum);
    // Has to be installed for the records to be stored at all, since the default operation would
    // write the described members and stop there.
    b.Operation(MetaOperation_StreamMembers, &Chore::MetaOperation_StreamMembers);
    b.Operation(MetaOperation_StreamFinish, &MetaDefaultStreamFinish);
    b.Operation(MetaOperation_OnAttachToHandle, &Chore::MetaOperation_OnAttachToHandle);
    b.Operation(MetaOperation_CollectTyped, &Chore::MetaOperation_CollectTyped);
    b.Operation(MetaOperation_VisitHandles, &Chore::MetaOperation_VisitHandles);
}

// Instantiates the description here, where the Describe functions it needs are defined, so that
// other source files can link to it.
template MetaClassDescription* TypeDescriptionOf<Chore>();
