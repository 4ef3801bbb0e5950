// The walk-box script functions, called from Lua on a small floor reached by its resource name.

#include "script/ScriptTestSupport.h"

#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/WalkBoxes.h"

#include <cmath>
#include <memory>
#include <string>

using scripttest::ScriptTest;

namespace {

// Two unit squares side by side on the ground, x from 0 to 2 and z from 0 to 1: four triangles.
class LuaWalkBoxesTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        mFloor = std::make_unique<WalkBoxes>();
        for (int x = 0; x < 2; ++x) {
            const float x0 = float(x), x1 = float(x + 1);
            mFloor->AddTri(Vector3(x0, 0, 0), Vector3(x0, 0, 1), Vector3(x1, 0, 0), false);
            mFloor->AddTri(Vector3(x1, 0, 0), Vector3(x0, 0, 1), Vector3(x1, 0, 1), false);
        }
        ASSERT_TRUE(mFloor->UpdateDerivedData());
        ASSERT_EQ(mFloor->mTris.GetSize(), 4);
        mHandle = HandleObjectInfoTable::CreateForObject(mFloor.get(), TypeDescriptionOf<WalkBoxes>(), true,
                                                         Symbol("floor.wbox"));
        ASSERT_TRUE(mHandle.GetHandleObjectInfo());
        ASSERT_TRUE(Run("function near(v, x, y, z) return math.abs(v.x - x) < 1e-4 and math.abs(v.y - y) < 1e-4"
                        " and math.abs(v.z - z) < 1e-4 end"));
    }
    void TearDown() override {
        mScene.reset();
        if (HandleObjectInfo* record = mHandle.GetHandleObjectInfo()) record->mpObject.store(nullptr);
        mHandle = HandleBase();
        mFloor.reset();
        ScriptTest::TearDown();
    }

    // The index of the triangle under a point of the ground.
    int TriAt(float x, float z) const { return mFloor->FindTriangle(Vector3(x, 0.0f, z)); }
    bool Disabled(int tri) const { return mFloor->mTris[tri].mFlags.Test(WalkBoxes::eWalkTriDisabled); }
    int CountDisabled() const {
        int count = 0;
        for (int i = 0; i < mFloor->mTris.GetSize(); ++i) count += Disabled(i) ? 1 : 0;
        return count;
    }

    // An open scene whose own walk boxes are the floor.
    void OpenSceneOnFloor() {
        mScene = std::make_unique<Scene>();
        mScene->mName = "room";
        mScene->mbActive = true;
        mScene->mhWalkBoxes = HandleLock<WalkBoxes>(mHandle);
        Scene::PlaceInOpenSceneList(mScene.get());
    }

    std::unique_ptr<WalkBoxes> mFloor;
    HandleBase mHandle;
    std::unique_ptr<Scene> mScene;
};

TEST_F(LuaWalkBoxesTest, DisableTriSwitchesOnlyTrianglesInRange) {
    struct Case {
        const char* call;
        int disabled; // triangles switched off afterwards; -1 for the one under (1.5, 0.2)
    } cases[] = {
        {"WalkBoxesDisableTri('floor.wbox', -1)", 0},
        {"WalkBoxesDisableTri('floor.wbox', 4)", 0},
        {"WalkBoxesDisableTri('floor.wbox', 1e12)", 0},
        {"WalkBoxesDisableTri('no such floor', 0)", 0},
        {"WalkBoxesDisableTri('floor.wbox', 3)", 1},
        {"WalkBoxesDisableTri('floor.wbox', 3, false)", 0},
        {"WalkBoxesDisableTri('floor.wbox', 3.9, true)", 1},
    };
    for (const Case& c : cases) {
        mFloor->EnableAll();
        ASSERT_TRUE(Run(c.call)) << c.call << ": " << mLastError;
        EXPECT_EQ(CountDisabled(), c.disabled) << c.call;
        if (c.disabled == 1) {
            EXPECT_TRUE(Disabled(3)) << c.call;
        }
    }
}

TEST_F(LuaWalkBoxesTest, ValidatePositionFollowsTheSwitchedOffTriangles) {
    const int tri = TriAt(1.8f, 0.1f);
    ASSERT_GE(tri, 0);
    EXPECT_EQ(Eval("WalkBoxesValidatePosition('floor.wbox', Vector(1.8, 0, 0.1))"), "true");
    EXPECT_EQ(Eval("WalkBoxesValidatePosition('floor.wbox', Vector(3, 0, 0.5))"), "false") << "off the floor";
    EXPECT_EQ(Eval("WalkBoxesValidatePosition('no such floor', Vector(1.8, 0, 0.1))"), "false");

    ASSERT_TRUE(Run(("WalkBoxesDisableTri('floor.wbox', " + std::to_string(tri) + ")").c_str()));
    EXPECT_EQ(Eval("WalkBoxesValidatePosition('floor.wbox', Vector(1.8, 0, 0.1))"), "false");
    EXPECT_EQ(Eval("WalkBoxesValidatePosition('floor.wbox', Vector(0.2, 0, 0.1))"), "true") << "another triangle";

    // Everything a script switched off comes back at once.
    ASSERT_TRUE(Run("for i = 0, 3 do WalkBoxesDisableTri('floor.wbox', i) end"));
    EXPECT_EQ(CountDisabled(), 4);
    ASSERT_TRUE(Run("WalkBoxesEnableAll('floor.wbox')"));
    EXPECT_EQ(CountDisabled(), 0);
    EXPECT_EQ(Eval("WalkBoxesValidatePosition('floor.wbox', Vector(1.8, 0, 0.1))"), "true");
}

TEST_F(LuaWalkBoxesTest, SetVertexPosMovesOneVertexAndRefusesWhatIsNoPoint) {
    const int last = mFloor->mVerts.GetSize() - 1;
    const Vector3 before = mFloor->mVerts[last].mPos;
    struct Case {
        std::string call;
        bool moves;
        bool reported;
    } cases[] = {
        {"WalkBoxesSetVertexPos('floor.wbox', " + std::to_string(last + 1) + ", Vector(5, 0, 5))", false, false},
        {"WalkBoxesSetVertexPos('floor.wbox', -1, Vector(5, 0, 5))", false, false},
        {"WalkBoxesSetVertexPos('floor.wbox', " + std::to_string(last) + ", Vector(0/0, 0, 5))", false, true},
        {"WalkBoxesSetVertexPos('floor.wbox', " + std::to_string(last) + ", Vector(1/0, 0, 5))", false, true},
        {"WalkBoxesSetVertexPos('floor.wbox', " + std::to_string(last) + ", Vector(5, 0.5, 5))", true, false},
    };
    for (const Case& c : cases) {
        mLines.clear();
        mFloor->mVerts[last].mPos = before;
        ASSERT_TRUE(Run(c.call.c_str())) << c.call << ": " << mLastError;
        const Vector3 after = mFloor->mVerts[last].mPos;
        if (c.moves) {
            EXPECT_EQ(after.x, 5.0f) << c.call;
            EXPECT_EQ(after.y, 0.5f) << c.call;
        } else {
            EXPECT_TRUE(after.x == before.x && after.y == before.y && after.z == before.z) << c.call;
        }
        EXPECT_EQ(Logged("ScriptError"), c.reported) << c.call;
    }
}

TEST_F(LuaWalkBoxesTest, PosOnWalkBoxesSnapsOntoTheGivenOrTheBottomScenesFloor) {
    // With the walk boxes named: the nearest point, the triangles shrunk by the radius.
    EXPECT_TRUE(True("near(WalkBoxesPosOnWalkBoxes(Vector(3, 0, 0.5), 0, 'floor.wbox'), 2, 0, 0.5)"));
    EXPECT_TRUE(True("near(WalkBoxesPosOnWalkBoxes(Vector(3, 0, 0.5), 0.25, 'floor.wbox'), 1.75, 0, 0.5)"));
    // A height window accepts only points that far below the position.
    EXPECT_TRUE(True("near(WalkBoxesPosOnWalkBoxes(Vector(1.5, 2, 0.5), 0, 'floor.wbox', 3), 1.5, 0, 0.5)"));

    // One argument, or two without an open scene, or walk boxes that do not load: the origin.
    EXPECT_TRUE(True("near(WalkBoxesPosOnWalkBoxes(Vector(3, 0, 0.5)), 0, 0, 0)"));
    EXPECT_TRUE(True("near(WalkBoxesPosOnWalkBoxes(Vector(3, 0, 0.5), 0), 0, 0, 0)"));
    EXPECT_TRUE(True("near(WalkBoxesPosOnWalkBoxes(Vector(3, 0, 0.5), 0, 'no such floor'), 0, 0, 0)"));

    // Two arguments take the floor of the bottom scene.
    OpenSceneOnFloor();
    EXPECT_TRUE(True("near(WalkBoxesPosOnWalkBoxes(Vector(3, 0, 0.5), 0), 2, 0, 0.5)"));
    // Switched-off triangles are stepped over.
    for (int tri : {TriAt(1.8f, 0.1f), TriAt(1.2f, 0.9f)}) mFloor->SetTriDisabled(tri, true);
    EXPECT_TRUE(True("near(WalkBoxesPosOnWalkBoxes(Vector(3, 0, 0.5), 0), 1, 0, 0.5)"));
}

} // namespace
