#pragma once

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/containers/Set.h"
#include "GameEngine/core/Range.h"
#include "GameEngine/dlg/Dlg.h"
#include "GameEngine/meta/CoreTypeDeclarations.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"
#include "GameEngine/resource/Handle.h"

// Which dialog tree the localized lines belong to (".llm"): ranges and sets of line ids, each with its tree.
// The engine's one map is "LanguageLookup.llm".
struct LanguageLookupMap {
    struct DlgIDSet {
        TRange<unsigned int> mIDRange;
        Set<unsigned int> mAdditionalIDs;
        Handle<Dlg> mhDlg;

        bool Contains(uint32_t id) const {
            return (id >= mIDRange.min && id <= mIDRange.max) || mAdditionalIDs.count(id) != 0;
        }
    };

    // The tree of the first set that holds the id; an empty handle when none does.
    Handle<Dlg> FindDlg(uint32_t id) const {
        for (const DlgIDSet& set : mIDSets)
            if (set.Contains(id)) return set.mhDlg;
        return Handle<Dlg>();
    }

    DCArray<DlgIDSet> mIDSets;
};

template <>
struct MetaTypeName<LanguageLookupMap> {
    static constexpr auto kName = MetaName("LanguageLookupMap");
};
template <>
struct MetaTypeSetUp<LanguageLookupMap> {
    static void Describe(MetaTypeBuilder<LanguageLookupMap>& b);
};
template <>
struct MetaTypeName<LanguageLookupMap::DlgIDSet> {
    static constexpr auto kName = MetaName("LanguageLookupMap::DlgIDSet");
};
template <>
struct MetaTypeSetUp<LanguageLookupMap::DlgIDSet> {
    static void Describe(MetaTypeBuilder<LanguageLookupMap::DlgIDSet>& b);
};

extern template MetaClassDescription* TypeDescriptionOf<DCArray<LanguageLookupMap::DlgIDSet>>();
