#pragma once

#include <cstdint>

#include "GameEngine/containers/Map.h"
#include "GameEngine/containers/Set.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"

template <class T>
class Handle;

// The names of the localization flags. A language word (LocalizeInfo) keeps the language in its low byte
// and flag i in bit i + 8, so a flag is stored by index and means something only together with the
// registry that names its index. Indexes lie in 0 .. 23; both maps always name the same pairs.
class LocalizationRegistry {
public:
    static constexpr int32_t kFirstFlagIndex = 0;
    static constexpr int32_t kLastFlagIndex = 23;
    // The resource name of the project's master registry.
    static constexpr const char* kMasterRegistryName = "MasterLocalizationRegistry.locreg";

    // The flag's index, or -1.
    int32_t FlagIndex(const Symbol& name) const;
    // The name under the index, or the empty Symbol.
    Symbol FlagName(int32_t index) const;
    bool HasFlag(const Symbol& name) const { return FlagIndex(name) >= 0; }

    // Gives the name the lowest free index and answers it; -1 when all 24 are taken (nothing changes). A
    // name that already has an index keeps it and answers it: a second index would leave the first one
    // named in the reverse map only, to be handed out again under another name.
    int32_t AllocateFlag(const Symbol& name);
    // Allocates an index for every name of the set that has none; `added` is set when at least one was
    // allocated. False when some name could not get one.
    bool EnsureFlags(const Set<Symbol>& names, bool& added);
    void RemoveFlag(int32_t index);
    void ClearFlags();

    // The handle of the master registry resource.
    static Handle<LocalizationRegistry> MasterHandle();

    Map<Symbol, int> mFlagIndexMap;
    Map<int, Symbol> mFlagIndexMapReverse;
};

template <>
struct MetaTypeName<LocalizationRegistry> {
    static constexpr auto kName = MetaName("LocalizationRegistry");
};
template <>
struct MetaTypeSetUp<LocalizationRegistry> {
    static void Describe(MetaTypeBuilder<LocalizationRegistry>& b);
};
