#include "GameEngine/app/InputMapper.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/meta/MetaRegistration.h"

void MetaTypeSetUp<InputMapper::RawEvent>::Describe(MetaTypeBuilder<InputMapper::RawEvent>& b) {
    // The codes and types have names of their own, which this description does not attach.
    b.Member("mKey", &InputMapper::RawEvent::mKey, MetaMemberFlag_EnumValue);
    b.Member("mType", &InputMapper::RawEvent::mType, MetaMemberFlag_EnumValue);
    b.Member("mX", &InputMapper::RawEvent::mX);
    b.Member("mY", &InputMapper::RawEvent::mY);
    b.Member("mController", &InputMapper::RawEvent::mController);
    b.Member("mIMAPFilter", &InputMapper::RawEvent::mIMAPFilter);
}
