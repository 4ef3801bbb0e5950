/*
 * Keeps a scene's agent records, the shared list of open scenes and the waiting open and add
 * requests, and streams scenes in and out. mAgentList owns the records and their order, while
 * mAgentInfoIndex points at them by name, so code that adds, renames or drops a record has to
 * update both. On a read, StreamMembers fills the list and rebuilds the index, then StreamFinish
 * drops transient records and names the preload package. The open list does not own its scenes:
 * they are placed by render priority and leave it in their destructor at the latest.
 */
#include "GameEngine/scene/Scene.h"

#include "GameEngine/meta/MetaCountedPtr.h"

#include "GameEngine/containers/ContainerDescribedTypes.h"
#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/scene/LightProbe.h"
#include "GameEngine/scene/SceneRenderHooks.h"

#include <new>

namespace {

constexpr const char* kSceneChannel = "Scene";

const Symbol& TransientKey() {
    static const Symbol key("Scene: Transient");
    return key;
}

// The fewest bytes one stored record takes: the length word of its name.
constexpr uint64_t kMinimumRecordBytes = 4;

String StreamNameOf(MetaStream& stream) {
    const Symbol* name = stream.StreamName();
    return name ? name->AsString() : String();
}

} // namespace

Scene::Scene() = default;

// The bases are default-constructed rather than copied, so the copy does not take over the
// source's weak-pointer identity or its place in the open list.
Scene::Scene(const Scene&) : WeakPointerID(), ListNode<Scene>() {}

Scene::~Scene() {
    // Leaving the list comes first, so callbacks run by the agents' destruction no longer find
    // this scene through FindScene or GetBottomScene.
    RemoveFromOpenSceneList(this);
    // A scene dropped while agents live takes them along: nothing may keep pointing at it.
    DestroyAllAgents(false);
    DeleteAllCameraLayers();
    // The agents have to be gone by now: this frees records outright, without the deferral
    // DeleteAgentInfo gives a record whose agent is being destroyed.
    ClearAgentInfos();
    mAgentsToDelete.Clear();
    // A scene render never touched has nothing to release.
    if (const SceneRenderHooks* hooks = SceneRenderHooks::Get(); hooks && hooks->mReleaseRegistries)
        hooks->mReleaseRegistries(*this);
    // Deleted after the agents, because their light-probe modules join this list.
    delete mpLightProbeList;
    mpLightProbeList = nullptr;
}

// A failed allocation leaves the member null, so callers must check the result; the next call
// tries again.
LightProbeList* Scene::GetLightProbeList() {
    if (!mpLightProbeList) mpLightProbeList = new (std::nothrow) LightProbeList(this);
    return mpLightProbeList;
}

void Scene::SetName(const String& name) {
    // Taken before mName changes, since the scene agent's record is still indexed under the old
    // name. mName is then set before the rename, so the runtime set's new name is built from the
    // new scene name.
    const Symbol oldName(mName);
    mName = name;
    // The scene agent carries the scene's name; its runtime set is named after both.
    RenameAgentInfo(oldName, name);
}

Scene::AgentInfo* Scene::FindAgentInfo(const Symbol& name) const {
    const auto found = mAgentInfoIndex.find(name);
    return found == mAgentInfoIndex.end() ? nullptr : found->second;
}

Scene::AgentInfo* Scene::CreateAgentInfo(const String& name) {
    const Symbol key(name);
    if (AgentInfo* existing = FindAgentInfo(key)) return existing;
    auto* info = new (std::nothrow) AgentInfo();
    if (!info) return nullptr;
    info->mAgentName = name;
    info->mNameSymbol = key;
    try {
        // The index goes first because it is the step that can throw. On failure the record is in
        // neither structure and can simply be deleted.
        mAgentInfoIndex[key] = info;
    } catch (const std::bad_alloc&) {
        delete info;
        return nullptr;
    }
    mAgentList.PushBack(info);
    return info;
}

// Must run while mNameSymbol still holds the key the record was indexed under. If another record
// with the same name was hidden by this one, it is not put in its place: the name then finds
// nothing.
void Scene::UnindexAgentInfo(AgentInfo* info) {
    // A record renamed into a taken name is not in the index; the entry under its name is another's.
    const auto found = mAgentInfoIndex.find(info->mNameSymbol);
    if (found != mAgentInfoIndex.end() && found->second == info) mAgentInfoIndex.erase(found);
}

void Scene::DeleteAgentInfo(AgentInfo* info) {
    if (!info) return;
    UnindexAgentInfo(info);
    mAgentList.Remove(info);
    // Its agent's destroy is under way further up the stack, which frees the record once it returns.
    if (info->mbAgentDestroying) {
        info->mbDeleted = true;
        return;
    }
    delete info;
}

void Scene::ClearAgentInfos() {
    // Cleared before the records are freed, so the index never holds dangling pointers.
    mAgentInfoIndex.clear();
    mAgentList.DeleteAll([](AgentInfo* info) { delete info; });
}

// The active camera's agents, the scene's keys, the listener role agent's sound module, in that order
// (SceneCameras.cpp).
Ptr<Agent> Scene::GetAudioListener() const { return Ptr<Agent>(const_cast<Scene*>(this)->GetListenerAgent()); }

Ptr<Agent> Scene::GetAudioPlayerOrigin() const {
    return Ptr<Agent>(const_cast<Scene*>(this)->GetListenerPlayerOriginAgent());
}

// ---------------------------------------------------------------------------------------------------------
// The open-scene list and the pending requests

namespace {

// The one waiting open request. The flag, not the address, says whether a request waits, so a
// default-constructed value is the cleared state that ClearPendingOpen assigns.
struct PendingOpen {
    bool mbSet = false;
    ResourceAddress mAddress;
    String mText;
};

PendingOpen& PendingOpenSlot() {
    static PendingOpen slot;
    return slot;
}

// Folds A to Z only; other characters must match exactly. "Lobby" and "LOBBY" are equal, while
// names of different length are rejected before any character is read.
bool SameLetters(const String& a, const String& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Locks are counted per path, not per scene: a scene reached by two routes gets delta twice. In a
// ring of A and B started at A, depths 0 to 64 run, so B gets 33 changes and A 32. Locking and
// unlocking walk the same way, so they cancel out as long as the references, and which of them are
// loaded, stay the same in between.
void ChangeReferencedLocks(Scene& scene, int32_t delta, int32_t depth) {
    // Scenes referring to each other in a ring would recurse forever; a ring is cut at a depth no real
    // reference chain reaches.
    if (depth > 64) return;
    for (HandleLock<Scene>& handle : scene.mReferencedScenes) {
        Scene* referenced = handle.GetObject();
        if (!referenced) continue;
        if (HandleObjectInfo* record = handle.GetHandleObjectInfo()) record->ModifyLockCount(delta);
        ChangeReferencedLocks(*referenced, delta, depth + 1);
    }
}

} // namespace

LinkedList<Scene>& Scene::OpenSceneList() {
    static LinkedList<Scene> list;
    return list;
}

void Scene::PlaceInOpenSceneList(Scene* scene) {
    if (!scene || !scene->mbActive) return;
    LinkedList<Scene>& list = OpenSceneList();
    // Taken out first, so that a scene already listed is moved and the search below does not meet
    // it.
    list.Remove(scene);
    // The search passes scenes of equal priority, so a newcomer goes behind them. With 0, 10, 10,
    // 20 listed, a scene of priority 10 lands just before the 20; when no higher priority is
    // found, before is null and the scene goes last.
    Scene* before = list.GetHead();
    while (before && before->mRenderPriority <= scene->mRenderPriority) before = LinkedList<Scene>::Next(before);
    list.InsertBefore(scene, before);
}

void Scene::RemoveFromOpenSceneList(Scene* scene) {
    if (scene) OpenSceneList().Remove(scene);
}

Scene* Scene::GetBottomScene() {
    for (Scene* scene = OpenSceneList().GetHead(); scene; scene = LinkedList<Scene>::Next(scene))
        if (!scene->mbHidden) return scene;
    return nullptr;
}

Scene* Scene::FindScene(const Symbol& name) {
    for (Scene* scene = OpenSceneList().GetHead(); scene; scene = LinkedList<Scene>::Next(scene))
        if (Symbol(scene->mName) == name) return scene;
    return nullptr;
}

// Hidden scenes count as open here, unlike in GetBottomScene. FindScene compares Symbols instead
// of folding letters itself.
bool Scene::IsSceneOpenByName(const String& name) {
    for (Scene* scene = OpenSceneList().GetHead(); scene; scene = LinkedList<Scene>::Next(scene))
        if (SameLetters(scene->mName, name)) return true;
    return false;
}

String Scene::GetFirstSceneName() {
    Scene* first = OpenSceneList().GetHead();
    return first ? first->mName : String();
}

void Scene::RequestOpen(const ResourceAddress& address, const String& text) {
    PendingOpen& slot = PendingOpenSlot();
    slot.mAddress = address;
    slot.mText = text;
    slot.mbSet = true;
}

// Reading does not consume the request; it waits until ClearPendingOpen. Either pointer may be
// null when the caller needs just one part, and both targets stay untouched when nothing waits.
bool Scene::GetPendingOpen(ResourceAddress* address, String* text) {
    const PendingOpen& slot = PendingOpenSlot();
    if (!slot.mbSet) return false;
    if (address) *address = slot.mAddress;
    if (text) *text = slot.mText;
    return true;
}

void Scene::ClearPendingOpen() { PendingOpenSlot() = PendingOpen(); }

DCArray<Scene::AddSceneInfo>& Scene::PendingSceneAdds() {
    static DCArray<AddSceneInfo> adds;
    return adds;
}

void Scene::RequestAdd(const ResourceAddress& address, const String& text) {
    DCArray<AddSceneInfo>& adds = PendingSceneAdds();
    // The first request for an address wins: a repeat is dropped together with its text, even when
    // the text differs.
    for (const AddSceneInfo& add : adds)
        if (add.mSceneAddress == address) return;
    if (AddSceneInfo* add = adds.AddElement()) {
        add->mSceneAddress = address;
        add->mName = text;
    }
}

void Scene::LockReferencedScenes() { ChangeReferencedLocks(*this, 1, 0); }

void Scene::UnlockReferencedScenes() { ChangeReferencedLocks(*this, -1, 0); }

void Scene::RenameAgentInfo(const Symbol& oldName, const String& newName) {
    AgentInfo* info = FindAgentInfo(oldName);
    if (!info) return;
    // Has to precede the change of mNameSymbol, which is the key the old entry is found by.
    UnindexAgentInfo(info);
    info->mAgentName = newName;
    info->mNameSymbol = Symbol(newName);
    // emplace leaves an existing entry alone. Renaming "A" to "B" while another "B" is indexed
    // keeps that one as the answer for "B", and this record stays in the list without an index
    // entry.
    mAgentInfoIndex.emplace(info->mNameSymbol, info);
    // The runtime set's name is built from the record, so it is renamed after mAgentName has
    // changed. The empty record is not this agent's set and must keep its name.
    if (HandleObjectInfo* record = info->mhRuntimeProps.GetHandleObjectInfo())
        if (record != HandleObjectInfo::EmptyRecord())
            HandleObjectInfoTable::RenameRecord(record, Symbol(RuntimePropsName(info)));
    if (info->mpAgent) info->mpAgent->Rename(newName);
}

void Scene::InsertAgentInfoBefore(const String& name, const String& otherName) {
    AgentInfo* moved = FindAgentInfo(Symbol(name));
    if (!moved) return;
    // The anchor is the first record in list order whose name matches exactly, whereas the record
    // to move came from the index. With duplicate names the two searches can pick different
    // records.
    AgentInfo* before = mAgentList.GetHead();
    while (before && before->mAgentName != otherName) before = LinkedList<AgentInfo, 0>::Next(before);
    // Placing a record before itself would unlink the place it is to be linked at.
    if (!before || before == moved) return;
    mAgentList.Remove(moved);
    mAgentList.InsertBefore(moved, before);
}

void Scene::AppendAgentNames(Set<String>& names) const {
    // Names are added to what the caller's set already holds, so several scenes can be gathered
    // into one set.
    mAgentList.ForEach([&](AgentInfo* info) { names.insert(info->mAgentName); });
}

// ---------------------------------------------------------------------------------------------------------
// Stream operations

int32_t Scene::AgentInfo::MetaOperation_StreamMembers(void* object, MetaClassDescription*, MetaMemberEntry*,
                                                      void* userData) {
    auto* stream = static_cast<MetaStream*>(userData);
    if (!object || !stream) return eMetaOp_Fail;
    AgentInfo& info = *static_cast<AgentInfo*>(object);
    // The links to the records of referenced scenes are made at agent creation; they are never stored.
    const bool linked = stream->mMode != eMetaStream_Read && info.mhSourceScene.IsLoaded();
    // While linked, the record's set has the source records' sets among its parents. They are
    // taken off for the write so that they do not end up in the file.
    if (linked) info.UnlinkReferencedParents();
    // The name comes before the property set in the stream; reading and writing share this code,
    // so the order is part of the file format.
    int32_t result = MetaPerformOperation(&info.mAgentName, TypeDescriptionOf<String>(), nullptr,
                                          MetaOpId::MetaOperation_StreamMembers, stream);
    if (result == eMetaOp_Succeed)
        result = MetaPerformOperation(&info.mAgentSceneProps, TypeDescriptionOf<PropertySet>(), nullptr,
                                      MetaOpId::MetaOperation_StreamMembers, stream);
    // The symbol is not stored, so it is derived again here; the scene's reader needs it as the
    // index key.
    if (stream->mMode == eMetaStream_Read) info.mNameSymbol = Symbol(info.mAgentName);
    // Reached after a failed write too, so the live record gets its parents back either way.
    if (linked) info.LinkSourceParents();
    return result;
}

// The stream holds the scene's serialized members, then the record count, then the records in list
// order. The records are handled by hand here, which is why Describe marks mAgentList as not
// serialized.
int32_t Scene::MetaOperation_StreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                           void* userData) {
    using namespace ContainerMetaDetail;
    auto* stream = static_cast<MetaStream*>(userData);
    if (!object || !stream) return eMetaOp_Fail;
    Scene& scene = *static_cast<Scene*>(object);
    const bool reading = stream->mMode == eMetaStream_Read;
    const auto failed = [&](int32_t result) {
        ConsoleMessage(1, kSceneChannel, "Scene %s could not be %s", StreamNameOf(*stream).c_str(),
                       reading ? "read" : "written");
        return result;
    };

    int32_t result = MetaDefaultStreamMembers(object, type, member, userData);
    if (result != eMetaOp_Succeed) return failed(result);

    // When writing, this is the value stored; when reading, TransferCount replaces it with the one
    // from the stream.
    int32_t count = scene.mAgentList.GetCount();
    MetaClassDescription* infoType = TypeDescriptionOf<AgentInfo>();
    if (!TransferCount(*stream, count, infoType)) return failed(eMetaOp_Fail);
    ArrayScope scope(*stream, "LinkedList");
    if (reading) {
        // The count is checked before anything is allocated, so a damaged one fails early. At 4
        // bytes a record, a count of 1000 needs at least 4000 bytes.
        if (count < 0 || !CountFits(*stream, count, kMinimumRecordBytes, infoType)) return failed(eMetaOp_Fail);
        for (int32_t i = 0; i < count; ++i) {
            auto* info = new (std::nothrow) AgentInfo();
            if (!info) return failed(eContainerOp_OutOfMemory);
            ElementScope element(*stream, nullptr);
            result = AgentInfo::MetaOperation_StreamMembers(info, infoType, nullptr, stream);
            if (result != eMetaOp_Succeed) {
                // This record has not joined the list, so it is freed here. The ones read before
                // it stay in mAgentList, not yet indexed, and go when the scene clears its
                // records.
                delete info;
                return failed(result);
            }
            scene.mAgentList.PushBack(info);
        }
        // A later record of a name hides an earlier one in the index, as it does for the lookups.
        scene.mAgentInfoIndex.clear();
        try {
            for (AgentInfo* info = scene.mAgentList.GetHead(); info; info = LinkedList<AgentInfo, 0>::Next(info))
                scene.mAgentInfoIndex[info->mNameSymbol] = info;
        } catch (const std::bad_alloc&) {
            return failed(eContainerOp_OutOfMemory);
        }
        return eMetaOp_Succeed;
    }
    for (AgentInfo* info = scene.mAgentList.GetHead(); info; info = LinkedList<AgentInfo, 0>::Next(info)) {
        ElementScope element(*stream, info);
        result = AgentInfo::MetaOperation_StreamMembers(info, infoType, nullptr, stream);
        if (result != eMetaOp_Succeed) return failed(result);
    }
    return eMetaOp_Succeed;
}

int32_t Scene::MetaOperation_StreamFinish(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                          void* userData) {
    if (!object) return eMetaOp_Fail;
    Scene& scene = *static_cast<Scene*>(object);
    MetaDefaultStreamFinish(object, type, member, userData);
    MetaClassDescription* infoType = TypeDescriptionOf<AgentInfo>();
    // A record that fails ends this loop, but the steps below still run and the scene's own result
    // stays success.
    for (AgentInfo* info = scene.mAgentList.GetHead(); info; info = LinkedList<AgentInfo, 0>::Next(info))
        if (MetaPerformOperation(info, infoType, nullptr, MetaOpId::MetaOperation_StreamFinish, userData) != eMetaOp_Succeed)
            break;

    auto* stream = static_cast<MetaStream*>(userData);
    // What follows applies to a scene just read; after a write the live scene must keep its
    // transient records.
    if (!stream || stream->mMode != eMetaStream_Read) return eMetaOp_Succeed;
    // The callback can free the record it is given, so the walk must not depend on that record
    // afterwards.
    scene.mAgentList.ForEach([&](AgentInfo* info) {
        bool transient = false;
        // Parent sets are searched as well, so a record can be transient through a set it
        // inherits. A missing key counts as not transient.
        if (info->mAgentSceneProps.GetKeyValue(TransientKey(), transient, PropertySet::eWithParents) && transient)
            scene.DeleteAgentInfo(info);
    });
    // Needs mName, which StreamMembers has read by now. A scene named "Lobby" gets "Lobby."
    // followed by the extension registered for the package type.
    const String packageName =
        scene.mName + "." + TypeDescriptionOf<PreloadPackage::RuntimeDataScene>()->mExtension;
    scene.mhPreloadPackage = Handle<PreloadPackage::RuntimeDataScene>(packageName);
    return eMetaOp_Succeed;
}

// Answers a fixed 1.0 whatever the scene holds; a null result pointer is accepted.
int32_t Scene::MetaOperation_QueryDuration(void*, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    if (userData) *static_cast<float*>(userData) = 1.0f;
    return eMetaOp_Succeed;
}

// Reports success without applying a name; SetName is the call that renames a scene along with its
// record and agent.
int32_t Scene::MetaOperation_AssignName(void*, MetaClassDescription*, MetaMemberEntry*, void*) {
    return eMetaOp_Succeed;
}

// The answer carries a prefix, so it is not usable as a key for FindScene: a scene "Lobby" answers
// "Scene: Lobby".
int32_t Scene::MetaOperation_QueryName(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    if (!object || !userData) return eMetaOp_Fail;
    *static_cast<String*>(userData) = "Scene: " + static_cast<Scene*>(object)->mName;
    return eMetaOp_Succeed;
}

int32_t Scene::MetaOperation_OnAttachToHandle(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                              void* userData) {
    if (!object) return eMetaOp_Fail;
    const int32_t result = MetaGetDefaultOperation(MetaOpId::MetaOperation_OnAttachToHandle)(object, type, member, userData);
    // Stored whatever the default operation returned; the caller gets that result unchanged.
    static_cast<Scene*>(object)->mpHandleObjectInfo = static_cast<HandleObjectInfo*>(userData);
    return result;
}

int32_t Scene::MetaOperation_AddChoreBlockProperties(void*, MetaClassDescription*, MetaMemberEntry*, void*) {
    return eMetaOp_Succeed;
}

// Passes the visitor in userData on to the scene property set of each record. The runtime sets and
// mReferencedScenes are not visited here, and the results of the individual visits are not looked
// at.
int32_t Scene::MetaOperation_VisitHandles(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    if (!object) return eMetaOp_Fail;
    MetaClassDescription* setType = TypeDescriptionOf<PropertySet>();
    static_cast<Scene*>(object)->mAgentList.ForEach([&](AgentInfo* info) {
        MetaPerformOperation(&info->mAgentSceneProps, setType, nullptr, MetaOpId::MetaOperation_VisitHandles, userData);
    });
    return eMetaOp_Succeed;
}

// ---------------------------------------------------------------------------------------------------------
// Descriptions

// The live agent under the shared counted-pointer description, which is not serialized: streams and the
// version skip it.
void MetaTypeSetUp<Scene::AgentInfo>::Describe(MetaTypeBuilder<Scene::AgentInfo>& b) {
    // Given by offset with an explicit description, so that the counted-pointer description is
    // used for this member.
    b.Member("mpAgent", MetaFieldOffset(&Scene::AgentInfo::mpAgent), MetaCountedPtrDescription());
    b.Member("mAgentName", &Scene::AgentInfo::mAgentName);
    b.Member("mAgentSceneProps", &Scene::AgentInfo::mAgentSceneProps);
    b.Operation(MetaOpId::MetaOperation_StreamMembers, &Scene::AgentInfo::MetaOperation_StreamMembers)
        .Operation(MetaOpId::MetaOperation_StreamFinish, &MetaDefaultStreamFinish);
}

void MetaTypeSetUp<Scene>::Describe(MetaTypeBuilder<Scene>& b) {
    b.Extension("scene");
    // Time scale and active state belong to the running scene, so they are described but kept out
    // of the file; the hidden state is stored.
    b.Member("mTimeScale", &Scene::mTimeScale, MetaFlag_NotSerialized);
    b.Member("mbActive", &Scene::mbActive, MetaFlag_NotSerialized);
    b.Member("mbHidden", &Scene::mbHidden);
    b.Member("mName", &Scene::mName);
    b.Member("mAgentList", &Scene::mAgentList, MetaFlag_NotSerialized);
    b.Member("mReferencedScenes", &Scene::mReferencedScenes);
    // These replace the default operations for the type, so a handler that still wants the default
    // behaviour calls it itself, as the two stream operations and OnAttachToHandle do.
    b.Operation(MetaOpId::MetaOperation_StreamMembers, &Scene::MetaOperation_StreamMembers)
        .Operation(MetaOpId::MetaOperation_StreamFinish, &Scene::MetaOperation_StreamFinish)
        .Operation(MetaOpId::MetaOperation_QueryDuration, &Scene::MetaOperation_QueryDuration)
        .Operation(MetaOpId::MetaOperation_AssignName, &Scene::MetaOperation_AssignName)
        .Operation(MetaOpId::MetaOperation_QueryName, &Scene::MetaOperation_QueryName)
        .Operation(MetaOpId::MetaOperation_OnAttachToHandle, &Scene::MetaOperation_OnAttachToHandle)
        .Operation(MetaOpId::MetaOperation_AddChoreBlockProperties, &Scene::MetaOperation_AddChoreBlockProperties)
        .Operation(MetaOpId::MetaOperation_VisitHandles, &Scene::MetaOperation_VisitHandles);
}

// Described for the array of requests: a name, a size and the lifetime functions, no members.
void MetaTypeSetUp<Scene::AddSceneInfo>::Describe(MetaTypeBuilder<Scene::AddSceneInfo>&) {}

// The scene's own containers are built here, once; start-up registration only asks for them.
ENGINE_INSTANTIATE_CONTAINER_DESCRIPTION(LinkedList<Scene::AgentInfo, 0>);
ENGINE_INSTANTIATE_CONTAINER_DESCRIPTION(DCArray<HandleLock<Scene>>);
