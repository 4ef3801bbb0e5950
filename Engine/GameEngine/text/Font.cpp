#include "GameEngine/text/Font.h"

#include "GameEngine/meta/MetaRegistration.h"

void MetaTypeSetUp<Font>::Describe(MetaTypeBuilder<Font>& b) { b.Extension("font"); }
