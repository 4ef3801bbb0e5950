#pragma once

#include "GameEngine/animation/Animation.h"
#include "GameEngine/animation/ToolProps.h"
#include "GameEngine/chore/ChoreType.h"
#include "GameEngine/containers/DCArray.h"
#include "GameEngine/containers/Map.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/meta/MetaEnum.h"
#include "GameEngine/meta/MetaFlags.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/resource/DependencyLoader.h"
#include "GameEngine/resource/Handle.h"
#include "GameEngine/scene/WalkPath.h"

#include <cstdint>

class Agent;
class Chore;
class ChoreAgentInst;
class ChoreInst;
class HandleObjectInfo;
class PlaybackController;
struct MetaClassDescription;
struct MetaMemberEntry;

// Who plays an agent; stored for the tools, read by nothing at run time.
struct ActorAgentBinding {
    String mActorName;
};

// One resource track of a chore: the object it plays (or, for an agent resource, only control curves for its
// agent), its time blocks, priority and control curves.
class ChoreResource {
public:
    // Bits of mFlags.
    static constexpr uint32_t eNoMover = 0x1;
    static constexpr uint32_t eMusic = 0x4;
    static constexpr uint32_t eBlocking = 0x10;
    static constexpr uint32_t ePathBlocking = 0x800;
    // The version every record is written in; 0 stored type names of embedded objects as text.
    static constexpr int32_t kCurrentVersion = 1;

    // One span of time in which the resource plays.
    struct Block {
        float mStartTime = 0.0f;
        float mEndTime = 0.0f;
        bool mbLoopingBlock = false;
        float mScale = 1.0f;
        bool mbSelected = false; // editor state, never stored
        bool operator==(const Block&) const = default;
    };

    ChoreResource();
    ChoreResource(const ChoreResource&) = delete;
    ChoreResource& operator=(const ChoreResource&) = delete;
    ~ChoreResource();

    void SetChore(Chore* chore) { mpChore = chore; }
    Animation& GetControlAnimation() { return mControlAnimation; }
    AnimationValueInterfaceBase* GetControlValue(const Symbol& name, MetaClassDescription* valueType) const {
        return mControlAnimation.FindAnimatedValue(name, valueType);
    }
    HandleBase GetObjectHandle() const { return mhObject; }
    void SetObjectHandle(const HandleBase& handle) { mhObject = handle; }
    void SetPriority(int32_t priority) { mPriority = priority; }
    void SetEnabled(bool enabled) { mbEnabled = enabled; }
    void SetAgentResource(bool agentResource) { mbIsAgentResource = agentResource; }
    // The first block's start (never below 0); 0 without blocks.
    float GetStartTime() const;
    // Points the record at the named resource of the type and takes its length and control curves.
    void SetResource(const Symbol& name, MetaClassDescription* type);
    // Lets the object go; an embedded object's nameless record goes with it once nothing else holds it.
    void ReleaseObject();
    // Loads an enabled resource and what it refers to.
    void LoadResource();

    // Id 74 (user data: the MetaStream): the members, then an embedded object with its two type identities.
    static int32_t MetaOperation_StreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                               void* userData);

    Chore* mpChore = nullptr;
    int32_t mVersion = 0;
    Symbol mResName;
    float mResLength = 2.0f;
    int32_t mPriority = 1;
    Flags mFlags;
    String mResourceGroup;
    HandleBase mhObject;
    Animation mControlAnimation;
    DCArray<Block> mBlocks;
    bool mbNoPose = false;
    bool mbEmbedded = false;
    bool mbEnabled = true;
    bool mbIsAgentResource = false;
    bool mbViewGraphs = false;
    bool mbViewEmptyGraphs = true;
    bool mbViewProperties = false;
    bool mbViewResourceGroups = false;
    PropertySet mResourceProperties;
    Map<String, float> mResourceGroupInclude;
    int32_t mAAStatus = 0;

private:
    int32_t ReadEmbeddedObject(MetaStream& stream);
    int32_t WriteEmbeddedObject(MetaStream& stream);
};

// One agent taking part in a chore, with the indices of the chore resources that play on it.
class ChoreAgent {
public:
    // Bits of mFlags.
    static constexpr uint32_t eNoMover = 0x1;
    static constexpr uint32_t eKeepOtherGroupValues = 0x2;
    static constexpr uint32_t ePlayWithoutAgent = 0x4;

    // Where the agent is attached while the chore plays.
    struct Attachment {
        bool mbDoAttach = false;
        String mAttachTo;
        String mAttachToNode;
        Vector3 mAttachPos;
        Quaternion mAttachQuat;
        bool mbAttachPreserveWorldPos = true;
        bool mbLeaveAttachedWhenComplete = false;
    };

    ChoreAgent() = default;
    ChoreAgent(const ChoreAgent&) = delete;
    ChoreAgent& operator=(const ChoreAgent&) = delete;

    const String& GetAgentName() const { return mAgentName; }
    void SetChore(Chore* chore) { mpChore = chore; }
    int32_t GetNumResources() const { return mResources.GetSize(); }
    int32_t GetResourceIndex(int32_t i) const { return mResources[i]; }
    // The position of the index in the list, appended when absent (-1 when the list cannot grow).
    int32_t AddResource(int32_t index);
    // Drops entries equal to the index and moves the ones above it down by one.
    void OnResourceRemoved(int32_t index);
    void SetFlag4(bool on) { mFlags.Assign(ePlayWithoutAgent, on); }
    // The chore resource named as this agent, or empty.
    Ptr<ChoreResource> GetAgentResource() const;
    // The agent's staged positions (name + " blocking") and path data (name + " path blocking"): agent
    // resources made on request, empty when absent and not to be made.
    Ptr<ChoreResource> GetBlockingResource(bool create);
    Ptr<ChoreResource> GetPathBlockingResource(bool create);
    // Renames the agent; its agent, blocking and path-blocking resources follow the new name.
    void SetAgentName(const String& name);

    // Id 54: nothing to load for an agent.
    static int32_t MetaOperation_LoadReferencedResources(void* object, MetaClassDescription* type,
                                                         MetaMemberEntry* member, void* userData);

    Chore* mpChore = nullptr;
    String mAgentName;
    Flags mFlags;
    DCArray<int> mResources;

    static constexpr const char* kBlockingSuffix = " blocking";
    static constexpr const char* kPathBlockingSuffix = " path blocking";
    static constexpr int32_t kBlockingPriority = 100000;
    static constexpr int32_t kPathBlockingPriority = 90000;

private:
    Ptr<ChoreResource> FindOwnResource(const char* suffix) const;
    Ptr<ChoreResource> GetOwnResource(const char* suffix, int32_t priority, uint32_t flag, bool create);

public:
    Attachment mAttachment;
    ActorAgentBinding mAABinding;
};

// The chore resource: a timeline that names the agents of a performance and the resources that play on them.
// The chore owns its resource and agent records; the counted pointers to them count nothing.
class Chore {
public:
    // Bits of mFlags.
    static constexpr uint32_t eResetNavCams = 0x1;
    static constexpr uint32_t eBackgroundFade = 0x2;
    static constexpr uint32_t eBackgroundLoop = 0x4;
    static constexpr uint32_t eEndPause = 0x8;
    // Bits of AddResource's flags.
    static constexpr int32_t eAddNestedAgents = 0x1;
    static constexpr int32_t eLinkNestedAgents = 0x2;
    static constexpr int32_t eReuseResource = 0x8;
    static constexpr int32_t eAgentResource = 0x10;
    static constexpr int32_t eIncludeDefaultAgent = 0x20;
    // SetLength's "grow only" request.
    static constexpr float kGrowLength = -2.0f;

    struct EnumExtentsMode : EnumBase {
        int32_t mVal = 0;
    };

    Chore();
    Chore(const Chore&) = delete;
    Chore& operator=(const Chore&) = delete;
    ~Chore();

    // ---- Look-ups ------------------------------------------------------------------------------------------
    int32_t FindAgent(const String& name) const;
    Ptr<ChoreAgent> GetAgent(int32_t index) const;
    int32_t GetNumAgents() const { return mAgents.GetSize(); }
    // No range check: callers check GetNumResources first.
    Ptr<ChoreResource> GetResource(int32_t index) const { return mResources[index]; }
    int32_t GetNumResources() const { return mResources.GetSize(); }
    bool FindResources(const Symbol& name, DCArray<int>& indices) const;
    int32_t FindFlaggedAgent() const;
    void GetAgentNames(DCArray<String>& names) const;
    float ComputeLength() const;
    void SetLength(float length);
    void LoadResources();
    HandleObjectInfo* GetHandleObjectInfo() const { return mpHandleObjectInfo; }
    // A chore made at run time keeps its own nameless record alive through this handle until its player
    // clears it (an empty handle); the record then goes with its last other handle.
    void SetSelfHandle(const Handle<Chore>& handle);
    const HandleBase& GetSelfHandle() const { return mhSelf; }

    // ---- Editing -------------------------------------------------------------------------------------------
    // The index of the resource (-1 when the array cannot grow).
    int32_t AddResource(const Symbol& name, MetaClassDescription* type, int32_t flags);
    // The index of the agent of that name, made when absent (-1 when the array cannot grow).
    int32_t AddAgent(const String& name);
    void RemoveResource(int32_t index);
    void RemoveAgent(int32_t index);
    void Clear();

    // ---- Playing -------------------------------------------------------------------------------------------
    // A new instance stored on the controller (which owns it), started for the agents of the open scenes:
    // agent names go through the remap (the default remap when none or an empty one is given); agents
    // missing from the scenes play only when asked or when their chore agent allows it. Null without a
    // controller or when no record can be had.
    ChoreInst* CreateInstance(int32_t priority, const Map<String, String>* remap, PlaybackController* controller,
                              bool playMissingAgents);
    // One chore agent played for an agent under a controller, without a chore instance (a camera's track):
    // the agent of that name, else "default", else the first. Null when the chore has no agents. The caller
    // owns the result (ObjOwner::AddChoreAgentInst).
    static ChoreAgentInst* CreateAgentInst(Chore* chore, const String& agentName, Agent* agent,
                                           PlaybackController* controller);
    // The fade dialogs give chores with the background-fade bit.
    static float GetBackgroundFadeTime() { return 0.25f; }

    // ---- Meta operations -----------------------------------------------------------------------------------
    static int32_t MetaOperation_QueryDuration(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                               void* userData);
    // Id 3 (user data: a ChorePlayContext): plays this chore nested in another chore's agent instance. A chore
    // already on the nested-play chain plays nothing.
    static int32_t MetaOperation_CollectChoreResources(void* object, MetaClassDescription* type,
                                                       MetaMemberEntry* member, void* userData);
    static int32_t MetaOperation_LoadReferencedResources(void* object, MetaClassDescription* type,
                                                         MetaMemberEntry* member, void* userData);
    static int32_t MetaOperation_AssignName(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                            void* userData);
    static int32_t MetaOperation_StateChecksum(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                               void* userData);
    static int32_t MetaOperation_StreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                               void* userData);
    static int32_t MetaOperation_OnAttachToHandle(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                                  void* userData);
    static int32_t MetaOperation_CollectTyped(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                              void* userData);
    static int32_t MetaOperation_VisitHandles(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                              void* userData);

    String mName;
    Flags mFlags{eBackgroundLoop};
    float mLength = 0.0f;
    int32_t mNumResources = 0;
    int32_t mNumAgents = 0;
    PropertySet mEditorProps;
    String mChoreSceneFile;
    int32_t mRenderDelay = 0;
    Symbol mSynchronizedToLocalization;
    DependencyLoader<1> mDependencies;
    ToolProps mToolProps;
    Map<Symbol, WalkPath> mWalkPaths;

private:
    int32_t ReadRecords(MetaStream& stream);
    int32_t WriteRecords(MetaStream& stream);

    DCArray<Ptr<ChoreResource>> mResources;
    DCArray<Ptr<ChoreAgent>> mAgents;
    HandleObjectInfo* mpHandleObjectInfo = nullptr;
    // Set while LoadResources runs: a chore that loads itself through its resources stops there.
    bool mbLoadingResources = false;
    HandleBase mhSelf;
};

template <>
struct MetaTypeName<ActorAgentBinding> {
    static constexpr auto kName = MetaName("ActorAgentBinding");
};
template <>
struct MetaTypeSetUp<ActorAgentBinding> {
    static void Describe(MetaTypeBuilder<ActorAgentBinding>& b);
};
template <>
struct MetaTypeName<ChoreResource::Block> {
    static constexpr auto kName = MetaName("ChoreResource::Block");
};
template <>
struct MetaTypeSetUp<ChoreResource::Block> {
    static void Describe(MetaTypeBuilder<ChoreResource::Block>& b);
};
template <>
struct MetaTypeName<ChoreResource> {
    static constexpr auto kName = MetaName("ChoreResource");
};
template <>
struct MetaTypeSetUp<ChoreResource> {
    static void Describe(MetaTypeBuilder<ChoreResource>& b);
};
template <>
struct MetaTypeName<ChoreAgent::Attachment> {
    static constexpr auto kName = MetaName("ChoreAgent::Attachment");
};
template <>
struct MetaTypeSetUp<ChoreAgent::Attachment> {
    static void Describe(MetaTypeBuilder<ChoreAgent::Attachment>& b);
};
template <>
struct MetaTypeName<ChoreAgent> {
    static constexpr auto kName = MetaName("ChoreAgent");
};
template <>
struct MetaTypeSetUp<ChoreAgent> {
    static void Describe(MetaTypeBuilder<ChoreAgent>& b);
};
template <>
struct MetaTypeName<Chore::EnumExtentsMode> {
    static constexpr auto kName = MetaName("Chore::EnumExtentsMode");
};
template <>
struct MetaTypeSetUp<Chore::EnumExtentsMode> {
    static void Describe(MetaTypeBuilder<Chore::EnumExtentsMode>& b);
};
