// The project's style-guide override: the guide that the mapper named by the preferences lists for a style
// guide, and an empty handle (never the guide itself) in every other case.

#include "dialog/DialogTestSupport.h"

#include "GameEngine/chore/StyleGuide.h"
#include "GameEngine/chore/StyleGuideMapper.h"

namespace styleguideoverridetest {

using namespace dialogtest;

class StyleGuideOverrideTest : public DialogTest {};

TEST_F(StyleGuideOverrideTest, OnlyAMappedGuideOfALoadedMapperIsReplaced) {
    auto* mapper = EngineNew<StyleGuideMapper>();
    mapper->mStyleGuideMap[Handle<StyleGuide>("calm.style")] = Handle<StyleGuide>("stern.style");
    HandleObjectInfoTable::CreateForObject(mapper, TypeDescriptionOf<StyleGuideMapper>(), true, Symbol("project.sgm"));
    const struct {
        const char* mapName; // null: no preference
        const char* guide;
        const char* expected; // "" for an empty handle
    } cases[] = {
        {"project.sgm", "calm.style", "stern.style"},
        {"project.sgm", "CALM.STYLE", "stern.style"},
        {"project.sgm", "stern.style", ""},
        {"project.sgm", "other.style", ""},
        {"missing.sgm", "calm.style", ""},
        {nullptr, "calm.style", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mapName ? c.mapName : "no map") + " " + c.guide);
        PropertySet& preferences = Preferences();
        preferences.RemoveKey(Symbol(kDialogStyleGuideOverrideMapKey));
        if (c.mapName) preferences.SetKeyValue<String>(Symbol(kDialogStyleGuideOverrideMapKey), String(c.mapName), true);
        const Handle<StyleGuide> replacement = GetStyleGuideOverride(Handle<StyleGuide>(c.guide));
        if (*c.expected)
            EXPECT_EQ(replacement.GetObjectName(), Symbol(c.expected));
        else
            EXPECT_TRUE(replacement.GetObjectName().IsEmpty());
    }
}

} // namespace styleguideoverridetest
