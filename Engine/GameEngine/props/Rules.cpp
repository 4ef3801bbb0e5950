#include "GameEngine/props/Rules.h"

#include "GameEngine/meta/MetaRegistration.h"

void MetaTypeSetUp<Rules>::Describe(MetaTypeBuilder<Rules>& b) { b.Extension("rules"); }
