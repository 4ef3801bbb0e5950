/*
 * Turns a chore into running state on a playback controller and takes it down again.
 * CreateInstance attaches a ChoreInst to the controller, gives it its chore and controller, then
 * starts it; Start pairs the chore's agents with scene agents and makes agent instances for those
 * that can play. UpdateAll updates the agents of listed instances whose controller is active,
 * until the stop callback or the destructor takes an instance off the shared list. A chore used as
 * a resource inside another enters through MetaOperation_CollectChoreResources, where the shared
 * nested-play chain stops endless recursion.
 */
#include "GameEngine/chore/ChoreInst.h"

#include "GameEngine/animation/AnimationManager.h"
#include "GameEngine/animation/AnimationMixer.h"
#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/chore/Chore.h"
#include "GameEngine/containers/ComputedValue.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/core/Crc.h"
#include "GameEngine/core/DisplayState.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/meta/CallbackEntries.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/online/EventLog.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/NavCam.h"
#include "GameEngine/scene/Node.h"
#include "GameEngine/scene/Scene.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr const char* kChoreChannel = "Chore";

// The chores whose nested play is being set up, outermost first: a chore met again on this chain would
// play itself without end.
std::vector<const Chore*>& NestedPlayChain() {
    // Each push needs its pop in the same function: a chore left on the chain would have its later
    // nested plays skipped.
    static std::vector<const Chore*> chain;
    return chain;
}

} // namespace

// ---- ChoreInst ------------------------------------------------------------------------------------------------

LinkedList<ChoreInst, 0>& ChoreInst::List() {
    static LinkedList<ChoreInst, 0> list;
    return list;
}

// Stands in when CreateInstance gets a null or empty remap. The map is shared and handed out by
// reference, so a change affects later starts.
Map<String, String>& ChoreInst::DefaultRemap() {
    static Map<String, String> remap;
    return remap;
}

ChoreInst::ChoreInst() {
    List().PushBack(this);
    mbOnList = true;
}

ChoreInst::~ChoreInst() {
    // The pointer is moved out and the stop callback removed before Kill, so nothing Kill sets off
    // can call back into an instance that is being destroyed.
    if (Ptr<PlaybackController> controller = std::move(mpController)) {
        mpController = nullptr;
        controller->mStoppedCallbacks.RemoveByTarget(this);
        controller->Kill();
        controller = nullptr;
        PlaybackController::UpdateAllNoTime();
    }
    while (ChoreAgentInst* agentInst = mAgentInsts.GetHead()) {
        mAgentInsts.Remove(agentInst);
        EngineDelete(agentInst);
    }
    mAgentRemap.clear();
    mhChore = HandleBase();
    mpChore = nullptr;
    LeaveList();
}

// Runs at the controller's stop and again in the destructor; the flag makes the second call do
// nothing.
void ChoreInst::LeaveList() {
    if (!mbOnList) return;
    List().Remove(this);
    mbOnList = false;
}

// A chore without handle object info is still played through the raw pointer, but the handle stays
// empty. Null clears both.
void ChoreInst::SetChore(Chore* chore) {
    mpChore = chore;
    mhChore = chore && chore->GetHandleObjectInfo() ? HandleBase(chore->GetHandleObjectInfo()) : HandleBase();
}

// Removing the old registration first leaves exactly one callback, even when the same controller
// is set twice. Agent instances that already exist are not told of the change; AddAgentInst hands
// them the controller, so set it before Start.
void ChoreInst::SetController(PlaybackController* controller) {
    if (mpController) mpController->mStoppedCallbacks.RemoveByTarget(this);
    mpController = controller;
    if (controller) controller->mStoppedCallbacks.Add(NewMethod(this, &ChoreInst::OnControllerStopped));
}

void ChoreInst::OnControllerStopped(PlaybackController*& controller) {
    if (controller) controller->mStoppedCallbacks.RemoveByTarget(this);
    // Dropping the reference deletes nothing now: the controller pass sweeps it later.
    mpController = nullptr;
    if (Chore* chore = mpChore) {
        // The skip count is only raised, never lowered: a delay of 3 lifts a count of 1 to 3 but
        // leaves a count of 5 alone. A camera reset needs at least one skipped frame as well.
        if (chore->mRenderDelay > RenderSkipCountGet()) RenderSkipCountSet(chore->mRenderDelay);
        if (chore->mFlags.Test(Chore::eResetNavCams)) {
            NavCam::ResetAll();
            if (RenderSkipCountGet() < 1) RenderSkipCountSet(1);
        }
    }
    LeaveList();
}

// A single look-up, not a chain: with A to B and B to C stored, A gives B. Unknown names come back
// unchanged.
String ChoreInst::RemapAgentName(const String& name) const {
    auto found = mAgentRemap.find(name);
    return found == mAgentRemap.end() ? name : found->second;
}

ChoreAgentInst* ChoreInst::FindAgentInst(const Agent* agent) const {
    // Agent instances may have no agent, so a null argument would otherwise match one of those.
    if (!agent) return nullptr;
    for (ChoreAgentInst* a = mAgentInsts.GetHead(); a; a = LinkedList<ChoreAgentInst, 0>::Next(a))
        if (a->GetAgent() == agent) return a;
    return nullptr;
}

ChoreAgentInst* ChoreInst::FindAgentInstByName(const String& agentName) const {
    for (ChoreAgentInst* a = mAgentInsts.GetHead(); a; a = LinkedList<ChoreAgentInst, 0>::Next(a)) {
        Agent* agent = a->GetAgent();
        // An exact, case-sensitive match, unlike the look-up in Start, which hashes the name
        // without regard to case.
        if (agent && agent->mName.length() == agentName.length() &&
            std::memcmp(agent->mName.c_str(), agentName.c_str(), agentName.length()) == 0)
            return a;
    }
    return nullptr;
}

// Needs SetChore first. The remap entries are written before the agent instance is created, and
// they remain if creation fails.
ChoreAgentInst* ChoreInst::AddAgentInst(ChoreAgent* choreAgent, Agent* agent, const Map<String, String>* extraRemap) {
    if (!mpChore || !choreAgent) return nullptr;
    if (agent) mAgentRemap[choreAgent->mAgentName] = agent->mName;
    // Pairs are stored reversed, and after the agent's own entry, so they win on an equal key. A
    // nested play passing Sam to B makes this instance's B resolve to Sam.
    if (extraRemap)
        for (const auto& [from, to] : *extraRemap) mAgentRemap[to] = from;
    ChoreAgentInst* agentInst = ChoreAgentInst::Create(mpChore, choreAgent, agent, mpController.Get(), this);
    if (!agentInst) return nullptr;
    mAgentInsts.PushFront(agentInst);
    // What the agent's attachments refer to is wanted from now on.
    if (Node* node = agent ? agent->GetNode() : nullptr) {
        float now = 0.0f;
        for (ObjData* data = node->FirstObjData(); data; data = data->mpNext)
            if (data->mpType && data->mpObject)
                MetaPerformOperation(data->mpObject, data->mpType, nullptr, MetaOperation_VisitHandles, &now);
    }
    agentInst->SetController(mpController.Get());
    return agentInst;
}

void ChoreInst::Start(const Map<String, String>* remap, bool playMissingAgents) {
    Chore* chore = mpChore;
    if (!chore) return;
    for (int32_t i = 0; i < chore->GetNumAgents(); ++i) {
        ChoreAgent* choreAgent = chore->GetAgent(i).Get();
        String name = choreAgent->mAgentName;
        if (remap)
            if (auto found = remap->find(name); found != remap->end()) name = found->second;
        // Tested after the remap, so a caller can leave out one agent by mapping its name to
        // "__skip".
        if (name.empty() || name == "__skip") continue;
        // The look-up wants only the name's CRC: the text is not kept for messages again at every start.
        Agent* agent = Agent::FindAgent(Symbol(CRC64StringNoCase(0, name.c_str())));
        // A scene name with no agent, or whose agent is marked as referenced, plays on the bottom
        // scene's agent instead; without one the chore agent is skipped.
        if (name.find(".scene") != String::npos && (!agent || agent->mbReferenced)) {
            Scene* bottom = Scene::GetBottomScene();
            agent = bottom ? bottom->GetSceneAgent() : nullptr;
            if (!agent) continue;
        }
        if (!agent && !playMissingAgents && !choreAgent->mFlags.Test(ChoreAgent::ePlayWithoutAgent)) continue;
        ChoreAgentInst* existing = nullptr;
        for (ChoreAgentInst* a = mAgentInsts.GetHead(); a && !existing; a = LinkedList<ChoreAgentInst, 0>::Next(a))
            if (a->GetChoreAgent() == choreAgent) existing = a;
        // A chore agent that already has an instance only gets its resources set up again, so a
        // repeated Start adds no duplicates.
        if (existing) {
            existing->SetupResources(chore, choreAgent, mpController.Get());
            continue;
        }
        ChoreAgentInst* agentInst = AddAgentInst(choreAgent, agent, remap);
        // An instance without an agent or node stays on the list, but there is no animation
        // manager to apply its animation to.
        if (!agentInst || !agent || !agent->GetNode() || !mpController) continue;
        if (AnimationManager* manager = AnimationManager::GetForAgent(agent->GetNode(), Symbol(), true)) {
            manager->mpAgent = agent;
            manager->ApplyAnimation(mpController, &agentInst->GetAnimation(), AnimationManager::eRouteAll);
        }
    }
}

void ChoreInst::UpdateAll() {
    // Held controllers cannot be deleted while the curves run, so their instances stay; an instance that
    // ended meanwhile has let its controller go and is passed over.
    struct Held {
        ChoreInst* mpInst;
        Ptr<PlaybackController> mpController;
    };
    static std::vector<Held> held;
    static int32_t depth = 0;
    // An update may call UpdateAll again. The inner pass fills its own vector, leaving the outer
    // snapshot untouched; the static one keeps its capacity between passes.
    std::vector<Held> nested;
    std::vector<Held>& work = depth == 0 ? held : nested;
    ++depth;
    const size_t base = work.size();
    // The list is copied before any agent runs, so updates may add or remove instances freely. One
    // added during the pass waits for the next.
    for (ChoreInst* inst = List().GetHead(); inst; inst = LinkedList<ChoreInst, 0>::Next(inst))
        if (inst->mpController && inst->mpController->IsActiveInTree()) work.push_back({inst, inst->mpController});
    for (size_t i = base; i < work.size(); ++i) {
        ChoreInst* inst = work[i].mpInst;
        // The comparison comes first: a stopped instance holds null, which differs from the held
        // controller, so IsActiveInTree is not called through null.
        if (inst->mpController.Get() != work[i].mpController.Get() || !inst->mpController->IsActiveInTree()) continue;
        // The next chore's first agent is asked for while this chore's agents compute.
        if (i + 1 < work.size()) __builtin_prefetch(work[i + 1].mpInst->mAgentInsts.GetHead());
        for (ChoreAgentInst* a = inst->mAgentInsts.GetHead(); a; a = LinkedList<ChoreAgentInst, 0>::Next(a))
            a->Update();
    }
    // References are released while depth is still raised, so a pass begun by a release would not
    // reuse this vector.
    work.resize(base);
    --depth;
}

// Described by name, size and lifetime only: no members are streamed.
void MetaTypeSetUp<ChoreInst>::Describe(MetaTypeBuilder<ChoreInst>&) {}

// ---- Chore: playing -------------------------------------------------------------------------------------------

ChoreInst* Chore::CreateInstance(int32_t priority, const Map<String, String>* remap, PlaybackController* controller,
                                 bool playMissingAgents) {
    if (!controller) return nullptr;
    static const Symbol kCreateChore("Create Chore");
    // Made once: the event and the controller both take the chore's name.
    const Symbol name(mName);
    EventLog::AddEventValue(kCreateChore, name, 10, 0);
    auto* inst = EngineNew<ChoreInst>();
    if (!inst) return nullptr;
    // On failure the instance is still ours to delete. It has no controller yet, so its destructor
    // does not kill the one passed in.
    if (!controller->AddChoreInst(inst, Symbol())) {
        EngineDelete(inst);
        return nullptr;
    }
    // Both are set before Start, which returns at once without a chore and applies no animation
    // without a controller.
    inst->SetChore(this);
    inst->SetController(controller);
    const Map<String, String>* useRemap = remap && !remap->empty() ? remap : &ChoreInst::DefaultRemap();
    // On the chain while it starts, so a resource that nests this very chore plays nothing.
    NestedPlayChain().push_back(this);
    inst->Start(useRemap, playMissingAgents);
    NestedPlayChain().pop_back();
    controller->SetName(name);
    controller->SetPriority(priority);
    controller->SetLength(mLength);
    // Written both ways, so a flag already on the controller does not outlast a chore that lacks
    // it.
    if (mFlags.Test(eEndPause))
        controller->mFlags |= PlaybackController::eFlagEndPause;
    else
        controller->mFlags &= ~PlaybackController::eFlagEndPause;
    return inst;
}

// Makes an agent instance with no owning ChoreInst. It falls back from the given name to
// "default", then to the first agent, where the nested play below gives up after "default".
ChoreAgentInst* Chore::CreateAgentInst(Chore* chore, const String& agentName, Agent* agent,
                                       PlaybackController* controller) {
    if (!chore || chore->GetNumAgents() == 0) return nullptr;
    int32_t index = chore->FindAgent(agentName);
    if (index < 0) index = chore->FindAgent("default");
    if (index < 0) index = 0;
    ChoreAgentInst* agentInst = ChoreAgentInst::Create(chore, chore->GetAgent(index).Get(), agent, controller, nullptr);
    if (agentInst && controller) agentInst->SetController(controller);
    return agentInst;
}

int32_t Chore::MetaOperation_CollectChoreResources(void* object, MetaClassDescription*, MetaMemberEntry*,
                                                   void* userData) {
    auto* chore = static_cast<Chore*>(object);
    auto* context = static_cast<ChorePlayContext*>(userData);
    // Only missing input counts as failure; a nested chore that cannot play reports success.
    if (!chore || !context || !context->mpController || !context->mpAgentInst) return eMetaOp_Fail;
    std::vector<const Chore*>& chain = NestedPlayChain();
    if (std::find(chain.begin(), chain.end(), chore) != chain.end()) {
        ConsoleMessage(1, kChoreChannel, "Chore %s plays itself: the nested play is skipped", chore->mName.c_str());
        return eMetaOp_Succeed;
    }
    PlaybackController* controller = context->mpController;
    if (chore->GetHandleObjectInfo()) controller->AddLockedResource(chore->GetHandleObjectInfo());
    auto* inst = EngineNew<ChoreInst>();
    if (!inst) return eMetaOp_Succeed;
    if (!controller->AddChoreInst(inst, Symbol())) {
        EngineDelete(inst);
        return eMetaOp_Succeed;
    }
    inst->SetChore(chore);
    inst->SetController(controller);
    ChoreAgentInst* outer = context->mpAgentInst;
    String name = outer->GetChoreAgent() ? outer->GetChoreAgent()->mAgentName : String();
    Map<String, String> remap;
    if (context->mpResource)
        context->mpResource->mResourceProperties.GetKeyValue<Map<String, String>>(Symbol("Chore- Agent Name Remap"),
                                                                                   remap, PropertySet::eWithParents);
    // The remap leads from outer names to nested ones: with A to B, outer agent A plays the nested
    // chore's agent B.
    if (auto found = remap.find(name); found != remap.end()) name = found->second;
    int32_t index = chore->FindAgent(name);
    // FindAgent ignores case: "Default" and "DEFAULT" are found with "default".
    if (index < 0) index = chore->FindAgent("default");
    if (index < 0) return eMetaOp_Succeed;
    Map<String, String> extra;
    // Keys pass through the outer instance's own remap first. If it resolves A to Sam, the pair A
    // to B becomes Sam to B, which AddAgentInst stores as B to Sam.
    for (const auto& [from, to] : remap)
        extra[outer->GetOwner() ? outer->GetOwner()->RemapAgentName(from) : from] = to;
    chain.push_back(chore);
    ChoreAgentInst* nested = inst->AddAgentInst(chore->GetAgent(index).Get(), outer->GetAgent(), &extra);
    if (nested) {
        // Working on a copy keeps the inner agent instance out of the caller's context.
        ChorePlayContext inner = *context;
        inner.mpInnerAgentInst = nested;
        Animation::MetaOperation_CollectChoreResources(&nested->GetAnimation(), TypeDescriptionOf<Animation>(), nullptr,
                                                       &inner);
    }
    chain.pop_back();
    return eMetaOp_Succeed;
}

// False means the instance was not attached and the caller must delete it, as both callers above
// do.
bool ObjOwner::AddChoreInst(ChoreInst* instance, const Symbol& name) {
    return AddObjData(instance, TypeDescriptionOf<ChoreInst>(), name);
}

template MetaClassDescription* TypeDescriptionOf<ChoreInst>();
