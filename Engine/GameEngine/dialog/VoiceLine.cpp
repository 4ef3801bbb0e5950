/*
 * Finds the agent that speaks a line and plays the line's animation on the caller's controller, so
 * that it shares the clock of the subtitle and voice. The actor's name becomes an agent name, then
 * possibly another one, then a scene agent with an animation manager.
 */
#include "GameEngine/dialog/VoiceLine.h"

#include "GameEngine/animation/Animation.h"
#include "GameEngine/animation/AnimationManager.h"
#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/dialog/DialogManager.h"
#include "GameEngine/dlg/ActorAgentMapper.h"
#include "GameEngine/lang/LanguageResource.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Node.h"

bool ApplyLineAnimationToSpeaker(LanguageResource* line, const Ptr<PlaybackController>& controller) {
    if (!line || !controller) return false;
    String name = ActorAgentMapper::ActorToAgent(line->GetPrefix());
    // Keyed by agent name, not by actor, so it can only be asked after the actor map; a name
    // without an entry stays as it is.
    if (const auto remapped = DialogManager::mChoreAgentRemap.find(name);
        remapped != DialogManager::mChoreAgentRemap.end())
        name = remapped->second;
    Agent* agent = Agent::FindAgent(Symbol(name));
    Node* node = agent ? agent->GetNode() : nullptr;
    AnimationManager* manager = node ? node->FindObjData<AnimationManager>(Symbol()) : nullptr;
    if (!manager) return false;
    Handle<Animation> animation = line->GetAnimationHandle();
    Animation* loaded = animation.GetObject();
    if (!loaded) return false;
    manager->ApplyAnimation(controller, loaded, AnimationManager::eRouteAll);
    return true;
}

Handle<LanguageResource> MakeLanguageResourceHandle(const Symbol& name) { return Handle<LanguageResource>(name); }
