#include "GameEngine/dlg/ActorAgentMapper.h"

#include "GameEngine/meta/MetaRegistration.h"

void MetaTypeSetUp<ActorAgentMapper>::Describe(MetaTypeBuilder<ActorAgentMapper>& b) { b.Extension("aam"); }
