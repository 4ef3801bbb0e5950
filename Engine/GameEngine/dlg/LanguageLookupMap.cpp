/*
 * Describes the language map and its id sets to the meta system, member by member.
 */
#include "GameEngine/dlg/LanguageLookupMap.h"

#include "GameEngine/containers/ContainerDescribedTypes.h"
#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/meta/MetaRegistration.h"

// The header declares this description as an extern template, so code that includes it links to
// this one instantiation instead of making its own.
ENGINE_INSTANTIATE_CONTAINER_DESCRIPTION(DCArray<LanguageLookupMap::DlgIDSet>)

void MetaTypeSetUp<LanguageLookupMap>::Describe(MetaTypeBuilder<LanguageLookupMap>& b) {
    b.Extension("llm");
    b.Member("mIDSets", &LanguageLookupMap::mIDSets);
}

void MetaTypeSetUp<LanguageLookupMap::DlgIDSet>::Describe(MetaTypeBuilder<LanguageLookupMap::DlgIDSet>& b) {
    b.Member("mIDRange", &LanguageLookupMap::DlgIDSet::mIDRange);
    b.Member("mAdditionalIDs", &LanguageLookupMap::DlgIDSet::mAdditionalIDs);
    b.Member("mhDlg", &LanguageLookupMap::DlgIDSet::mhDlg);
}
