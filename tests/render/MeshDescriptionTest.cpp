// The small value types a mesh object is described with: their defaults and the enum names as stored.

#include "GameEngine/containers/OwnedArray.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/render/EnumTonemapType.h"
#include "GameEngine/render/RenderObjectDescription.h"
#include "GameEngine/render/RenderObjectInterface.h"
#include "GameEngine/scene/Agent.h"
#include "meta/MetaStreamTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <new>

#include <string>
#include <vector>

namespace {

class MeshDescriptionTest : public metatest::MetaRegistered {};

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
    // The value classes answer their installed do-nothing operations with success, and others not at all.
    ZTestFunction depth;
    CameraFacingTypes facing;
    for (int32_t id : {4, 34}) EXPECT_NE(TypeDescriptionOf<ZTestFunction>()->GetOperation(id), nullptr) << id;
    EXPECT_NE(TypeDescriptionOf<CameraFacingTypes>()->GetOperation(4), nullptr);
    EXPECT_EQ(TypeDescriptionOf<CameraFacingTypes>()->GetOperation(34), nullptr);
    EXPECT_EQ(MetaPerformOperation(&depth, TypeDescriptionOf<ZTestFunction>(), nullptr, MetaOpId(34), nullptr), 1);
    EXPECT_EQ(MetaPerformOperation(&facing, TypeDescriptionOf<CameraFacingTypes>(), nullptr, MetaOperation_Reserved4, nullptr), 1);
    EXPECT_EQ(depth.mZTestType, 4);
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

template <class T>
int32_t Format(int32_t number, std::string& text) {
    T object;
    object.mVal = number;
    String output("untouched");
    const int32_t answer = MetaPerformOperation(&object, TypeDescriptionOf<T>(), nullptr, MetaOperation_FormatText, &output);
    text = output.c_str();
    return answer;
}

TEST_F(MeshDescriptionTest, EnumNumbersFormatOnlyWhenNamed) {
    std::string text;
    EXPECT_EQ(Format<EnumTonemapType>(1, text), 1);
    EXPECT_EQ(text, "eTonemapType_Default");
    EXPECT_EQ(Format<EnumMeshDebugRenderType>(2, text), 1);
    EXPECT_EQ(text, "eMeshRender_Wirefame");
    EXPECT_EQ(Format<EnumTonemapType>(3, text), 0);
    EXPECT_EQ(text, "untouched");
}

// The base's description makes no object, lists the shared members in order, and resolves an object held
// through the base to the mesh it is.
TEST_F(MeshDescriptionTest, TheRenderObjectBaseResolvesToItsMesh) {
    MetaClassDescription* base = TypeDescriptionOf<RenderObjectInterface>();
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base->New(), nullptr);
    std::vector<std::string> names;
    for (MetaMemberEntry* member = base->mpFirstMember; member; member = member->mpNextMember)
        names.push_back(member->mName);
    EXPECT_EQ(names, (std::vector<std::string>{"mName", "mRenderLayer", "mRenderDirty", "mRenderCategory"}));

    RenderObject_Mesh mesh(nullptr, 0);
    RenderObjectInterface* held = &mesh;
    void* object = held;
    MetaClassDescription* type = base;
    ASSERT_NE(base->mpLifetime, nullptr);
    ASSERT_NE(base->mpLifetime->mCastToConcrete, nullptr);
    EXPECT_EQ(base->mpLifetime->mCastToConcrete(&object, &type), TypeDescriptionOf<RenderObject_Mesh>());
    EXPECT_EQ(object, static_cast<void*>(&mesh));
    EXPECT_EQ(mesh.mRenderCategory & RenderObjectInterface::eCategoryMesh, RenderObjectInterface::eCategoryMesh);

    // An object that is not a mesh resolves to the description its class answers: here the base's own.
    RenderObject_Viewport viewport(nullptr, nullptr);
    object = static_cast<RenderObjectInterface*>(&viewport);
    type = nullptr;
    EXPECT_EQ(base->mpLifetime->mCastToConcrete(&object, &type), base);
    EXPECT_EQ(type, base);
}

// The mesh object's lifetime makes nothing, destroys in place, deletes back to its pool and resolves through
// the render-object part it embeds.
TEST_F(MeshDescriptionTest, TheMeshObjectsLifetimeDestroysAndResolvesThroughItsBase) {
    MetaClassDescription* type = TypeDescriptionOf<RenderObject_Mesh>();
    const MetaLifetimeTable* lifetime = type->mpLifetime;
    ASSERT_NE(lifetime, nullptr);
    EXPECT_EQ(lifetime->mNew, nullptr);
    ASSERT_NE(lifetime->mDelete, nullptr);
    ASSERT_NE(lifetime->mDestroy, nullptr);
    ASSERT_NE(lifetime->mCastToConcrete, nullptr);

    alignas(RenderObject_Mesh) unsigned char storage[sizeof(RenderObject_Mesh)];
    auto* mesh = new (storage) RenderObject_Mesh(nullptr, 0);
    void* object = mesh;
    MetaClassDescription* resolved = nullptr;
    EXPECT_EQ(lifetime->mCastToConcrete(&object, &resolved), type);
    EXPECT_EQ(resolved, type);
    EXPECT_EQ(object, static_cast<void*>(mesh));
    // The storage stays the caller's.
    type->Destroy(mesh);
}

// The mesh object's description lists its members in stored order, each at its field, and makes no object;
// its mesh record and instance records make theirs with the record's own defaults.
TEST_F(MeshDescriptionTest, TheMeshObjectsMembersLieAtTheirFieldsInStoredOrder) {
    MetaClassDescription* type = TypeDescriptionOf<RenderObject_Mesh>();
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->New(), nullptr);
    RenderObject_Mesh mesh(nullptr, 0);
    std::vector<std::string> names;
    std::vector<const MetaMemberEntry*> members;
    for (MetaMemberEntry* member = type->mpFirstMember; member; member = member->mpNextMember) {
        names.push_back(member->mName);
        members.push_back(member);
    }
    const std::vector<std::string> expected = {
        "Baseclass_RenderObjectInterface", "mBaseMeshInstance", "mMeshInstanceList", "mTextureInstances",
        "mLightGroupInstances", "mbDraw", "mbCameraFacing", "mCamFacingType",
        "mbZTest", "mbZWrite", "mbZWriteAlpha", "mbZ3DAlpha", "mZFunc", "mbColorWrite", "mbCulling", "mbShowNormals",
        "mbShowTangents", "mbShowBitangents", "mbShowBounds", "mObjectScale", "mAxisScale", "mSharedSkeletonAgentName",
        "mbPreparedToDraw", "mbCastShadows", "mbReceiveShadowsNew", "mbRecieveShadowsDecal",
        "mbRecieveShadowsDoublesided", "mRecShadowsIntensity", "mbConstantAlpha", "mAlphaStreamValue",
        "mAlphaMultiply", "mbForceAsAlpha", "mbHasGlow", "mbHasAlpha", "mbFXColorActive", "mConstantEmission",
        "mDiffuseColor", "mSpecularColor", "mLightGroupInstances", "mLightGroups", "mDebugRender",
        "mbDebugRenderBoneBounds"};
    EXPECT_EQ(names.size(), 42u);
    EXPECT_EQ(names, expected);
    ASSERT_EQ(members.size(), expected.size());
    const auto* base = reinterpret_cast<const char*>(&mesh);
    struct Field {
        const char* name;
        const void* address;
        MetaClassDescription* type;
    };
    const Field fields[] = {
        {"Baseclass_RenderObjectInterface", static_cast<RenderObjectInterface*>(&mesh),
         TypeDescriptionOf<RenderObjectInterface>()},
        {"mbZWrite", &mesh.mbZWrite, TypeDescriptionOf<bool>()},
        {"mZFunc", &mesh.mZFunc, TypeDescriptionOf<ZTestFunction>()},
        {"mCamFacingType", &mesh.mCamFacingType, TypeDescriptionOf<CameraFacingTypes>()},
        {"mAxisScale", &mesh.mAxisScale, TypeDescriptionOf<Vector3>()},
        {"mSpecularColor", &mesh.mSpecularColor, TypeDescriptionOf<Color>()},
        {"mLightGroups", &mesh.mLightGroups, TypeDescriptionOf<Map<Symbol, Symbol>>()},
        {"mDebugRender", &mesh.mDebugRender, TypeDescriptionOf<EnumMeshDebugRenderType>()},
        {"mbDebugRenderBoneBounds", &mesh.mbDebugRenderBoneBounds, TypeDescriptionOf<bool>()},
    };
    for (const Field& field : fields) {
        const auto found = std::find(names.begin(), names.end(), field.name);
        ASSERT_NE(found, names.end()) << field.name;
        const MetaMemberEntry* member = members[size_t(found - names.begin())];
        EXPECT_EQ(base + member->mOffset, static_cast<const char*>(field.address)) << field.name;
        EXPECT_EQ(member->mpType, field.type) << field.name;
    }
    EXPECT_EQ(members[0]->mFlags & MetaMemberFlag_BaseClass, MetaMemberFlag_BaseClass);
    EXPECT_EQ(mesh.mDebugRender.mVal, 1) << "drawn solid";

    // The mesh record: its handles first, then bounds and flags; made through its description it is visible.
    MetaClassDescription* record = TypeDescriptionOf<RenderObject_Mesh::MeshInstance>();
    names.clear();
    for (MetaMemberEntry* member = record->mpFirstMember; member; member = member->mpNextMember)
        names.push_back(member->mName);
    EXPECT_EQ(names, (std::vector<std::string>{"mhD3DMesh", "mhSceneProperties", "mBoundingSphere", "mBoundingBox",
                                               "mTriangleSets", "mVertexAnimationInstances", "mbDeformable",
                                               "mbVisible"}));
    auto* instance = static_cast<RenderObject_Mesh::MeshInstance*>(record->New());
    ASSERT_NE(instance, nullptr);
    EXPECT_TRUE(instance->mbVisible);
    EXPECT_FALSE(instance->mbDeformable);
    EXPECT_TRUE(instance->mhD3DMesh.IsEmpty());
    record->Delete(instance);

    // A bone palette's record holds the palette's bone indices.
    MetaClassDescription* palette = TypeDescriptionOf<RenderObject_Mesh::BonePaletteInstance>();
    ASSERT_NE(palette, nullptr);
    EXPECT_STREQ(palette->mTypeName, "RenderObject_Mesh::BonePaletteInstance");
    ASSERT_NE(palette->mpFirstMember, nullptr);
    EXPECT_STREQ(palette->mpFirstMember->mName, "boneIndices");
    EXPECT_EQ(palette->mpFirstMember->mpType, (TypeDescriptionOf<DCArray<int32_t>>()));
    EXPECT_EQ(palette->mpFirstMember->mpNextMember, nullptr);

    // The instance records carry no members; each is made and deleted through its description.
    for (MetaClassDescription* small : {TypeDescriptionOf<RenderObject_Mesh::TriangleSetInstance>(),
                                        TypeDescriptionOf<RenderObject_Mesh::TextureInstance>(),
                                        TypeDescriptionOf<RenderObject_Mesh::VertexAnimationInstance>()}) {
        EXPECT_EQ(small->mpFirstMember, nullptr) << small->mTypeName;
        void* made = small->New();
        ASSERT_NE(made, nullptr) << small->mTypeName;
        small->Delete(made);
    }
    auto* texture = static_cast<RenderObject_Mesh::TextureInstance*>(
        TypeDescriptionOf<RenderObject_Mesh::TextureInstance>()->New());
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->lightGroupName, Symbol("default"));
    EXPECT_EQ(texture->alphaMode, -1);
    EXPECT_EQ(texture->scaleU, 1.0f);
    TypeDescriptionOf<RenderObject_Mesh::TextureInstance>()->Delete(texture);
}

// The object's owned lists are described as the engine's arrays of their records, and their descriptions
// reach the records where the object keeps them: adding records, through the array's interface or by reading
// a stream, never moves the ones there before (key callbacks and light groups hold them by address).
TEST_F(MeshDescriptionTest, TheOwnedListsAreReadThroughTheirDescriptionsWhereTheRecordsLie) {
    MetaClassDescription* type = TypeDescriptionOf<RenderObject_Mesh>();
    RenderObject_Mesh mesh(nullptr, 0);
    auto* base = reinterpret_cast<char*>(&mesh);
    auto find = [&](const char* name, int32_t nth = 0) -> const MetaMemberEntry* {
        for (MetaMemberEntry* member = type->mpFirstMember; member; member = member->mpNextMember)
            if (std::string(member->mName) == name && nth-- == 0) return member;
        return nullptr;
    };
    struct Listed {
        const char* name;
        const char* typeName;
    };
    const Listed listed[] = {
        {"mMeshInstanceList", "DCArray<RenderObject_Mesh::MeshInstance>"},
        {"mTextureInstances", "SArray<DCArray<RenderObject_Mesh::TextureInstance>,14>"},
        {"mLightGroupInstances", "DCArray<LightGroupInstance>"},
    };
    for (const Listed& l : listed) {
        const MetaMemberEntry* member = find(l.name);
        ASSERT_NE(member, nullptr) << l.name;
        ASSERT_NE(member->mpType, nullptr) << l.name;
        EXPECT_STREQ(member->mpType->mTypeName, l.typeName);
    }
    const MetaMemberEntry* groups = find("mLightGroupInstances");
    const MetaMemberEntry* again = find("mLightGroupInstances", 1);
    ASSERT_NE(again, nullptr) << "listed twice";
    EXPECT_EQ(again->mOffset, groups->mOffset);
    EXPECT_EQ(again->mpType, groups->mpType);

    // Records added through the array's interface are the object's further meshes.
    const MetaMemberEntry* list = find("mMeshInstanceList");
    MetaClassDescription* listType = list->mpType;
    auto* meshes = reinterpret_cast<OwnedArray<RenderObject_Mesh::MeshInstance>*>(base + list->mOffset);
    ContainerInterface& container = *meshes;
    EXPECT_EQ(container.GetElementType(), TypeDescriptionOf<RenderObject_Mesh::MeshInstance>());
    ASSERT_TRUE(container.InsertElement(0, nullptr, nullptr, nullptr));
    ASSERT_TRUE(container.InsertElement(1, nullptr, nullptr, nullptr));
    EXPECT_FALSE(container.SetElement(0, nullptr, &mesh.GetMeshInstance(0), nullptr)) << "records are never copied";
    ASSERT_EQ(mesh.GetMeshInstanceCount(), 3);
    RenderObject_Mesh::MeshInstance* first = &mesh.GetMeshInstance(1);
    EXPECT_EQ(container.GetElement(0), first);
    first->mbVisible = false;
    ASSERT_TRUE(container.Resize(40));
    EXPECT_EQ(&mesh.GetMeshInstance(1), first) << "growing moved a record";

    // Written and read back through the description: the read records join behind, the present ones stay.
    const metatest::Bytes file = metatest::WriteObject(meshes, listType);
    EXPECT_EQ(metatest::ReadObject(file, meshes, listType), eMetaOp_Succeed);
    ASSERT_EQ(container.GetNumElements(), 80);
    EXPECT_EQ(mesh.GetMeshInstanceCount(), 81);
    EXPECT_EQ(&mesh.GetMeshInstance(1), first);
    EXPECT_FALSE(mesh.GetMeshInstance(41).mbVisible) << "the first record's copy as stored";
    EXPECT_TRUE(mesh.GetMeshInstance(42).mbVisible);
    // A stream that ends early adds nothing.
    const metatest::Bytes cut(file.begin(), file.end() - 8);
    EXPECT_NE(metatest::ReadObject(cut, meshes, listType), eMetaOp_Succeed);
    EXPECT_EQ(container.GetNumElements(), 80);

    // The fourteen texture arrays stream one after the other.
    const MetaMemberEntry* textures = find("mTextureInstances");
    auto* slots = base + textures->mOffset;
    const metatest::Bytes empty = metatest::WriteObject(slots, textures->mpType);
    EXPECT_EQ(metatest::ReadObject(empty, slots, textures->mpType), eMetaOp_Succeed);
    EXPECT_EQ(mesh.GetTextureInstanceCount(0), 0);
}

// A mesh record's triangle-set and vertex-animation records are described as the engine's arrays of them, at
// the record's own fields. Written and read back, the stream holds their counts (the records carry no member
// data), and reading adds as many records behind those there, which stay where they are; a short stream adds
// none.
TEST_F(MeshDescriptionTest, AMeshRecordsSetAndAnimationListsAreReadAndWrittenThroughItsDescription) {
    using Instance = RenderObject_Mesh::MeshInstance;
    MetaClassDescription* record = TypeDescriptionOf<Instance>();
    Instance source;
    ASSERT_TRUE(source.mTriangleSets.Resize(3));
    ASSERT_TRUE(source.mVertexAnimationInstances.Resize(2));
    source.mbVisible = false;
    struct Listed {
        const char* name;
        const char* typeName;
        const void* field;
        int32_t count;
    };
    const Listed listed[] = {
        {"mTriangleSets", "DCArray<RenderObject_Mesh::TriangleSetInstance>", &source.mTriangleSets, 3},
        {"mVertexAnimationInstances", "DCArray<RenderObject_Mesh::VertexAnimationInstance>",
         &source.mVertexAnimationInstances, 2},
    };
    for (const Listed& l : listed) {
        const MetaMemberEntry* member = record->mpFirstMember;
        while (member && std::string(member->mName) != l.name) member = member->mpNextMember;
        ASSERT_NE(member, nullptr) << l.name;
        ASSERT_NE(member->mpType, nullptr) << l.name;
        EXPECT_STREQ(member->mpType->mTypeName, l.typeName);
        EXPECT_EQ(reinterpret_cast<const char*>(&source) + member->mOffset, static_cast<const char*>(l.field)) << l.name;
        auto* container = reinterpret_cast<ContainerInterface*>(reinterpret_cast<char*>(&source) + member->mOffset);
        EXPECT_EQ(container->GetNumElements(), l.count) << l.name;
        EXPECT_NE(container->GetElementType(), nullptr) << l.name;
    }

    const metatest::Bytes file = metatest::WriteObject(&source, record);
    ASSERT_FALSE(file.empty());
    Instance target;
    ASSERT_TRUE(target.mTriangleSets.Resize(1));
    RenderObject_Mesh::TriangleSetInstance* kept = target.mTriangleSets[0].get();
    kept->changeFlags = 0x10;
    EXPECT_EQ(metatest::ReadObject(file, &target, record), eMetaOp_Succeed);
    ASSERT_EQ(target.mTriangleSets.size(), 4u) << "the read records join behind the one there";
    EXPECT_EQ(target.mTriangleSets.mSize, 4);
    EXPECT_EQ(target.mTriangleSets[0].get(), kept) << "reading moved a record";
    EXPECT_EQ(kept->changeFlags, 0x10u);
    EXPECT_EQ(target.mTriangleSets[3]->changeFlags, 0xFFu) << "a read record is a new one";
    EXPECT_EQ(target.mVertexAnimationInstances.size(), 2u);
    EXPECT_FALSE(target.mbVisible) << "the members after the lists are read in their places";

    // A list cut short adds nothing.
    const MetaMemberEntry* sets = record->mpFirstMember;
    while (sets && std::string(sets->mName) != "mTriangleSets") sets = sets->mpNextMember;
    ASSERT_NE(sets, nullptr);
    const metatest::Bytes list = metatest::WriteObject(&source.mTriangleSets, sets->mpType);
    const metatest::Bytes cut(list.begin(), list.end() - 4);
    EXPECT_NE(metatest::ReadObject(cut, &target.mTriangleSets, sets->mpType), eMetaOp_Succeed);
    EXPECT_EQ(target.mTriangleSets.size(), 4u);
    EXPECT_EQ(metatest::ReadObject(list, &target.mTriangleSets, sets->mpType), eMetaOp_Succeed);
    EXPECT_EQ(target.mTriangleSets.size(), 7u);
}

} // namespace
