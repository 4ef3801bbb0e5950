#include "GameEngine/app/InputMapper.h"

#include "GameEngine/meta/MetaRegistration.h"

// Named and described so that handles to it can be held, mixed, stored and read.
void MetaTypeSetUp<InputMapper>::Describe(MetaTypeBuilder<InputMapper>& b) { b.Extension("imap"); }
