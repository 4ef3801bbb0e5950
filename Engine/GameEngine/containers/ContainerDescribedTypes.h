/*
 * Keeps four X-macro lists as the one record of which container types have a ready-made
 * description. Each list is expanded twice: below into extern template declarations, so that a
 * file including this header merely refers to the getters, and in one of the ContainerDescriptions
 * sources into explicit instantiations, which give the linker the definitions. Because both
 * expansions read the same list, a new entry gets its declaration and its definition together. A
 * new list needs both expansions added by hand: with the declarations alone, its getters stay
 * undefined at link time.
 */
#pragma once

// The containers whose descriptions the engine instantiates once (set-up and getter), in
// ContainerDescriptions*.cpp. Every file that includes this header calls those getters without building
// them again; the container classes themselves are not instantiated by such a call. A container of
// another element type gets its description where ContainerMeta.h is included.
//
// Each list applies X to every type (X takes the type as variadic arguments: template arguments hold
// commas). Only containers whose element types are described are listed.

#include "GameEngine/containers/DArray.h"
#include "GameEngine/containers/DCArray.h"
#include "GameEngine/containers/List.h"
#include "GameEngine/containers/Map.h"
#include "GameEngine/containers/SArray.h"
#include "GameEngine/containers/Set.h"
#include "GameEngine/core/Color.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/meta/SerializedVersionInfo.h"

// Expanded in ContainerDescriptionsArrays.cpp. The preprocessor splits SArray<float, 3> at its
// comma into two arguments, "SArray<float" and "3>", and __VA_ARGS__ joins them again with the
// comma between. The length is part of the type, so SArray<int, 3> and SArray<int, 4> need an
// entry each. For nested entries the element type is listed as well: DCArray<DCArray<String>>
// rests on DCArray<String> here, and DCArray<Map<String, String>> on the entry among the
// text-keyed maps.
#define ENGINE_DESCRIBED_ARRAYS(X)                                                                                 \
    X(DCArray<bool>)                                                                                               \
    X(DCArray<Color>)                                                                                              \
    X(DCArray<Vector3>)                                                                                            \
    X(DCArray<float>)                                                                                              \
    X(DCArray<int>)                                                                                                \
    X(DCArray<unsigned char>)                                                                                      \
    X(DCArray<unsigned int>)                                                                                       \
    X(DCArray<unsigned short>)                                                                                     \
    X(DCArray<String>)                                                                                             \
    X(DCArray<Symbol>)                                                                                             \
    X(DCArray<DCArray<String>>)                                                                                    \
    X(DCArray<Map<String, String>>)                                                                                \
    X(DArray<bool>)                                                                                                \
    X(DArray<int>)                                                                                                 \
    X(DArray<unsigned int>)                                                                                        \
    X(SArray<float, 3>)                                                                                            \
    X(SArray<float, 9>)                                                                                            \
    X(SArray<int, 3>)                                                                                              \
    X(SArray<int, 4>)                                                                                              \
    X(SArray<int, 14>)                                                                                             \
    X(SArray<unsigned int, 2>)                                                                                     \
    X(SArray<unsigned int, 3>)                                                                                     \
    X(SArray<unsigned short, 4>)

// Expanded in ContainerDescriptionsNodes.cpp. A type left out still works, but its getter is then
// built in each file that uses it: List<Symbol> is such a case, as only Set<Symbol> and
// DCArray<Symbol> are listed for that element. The two nested lists take elements, DCArray<String>
// and Map<String, String>, that have entries in the other lists.
#define ENGINE_DESCRIBED_LISTS_AND_SETS(X)                                                                         \
    X(List<bool>)                                                                                                  \
    X(List<Color>)                                                                                                 \
    X(List<Vector3>)                                                                                               \
    X(List<float>)                                                                                                 \
    X(List<int>)                                                                                                   \
    X(List<unsigned int>)                                                                                          \
    X(List<String>)                                                                                                \
    X(List<DCArray<String>>)                                                                                       \
    X(List<Map<String, String>>)                                                                                   \
    X(Set<int>)                                                                                                    \
    X(Set<unsigned int>)                                                                                           \
    X(Set<String>)                                                                                                 \
    X(Set<Symbol>)

// Expanded in ContainerDescriptionsTextMaps.cpp. The last entry is three layers deep and each
// layer has its own entry: the outer map's value is Map<String, DCArray<String>>, listed just
// before it, whose value DCArray<String> stands in the arrays list. Its two commas make three
// macro arguments, which is why an X with a single named parameter would not compile.
#define ENGINE_DESCRIBED_TEXT_KEYED_MAPS(X)                                                                        \
    X(Map<String, bool>)                                                                                           \
    X(Map<String, float>)                                                                                          \
    X(Map<String, int>)                                                                                            \
    X(Map<String, String>)                                                                                         \
    X(Map<String, Vector3>)                                                                                        \
    X(Map<String, DCArray<unsigned char>>)                                                                         \
    X(Map<String, DCArray<String>>)                                                                                \
    X(Map<String, Map<String, DCArray<String>>>)

// Expanded in ContainerDescriptionsMaps.cpp. A type may stand in just one of the four lists, and
// once in it, since C++ allows a single explicit instantiation definition of a template
// specialization in the whole program. Signedness counts as a difference: Map<int, int> and a map
// keyed by unsigned int are unrelated types with separate descriptions.
#define ENGINE_DESCRIBED_OTHER_MAPS(X)                                                                             \
    X(Map<int, int>)                                                                                               \
    X(Map<int, float>)                                                                                             \
    X(Map<int, String>)                                                                                            \
    X(Map<int, Symbol>)                                                                                            \
    X(Map<Symbol, bool>)                                                                                           \
    X(Map<Symbol, float>)                                                                                          \
    X(Map<Symbol, int>)                                                                                            \
    X(Map<Symbol, String>)                                                                                         \
    X(Map<Symbol, Symbol>)                                                                                         \
    X(Map<unsigned int, SerializedVersionInfo>)

// The semicolon belongs to the macro, so the lists need no separators: X(Map<int, float>) becomes
// a complete declaration of TypeDescriptionOf<Map<int, float>>. The extern form tells the compiler
// that the definition comes from another object file, so a call emits no copy of the getter here.
#define ENGINE_EXTERN_CONTAINER_GETTER(...) extern template MetaClassDescription* TypeDescriptionOf<__VA_ARGS__>();
// Just the getters are declared extern, because callers go through them and have no need of
// MetaTypeSetUp; the set-ups are instantiated beside the getters in the sources. Those sources
// include this header too, so they see the extern declaration first and the instantiation
// afterwards, which is the order C++ requires when both appear in one file. The helper macro is
// dropped after use, while the lists and the instantiating macro must stay defined for the
// sources.
ENGINE_DESCRIBED_ARRAYS(ENGINE_EXTERN_CONTAINER_GETTER)
ENGINE_DESCRIBED_LISTS_AND_SETS(ENGINE_EXTERN_CONTAINER_GETTER)
ENGINE_DESCRIBED_TEXT_KEYED_MAPS(ENGINE_EXTERN_CONTAINER_GETTER)
ENGINE_DESCRIBED_OTHER_MAPS(ENGINE_EXTERN_CONTAINER_GETTER)
#undef ENGINE_EXTERN_CONTAINER_GETTER

// In a file that instantiates descriptions: the set-up and the getter of one type.
#define ENGINE_INSTANTIATE_CONTAINER_DESCRIPTION(...)                                                              \
    template struct MetaTypeSetUp<__VA_ARGS__>;                                                                    \
    template MetaClassDescription* TypeDescriptionOf<__VA_ARGS__>();
