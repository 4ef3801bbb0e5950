#pragma once

#include "GameEngine/meta/MetaTypeDeclaration.h"

// Script records that containers hold by pointer; their pointer types are described by name and size.
class LuaCallback;
class ScriptObject;

template <>
struct MetaTypeName<LuaCallback> {
    static constexpr auto kName = MetaName("LuaCallback");
};
template <>
struct MetaTypeName<ScriptObject> {
    static constexpr auto kName = MetaName("ScriptObject");
};
