#pragma once

// The described containers of handles to chores, of style-guide references and of look-at constraints, instantiated once in
// ChoreContainers.cpp; files that include this header call their getters without building them again.

#include "GameEngine/chore/Chore.h"
#include "GameEngine/chore/ProceduralLookAt.h"
#include "GameEngine/chore/StyleGuideRef.h"
#include "GameEngine/containers/ContainerDescribedTypes.h"
#include "GameEngine/resource/Handle.h"

#define ENGINE_DESCRIBED_CHORE_CONTAINERS(X)                                                                       \
    X(DCArray<Handle<Chore>>)                                                                                      \
    X(List<Handle<Chore>>)                                                                                         \
    X(Map<String, StyleGuideRef>)                                                                                  \
    X(DCArray<ChoreResource::Block>)                                                                               \
    X(DCArray<Procedural_LookAt::Constraint>)

#define ENGINE_EXTERN_CHORE_CONTAINER_GETTER(...) extern template MetaClassDescription* TypeDescriptionOf<__VA_ARGS__>();
ENGINE_DESCRIBED_CHORE_CONTAINERS(ENGINE_EXTERN_CHORE_CONTAINER_GETTER)
#undef ENGINE_EXTERN_CHORE_CONTAINER_GETTER
