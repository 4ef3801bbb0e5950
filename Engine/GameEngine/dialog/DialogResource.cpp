#include "GameEngine/dialog/DialogResource.h"

#include "GameEngine/meta/MetaRegistration.h"

void MetaTypeSetUp<DialogResource>::Describe(MetaTypeBuilder<DialogResource>& b) { b.Extension("dlg"); }
