// The calls through which agent modules play chores. Chores do not play yet: each call names the chore on
// the console and makes nothing, so the callers take their no-chore paths.

#include "GameEngine/chore/Chore.h"
#include "GameEngine/chore/ChoreInst.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/resource/Handle.h"

namespace ChorePlayDetail {
constexpr const char* kChorePlayChannel = "Chore";
}
using ChorePlayDetail::kChorePlayChannel;

ChoreInst* Chore::CreateInstance(const Handle<Chore>& chore, PlaybackController*, int32_t, const String& agentName) {
    ConsoleMessage(1, kChorePlayChannel, "Chore %s cannot play for %s yet", chore.GetObjectName().ToNameText(),
                   agentName.c_str());
    return nullptr;
}

Animation* Chore::CreateAgentInst(const Handle<Chore>& chore, const String& choreAgentName, Agent*,
                                  PlaybackController*) {
    ConsoleMessage(1, kChorePlayChannel, "Chore %s cannot play its agent %s yet", chore.GetObjectName().ToNameText(),
                   choreAgentName.c_str());
    return nullptr;
}

Animation* ChoreInst::FindAgentInstByName(const Symbol&) const { return nullptr; }
