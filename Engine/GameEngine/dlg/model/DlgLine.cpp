/*
 * Looks up, adds and clears the spoken lines of an Exchange node and describes both line types to
 * the meta system. The map key and a line's own unique id are kept equal by AddLine.
 */
#include "GameEngine/dlg/model/DlgLine.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/meta/MetaRegistration.h"

#include <new>

MetaClassDescription* DlgLine::GetMetaClassDescription() const { return TypeDescriptionOf<DlgLine>(); }

MetaClassDescription* DlgLineCollection::GetMetaClassDescription() const {
    return TypeDescriptionOf<DlgLineCollection>();
}

DlgLine* DlgLineCollection::FindLine(int32_t id) {
    auto found = mLines.find(id);
    return found == mLines.end() ? nullptr : &found->second;
}

DlgLine* DlgLineCollection::AddLine() {
    // The id is taken before the map is touched, so the entry is created under its final key.
    const int32_t id = GetNextId(true);
    try {
        DlgLine& line = mLines[id];
        line.miUniqueID = id;
        return &line;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void DlgLineCollection::Clear() {
    mLines.clear();
    Reset();
}

void MetaTypeSetUp<DlgLine>::Describe(MetaTypeBuilder<DlgLine>& b) {
    b.Lifetime(&MetaLifetimeVirtual<DlgLine>::kTable);
    b.Base<UID::Owner>();
    b.Base<DlgObjIDOwner>(0x20);
    b.Member("mLangResProxy", &DlgLine::mLangResProxy);
}

void MetaTypeSetUp<DlgLineCollection>::Describe(MetaTypeBuilder<DlgLineCollection>& b) {
    b.Lifetime(&MetaLifetimeVirtual<DlgLineCollection>::kTable);
    b.Base<UID::Generator>();
    b.Member("mLines", &DlgLineCollection::mLines);
}
