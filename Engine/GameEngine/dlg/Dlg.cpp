#include "GameEngine/dlg/Dlg.h"

#include "GameEngine/meta/MetaRegistration.h"

MetaClassDescription* Dlg::GetMetaClassDescription() const { return TypeDescriptionOf<Dlg>(); }

void MetaTypeSetUp<Dlg>::Describe(MetaTypeBuilder<Dlg>& b) {
    b.Extension("dlog");
    b.Lifetime(&MetaLifetimeVirtual<Dlg>::kTable);
}
