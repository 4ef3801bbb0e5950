/*
 * Names the container types once and turns that list into extern template declarations of their
 * TypeDescriptionOf getters.
 */
#pragma once

// The described containers of the localization records, instantiated once in LangContainers.cpp; files
// that include this header call their getters without building them again.

#include "GameEngine/containers/ContainerDescribedTypes.h"
#include "GameEngine/core/Range.h"
#include "GameEngine/meta/CoreTypeDeclarations.h"
#include "GameEngine/lang/JiraRecordManager.h"
#include "GameEngine/lang/LanguageRes.h"
#include "GameEngine/lang/LanguageResource.h"
#include "GameEngine/lang/ProjectDatabaseIDPair.h"

// Both the declarations below and the instantiations in LangContainers.cpp expand this list, so a
// type added here reaches both.
#define ENGINE_DESCRIBED_LANG_CONTAINERS(X)                                                                        \
    X(DCArray<ProjectDatabaseIDPair>)                                                                              \
    X(DCArray<LanguageResLocal>)                                                                                   \
    X(Map<int, LanguageResource>)                                                                                  \
    X(Map<unsigned int, LanguageRes>)                                                                              \
    X(DCArray<Range>)                                                                                              \
    X(Map<String, Ptr<JiraRecord>>)

// Variadic because the comma in a type such as Map<int, LanguageResource> splits it into two macro
// arguments; __VA_ARGS__ joins them again.
#define ENGINE_EXTERN_LANG_CONTAINER_GETTER(...) extern template MetaClassDescription* TypeDescriptionOf<__VA_ARGS__>();
// Each extern declaration keeps an including file from instantiating the getter implicitly.
ENGINE_DESCRIBED_LANG_CONTAINERS(ENGINE_EXTERN_LANG_CONTAINER_GETTER)
#undef ENGINE_EXTERN_LANG_CONTAINER_GETTER
