/*
 * Registers the two id-carrying link types with the meta system, each as a DlgObjIDOwner plus one
 * member of its own, so the inherited id comes from the base's description.
 */
#include "GameEngine/dlg/model/DlgNodeLink.h"

#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaRegistration.h"

MetaClassDescription* DlgNodeLink::GetMetaClassDescription() const { return TypeDescriptionOf<DlgNodeLink>(); }

MetaClassDescription* DlgChainHead::GetMetaClassDescription() const { return TypeDescriptionOf<DlgChainHead>(); }

// Leaves the object untouched and still answers success, so a link keeps naming its target when
// the operation reaches it.
int32_t DlgNodeLink::MetaOperation_ClearDlgObjIDs(void*, MetaClassDescription*, MetaMemberEntry*, void*) {
    return eMetaOp_Succeed;
}

void MetaTypeSetUp<DlgNodeLink>::Describe(MetaTypeBuilder<DlgNodeLink>& b) {
    b.Lifetime(&MetaLifetimeVirtual<DlgNodeLink>::kTable);
    b.Base<DlgObjIDOwner>();
    b.Member("mRequiredCCType", &DlgNodeLink::mRequiredCCType);
    b.Operation(MetaOperation_ClearDlgObjIDs, &DlgNodeLink::MetaOperation_ClearDlgObjIDs);
}

void MetaTypeSetUp<DlgChainHead>::Describe(MetaTypeBuilder<DlgChainHead>& b) {
    b.Lifetime(&MetaLifetimeVirtual<DlgChainHead>::kTable);
    b.Base<DlgObjIDOwner>();
    b.Member("mLink", &DlgChainHead::mLink);
}
