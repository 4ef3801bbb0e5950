#include "GameEngine/dlg/Dlg.h"

#include "GameEngine/meta/MetaRegistration.h"

void MetaTypeSetUp<Dlg>::Describe(MetaTypeBuilder<Dlg>& b) { b.Extension("dlog"); }
