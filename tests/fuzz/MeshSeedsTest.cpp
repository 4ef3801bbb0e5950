// The mesh target's seeds, as the engine's mesh writer writes them, read back whole, and the target reads
// them and cut or flipped versions of them without harm.

#include "fuzz/FuzzTargets.h"

#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/render/D3DMesh.h"
#include "support/StreamBytes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

TEST(MeshSeeds, TheSeedsReadBackAndTheirMutantsAreRefusedCleanly) {
    FuzzStartEngine();
    const auto seeds = FuzzMeshSeeds();
    ASSERT_EQ(seeds.size(), 4u);
    for (const auto& [name, bytes] : seeds) {
        SCOPED_TRACE(name);
        MetaStream stream;
        ASSERT_TRUE(stream.Open(testsupport::MemoryStreamOf(bytes, "seed.d3dmesh"), eMetaStream_Read, nullptr));
        D3DMesh mesh;
        ASSERT_EQ(MetaPerformOperation(&mesh, TypeDescriptionOf<D3DMesh>(), nullptr, MetaOperation_StreamMembers, &stream),
                  eMetaOp_Succeed);
        stream.Close();
        EXPECT_GE(mesh.GetVertexCount(), 3);
        for (const D3DMesh::TriangleSet& set : mesh.mTriangleSets) EXPECT_TRUE(set.mbDrawable);
        // The committed corpus holds the same bytes.
        std::ifstream in(std::filesystem::path("..") / "fuzz" / "corpus" / "d3dmesh" / name, std::ios::binary);
        const std::vector<uint8_t> committed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(committed, bytes) << "fuzz/corpus/d3dmesh is written by make fuzz-corpus";
        // Every cut, and every byte flipped in turn, reads or is refused without harm.
        for (size_t cut = 0; cut < bytes.size(); cut += 7) FuzzMesh(bytes.data(), cut);
        std::vector<uint8_t> flipped = bytes;
        for (size_t at = 0; at < flipped.size(); ++at) {
            flipped[at] ^= 0xA5;
            FuzzMesh(flipped.data(), flipped.size());
            flipped[at] ^= 0xA5;
        }
    }
}

} // namespace
