// Light-probe files through their description, and the small records of light selection as containers hold
// them.

#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/render/LightGroupInstance.h"
#include "GameEngine/render/LightProbeData.h"
#include "meta/MetaStreamTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

class LightProbeDataTest : public metatest::MetaRegistered {};

TEST_F(LightProbeDataTest, AnEmptySetAndAFullOneReadBackAsWritten) {
    LightProbeData empty;
    const std::vector<uint8_t> emptyBytes = empty.WriteBytes();
    // Even a set with no name and no entries writes some bytes, and the read below needs them.
    ASSERT_FALSE(emptyBytes.empty());
    LightProbeData back;
    // The stray vertex shows that a read replaces old content; without it the emptiness checks
    // would hold for an object the read never touched.
    back.mVertices.Push(Vector3(9, 9, 9));
    ASSERT_TRUE(back.ReadBytes(emptyBytes.data(), emptyBytes.size(), "empty.probe"));
    EXPECT_TRUE(back.mName.empty());
    EXPECT_TRUE(back.mVertices.IsEmpty());
    EXPECT_TRUE(back.mTetrahedra.IsEmpty());
    EXPECT_TRUE(back.mHullRays.IsEmpty());
    EXPECT_TRUE(back.mProbeSH.IsEmpty());

    LightProbeData full;
    full.mName = "hill.probe";
    full.mVertices.Push(Vector3(1, 2, 3));
    full.mHullRays.Push(Vector3(0, 1, 0));
    LightProbeData::ProbeSH sh;
    sh.mRed[0] = 0.5f;
    sh.mBlue[8] = -2.0f;
    full.mProbeSH.Push(sh);
    LightProbeData::Tetrahedra cell;
    // A negative index must keep its sign through the file, since negative values in the fourth
    // slot mark a cell as an outer one.
    cell.mPointIndex[3] = -1;
    cell.mNeighbourIndex[1] = 7;
    cell.mMatrix[2][1] = 4.0f;
    full.mTetrahedra.Push(cell);
    const std::vector<uint8_t> bytes = full.WriteBytes();
    ASSERT_TRUE(back.ReadBytes(bytes.data(), bytes.size(), "hill.probe"));
    EXPECT_EQ(back.mName, String("hill.probe"));
    ASSERT_EQ(back.mTetrahedra.GetSize(), 1);
    EXPECT_EQ(back.mTetrahedra[0].mPointIndex[3], -1);
    EXPECT_EQ(back.mTetrahedra[0].mNeighbourIndex[1], 7);
    EXPECT_EQ(back.mTetrahedra[0].mMatrix[2][1], 4.0f);
    // This element was not assigned above, so the 1 comes from the identity matrix a new cell
    // starts with and shows that untouched elements are kept as well.
    EXPECT_EQ(back.mTetrahedra[0].mMatrix[3][3], 1.0f);
    ASSERT_EQ(back.mProbeSH.GetSize(), 1);
    EXPECT_EQ(back.mProbeSH[0].mRed[0], 0.5f);
    EXPECT_EQ(back.mProbeSH[0].mBlue[8], -2.0f);
    EXPECT_EQ(back.mVertices[0].z, 3.0f);

    // A cut file fails and leaves what was there.
    for (size_t cut : {size_t(0), size_t(4), bytes.size() / 2, bytes.size() - 1}) {
        // The cuts run from no bytes at all to one byte short of the whole. As `back` still holds
        // the full set from the read above, the name and cell count show whether a failed read
        // altered it.
        EXPECT_FALSE(back.ReadBytes(bytes.data(), cut, "cut.probe")) << cut;
        EXPECT_EQ(back.mName, String("hill.probe")) << cut;
        EXPECT_EQ(back.mTetrahedra.GetSize(), 1) << cut;
    }
}

TEST_F(LightProbeDataTest, DescriptionsAndTheirLifetimes) {
    MetaClassDescription* probes = TypeDescriptionOf<LightProbeData>();
    ASSERT_NE(probes, nullptr);
    const char* names[] = {"mName", "mTetrahedra", "mVertices", "mHullRays", "mProbeSH"};
    int i = 0;
    // The members form a linked list, and its order must match `names` entry by entry.
    for (MetaMemberEntry* member = probes->mpFirstMember; member; member = member->mpNextMember, ++i)
        EXPECT_STREQ(member->mName, names[i]);
    // The count catches a list that ends early, which the loop alone would accept.
    EXPECT_EQ(i, 5);
    EXPECT_NE(probes->GetOperation(MetaOperation_AssignName), nullptr);
    // Naming a loaded object takes the whole resource name, the empty one too, and answers success.
    for (const char* name : {"hill.probe", ""}) {
        LightProbeData named;
        // The old name makes the empty string a real case: naming must overwrite "stale" with
        // nothing and not skip the assignment.
        named.mName = "stale";
        String given(name);
        EXPECT_EQ(MetaPerformOperation(&named, probes, nullptr, MetaOperation_AssignName, &given), eMetaOp_Succeed);
        EXPECT_EQ(std::string(named.mName), name);
    }

    // Construct: the identity cell matrix, zero coefficients, zero entries.
    MetaClassDescription* cellType = TypeDescriptionOf<LightProbeData::Tetrahedra>();
    alignas(LightProbeData::Tetrahedra) unsigned char cellStore[sizeof(LightProbeData::Tetrahedra)];
    // The fill pattern rules out lucky memory: ones and zeros found afterwards can only have been
    // written by `mConstruct`, which builds the cell in place in this aligned buffer.
    std::memset(cellStore, 0xCD, sizeof cellStore);
    cellType->mpLifetime->mConstruct(cellStore);
    const auto* cell = reinterpret_cast<LightProbeData::Tetrahedra*>(cellStore);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(cell->mMatrix[r][c], r == c ? 1.0f : 0.0f);
    MetaClassDescription* shType = TypeDescriptionOf<LightProbeData::ProbeSH>();
    // Here the lifetime allocates the object itself, so it is given back through `mDelete` of the
    // same description, which knows the real type behind the untyped pointer.
    auto* sh = static_cast<LightProbeData::ProbeSH*>(shType->mpLifetime->mNew());
    for (int c = 0; c < 9; ++c) EXPECT_EQ(sh->mRed[c] + sh->mGreen[c] + sh->mBlue[c], 0.0f);
    shType->mpLifetime->mDelete(sh);
    MetaClassDescription* entryType = TypeDescriptionOf<LightGroupInstance::SHLightEntry>();
    auto* entry = static_cast<LightGroupInstance::SHLightEntry*>(entryType->mpLifetime->mNew());
    EXPECT_EQ(entry->light, nullptr);
    EXPECT_EQ(entry->changeCount, 0.0f);
    EXPECT_FALSE(entry->baked);
    entryType->mpLifetime->mDelete(entry);

    // A light group instance of a container starts as its constructor makes it.
    MetaClassDescription* instanceType = TypeDescriptionOf<LightGroupInstance>();
    auto* instance = static_cast<LightGroupInstance*>(instanceType->mpLifetime->mNew());
    EXPECT_EQ(instance->groupName, Symbol("default"));
    EXPECT_TRUE(instance->needsSelection);
    // The box starts inverted, its minimum above its maximum, which marks it as holding no point
    // yet.
    EXPECT_GT(instance->boundingBox.mMin.x, instance->boundingBox.mMax.x);
    instanceType->mpLifetime->mDelete(instance);
}

} // namespace
