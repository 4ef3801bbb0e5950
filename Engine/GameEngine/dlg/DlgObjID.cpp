/*
 * Describes the two id types to the meta system and supplies the operation that blanks ids: an
 * owner's own id first, then those its members hold.
 */
#include "GameEngine/dlg/DlgObjID.h"

#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaRegistration.h"

const DlgObjID DlgObjID::NoID;

MetaClassDescription* DlgObjIDOwner::GetMetaClassDescription() const { return TypeDescriptionOf<DlgObjIDOwner>(); }

int32_t DlgObjIDOwner::MetaOperation_ClearDlgObjIDs(void* object, MetaClassDescription* type, MetaMemberEntry*,
                                                    void* userData) {
    if (!object) return eMetaOp_Succeed;
    // A cast from void* adjusts nothing, so object must be the address of the DlgObjIDOwner part
    // itself.
    static_cast<DlgObjIDOwner*>(object)->mDlgObjID.Clear();
    // The own id is already blank here, so a failure reported by the walk does not mean the object
    // is unchanged.
    return MetaForEachMember(object, type, nullptr, MetaOpId::MetaOperation_ClearDlgObjIDs, &MetaDefaultClearDlgObjIDs,
                             userData)
               ? eMetaOp_Succeed
               : eMetaOp_Fail;
}

void MetaTypeSetUp<DlgObjID>::Describe(MetaTypeBuilder<DlgObjID>& b) { b.Member("mID", &DlgObjID::mID); }

void MetaTypeSetUp<DlgObjIDOwner>::Describe(MetaTypeBuilder<DlgObjIDOwner>& b) {
    b.Lifetime(&MetaLifetimeVirtual<DlgObjIDOwner>::kTable);
    b.Member("mDlgObjID", &DlgObjIDOwner::mDlgObjID, 0x20);
    b.Operation(MetaOperation_ClearDlgObjIDs, &DlgObjIDOwner::MetaOperation_ClearDlgObjIDs);
}
