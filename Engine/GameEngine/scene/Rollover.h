#pragma once

#include "GameEngine/core/Ptr.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/resource/Handle.h"
#include "GameEngine/scene/Agent.h"

// The attachment of an agent that gives its rollover look: attached under the empty name, it carries the
// handle of the agent's "Rollover Cursor Props", which a cursor over the agent takes (kept current by the
// rollover module). Copies lock the property set again, so it stays loaded while any copy holds it.
struct Rollover {
    Ptr<Agent> mpAgent; // the agent it belongs to; holds no count
    HandleLock<PropertySet> mCursorProps;
};

template <>
struct MetaTypeName<Rollover> {
    static constexpr auto kName = MetaName("Rollover");
};
template <>
struct MetaTypeSetUp<Rollover> {
    static void Describe(MetaTypeBuilder<Rollover>& b);
};
