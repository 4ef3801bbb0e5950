/*
 * Builds small two-segment walk paths and checks that copying them, keeping them in a map by name
 * and storing that map lose nothing. Segments are allocated on the engine heap and handed to a
 * path, which owns them from then on, so a copied path has to bring its own segments. The map is
 * driven through its untyped container interface as well as directly, and the stored form goes
 * through the engine's writer and reader.
 */
#include "WalkBoxesTestSupport.h"

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/scene/PathSegment.h"
#include "GameEngine/scene/WalkPathMap.h"
#include "support/SelfAssign.h"

namespace {

using namespace scenetest;

class WalkPathMapTest : public MetaTest {};

PathSegment* Straight(const Vector3& from, const Vector3& to, int triangle = -1) {
    PathSegment* segment = EngineNew<PathSegment>();
    segment->SetStart(from);
    segment->SetEnd(to);
    segment->SetTriangle(triangle);
    return segment;
}

HermiteCurvePathSegment* Curve(const Vector3& from, const Vector3& to) {
    HermiteCurvePathSegment* curve = EngineNew<HermiteCurvePathSegment>();
    curve->SetStart(from);
    curve->SetEnd(to);
    curve->SetStartDirection(Vector3(1, 0, 0));
    curve->SetEndDirection(Vector3(0, 0, 1));
    return curve;
}

// A named path of one straight and one curved segment.
void MakePath(WalkPath& path, const char* name, float offset) {
    path.mName = name;
    // This piece spans 3 by 4 and so is 5 long; its triangle 7 is what the copy test later looks
    // for in GetTriangles.
    path.AddSegmentAtFront(Straight(Vector3(offset, 0, 0), Vector3(offset + 3, 0, 4), 7));
    path.AddSegmentAtBack(Curve(Vector3(offset + 3, 0, 4), Vector3(offset + 6, 0, 4)));
    path.SetPathEnds(Vector3(offset, 0, 0), Vector3(offset + 6, 0, 4));
}

TEST_F(WalkPathMapTest, ACopyOwnsCopiesOfTheSegments) {
    auto source = std::make_unique<WalkPath>();
    MakePath(*source, "to the well", 0);
    // Measured while the source still exists, because the copies are compared with it after the
    // source is gone.
    const float length = source->GetLength();

    WalkPath copy(*source);
    WalkPath assigned;
    // The target already holds two segments, so an assignment that appended instead of replacing
    // would end with four.
    MakePath(assigned, "replaced", 100);
    assigned = *source;
    for (WalkPath* path : {&copy, &assigned}) {
        ASSERT_EQ(path->GetNumSegments(), 2);
        EXPECT_NE(path->GetFirstSegment(), source->GetFirstSegment());
        EXPECT_NE(path->GetLastSegment(), source->GetLastSegment());
        // The copy must keep the segment's real type: copied as a plain PathSegment, the curve
        // would lose its tangents.
        EXPECT_EQ(path->GetLastSegment()->GetTypeDescription(), TypeDescriptionOf<HermiteCurvePathSegment>());
        EXPECT_EQ(path->GetFirstSegment()->mpNext, path->GetLastSegment());
        EXPECT_EQ(path->mName, String("to the well"));
        EXPECT_EQ(path->GetTriangles().count(7), 1u);
        ExpectVector(path->mPathEnd, Vector3(6, 0, 4));
    }
    // The source's segments go with it; the copies keep working on their own.
    source.reset();
    EXPECT_FLOAT_EQ(copy.GetLength(), length);
    EXPECT_FLOAT_EQ(assigned.GetLength(), length);
    // An assignment that cleared its target before copying would leave no segments here.
    AssignToItself(assigned);
    EXPECT_EQ(assigned.GetNumSegments(), 2);
}

TEST_F(WalkPathMapTest, PathsByNameThroughTheContainerInterface) {
    WalkPathMap paths;
    ContainerInterface& map = paths;
    EXPECT_EQ(map.GetElementType(), TypeDescriptionOf<WalkPath>());
    EXPECT_EQ(map.GetKeyType(), TypeDescriptionOf<Symbol>());

    WalkPath door;
    MakePath(door, "door", 0);
    WalkPath well;
    MakePath(well, "well", 10);
    const Symbol doorKey("door");
    const Symbol wellKey("well");
    // Both keys are set at index 0 and still end up as two elements, so the key decides the place,
    // not the index.
    ASSERT_TRUE(map.SetElement(0, &doorKey, &door, TypeDescriptionOf<WalkPath>()));
    ASSERT_TRUE(map.SetElement(0, &wellKey, &well, TypeDescriptionOf<WalkPath>()));
    // Setting a key again replaces its path with a copy of the new one.
    ASSERT_TRUE(map.SetElement(0, &wellKey, &door, TypeDescriptionOf<WalkPath>()));
    ASSERT_EQ(map.GetNumElements(), 2);
    EXPECT_EQ(paths[wellKey].mName, String("door"));
    EXPECT_NE(paths[wellKey].GetFirstSegment(), door.GetFirstSegment());

    EXPECT_EQ(map.GetElementName(2), String()) << "past the end";
    EXPECT_EQ(map.GetElement(2), nullptr);
    EXPECT_EQ(map.GetKey(2), nullptr);
    for (int32_t position : {2, -1, 7}) {
        map.RemoveElement(position);
        EXPECT_EQ(map.GetNumElements(), 2) << "removal at " << position;
    }
    // The key is copied out by value before the removal, since the pointer leads into the map.
    // Once position 0 is gone, the element that was at position 1 must come first.
    const Symbol second = *static_cast<Symbol*>(map.GetKey(1));
    map.RemoveElement(0);
    ASSERT_EQ(map.GetNumElements(), 1);
    EXPECT_EQ(paths.begin()->first, second);
}

TEST_F(WalkPathMapTest, AStoredMapKeepsItsNamesAndSegments) {
    WalkPathMap paths;
    MakePath(paths[Symbol("door")], "door", 0);
    MakePath(paths[Symbol("well")], "well", 10);
    // A path without segments must survive storing too, with its name and a segment count of 0.
    paths[Symbol("empty")].mName = "empty";

    std::unique_ptr<WalkPathMap> read = Load<WalkPathMap>(Store(paths, "paths.chore"));
    ASSERT_TRUE(read);
    ASSERT_EQ(read->size(), 3u);
    for (const auto& [key, path] : paths) {
        auto found = read->find(key);
        ASSERT_NE(found, read->end());
        EXPECT_EQ(found->second.mName, path.mName);
        EXPECT_EQ(found->second.GetNumSegments(), path.GetNumSegments());
        WalkPath& readPath = found->second;
        // GetLength is called on a non-const path. Dropping const is well defined here because the
        // map itself is not const.
        WalkPath& original = const_cast<WalkPath&>(path);
        EXPECT_FLOAT_EQ(readPath.GetLength(), original.GetLength());
    }
}

} // namespace
