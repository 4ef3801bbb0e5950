/*
 * Finds the replacement for a style guide in three steps: the preferences give the name of a
 * mapper resource, the mapper is loaded by that name, and its pairs are searched. A failure at any
 * step ends in an empty handle, so callers have a single result to test.
 */
#include "GameEngine/chore/StyleGuideMapper.h"

#include "GameEngine/chore/StyleGuide.h"
#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/resource/EnginePreferences.h"

Handle<StyleGuide> GetStyleGuideOverride(const Handle<StyleGuide>& guide) {
    PropertySet* preferences = EnginePreferences().GetObject();
    if (!preferences) return Handle<StyleGuide>();
    String name;
    if (!preferences->GetKeyValue<String>(Symbol("Style Guide Override Map"), name, PropertySet::eWithParents)) {
        ConsoleMessage(0, nullptr, "No style guide override map is named");
        return Handle<StyleGuide>();
    }
    Handle<StyleGuideMapper> mapperHandle(name);
    StyleGuideMapper* mapper = mapperHandle.GetObject();
    if (!mapper) return Handle<StyleGuide>();
    // Guides are matched by resource name, and the first pair whose key has the name wins.
    for (const auto& [from, to] : mapper->mStyleGuideMap)
        if (from.GetObjectName() == guide.GetObjectName()) return to;
    return Handle<StyleGuide>();
}

void MetaTypeSetUp<StyleGuideMapper>::Describe(MetaTypeBuilder<StyleGuideMapper>& b) {
    b.Extension("sgm");
    b.Member("mStyleGuideMap", &StyleGuideMapper::mStyleGuideMap);
}
