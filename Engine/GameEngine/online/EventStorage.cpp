#include "GameEngine/online/EventStorage.h"

#include "GameEngine/meta/MetaRegistration.h"

void MetaTypeSetUp<EventStoragePage>::Describe(MetaTypeBuilder<EventStoragePage>&) {}
void MetaTypeSetUp<EventStorage>::Describe(MetaTypeBuilder<EventStorage>&) {}
