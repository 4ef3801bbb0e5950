#include "GameEngine/meta/MetaPointer.h"

#include "GameEngine/meta/MetaRegistration.h"

void MetaTypeSetUp<Ptr<PtrBase>>::Describe(MetaTypeBuilder<Ptr<PtrBase>>& b) { b.AddFlags(MetaFlag_NotSerialized); }

MetaClassDescription* MetaPointerDescription() { return TypeDescriptionOf<Ptr<PtrBase>>(); }
