// The small value types a mesh object is described with: their defaults and the enum names as stored.

#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/render/EnumTonemapType.h"
#include "GameEngine/render/RenderObjectInterface.h"
#include "GameEngine/scene/Agent.h"
#include "meta/MetaStreamTestSupport.h"

#include <gtest/gtest.h>

namespace {

class MeshDescriptionTest : public MetaRegistered {};

template <class T>
int32_t Parse(const char* text, int32_t& value) {
    T object;
    object.mVal = -7;
    String input(text);
    const int32_t answer = MetaPerformOperation(&object, TypeDescriptionOf<T>(), nullptr, MetaOperation_ParseText, &input);
    value = object.mVal;
    return answer;
}

TEST_F(MeshDescriptionTest, DefaultsAndEnumNamesAsStored) {
    EXPECT_EQ(ZTestFunction().mZTestType, 4);
    EXPECT_EQ(CameraFacingTypes().mCameraFacingType, 0);
    struct Case {
        const char* text;
        bool tonemap;
        int32_t answer, value;
    };
    const Case cases[] = {
        {"eTonemapType_Filmic", true, 1, 2},
        {"eTonemapType_Default", true, 1, 1},
        {"eTonemapType_filmic", true, 0, -7}, // names are case-sensitive; the value stays
        {"eMeshRender_Wirefame", false, 1, 2},
        {"eMeshRender_Wireframe", false, 0, -7},
        {"eMeshRender_Solid", false, 1, 1},
    };
    for (const Case& c : cases) {
        int32_t value = 0;
        const int32_t answer =
            c.tonemap ? Parse<EnumTonemapType>(c.text, value) : Parse<EnumMeshDebugRenderType>(c.text, value);
        EXPECT_EQ(answer, c.answer) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
}

} // namespace
