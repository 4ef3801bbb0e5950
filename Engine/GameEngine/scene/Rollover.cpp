#include "GameEngine/scene/Rollover.h"

// No members are described: the attachment is never streamed, only made, copied and destroyed.
void MetaTypeSetUp<Rollover>::Describe(MetaTypeBuilder<Rollover>&) {}
