#pragma once

#include "GameEngine/core/String.h"
#include "GameEngine/core/WeakPtr.h"
#include "GameEngine/meta/MetaRegistration.h"

// Agents of the open scenes.
//
// Not built yet: agents have only a name, and weak pointers and script tables may refer to them (input
// events name the agent under the pointer); no agent waits for its set-up.
class Agent : public WeakPointerID {
public:
    Agent() = default;
    explicit Agent(const String& name) : mName(name) {}

    const String& GetName() const { return mName; }

    static void SetupPendingAgents() {}

    String mName;
};

template <>
struct MetaTypeName<Agent> {
    static constexpr auto kName = MetaName("Agent");
};
template <>
struct MetaTypeSetUp<Agent> {
    static void Describe(MetaTypeBuilder<Agent>& b) { b.Member("mName", &Agent::mName); }
};
