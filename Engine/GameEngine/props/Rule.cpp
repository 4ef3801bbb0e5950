#include "GameEngine/props/Rule.h"

#include "GameEngine/meta/MetaRegistration.h"

void MetaTypeSetUp<Rule>::Describe(MetaTypeBuilder<Rule>&) {}
