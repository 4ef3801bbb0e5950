#pragma once

#include "GameEngine/meta/MetaTypeDeclaration.h"

#include <cstdint>

class Agent;
class Animation;
class ChoreInst;
class PlaybackController;
class String;
template <class T>
class Handle;

// The chore resource: a timeline of animated values over agents. Its contents and loading come with the chore code; here it is a named, described type, so that
// handles to it can be held, stored and read.
class Chore {
public:
    // Playing a chore for agents under a controller. Until chores play, a request names the chore on the
    // console and makes nothing (null).
    static ChoreInst* CreateInstance(const Handle<Chore>& chore, PlaybackController* controller, int32_t priority,
                                     const String& agentName);
    // The combined animation of one chore agent for an agent, played by the controller; null until chores
    // play (the chore is named on the console).
    static Animation* CreateAgentInst(const Handle<Chore>& chore, const String& choreAgentName, Agent* agent,
                                      PlaybackController* controller);
};

template <>
struct MetaTypeName<Chore> {
    static constexpr auto kName = MetaName("Chore");
};
template <>
struct MetaTypeSetUp<Chore> {
    static void Describe(MetaTypeBuilder<Chore>& b);
};
