#include "GameEngine/animation/PhonemeTable.h"

#include "GameEngine/meta/MetaRegistration.h"

void MetaTypeSetUp<PhonemeTable>::Describe(MetaTypeBuilder<PhonemeTable>& b) { b.Extension("ptable"); }
