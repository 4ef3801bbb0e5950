#pragma once

#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/resource/Handle.h"

class LanguageResource;
class PlaybackController;

// The speaking agent acts the line's animation on the line's clock: the line's prefix names the actor, the
// dialog manager's chore remap may send it to another agent, and the agent's own animation manager plays
// it. False, changing nothing, when the line, the agent, its animation manager or the animation is missing.
bool ApplyLineAnimationToSpeaker(LanguageResource* line, const Ptr<PlaybackController>& controller);

// A handle to the older line of that resource name ("<id>.langres").
Handle<LanguageResource> MakeLanguageResourceHandle(const Symbol& name);
