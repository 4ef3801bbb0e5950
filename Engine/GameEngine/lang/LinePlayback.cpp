// Meta operation 3 of the two line records: a line reached by a running chore becomes subtitle, mouth and voice
// under the one controller of its chore resource. The voice and the mouth animation are started by running the
// same operation on their own objects with the same request, so they play as further resources of the chore.

#include "GameEngine/animation/AgentMap.h"
#include "GameEngine/animation/AnimOrChore.h"
#include "GameEngine/animation/ChorePlayContext.h"
#include "GameEngine/animation/KeyframedValue.h"
#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/animation/WalkAnimator.h"
#include "GameEngine/chore/Chore.h"
#include "GameEngine/chore/ChoreInst.h"
#include "GameEngine/chore/LipSync2.h"
#include "GameEngine/chore/StyleGuide.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/dialog/DialogBaseInstance.h"
#include "GameEngine/dlg/DlgManager.h"
#include "GameEngine/lang/LanguageDB.h"
#include "GameEngine/lang/LanguageRes.h"
#include "GameEngine/lang/LanguageResource.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Node.h"
#include "GameEngine/scene/Subtitle.h"
#include "GameEngine/sound/EventDataHandle.h"
#include "GameEngine/sound/SoundEventData.h"

#include <cstdio>

namespace {

// Chore resource flags a line reads.
constexpr uint32_t kNoMouth = 0x2;
constexpr uint32_t kNoMouthToo = 0x400;
constexpr uint32_t kBeginsSequence = 0x100;
constexpr uint32_t kEndsSequence = 0x200;
constexpr int32_t kLinePriority = 10000;

struct LineNames {
    Symbol mDialogInstance{"dialog_instance"};
    Symbol mMumble{"Mumble Mouth Animation"};
    Symbol mStyleIdle{"Style Idle"};
    Symbol mPhonemeBase{"Phoneme Base Animation"};
};
const LineNames& Names() {
    static const LineNames names;
    return names;
}

// Loaded, or there and loaded now; a missing resource is not tried (it would report a failed load).
bool Loadable(const HandleBase& handle) {
    HandleObjectInfo* record = handle.GetHandleObjectInfo();
    if (!record) return false;
    if (!record->GetObject() && !record->IsLoaded() && !record->ResourceExists()) return false;
    return handle.EnsureLoaded();
}

// The object's own operation 3 with the same request; what it answers does not matter here.
void PlayNested(const HandleBase& handle, ChorePlayContext& context) {
    void* object = handle.GetObject();
    MetaClassDescription* type = handle.GetTypeDescription();
    if (!object || !type) return;
    if (MetaOperationFn play = type->GetOperation(MetaOperation_CollectChoreResources))
        play(object, type, nullptr, &context);
}

// Scripts and the dialog code find the line's dialog through this attachment.
void AttachDialogInstance(PlaybackController& controller, int32_t id) {
    MetaClassDescription* type = TypeDescriptionOf<int32_t>();
    auto* value = static_cast<int32_t*>(type->New());
    if (!value) return;
    *value = id;
    if (!controller.AddObjData(value, type, Names().mDialogInstance)) type->Delete(value);
}

// A new subtitle every time: a line started twice shows twice. The controller owns it from here on.
Subtitle* NewSubtitle(const ChorePlayContext& context, int32_t dialog) {
    MetaClassDescription* type = TypeDescriptionOf<Subtitle>();
    auto* subtitle = static_cast<Subtitle*>(type->New());
    if (!subtitle) return nullptr;
    const uint32_t flags = context.mpResource ? context.mpResource->mFlags.Bits() : 0;
    subtitle->mDialogInstanceID = dialog;
    if (flags & kBeginsSequence) subtitle->mFlags |= Subtitle::eBeginsSequence;
    if (flags & kEndsSequence) subtitle->mFlags |= Subtitle::eEndsSequence;
    ChoreAgent* choreAgent = context.mpAgentInst->GetChoreAgent();
    if (choreAgent && choreAgent->mpChore) subtitle->mChoreName = choreAgent->mpChore->mName;
    return subtitle;
}

void AttachSubtitle(PlaybackController& controller, Subtitle* subtitle) {
    char name[40];
    std::snprintf(name, sizeof(name), "anon%p", static_cast<void*>(subtitle));
    if (!controller.AddObjData(subtitle, TypeDescriptionOf<Subtitle>(), Symbol(name)))
        TypeDescriptionOf<Subtitle>()->Delete(subtitle);
}

// The first key when the first lies after the time, the last when none does, else the key before the first
// later one.
AnimOrChore KeyInEffect(const KeyframedValue<AnimOrChore>& keys, float time) {
    int32_t index = 0;
    while (index < keys.mSamples.mSize && keys.mSamples[index].mTime <= time) ++index;
    return keys.mSamples[index > 0 ? index - 1 : 0].mValue;
}

// The first key at or after the time, its predecessor when that one lies later and is not the first, the last
// when all lie before; null without keys.
const String* StyleKeyAtTime(const KeyframedValue<String>& keys, float time) {
    const int32_t count = keys.mSamples.mSize;
    if (count == 0) return nullptr;
    int32_t index = 0;
    while (index < count && keys.mSamples[index].mTime < time) ++index;
    if (index == count) return &keys.mSamples[count - 1].mValue;
    if (index > 0 && keys.mSamples[index].mTime > time) --index;
    return &keys.mSamples[index].mValue;
}

enum class Mumble { eNone, eAnimation, eEndsLine };

// The mumble of the agent's acting style: the class that the chore's "Style Idle" track names at the block's
// start, in the style guide the agent map gives the chore agent. False when the line ends here.
bool StyleMumble(const KeyframedValue<String>& keys, const ChoreAgent& choreAgent, ChorePlayContext& context,
                 AnimOrChore& mumble) {
    const char* agentName = choreAgent.mAgentName.c_str();
    const char* choreName = choreAgent.mpChore ? choreAgent.mpChore->mName.c_str() : "";
    ChoreResource* resource = context.mpResource;
    if (!resource || resource->mBlocks.GetSize() != 1) {
        ConsoleMessage(2, "Language", "%s's style idle in chore %s needs a line of exactly one block", agentName,
                       choreName);
        return false;
    }
    const String* style = StyleKeyAtTime(keys, resource->mBlocks[0].mStartTime);
    AgentMap* map = GetActorAgentMap().GetObject();
    Handle<StyleGuide> guide = map ? map->GetStyleGuide(choreAgent.mAgentName) : Handle<StyleGuide>();
    StyleGuide* loaded = Loadable(guide) ? guide.GetObject() : nullptr;
    if (!loaded) {
        ConsoleMessage(2, "Language", "%s has no style guide to mumble from in chore %s", agentName, choreName);
        return false;
    }
    if (!style) return true;
    if (ActingPaletteClass* paletteClass = loaded->FindPaletteClass(*style))
        if (ActingPaletteGroup* group = paletteClass->GetActiveGroup(); group && group->mMumbleMouth.IsSet())
            mumble = group->mMumbleMouth;
    return true;
}

// Without a lip-sync animation: the mumble of the agent's own chore track at the block's start, else the
// agent's "Mumble Mouth Animation", which the style the chore track names may replace. A chore mumble plays
// here; an animation mumble is handed back.
Mumble FindMumble(Agent& agent, ChorePlayContext& context, Handle<Animation>& animation) {
    AnimOrChore mumble;
    ChoreAgent* choreAgent = context.mpAgentInst->GetChoreAgent();
    Ptr<ChoreResource> own = choreAgent ? choreAgent->GetAgentResource() : Ptr<ChoreResource>();
    AnimationValueInterfaceBase* track = own ? own->GetControlAnimation().FindAnimatedValue(Names().mMumble) : nullptr;
    if (track) {
        // A track of another type is passed over.
        auto* keys = dynamic_cast<KeyframedValue<AnimOrChore>*>(track);
        if (keys) {
            ChoreResource* resource = context.mpResource;
            if (!resource || resource->mBlocks.GetSize() != 1 || keys->mSamples.mSize == 0) return Mumble::eEndsLine;
            mumble = KeyInEffect(*keys, resource->mBlocks[0].mStartTime);
        }
    } else {
        if (PropertySet* props = agent.GetAgentProps())
            props->GetKeyValue<AnimOrChore>(Names().mMumble, mumble, PropertySet::eWithParents);
        // A style track of another type is passed over, as a mumble track is.
        AnimationValueInterfaceBase* styleTrack =
            own ? own->GetControlAnimation().FindAnimatedValue(Names().mStyleIdle) : nullptr;
        if (auto* styles = dynamic_cast<KeyframedValue<String>*>(styleTrack))
            if (!StyleMumble(*styles, *choreAgent, context, mumble)) return Mumble::eEndsLine;
    }
    if (Loadable(mumble.mhAnim)) {
        animation = Handle<Animation>(mumble.mhAnim);
        return Mumble::eAnimation;
    }
    if (Loadable(mumble.mhChore)) PlayNested(mumble.mhChore, context);
    return Mumble::eNone;
}

bool HasTalkingIdle(Agent& agent) {
    Node* node = agent.GetNode();
    WalkAnimator* walker = node ? node->FindObjData<WalkAnimator>(Symbol()) : nullptr;
    return walker && walker->HasTalkingIdle();
}

// False when the line ends here, without mouth or voice.
bool PlayMouth(LanguageRes& line, Agent& agent, PlaybackController& controller, ChorePlayContext& context) {
    Handle<Animation> animation = line.GetAnimationHandle();
    if (!Loadable(animation)) {
        animation = Handle<Animation>();
        if (FindMumble(agent, context, animation) == Mumble::eEndsLine) return false;
    }
    const bool loadable = Loadable(animation);
    // A talking idle keeps the mouth on the chore path, where the base animation plays with it.
    if (IsLipSync2Enabled() && !HasTalkingIdle(agent)) {
        if (loadable) PlayLipSync2Line(&agent, animation, &controller);
        return true;
    }
    if (loadable) PlayNested(animation, context);
    AnimOrChore base;
    PropertySet* props = agent.GetAgentProps();
    if (props && props->GetKeyValue<AnimOrChore>(Names().mPhonemeBase, base, PropertySet::eWithParents) &&
        base.IsSet())
        PlayNested(Loadable(base.mhAnim) ? HandleBase(base.mhAnim) : HandleBase(base.mhChore), context);
    return true;
}

// A dialog event of the resource's speaker settings wins over the voice file.
void PlayVoice(LanguageRes& line, Agent& agent, ChorePlayContext& context) {
    const Symbol event = GetChoreResourceDialogEvent(&agent, context.mpResource);
    if (!event.IsEmpty()) {
        HandleBase data = SoundEventData::HandleForEvent(event);
        if (data.EnsureLoaded()) PlayNested(data, context);
        return;
    }
    Handle<SoundData> voice = line.GetVoiceDataHandle(true);
    if (Loadable(voice)) PlayNested(voice, context);
}

// Steps shared by both records: the voice controller and the dialog it belongs to.
PlaybackController* BeginLine(ChorePlayContext* context, const void* line) {
    if (!context || !context->mpAgentInst || !context->mpController || !line) return nullptr;
    PlaybackController* controller = context->mpController;
    controller->SetPriority(kLinePriority);
    controller->mFlags |= PlaybackController::eFlagVoice;
    return controller;
}

} // namespace

int32_t LanguageRes::MetaOperation_CollectChoreResources(void* object, MetaClassDescription*, MetaMemberEntry*,
                                                         void* userData) {
    auto* context = static_cast<ChorePlayContext*>(userData);
    auto* line = static_cast<LanguageRes*>(object);
    PlaybackController* raw = BeginLine(context, line);
    if (!raw) return eMetaOp_NotApplicable;
    Ptr<PlaybackController> controller(raw);
    DlgManager* manager = DlgManager::Instance();
    const int32_t dialog = manager ? manager->mExecutingContextID : -1;
    if (dialog != -1) AttachDialogInstance(*controller, dialog);
    if (Subtitle* subtitle = NewSubtitle(*context, dialog)) {
        HandleBase handle = line->mpHandleObjectInfo ? HandleBase(line->mpHandleObjectInfo.Get())
                                                     : HandleBase(Handle<LanguageRes>(line->mResName));
        subtitle->DisplayLine(controller.Get(), Handle<LanguageRes>(handle));
        AttachSubtitle(*controller, subtitle);
    }
    // An alias speaks another line's voice with this line's subtitle.
    if (line->mIDAlias != 0) {
        line = LanguageDB::FindLanguageRes(line->mIDAlias, nullptr, true);
        if (!line) return eMetaOp_Succeed;
    }
    Ptr<Agent> agent(context->mpAgentInst->GetAgent());
    if (!agent) return eMetaOp_Succeed;
    const bool silent = line->mFlags.Test(eIsSilent);
    const uint32_t flags = context->mpResource ? context->mpResource->mFlags.Bits() : 0;
    if (!(flags & (kNoMouth | kNoMouthToo)) && !PlayMouth(*line, *agent, *controller, *context)) return eMetaOp_Succeed;
    if (!silent) PlayVoice(*line, *agent, *context);
    return eMetaOp_Succeed;
}

int32_t LanguageResource::MetaOperation_CollectChoreResources(void* object, MetaClassDescription*,
                                                              MetaMemberEntry*, void* userData) {
    auto* context = static_cast<ChorePlayContext*>(userData);
    auto* line = static_cast<LanguageResource*>(object);
    PlaybackController* raw = BeginLine(context, line);
    if (!raw) return eMetaOp_NotApplicable;
    Ptr<PlaybackController> controller(raw);
    const int32_t dialog = gCurrentDialogInstanceID;
    if (dialog != -1) AttachDialogInstance(*controller, dialog);
    if (Subtitle* subtitle = NewSubtitle(*context, dialog)) {
        subtitle->DisplayLegacyLine(controller.Get(), Handle<LanguageResource>(line->GetResName()));
        AttachSubtitle(*controller, subtitle);
    }
    const bool silent = line->mFlags.Test(eIsSilent);
    const uint32_t flags = context->mpResource ? context->mpResource->mFlags.Bits() : 0;
    if (!(flags & (kNoMouth | kNoMouthToo)) && !silent) {
        Handle<Animation> animation = line->GetAnimationHandle();
        if (Loadable(animation)) PlayNested(animation, *context);
    }
    Handle<SoundData> voice = line->GetVoiceDataHandle();
    if (!silent && Loadable(voice)) PlayNested(voice, *context);
    return eMetaOp_Succeed;
}
