/*
 * Checks how walk boxes pass through the meta type system: the descriptions that fix the stored
 * layout, the text and conversion operations of their small types, and the way through a stream
 * and back. An authored grid goes through Store to bytes and through Load to a new object, whose
 * flags, materials, corners and links must agree. Damaged data, made by StoreUnchecked, by cutting
 * the bytes short or by changing one of them, must give null or walk boxes that pass
 * CheckStoredData. Member names and order are compared exactly, so a renamed or moved member fails
 * here.
 */
#include "WalkBoxesTestSupport.h"

#include "GameEngine/meta/MetaEnum.h"

#include <cmath>
#include <functional>
#include <limits>

namespace walkboxesstreamtest {

using namespace scenetest;

class WalkBoxesStreamTest : public MetaTest {
protected:
    // Walk boxes stored as they are, without the checks and the conversion the stream operation makes: a
    // test-only writer of files the engine's own writer refuses to make.
    static Ptr<DataStream> StoreUnchecked(WalkBoxes& boxes) {
        MetaStream stream;
        EXPECT_TRUE(stream.OpenForWrite(ResourceAddress(Symbol("unchecked.wbox"), eResourceScheme_Memory), nullptr));
        // Calls the default member walk directly. The operation registered for the type,
        // WalkBoxes::StreamMembers, would check the data first and refuse the broken floors that
        // the tests need as input.
        EXPECT_EQ(MetaDefaultStreamMembers(&boxes, TypeDescriptionOf<WalkBoxes>(), nullptr, &stream), eMetaOp_Succeed);
        Ptr<DataStream> out;
        stream.CloseToStream(&out);
        return out;
    }
};

// Follows the member list from its head to the null link. The order is kept, so comparing the
// result checks order as well as names.
std::vector<std::string> MemberNames(MetaClassDescription* type) {
    std::vector<std::string> names;
    for (MetaMemberEntry* member = type->mpFirstMember; member; member = member->mpNextMember)
        names.push_back(member->mName);
    return names;
}

TEST_F(WalkBoxesStreamTest, DescriptionsAreTheFileLayout) {
    MetaClassDescription* boxes = TypeDescriptionOf<WalkBoxes>();
    EXPECT_STREQ(boxes->mTypeName, "WalkBoxes");
    EXPECT_STREQ(boxes->mExtension, "wbox");
    EXPECT_EQ(MemberNames(boxes), (std::vector<std::string>{"mName", "mTris", "mVerts", "mNormals", "mQuads"}));
    // The runtime-allocated bit is masked out, so the comparison holds whether or not it is set.
    EXPECT_EQ(boxes->FindMember("mQuads")->mFlags & ~MetaFlag_RuntimeAllocated, 0x20u);
    EXPECT_STREQ(boxes->FindMember("mTris")->mpType->mTypeName, "DCArray<WalkBoxes::Tri>");
    EXPECT_STREQ(boxes->FindMember("mNormals")->mpType->mTypeName, "DCArray<Vector3>");
    // These entries route generic streaming and naming to the functions of WalkBoxes. Without the
    // first, streams would bypass its checks on indices and positions.
    EXPECT_EQ(boxes->GetOperation(MetaOperation_StreamMembers), &WalkBoxes::StreamMembers);
    EXPECT_EQ(boxes->GetOperation(MetaOperation_AssignName), &WalkBoxes::AssignName);

    MetaClassDescription* tri = TypeDescriptionOf<WalkBoxes::Tri>();
    EXPECT_EQ(MemberNames(tri), (std::vector<std::string>{"mFootstepMaterial", "mFlags", "mNormal", "mQuadBuddy",
                                                          "mMaxRadius", "mVerts", "mEdgeInfo", "mVertOffsets",
                                                          "mVertScales"}));
    EXPECT_STREQ(tri->FindMember("mEdgeInfo")->mpType->mTypeName, "SArray<WalkBoxes::Edge,3>");
    EXPECT_STREQ(tri->FindMember("mFootstepMaterial")->mpType->mTypeName, "SoundFootsteps::EnumMaterial");
    EXPECT_STREQ(tri->FindMember("mFlags")->mpType->mTypeName, "Flags");
    EXPECT_EQ(MemberNames(TypeDescriptionOf<WalkBoxes::Edge>()),
              (std::vector<std::string>{"mV1", "mV2", "mEdgeDest", "mEdgeDestEdge", "mEdgeDir", "mMaxRadius"}));
    EXPECT_EQ(MemberNames(TypeDescriptionOf<WalkBoxes::Vert>()), (std::vector<std::string>{"mFlags", "mPos"}));
    EXPECT_EQ(MemberNames(TypeDescriptionOf<WalkBoxes::Quad>()), (std::vector<std::string>{"mVerts"}));
    EXPECT_EQ(MemberNames(TypeDescriptionOf<SoundFootsteps::EnumMaterial>()),
              (std::vector<std::string>{"mVal", "Baseclass_EnumBase"}));
    EXPECT_EQ(TypeDescriptionOf<SoundFootsteps::EnumMaterial>()->mFlags.load() & MetaFlag_Enum, MetaFlag_Enum);

    // A new triangle, as New and every element a read adds make it.
    auto* made = static_cast<WalkBoxes::Tri*>(tri->New());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->mFootstepMaterial.mVal, 1);
    EXPECT_EQ(made->mFlags.mFlags, 0);
    EXPECT_EQ(made->mNormal, -1);
    EXPECT_EQ(made->mQuadBuddy, -1);
    EXPECT_EQ(made->mMaxRadius, 0.0f);
    for (const WalkBoxes::Edge& edge : made->mEdgeInfo) EXPECT_EQ(edge.mEdgeFlags, 0);
    tri->Delete(made);
}

TEST_F(WalkBoxesStreamTest, FootstepMaterialsAndFlagsAsText) {
    MetaClassDescription* type = TypeDescriptionOf<SoundFootsteps::EnumMaterial>();
    struct Case {
        const char* text;
        bool parses;
        int32_t value;
    };
    // A match needs the full name with the same case and brackets. The 7 in the failing rows is
    // the start value given below: a failed parse must leave the material as it was.
    const Case cases[] = {
        {"Concrete (Wet)", true, 4}, {"Wood", true, 18}, {"Default", true, 1},
        {"concrete (wet)", false, 7}, {"Concrete (Wet", false, 7}, {"", false, 7},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        SoundFootsteps::EnumMaterial material(7);
        String text(k.text);
        EXPECT_EQ(MetaPerformOperation(&material, type, nullptr, MetaOperation_ParseText, &text),
                  k.parses ? eMetaOp_Succeed : eMetaOp_Fail);
        EXPECT_EQ(material.mVal, k.value);
    }
    SoundFootsteps::EnumMaterial wood(18);
    String name("unchanged");
    EXPECT_EQ(MetaPerformOperation(&wood, type, nullptr, MetaOperation_FormatText, &name), eMetaOp_Succeed);
    EXPECT_EQ(name, String("Wood"));
    // name still holds "Wood" from the call before, so a failed format that cleared or replaced
    // the text would show.
    SoundFootsteps::EnumMaterial none(0);
    EXPECT_EQ(MetaPerformOperation(&none, type, nullptr, MetaOperation_FormatText, &name), eMetaOp_Fail);
    EXPECT_EQ(name, String("Wood")) << "no value 0: the text stays";

    int32_t five = 5;
    MetaConvertData fromInt{&five, TypeDescriptionOf<int>()};
    EXPECT_EQ(MetaPerformOperation(&none, type, nullptr, MetaOperation_Convert, &fromInt), eMetaOp_Succeed);
    EXPECT_EQ(none.mVal, 5);
    Flags flags;
    EXPECT_EQ(MetaPerformOperation(&flags, TypeDescriptionOf<Flags>(), nullptr, MetaOperation_Convert, &fromInt),
              eMetaOp_Succeed);
    EXPECT_EQ(flags.mFlags, 5u);
    float half = 0.5f;
    MetaConvertData fromFloat{&half, TypeDescriptionOf<float>()};
    // Flags convert from an int but not from a float, and a refused conversion leaves the 5 set
    // before.
    EXPECT_EQ(MetaPerformOperation(&flags, TypeDescriptionOf<Flags>(), nullptr, MetaOperation_Convert, &fromFloat),
              eMetaOp_Fail);
    EXPECT_EQ(flags.mFlags, 5u);
}

TEST_F(WalkBoxesStreamTest, StoredWalkBoxesComeBack) {
    WalkBoxes boxes;
    Grid(boxes, 3, 2, {4});
    std::unique_ptr<WalkBoxes> floor = Reloaded(boxes);
    ASSERT_TRUE(floor);
    // One edit of each kind that has to survive storing: a triangle flag, a material and a vertex
    // flag. They follow the reload, because the grid has no triangles before it.
    floor->mTris[2].mFlags.Set(WalkBoxes::eWalkTriDisabled);
    floor->mTris[3].mFootstepMaterial.mVal = SoundFootsteps::EnumMaterial::eGravel;
    floor->mVerts[1].mFlags.Set(WalkBoxes::eWalkVertSelected);

    const Bytes stored = ReadAll(Store(*floor));
    std::unique_ptr<WalkBoxes> read = Load<WalkBoxes>(stored, "room.wbox");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->mName, Symbol("room.wbox").AsString()) << "named after the stream until the resource names it";
    ASSERT_EQ(read->mTris.GetSize(), floor->mTris.GetSize());
    EXPECT_TRUE(read->mTris[2].mFlags.Test(WalkBoxes::eWalkTriDisabled)) << "disabled triangles are stored";
    EXPECT_EQ(read->mTris[3].mFootstepMaterial.mVal, SoundFootsteps::EnumMaterial::eGravel);
    EXPECT_TRUE(read->mVerts[1].mFlags.Test(WalkBoxes::eWalkVertSelected));
    // Loading rebuilds normals and links, so equal indices show that the rebuild arrives at the
    // same pool order and neighbours as in the stored floor.
    for (int i = 0; i < read->mTris.GetSize(); ++i) {
        EXPECT_EQ(read->mTris[i].mVerts, floor->mTris[i].mVerts);
        EXPECT_EQ(read->mTris[i].mNormal, floor->mTris[i].mNormal);
        EXPECT_EQ(read->mTris[i].mEdgeInfo[0].mEdgeDest, floor->mTris[i].mEdgeInfo[0].mEdgeDest);
    }

    String name("scene floor");
    EXPECT_EQ(MetaPerformOperation(read.get(), TypeDescriptionOf<WalkBoxes>(), nullptr, MetaOperation_AssignName, &name),
              eMetaOp_Succeed);
    EXPECT_EQ(read->mName, name);
}

// A floor that names a vertex it does not have, or holds a position that is no number, would send the
// rebuild past its arrays or break the path search's ordering: such a file does not load.
TEST_F(WalkBoxesStreamTest, FilesThatNameMissingVerticesOrHoldNonFinitePositionsDoNotLoad) {
    struct Case {
        const char* name;
        std::function<void(WalkBoxes&)> spoil;
        const char* message;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The 2 by 2 grid has 9 vertices, so valid indices are 0 to 8. The first row uses 9, the
    // smallest index that is too large.
    const Case cases[] = {
        {"triangle corner past the vertices", [](WalkBoxes& b) { b.mTris[1].mVerts[2] = b.mVerts.GetSize(); },
         "triangle 1 names vertex"},
        {"negative triangle corner", [](WalkBoxes& b) { b.mTris[0].mVerts[0] = -1; }, "triangle 0 names vertex -1"},
        {"huge triangle corner", [](WalkBoxes& b) { b.mTris[3].mVerts[1] = 0x7FFFFFFF; }, "triangle 3 names vertex"},
        {"quad corner past the vertices",
         [](WalkBoxes& b) {
             // Loading has turned the floor's own quads into triangles and left none, so the one
             // added here is quad 0 in the message.
             WalkBoxes::Quad* quad = b.mQuads.AddElement();
             quad->mVerts[3] = 1000;
         },
         "quad 0 names vertex 1000"},
        {"position not a number", [nan](WalkBoxes& b) { b.mVerts[2].mPos.y = nan; }, "vertex 2 has a position"},
        {"infinite position", [inf](WalkBoxes& b) { b.mVerts[0].mPos.x = -inf; }, "vertex 0 has a position"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        WalkBoxes authored;
        Grid(authored, 2, 2);
        // A fresh floor for each case keeps the damage of one out of the next.
        std::unique_ptr<WalkBoxes> floor = Reloaded(authored);
        ASSERT_TRUE(floor);
        k.spoil(*floor);
        ConsoleRecorder console("WalkBoxes");
        EXPECT_EQ(Load<WalkBoxes>(StoreUnchecked(*floor)), nullptr);
        EXPECT_TRUE(console.Contains(k.message)) << (console.Lines().empty() ? "" : console.Lines()[0]);
        // The engine's writer refuses to store such walk boxes too.
        EXPECT_EQ(Store(*floor), nullptr);
    }
}

TEST_F(WalkBoxesStreamTest, TruncatedAndCorruptFilesFailCleanly) {
    WalkBoxes authored;
    Grid(authored, 3, 3, {4});
    const Bytes stored = ReadAll(Store(authored));
    ASSERT_FALSE(stored.empty());
    ConsoleRecorder console("WalkBoxes");
    // Lengths from 0 upwards in steps of 5, all shorter than the whole file. No such prefix may
    // load, however close to the end it is cut.
    for (size_t cut = 0; cut < stored.size(); cut += 5) {
        Bytes prefix(stored.begin(), stored.begin() + cut);
        EXPECT_EQ(Load<WalkBoxes>(prefix), nullptr) << cut;
    }
    // Every byte of the body flipped in turn: each read either fails or gives walk boxes whose triangles
    // all name existing vertices at finite positions.
    for (size_t i = 0; i < stored.size(); ++i) {
        Bytes changed = stored;
        // The mask is not zero, so the byte is sure to change, and working on a copy keeps the
        // damage to one byte per round.
        changed[i] ^= 0xA5;
        std::unique_ptr<WalkBoxes> read = Load<WalkBoxes>(changed);
        // A successful load is no failure in itself: a changed byte in a flag or a coordinate can
        // still describe a valid floor. What must hold is that a floor handed out passes the check
        // on vertex indices and finite positions.
        if (read) {
            EXPECT_TRUE(read->CheckStoredData(nullptr)) << i;
        }
    }
}

} // namespace walkboxesstreamtest
