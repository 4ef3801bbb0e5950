#include "GameEngine/resource/ResourceBundle.h"

#include "GameEngine/meta/MetaRegistration.h"

void MetaTypeSetUp<ResourceBundle>::Describe(MetaTypeBuilder<ResourceBundle>& b) { b.Extension("bundle"); }
