// The decisions of a mesh draw: culling, velocity after camera cuts, how a triangle set blends and writes
// depth and stencil, its effect features, and the items it puts into a view with their keys.

#include "GameEngine/render/D3DMesh.h"
#include "GameEngine/render/MeshDraw.h"
#include "GameEngine/render/RenderList.h"
#include "GameEngine/render/RxEffectTypes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using RS = RxRenderStateBlock;
using TS = D3DMesh::TriangleSet;

namespace {

// Fixture for the tests that build and read render state blocks by field. The field layout is set
// up once, before the first test of the suite runs, and is then shared by all of them.
class MeshDrawTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { RS::InitLayout(); }
};

// Planes of the box -10..10 on every axis, facing in.
FrustumPlanes CubePlanes() {
    FrustumPlanes p;
    // Each row is a plane (a, b, c, d), and a*x + b*y + c*z + d is the distance to the inner side.
    // For the second row a point at x = 13 gives -13 + 10 = -3, three units outside.
    const float rows[6][4] = {{1, 0, 0, 10}, {-1, 0, 0, 10}, {0, 1, 0, 10}, {0, -1, 0, 10}, {0, 0, 1, 10}, {0, 0, -1, 10}};
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 4; ++j) p.mPlanes[i][j] = rows[i][j];
    return p;
}

TEST_F(MeshDrawTest, CullingTakesTheSphereFirstThenTheBoxCorners) {
    struct Case {
        const char* name;
        Sphere sphere;
        float scale;
        BoundingBox box;
        bool outside;
    };
    // In the second row the sphere's centre lies 3 behind the x = 10 plane with radius 2, so it is
    // out. Scale 2 makes that radius 4, which reaches back in, and the box corner at x = 9 then
    // keeps the mesh. In the last row radius 100 crosses every plane, so the corners at 11 and 12
    // decide.
    const Case cases[] = {
        {"inside", {Vector3(0, 0, 0), 1}, 1, {Vector3(-1, -1, -1), Vector3(1, 1, 1)}, false},
        // Wholly behind x = 10 by its sphere, though its box straddles the y planes.
        {"sphere behind one plane", {Vector3(13, 0, 0), 2}, 1, {Vector3(11, -20, -1), Vector3(15, 20, 1)}, true},
        {"scale reaches back in", {Vector3(13, 0, 0), 2}, 2, {Vector3(9, -1, -1), Vector3(15, 1, 1)}, false},
        // The sphere is too big to decide; no box corner lies inside the x = 10 plane.
        {"box behind a plane", {Vector3(0, 0, 0), 100}, 1, {Vector3(11, -1, -1), Vector3(12, 1, 1)}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsMeshOutsideFrustum(CubePlanes(), c.sphere, c.scale, c.box), c.outside) << c.name;
}

TEST_F(MeshDrawTest, ViewsSeeingTheObjectAndTheNearestMainCamera) {
    // The integers are never read; their addresses serve as distinct camera identities.
    int far = 0, near = 0, depthOnly = 0;
    // Builds one view of an object at the origin. The translation of -depth along z puts the
    // origin that far in front of the camera, so the depth argument is the distance the collected
    // record should report.
    auto view = [](const void* camera, float depth, int32_t kind, bool sees) {
        MeshViewSource v;
        v.mpCamera = camera;
        v.mPlanes = CubePlanes();
        if (!sees) v.mPlanes.mPlanes[0][3] = -50.0f; // only x >= 50 is inside
        v.mViewMatrix[3][2] = -depth; // a camera looking down -z from depth
        v.mKind = kind;
        return v;
    };
    MeshViewObject object;
    object.mLocalSphere = {Vector3(0, 0, 0), 1.0f};
    object.mLocalBox = BoundingBox(Vector3(-1, -1, -1), Vector3(1, 1, 1));
    object.mbFogOn = true;
    object.mFogNear = 20.0f;
    struct Case {
        const char* name;
        std::vector<MeshViewSource> views;
        bool culling;
        int32_t count;
        const void* nearest;
        bool allKind1;
        int32_t mainRecord;
    };
    // The first row keeps one record, the far camera's, so the main record is 0 although the near
    // camera is the nearest. Without culling the near camera has a record too, and the main record
    // becomes 1. A kind 1 view gives neither a nearest main camera nor a main record, and with no
    // views at all mbAllKind1 still holds.
    const Case cases[] = {
        // Detail is asked with the nearer main camera, though it does not see the object.
        {"near main view culled", {view(&far, 30, 0, true), view(&near, 10, 0, false)}, true, 1, &near, false, 0},
        {"culling off sees all", {view(&far, 30, 0, true), view(&near, 10, 0, false)}, false, 2, &near, false, 1},
        {"depth-only view", {view(&depthOnly, 5, 1, true)}, true, 1, nullptr, true, -1},
        {"no views", {}, true, 0, nullptr, true, -1},
    };
    for (const Case& c : cases) {
        object.mbCulling = c.culling;
        // The caller provides room for one record per view, the most that can be kept; mCount
        // tells how many were filled.
        std::vector<MeshViewRecord> records(c.views.size());
        MeshViewSummary summary;
        CollectMeshViews(object, c.views.data(), int32_t(c.views.size()), records.data(), summary);
        EXPECT_EQ(summary.mCount, c.count) << c.name;
        EXPECT_EQ(summary.mpNearestMainCamera, c.nearest) << c.name;
        EXPECT_EQ(summary.mbAllKind1, c.allKind1) << c.name;
        EXPECT_EQ(summary.mMainRecord, c.mainRecord) << c.name;
    }
    // Fog reaches the object when its near distance is within the depth plus the radius.
    std::vector<MeshViewSource> views = {view(&far, 30, 0, true), view(&near, 10, 0, true)};
    // With fog starting at 20 and radius 1, the view at depth 30 reaches 31 and gets the fog
    // variance, while the view at depth 10 reaches only 11 and does not. Both views see the
    // object, so the records keep the order of the views.
    MeshViewRecord records[2];
    MeshViewSummary summary;
    CollectMeshViews(object, views.data(), 2, records, summary);
    ASSERT_EQ(summary.mCount, 2);
    EXPECT_EQ(records[0].mVariance & eEffectVariance_FOG, uint32_t(eEffectVariance_FOG));
    EXPECT_EQ(records[1].mVariance & eEffectVariance_FOG, 0u);
    EXPECT_FLOAT_EQ(records[1].mDepth, 10.0f);

    EXPECT_FALSE(NeedsOwnFogBlock(true, true, 5.0f, 50.0f, true, 5.0f, 50.0f)); // same as the scene
    // A difference in the far distance alone, 60 against 50, is enough for an own block, and so is
    // a difference in the switch alone. In the last call the first argument is false, and the
    // answer is no although the switch and both distances differ from the scene's.
    EXPECT_TRUE(NeedsOwnFogBlock(true, true, 5.0f, 60.0f, true, 5.0f, 50.0f));
    EXPECT_TRUE(NeedsOwnFogBlock(true, false, 5.0f, 50.0f, true, 5.0f, 50.0f));
    EXPECT_FALSE(NeedsOwnFogBlock(false, false, 1.0f, 2.0f, true, 5.0f, 50.0f));
}

TEST_F(MeshDrawTest, ACutSilencesVelocityForFortyDrawsAndTheFortyFirstHasIt) {
    int cameraA = 0, cameraB = 0;
    MeshMotionBlur blur;
    MeshMotionBlur::CameraInput cam;
    cam.mbBlurEnabled = true;
    cam.mpCamera = &cameraA;
    // The first draw with a camera the object has not seen is a cut.
    std::vector<bool> seen;
    // Every Decide is followed by an EndDraw naming the camera, as in a real draw. From the second
    // draw on the camera is therefore known and causes no new cut; otherwise the hold would start
    // over each time and draw 40 would be silent too.
    for (int i = 0; i < 41; ++i) {
        seen.push_back(blur.Decide(true, &cam));
        blur.EndDraw(&cameraA);
    }
    for (int i = 0; i < 40; ++i) EXPECT_FALSE(seen[size_t(i)]) << "draw " << i;
    EXPECT_TRUE(seen[40]);

    struct Case {
        const char* name;
        // A plain function pointer, which only lambdas without captures convert to. That is why
        // the other camera is handed in as an argument and not captured.
        void (*change)(MeshMotionBlur::CameraInput&, void*);
        bool cut;
    };
    // Each row is judged against what the 41 draws above left in blur: cameraA with the position
    // and direction that cam has by default.
    const Case cases[] = {
        {"still", [](MeshMotionBlur::CameraInput&, void*) {}, false},
        {"other camera", [](MeshMotionBlur::CameraInput& c, void* other) { c.mpCamera = other; }, true},
        {"jump beyond the threshold",
         [](MeshMotionBlur::CameraInput& c, void*) {
             // A threshold counts only with its switch on, so each row sets both. Here the camera
             // moves 2 units against a limit of 1; the next row moves 0.5 and stays below it.
             c.mbMoveThreshold = true;
             c.mMoveThreshold = 1.0f;
             c.mPosition = Vector3(2, 0, 0);
         },
         true},
        {"step within the threshold",
         [](MeshMotionBlur::CameraInput& c, void*) {
             c.mbMoveThreshold = true;
             c.mMoveThreshold = 1.0f;
             c.mPosition = Vector3(0.5f, 0, 0);
         },
         false},
        {"turn beyond the threshold",
         [](MeshMotionBlur::CameraInput& c, void*) {
             c.mbRotationThreshold = true;
             c.mRotationThresholdDegrees = -30.0f; // its size counts
             // 0.6 radians off the z axis is about 34.4 degrees, beyond the 30 that remain once
             // the sign of the threshold is dropped.
             c.mForward = Vector3(std::sin(0.6f), 0, std::cos(0.6f));
         },
         true},
        {"turn within the threshold",
         [](MeshMotionBlur::CameraInput& c, void*) {
             c.mbRotationThreshold = true;
             c.mRotationThresholdDegrees = 30.0f;
             // 0.4 radians is about 22.9 degrees, below the limit of 30.
             c.mForward = Vector3(std::sin(0.4f), 0, std::cos(0.4f));
         },
         false},
    };
    for (const Case& c : cases) {
        MeshMotionBlur::CameraInput input = cam;
        c.change(input, &cameraB);
        EXPECT_EQ(blur.IsCut(input), c.cut) << c.name;
    }
    // A draw without blur on the camera still counts the hold down.
    MeshMotionBlur held;
    // The state is set by hand: the camera is already known, so no cut restarts the hold, and the
    // two frames left can be watched counting down.
    held.mpCamera = &cameraA;
    held.mHoldFrames = 2;
    MeshMotionBlur::CameraInput off = cam;
    off.mbBlurEnabled = false;
    EXPECT_FALSE(held.Decide(true, &off));
    EXPECT_EQ(held.mHoldFrames, 1);
    // With the first argument false the draw has no velocity either, but the hold is not counted
    // down and stays at 1.
    EXPECT_FALSE(held.Decide(false, &cam));
    EXPECT_EQ(held.mHoldFrames, 1);
}

TEST_F(MeshDrawTest, BlendingDepthWritesAndStencilOfATriangleSet) {
    struct Case {
        const char* name;
        void (*set)(TriangleSetDrawInputs&);
        // The mode actually drawn. It is kept apart from the next field because a set can draw
        // with mode 0 and still be treated as blended.
        int32_t blend;
        bool blended;
        uint32_t colorMask, cull, stencilEnable, stencilFunc, stencilRef, stencilMask;
    };
    const Case cases[] = {
        {"opaque", [](TriangleSetDrawInputs&) {}, 0, false, 15, 1, 0, 7, 0, 0},
        // Alpha over a texture without alpha draws Normal, yet sorts and writes depth as blended.
        {"alpha over an opaque texture",
         [](TriangleSetDrawInputs& i) {
             i.mSetAlphaMode = 1;
             i.mbTextureLoaded = true;
             i.mTextureFileAlphaMode = 0;
         },
         0, true, 15, 1, 0, 7, 0, 0},
        {"alpha over a texture with alpha",
         [](TriangleSetDrawInputs& i) {
             // Only the file's alpha mode differs from the row before, yet it turns the drawn mode
             // from 0 to 1 and narrows the colour write mask from 15 to 7.
             i.mSetAlphaMode = 1;
             i.mbTextureLoaded = true;
             i.mTextureFileAlphaMode = 1;
         },
         1, true, 7, 1, 0, 7, 0, 0},
        {"constant alpha 0.5",
         [](TriangleSetDrawInputs& i) {
             // A multiplier below 1 makes constant alpha translucent, with the same result as a
             // texture that has alpha.
             i.mbConstantAlpha = true;
             i.mAlphaMultiply = 0.5f;
         },
         1, true, 7, 1, 0, 7, 0, 0},
        // Constant alpha 1 is not translucent: Normal stays, though the set counts as blended.
        {"constant alpha 1.0", [](TriangleSetDrawInputs& i) { i.mbConstantAlpha = true; }, 0, true, 15, 1, 0, 7, 0, 0},
        {"mirrored", [](TriangleSetDrawInputs& i) { i.mCombinedScale = Vector3(-1, 1, 1); }, 0, false, 15, 2, 0, 7, 0, 0},
        {"mirrored by the texture's render scale",
         [](TriangleSetDrawInputs& i) {
             // The negative render scale cancels the mirrored axis, so the cull mode is 1 again
             // and not the 2 of the row before.
             i.mCombinedScale = Vector3(-1, 1, 1);
             i.mTextureRenderScale = -1.0f;
         },
         0, false, 15, 1, 0, 7, 0, 0},
        {"double sided", [](TriangleSetDrawInputs& i) { i.mSetFlags = TS::eFlagDoubleSided; }, 0, false, 15, 0, 0, 7, 0, 0},
        {"double sided toon",
         [](TriangleSetDrawInputs& i) { i.mSetFlags = TS::eFlagDoubleSided | TS::eFlagToonRendering; }, 0, false, 15, 1,
         0, 7, 0, 0},
        {"mask test 2", [](TriangleSetDrawInputs& i) { i.mMaskTest = 2; }, 0, false, 15, 1, 1, 2, 0x40, 0x40},
        {"mask test 0", [](TriangleSetDrawInputs& i) { i.mMaskTest = 0; }, 0, false, 15, 1, 1, 2, 0, 0x40},
        {"mask test with mask write",
         [](TriangleSetDrawInputs& i) {
             // Writing the mask switches the test off: the stencil fields are those of a set
             // without any mask, although mMaskTest is the same 2 that enables the test two rows
             // above. A mask test of 0 does not mean off; it enables the test with reference 0.
             i.mMaskTest = 2;
             i.mMaskWrite = 2;
         },
         0, false, 15, 1, 0, 7, 0, 0},
    };
    for (const Case& c : cases) {
        // Every row starts from default inputs, so what it expects comes from its own changes
        // alone.
        TriangleSetDrawInputs in;
        c.set(in);
        // The draw goes through two steps: the inputs are first resolved to a draw state, and the
        // render state is then built from both, since the resolved state does not replace the
        // inputs.
        const TriangleSetDrawState s = ResolveTriangleSetDraw(in);
        EXPECT_EQ(s.mBlend, c.blend) << c.name;
        EXPECT_EQ(s.mbBlended, c.blended) << c.name;
        const RS state = BuildTriangleSetRenderState(in, s);
        EXPECT_EQ(state.GetField(RS::eRSColorWriteMask), c.colorMask) << c.name;
        EXPECT_EQ(state.GetField(RS::eRSCullMode), c.cull) << c.name;
        EXPECT_EQ(state.GetField(RS::eRSStencilEnable), c.stencilEnable) << c.name;
        EXPECT_EQ(state.GetField(RS::eRSStencilFunc), c.stencilFunc) << c.name;
        EXPECT_EQ(state.GetField(RS::eRSStencilRef), c.stencilRef) << c.name;
        // The stencil mask is compared only where the test is on; the 0 in the other rows is a
        // filler and says nothing about the field.
        if (c.stencilEnable) {
            EXPECT_EQ(state.GetField(RS::eRSStencilMask), c.stencilMask) << c.name;
        }
        EXPECT_EQ(state.GetField(RS::eRSZFunc), 3u) << c.name;
        // The sort class follows mbBlended and not mBlend. Alpha over an opaque texture resolves
        // to mode 0 but still sorts in class 2 with the blended sets.
        EXPECT_EQ(TriangleSetSortClass(s), c.blended ? 2u : 0u) << c.name;
    }
    // Alpha-tested modes round their reference into the state.
    TriangleSetDrawInputs tested;
    // A reference of 0.25 on a scale of 255 is 63.75, which ends up as 64 in the state; cutting
    // off the fraction would give 63.
    tested.mSetAlphaMode = 3;
    tested.mbForceAsAlpha = true;
    tested.mTextureAlphaRef = 0.25f;
    tested.mbTextureLoaded = true;
    tested.mTextureFileAlphaMode = 2;
    const TriangleSetDrawState s = ResolveTriangleSetDraw(tested);
    EXPECT_EQ(BuildTriangleSetRenderState(tested, s).GetField(RS::eRSAlphaRef), 64u);
    // Without the forced alpha the same set is only alpha-tested and sorts in class 1, between
    // opaque (0) and blended (2).
    tested.mbForceAsAlpha = false;
    EXPECT_EQ(TriangleSetSortClass(ResolveTriangleSetDraw(tested)), 1u);
}

TEST_F(MeshDrawTest, AToonSetWithoutShadesHasNoCutoff) {
    // Zero and negative shade counts answer 0 and never reach the division. Four shades give 1/4
    // plus 1/256, that is 0.25390625.
    EXPECT_EQ(ToonGradientCutoff(0), 0.0f);
    EXPECT_EQ(ToonGradientCutoff(-3), 0.0f);
    EXPECT_FLOAT_EQ(ToonGradientCutoff(4), 0.25f + 0.00390625f);
}

TEST_F(MeshDrawTest, FeatureBitsFollowSlotsFlagsAndSwitches) {
    // Turns slot numbers into a bit mask: {0, 2, 4, 5} becomes 1 + 4 + 16 + 32 = 0x35.
    auto slots = [](std::initializer_list<int> list) {
        uint32_t bits = 0;
        for (int s : list) bits |= 1u << s;
        return bits;
    };
    struct Case {
        const char* name;
        TriangleSetFeatureInputs in;
        uint32_t expected;
    };
    auto make = [](uint32_t flags, uint32_t slotBits) {
        TriangleSetFeatureInputs in;
        in.mSetFlags = flags;
        in.mSlots = slotBits;
        return in;
    };
    // This set has everything its row needs: the gloss flag, the slots, normal maps, and
    // reflection both switched on and with a reflectivity above zero.
    TriangleSetFeatureInputs bump = make(TS::eFlagSpecularGloss, slots({0, 2, 4, 5}));
    bump.mbNormalMaps = true;
    bump.mReflectivity = 0.5f;
    bump.mbReflection = true;
    TriangleSetFeatureInputs sss = make(0, slots({0, 2, 4, 5}));
    sss.mbNormalMaps = true;
    sss.mSubsurfaceRadius = 1.0f;
    // Copied after bump is complete, so the normal map switch is the only difference. Its row
    // shows that bump, gloss, cube and detail bump all depend on that switch, while plain detail
    // does not.
    TriangleSetFeatureInputs noMaps = bump;
    noMaps.mbNormalMaps = false;
    TriangleSetFeatureInputs toonEnv = make(TS::eFlagToonRendering | TS::eFlagToonEnvLighting, slots({0}));
    TriangleSetFeatureInputs skin = make(TS::eFlagSingleMatrixSkinning, slots({0}));
    skin.mbDeformable = true;
    skin.mbHasPalette = true;
    // Has the skinning flag and a palette but is not deformable, which is enough to lose both
    // skinning features.
    TriangleSetFeatureInputs skinStatic = skin;
    skinStatic.mbDeformable = false;
    // Slot 10 brings the shadow feature only together with slot 1. The subsurface row has the same
    // slots and normal maps as the bump row but ends without the detail bump feature, and the new
    // outline flag takes away the feature that the outline flag alone would give.
    const Case cases[] = {
        {"plain", make(0, slots({0})), 0},
        {"lightmap and shadow map", make(0, slots({0, 1, 10})), eEffectFeature_LGT | eEffectFeature_SDW},
        {"shadow map alone", make(0, slots({0, 10})), 0},
        {"bump gloss cube, detail bump",
         bump,
         eEffectFeature_BMP | eEffectFeature_GLOSS | eEffectFeature_CUBE | eEffectFeature_DTL | eEffectFeature_DBMP},
        {"no normal maps", noMaps, eEffectFeature_DTL},
        {"subsurface takes the detail bump", sss, eEffectFeature_BMP | eEffectFeature_SSS | eEffectFeature_DTL},
        {"toon env lighting", toonEnv, eEffectFeature_TENV},
        {"old outline", make(TS::eFlagHasToonOutline, slots({0})), eEffectFeature_OUT},
        {"new outline", make(TS::eFlagHasToonOutline | TS::eFlagNewToonOutline, slots({0})), 0},
        {"emission and occlusion", make(0, slots({0, 11, 13})), eEffectFeature_GLOW | eEffectFeature_EMIS | eEffectFeature_AO},
        {"skinned", skin, eEffectFeature_SKN | eEffectFeature_1SKN},
        {"palette without deforming", skinStatic, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(SelectTriangleSetFeatures(c.in), c.expected) << c.name;

    // For glow the third argument decides: 3 gives type 7 and 1 gives type 6. An outline without
    // features has no effect type, and neither has the subsurface call, although its feature mask
    // holds the subsurface bit.
    EXPECT_EQ(TriangleSetEffectType(eMeshDraw_GBuffer, 0, 3, 0, 0), 12);
    EXPECT_EQ(TriangleSetEffectType(eMeshDraw_Glow, 0, 3, 0, 0), 7);
    EXPECT_EQ(TriangleSetEffectType(eMeshDraw_Glow, 0, 1, 0, 0), 6);
    EXPECT_EQ(TriangleSetEffectType(eMeshDraw_Outline, 0, 0, 0, 0), eEffectType_None);
    EXPECT_EQ(TriangleSetEffectType(eMeshDraw_Subsurface, 0, 0, eEffectFeature_SSS, 1), eEffectType_None);
}

// Effects with ids by kind and whether the variance tests alpha, so keys and variances can be read back.
struct EffectTable {
    // Holding the effects by unique_ptr keeps the returned addresses good while the vector grows,
    // so a plan may ask for any number of effects.
    std::vector<std::unique_ptr<RxEffect>> effects;
    std::vector<uint32_t> asked;
    // Static, with the table passed as context, so that it fits a plain function pointer. Each
    // call makes a new effect, but its id is always 100 plus the kind; keys built from ids
    // therefore come out the same however often a kind is asked for.
    static RxEffect* Lookup(void* context, int32_t kind, uint32_t variance) {
        auto* table = static_cast<EffectTable*>(context);
        table->asked.push_back(variance);
        table->effects.push_back(std::make_unique<RxEffect>(uint32_t(100 + kind)));
        return table->effects.back().get();
    }
};

struct Planned {
    std::vector<MeshDrawItem> items;
    // Returns the first item of that pass and kind, or null. The pointer leads into items and is
    // good only as long as this Planned lives, so a result found on a temporary must be used
    // within the same expression.
    const MeshDrawItem* Find(int32_t pass, int32_t kind) const {
        for (const MeshDrawItem& item : items)
            if (item.mPass == pass && item.mKind == kind) return &item;
        return nullptr;
    }
};

Planned Plan(const TriangleSetItemInputs& in, const MeshDrawView& view, EffectTable& effects) {
    Planned p;
    // The planner writes through a bare pointer, so the array is first given the largest size a
    // view can need. The second resize then cuts it to the number of items the planner returned.
    p.items.resize(kMeshMaxItemsPerView);
    p.items.resize(size_t(PlanTriangleSetItems(in, view, &EffectTable::Lookup, &effects, p.items.data())));
    return p;
}

// Turns pass numbers into the bit mask a view carries: {0, 4} becomes 1 + 16 = 0x11.
constexpr uint32_t Passes(std::initializer_list<int> list) {
    uint32_t bits = 0;
    for (int p : list) bits |= 1u << p;
    return bits;
}

TEST_F(MeshDrawTest, TheDepthPassLaysDepthAndTheMainItemTestsEquality) {
    TriangleSetDrawInputs din;
    din.mSetAlphaMode = 3;
    din.mbTextureLoaded = true;
    din.mTextureFileAlphaMode = 2;
    const TriangleSetDrawState s = ResolveTriangleSetDraw(din);
    TriangleSetItemInputs in;
    // Only the address is stored, so the resolved state has to outlive every Plan call made with
    // these inputs.
    in.mpState = &s;
    in.mRenderState = BuildTriangleSetRenderState(din, s);
    in.mBlendVariance = eEffectVariance_ATST;
    MeshDrawView view{Passes({0, 4}), true, 12.0f, 0};
    EffectTable effects;

    struct Case {
        const char* name;
        bool skinned;
        uint32_t zFunc, alphaTest, nudge;
        bool keepsAlphaTest;
    };
    // The rigid main item uses function 2, the equality test, which passes only where the depth
    // item left the very same depth; it can therefore drop its own alpha test. The skinned item
    // keeps function 3 and its alpha test and gets a depth bias nudge.
    const Case cases[] = {
        {"rigid", false, 2, 0, 0, false},
        {"skinned", true, 3, 1, 1, true},
    };
    for (const Case& c : cases) {
        // The skinning feature is all that changes between the two rows.
        in.mFeatureMask = c.skinned ? uint32_t(eEffectFeature_SKN) : 0u;
        const Planned p = Plan(in, view, effects);
        const MeshDrawItem* depth = p.Find(eMeshPass_Depth, eMeshDraw_GBuffer);
        const MeshDrawItem* main = p.Find(eMeshPass_Main, eMeshDraw_Main);
        ASSERT_TRUE(depth && main) << c.name;
        EXPECT_EQ(depth->mState.GetField(RS::eRSZWriteEnable), 1u) << c.name;
        // 0x3F covers the six low stencil bits and leaves out 0x40, the bit that mask writes use,
        // so laying depth does not disturb a mask.
        EXPECT_EQ(depth->mState.GetField(RS::eRSStencilWriteMask), 0x3Fu) << c.name;
        EXPECT_EQ(main->mState.GetField(RS::eRSZWriteEnable), 0u) << c.name;
        EXPECT_EQ(main->mState.GetField(RS::eRSZFunc), c.zFunc) << c.name;
        EXPECT_EQ(main->mState.GetField(RS::eRSAlphaTestEnable), c.alphaTest) << c.name;
        EXPECT_EQ(main->mState.GetField(RS::eRSDepthBiasNudge), c.nudge) << c.name;
        EXPECT_EQ((main->mVariance & eEffectVariance_ATST) != 0, c.keepsAlphaTest) << c.name;
        // The key starts with sort class 1 for an alpha-tested set, followed by layer 0, the main
        // effect's id of 100 + 0, and vertex array 0.
        EXPECT_EQ(main->mKey, RenderInst::KeyByIds(1, 0, 100, 0)) << c.name;
    }
    // With pre-depth on and no brush, the depth item is the pre-Z draw.
    in.mbPreDepth = true;
    // The loop left the skinning bit set, so it is cleared before the next plan.
    in.mFeatureMask = 0;
    EXPECT_TRUE(Plan(in, view, effects).Find(eMeshPass_Depth, eMeshDraw_PreZ));
}

TEST_F(MeshDrawTest, MaskWritesOutlinesAndOpaqueKeys) {
    TriangleSetDrawInputs din;
    din.mMaskWrite = 2;
    const TriangleSetDrawState s = ResolveTriangleSetDraw(din);
    TriangleSetItemInputs in;
    in.mpState = &s;
    in.mRenderState = BuildTriangleSetRenderState(din, s);
    in.mMaskWriteValue = 2;
    in.mbZWrite = false; // no depth pass, so the mask goes in its own item
    // The outline flag without the new-outline flag is what makes the planner add an outline item.
    in.mSetFlags = TS::eFlagHasToonOutline;
    in.mVertexArrayId = 7;
    in.mRenderLayer = 5;
    EffectTable effects;
    const Planned p = Plan(in, MeshDrawView{Passes({0, 4}), true, 3.0f, 0}, effects);
    const MeshDrawItem* mask = p.Find(eMeshPass_Depth, eMeshDraw_PreZ);
    ASSERT_TRUE(mask);
    // Reference and write mask are both 0x40, so the item sets that one stencil bit and no other,
    // and with depth writes off it leaves the depth buffer alone.
    EXPECT_EQ(mask->mState.GetField(RS::eRSStencilRef), 0x40u);
    EXPECT_EQ(mask->mState.GetField(RS::eRSStencilWriteMask), 0x40u);
    EXPECT_EQ(mask->mState.GetField(RS::eRSStencilFunc), 7u);
    EXPECT_EQ(mask->mState.GetField(RS::eRSZWriteEnable), 0u);
    const MeshDrawItem* outline = p.Find(eMeshPass_Main, eMeshDraw_Outline);
    const MeshDrawItem* main = p.Find(eMeshPass_Main, eMeshDraw_Main);
    ASSERT_TRUE(outline && main);
    // Outlines ignore the set's layer 5 and take -32768, the lowest 16-bit value, which puts them
    // in front. Effect 103 is 100 plus the outline kind, and 7 is the vertex array.
    EXPECT_EQ(outline->mKey, RenderInst::KeyByIds(0, -32768, 103, 7));
    // Outlines sort ahead of any main item; main items sort by effect, then vertex array.
    EXPECT_LT(outline->mKey, RenderInst::KeyByIds(0, -32767, 0, 0));
    EXPECT_EQ(main->mKey, RenderInst::KeyByIds(0, 5, 100, 7));
    // The effect outranks the vertex array: array 900 under effect 100 still comes before array 1
    // under effect 101.
    EXPECT_LT(RenderInst::KeyByIds(0, 5, 100, 900), RenderInst::KeyByIds(0, 5, 101, 1));

    // A view without the main pass gets neither; a shadowed main view moves them to pass 3.
    EXPECT_FALSE(Plan(in, MeshDrawView{Passes({0}), true, 3.0f, 0}, effects).Find(eMeshPass_Main, eMeshDraw_Main));
    // The shadowed plan needs a shadow map index on the set and pass 3 in the view; depth writes
    // come back on as well.
    in.mShadowMapIndex = 2;
    in.mbZWrite = true;
    in.mMaskWriteValue = 1;
    // A named variable and not a temporary, because the inputs keep its address through the next
    // plan.
    TriangleSetDrawState plain = ResolveTriangleSetDraw(TriangleSetDrawInputs{});
    in.mpState = &plain;
    effects.asked.clear();
    const Planned shadowed = Plan(in, MeshDrawView{Passes({0, 3, 4}), true, 3.0f, 0}, effects);
    ASSERT_TRUE(shadowed.Find(eMeshPass_MainShadowed, eMeshDraw_Main));
    // Moving to the shadowed pass is not enough; the effect variance must also carry the shadow
    // bit.
    EXPECT_TRUE(shadowed.Find(eMeshPass_MainShadowed, eMeshDraw_Main)->mVariance & eEffectVariance_SHDW);
}

TEST_F(MeshDrawTest, VelocityGlowAndShadowItemsNeedTheirPassesAndSwitches) {
    TriangleSetDrawInputs din;
    // Glow on the set, the cast-shadows switch with its flag, and velocity are all turned on, so
    // that every later absence comes from the one thing a check turns off.
    din.mSetGlow = 1.0f;
    const TriangleSetDrawState s = ResolveTriangleSetDraw(din);
    TriangleSetItemInputs in;
    in.mpState = &s;
    in.mbCastShadows = true;
    in.mSetFlags = TS::eFlagCastShadows;
    in.mbVelocity = true;
    EffectTable effects;
    const uint32_t all = Passes({0, 4, 6, 7, 8});
    EXPECT_TRUE(Plan(in, MeshDrawView{all, true, 1.0f, 0}, effects).Find(eMeshPass_Velocity, eMeshDraw_Velocity));
    // The pass bit and the set's velocity switch are still there; the view's own flag being false
    // is enough to drop the item. Glow and shadow map items do not depend on that flag.
    EXPECT_FALSE(Plan(in, MeshDrawView{all, false, 1.0f, 0}, effects).Find(eMeshPass_Velocity, eMeshDraw_Velocity));
    EXPECT_TRUE(Plan(in, MeshDrawView{all, false, 1.0f, 0}, effects).Find(eMeshPass_Glow, eMeshDraw_Glow));
    EXPECT_TRUE(Plan(in, MeshDrawView{all, false, 1.0f, 0}, effects).Find(eMeshPass_ShadowMap, eMeshDraw_ShadowMap));
    // Without colour writes the glow and velocity items go, but the set still casts its shadow.
    in.mbColorWrite = false;
    const Planned dark = Plan(in, MeshDrawView{all, true, 1.0f, 0}, effects);
    EXPECT_FALSE(dark.Find(eMeshPass_Glow, eMeshDraw_Glow));
    EXPECT_FALSE(dark.Find(eMeshPass_Velocity, eMeshDraw_Velocity));
    EXPECT_TRUE(dark.Find(eMeshPass_ShadowMap, eMeshDraw_ShadowMap));
}

// A subsurface (skin) set lays its diffuse light into the subsurface pass, sorted like opaque items by effect
// and vertex array; a set without the feature, or a view without the pass, gets no such item.
TEST_F(MeshDrawTest, SubsurfaceSetsDrawIntoTheSubsurfacePassOfViewsThatHaveIt) {
    const TriangleSetDrawState s = ResolveTriangleSetDraw(TriangleSetDrawInputs{});
    TriangleSetItemInputs in;
    in.mpState = &s;
    in.mVertexArrayId = 7;
    in.mRenderLayer = 5;
    const struct {
        // The last two rows each take away one of the two conditions, first the feature and then
        // pass 2 of the view, so neither alone is enough.
        const char* what;
        uint32_t features;
        uint32_t passes;
        bool drawn;
    } cases[] = {
        {"skin in a view with the pass", eEffectFeature_BMP | eEffectFeature_SSS, Passes({0, 2, 4}), true},
        {"a set without subsurface scattering", eEffectFeature_BMP, Passes({0, 2, 4}), false},
        {"skin in a view without the pass", eEffectFeature_BMP | eEffectFeature_SSS, Passes({0, 4}), false},
    };
    for (const auto& c : cases) {
        in.mFeatureMask = c.features;
        EffectTable effects;
        const Planned p = Plan(in, MeshDrawView{c.passes, true, 3.0f, 0}, effects);
        const MeshDrawItem* item = p.Find(eMeshPass_Subsurface, eMeshDraw_Subsurface);
        EXPECT_EQ(item != nullptr, c.drawn) << c.what;
        // Two of the rows rightly have no item, so the key is read only when there is one.
        if (item) {
            EXPECT_EQ(item->mKey, RenderInst::KeyByIds(0, 5, 100 + eMeshDraw_Subsurface, 7)) << c.what;
        }
        // The subsurface item comes in addition to the main one and never replaces it.
        EXPECT_TRUE(p.Find(eMeshPass_Main, eMeshDraw_Main)) << c.what << ": the main draw stays";
    }
}

TEST_F(MeshDrawTest, SkinningRowsAreThePoseColumnsAndBonesBeyondThePoseStayUnbent) {
    Matrix4 pose[2];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            // Each entry spells out its own place: 10 * row + column, plus 100 for the second
            // bone. A wrong bone, row or column thus shows in the number itself, as 123 can only
            // be bone 1, row 2, column 3.
            pose[0].mEntries[r][c] = float(10 * r + c);
            pose[1].mEntries[r][c] = float(100 + 10 * r + c);
        }
    // Bone 1, then bones the two-bone pose lacks (2 and the largest index), then bone 0.
    const uint16_t bones[] = {1, 2, 0xFFFF, 0};
    float rows[4 * kSkinningFloatsPerBone];
    // No expected value is negative, so a float that was never written is caught.
    for (float& f : rows) f = -7.0f;
    // Each bone yields three runs of four floats, one run per matrix column, and the fourth column
    // is left out. For the first bone in the list, float 2 * 4 + 3 = 11 is row 3, column 2 of
    // pose[1], which is 132.
    WriteSkinningRows(pose, 2, bones, 4, rows);
    const Matrix4 identity;
    // One matrix per entry of the bone list, in list order and not by bone number. The two indices
    // outside the pose expect the identity.
    const Matrix4* expected[] = {&pose[1], &identity, &identity, &pose[0]};
    for (int b = 0; b < 4; ++b)
        for (int column = 0; column < 3; ++column)
            for (int row = 0; row < 4; ++row)
                EXPECT_EQ(rows[b * kSkinningFloatsPerBone + column * 4 + row], expected[b]->mEntries[row][column])
                    << "bone " << b << " column " << column << " row " << row;
}


// A camera-facing object's matrix for each facing type, from cameras that look level, down and from the side:
// its forward (+z) row runs along the camera's view (type 0), along the view made level with world up kept
// (type 1), or along the view made square to the object's own up, which it keeps (type 2); the scale stretches
// the object's own axes and the position is the last row.
TEST_F(MeshDrawTest, CameraFacingTurnsTheObjectByItsFacingType) {
    const Vector3 worldUp(0.0f, 1.0f, 0.0f);
    const Quaternion level;
    const Quaternion lookingDown = Quaternion::FromAxisAngle(Vector3(1.0f, 0.0f, 0.0f), -0.7f);
    // Turned about world up after looking down: no roll.
    const Quaternion turnedAndDown = Quaternion::FromAxisAngle(Vector3(0.0f, 1.0f, 0.0f), 1.1f) * lookingDown;
    const Quaternion leaning = Quaternion::FromAxisAngle(Vector3(0.0f, 0.0f, 1.0f), 0.5f);
    // Takes away the part of v that lies along up and brings the rest back to unit length. The
    // direction must not be parallel to up, since nothing would be left to normalize. A view of
    // about (0, -0.64, -0.76) becomes (0, 0, -1) with world up.
    const auto level3 = [](Vector3 v, const Vector3& up) { return (v - up * Dot(v, up)).Normalized(); };
    struct Case {
        const char* what;
        int32_t type;
        Quaternion camera, object;
    };
    const Case cases[] = {
        {"fully, level camera", 0, level, leaning},
        {"fully, turned camera looking down", 0, turnedAndDown, level},
        {"an unknown type as fully", 7, turnedAndDown, leaning},
        {"upright, camera looking down", 1, lookingDown, leaning},
        {"upright, turned camera looking down", 1, turnedAndDown, level},
        {"about a leaning object's up", 2, turnedAndDown, leaning},
    };
    // Three different factors, so that a scale applied to the wrong axis cannot go unnoticed.
    const Vector3 scale(2.0f, 3.0f, 0.5f);
    const Vector3 position(4.0f, -5.0f, 6.0f);
    for (const Case& c : cases) {
        const Matrix4 m = CameraFacingWorldMatrix(c.type, c.camera, c.object, scale, position);
        const Vector3 view = c.camera.Rotate(Vector3(0.0f, 0.0f, -1.0f));
        // These starting values stand for type 0 and for any type other than 1 and 2, which is
        // what the row with type 7 checks. The camera's own up is already square to its view, so
        // nothing needs levelling.
        Vector3 up = c.camera.Rotate(worldUp), forward = view;
        if (c.type == 1) {
            // The object's rotation plays no part for this type, so even the leaning object ends
            // up upright.
            up = worldUp;
            forward = level3(view, worldUp);
        } else if (c.type == 2) {
            // Here the object's up stays as it is and only the view is bent to fit it, so the
            // object turns about its own axis and keeps its lean.
            up = c.object.Rotate(worldUp);
            forward = level3(view, up);
        }
        // Up cross forward keeps the three axes right-handed, so the object is turned but not
        // mirrored. For a level camera, forward is -z and this row points along -x.
        const Vector3 right = Cross(up, forward);
        const Vector3 expected[3] = {right * scale.x, up * scale.y, forward * scale.z};
        for (int row = 0; row < 3; ++row) {
            EXPECT_NEAR(m[row][0], expected[row].x, 1e-5f) << c.what << " row " << row;
            EXPECT_NEAR(m[row][1], expected[row].y, 1e-5f) << c.what << " row " << row;
            EXPECT_NEAR(m[row][2], expected[row].z, 1e-5f) << c.what << " row " << row;
            EXPECT_EQ(m[row][3], 0.0f) << c.what;
        }
        // The position is taken over exactly, untouched by scale or rotation, so it is compared
        // without a tolerance.
        EXPECT_EQ(m[3][0], position.x);
        EXPECT_EQ(m[3][1], position.y);
        EXPECT_EQ(m[3][2], position.z);
        EXPECT_EQ(m[3][3], 1.0f);
    }
}

} // namespace
