#include "GameEngine/lang/LanguageResProxy.h"

#include "GameEngine/meta/MetaRegistration.h"

void MetaTypeSetUp<LanguageResProxy>::Describe(MetaTypeBuilder<LanguageResProxy>& b) {
    b.Member("mID", &LanguageResProxy::mID);
}
