/*
 * Owns a route as a chain of segments, samples it by distance, and streams it in both directions.
 * The two sampling calls walk the chain from the head, taking each segment's length off the
 * distance until the rest falls inside a segment. The measured length is cached and set below zero
 * whenever the chain changes here, so GetLength knows to sum again. Serialize writes or reads a
 * count and then hands each segment to WriteSegment or ReadSegment; after a read it rebuilds the
 * path's ends and directions from the first and last segment.
 */
#include "GameEngine/scene/WalkPath.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/meta/MetaStream.h"

#include <cinttypes>
#include <new>

namespace {

constexpr const char* kWalkPathChannel = "WalkPath";

// Every stored segment starts with its type's 64-bit name hash.
constexpr uint64_t kSmallestStoredSegment = 8;

// The type's own operation 74, else the default member stream.
int32_t StreamThroughType(void* object, MetaClassDescription* type, MetaStream& stream) {
    return MetaPerformOperation(object, type, nullptr, MetaOperation_StreamMembers, &stream);
}

} // namespace

// mLength is not copied: it keeps its initial -1, so the copy measures its own segments when first
// asked.
WalkPath::WalkPath(const WalkPath& other)
    : mhWalkBoxes(other.mhWalkBoxes), mRequestedStart(other.mRequestedStart), mRequestedEnd(other.mRequestedEnd),
      mPathStart(other.mPathStart), mPathEnd(other.mPathEnd), mPathStartDir(other.mPathStartDir),
      mPathEndDir(other.mPathEndDir), mName(other.mName) {
    try {
        mTriangles = other.mTriangles;
        for (PathBase* segment = other.mSegments.GetHead(); segment; segment = segment->mpNext) {
            PathBase* copy = segment->Clone();
            // A null clone becomes an exception, so a failed copy takes the cleanup below instead
            // of leaving a shorter path.
            if (!copy) throw std::bad_alloc();
            mSegments.PushBack(copy);
        }
    } catch (...) {
        // The destructor does not run for a constructor that throws: the copies made so far go here.
        Clear();
        throw;
    }
}

WalkPath& WalkPath::operator=(const WalkPath& other) {
    // Without this test a self-assignment would still end correctly, but only after cloning the
    // whole chain.
    if (this == &other) return *this;
    // Every clone is made here, before Clear touches this path, so a failed clone throws while the
    // old chain is still whole.
    WalkPath copy(other);
    Clear();
    // The copy's segments move over whole; the copy is left with none.
    mSegments.mpHead = copy.mSegments.mpHead;
    mSegments.mpTail = copy.mSegments.mpTail;
    mSegments.mCount = copy.mSegments.mCount;
    // The copy is destroyed at the end of this function, and its destructor would delete the
    // segments just taken over if it still pointed at them.
    copy.mSegments.mpHead = copy.mSegments.mpTail = nullptr;
    copy.mSegments.mCount = 0;
    mTriangles.swap(copy.mTriangles);
    mhWalkBoxes = copy.mhWalkBoxes;
    mRequestedStart = copy.mRequestedStart;
    mRequestedEnd = copy.mRequestedEnd;
    mPathStart = copy.mPathStart;
    mPathEnd = copy.mPathEnd;
    mPathStartDir = copy.mPathStartDir;
    mPathEndDir = copy.mPathEndDir;
    mName = copy.mName;
    return *this;
}

WalkPath::~WalkPath() { Clear(); }

// The name, the walk boxes and the stored ends and directions stay as they are.
void WalkPath::Clear() {
    mSegments.DeleteAll();
    mTriangles.clear();
    // Marks the length as unmeasured; the next GetLength sums an empty chain to 0 and keeps that.
    mLength = -1.0f;
}

void WalkPath::AddSegmentAtFront(PathBase* segment) {
    if (!segment) return;
    mLength = -1.0f;
    // The front link is made by hand: both neighbours' pointers, the head and the count have to
    // change together, while the tail stays the same.
    if (PathBase* first = mSegments.GetHead()) {
        segment->mpPrev = nullptr;
        segment->mpNext = first;
        first->mpPrev = segment;
        mSegments.mpHead = segment;
        ++mSegments.mCount;
    } else {
        mSegments.PushBack(segment);
    }
    // The exact type is compared, so a type derived from PathSegment records no triangle, and the
    // cast below is certain to fit.
    if (segment->GetTypeDescription() == TypeDescriptionOf<PathSegment>()) {
        const int triangle = static_cast<PathSegment*>(segment)->GetTriangle();
        if (triangle != -1) {
            try {
                mTriangles.insert(triangle);
            } catch (const std::bad_alloc&) {
                ConsoleMessage(1, kWalkPathChannel, "Out of memory: triangle %d of a path is not recorded", triangle);
            }
        }
    }
}

// Unlike adding at the front, this records no triangle.
void WalkPath::AddSegmentAtBack(PathBase* segment) {
    if (!segment) return;
    mSegments.PushBack(segment);
    mLength = -1.0f;
}

float WalkPath::GetLength() {
    // Zero counts as measured, so an empty path or one of zero-length segments is not summed
    // again.
    if (mLength >= 0.0f) return mLength;
    float length = 0.0f;
    for (PathBase* segment = mSegments.GetHead(); segment; segment = segment->mpNext) length += segment->GetLength();
    // A sum that is no number is measured again each time, as it was never kept.
    if (length >= 0.0f) mLength = length;
    return length;
}

// With segments of length 2 and 3, a distance of 2.5 leaves 0.5 after the first, so the answer is
// 0.5 into the second with index 1. A distance of exactly 2 leaves 0 and gives the start of the
// second.
Vector3 WalkPath::GetPositionAtDistance(float distance, int& segmentIndex) {
    segmentIndex = 0;
    PathBase* last = nullptr;
    for (PathBase* segment = mSegments.GetHead(); segment; segment = segment->mpNext) {
        const float length = segment->GetLength();
        // A distance less than a millionth short of a joint counts as having reached it. The rest
        // carried on can then be slightly below zero, which the clamp turns into the segment's
        // start; a negative distance gives the path's start the same way.
        if (distance - length <= -0.000001f) return segment->GetPositionAtDistance(distance > 0.0f ? distance : 0.0f);
        distance -= length;
        ++segmentIndex;
        last = segment;
    }
    // Here segmentIndex equals the number of segments, one past the last valid index, or 0 for an
    // empty path.
    return last ? last->GetEnd() : Vector3();
}

void WalkPath::GetPositionsAtDistances(float distance, float further, Vector3& at, Vector3& furtherAt) {
    // Each distance is reduced by the same lengths in the same order as a walk of its own would.
    PathBase* segment = mSegments.GetHead();
    PathBase* last = nullptr;
    for (; segment; segment = segment->mpNext) {
        const float length = segment->GetLength();
        if (distance - length <= -0.000001f) break;
        distance -= length;
        further -= length;
        last = segment;
    }
    // The nearer distance lies past the end, so the further one does too and both get the same
    // point.
    if (!segment) {
        at = furtherAt = last ? last->GetEnd() : Vector3();
        return;
    }
    at = segment->GetPositionAtDistance(distance > 0.0f ? distance : 0.0f);
    // Starts on the segment where the first loop stopped, whose length has not been taken off yet,
    // because both points may lie on it. With lengths 2 and 3 and distances 1 and 4, the further
    // one drops to 2 and lands 2 into the second segment.
    for (; segment; segment = segment->mpNext) {
        const float length = segment->GetLength();
        if (further - length <= -0.000001f) {
            furtherAt = segment->GetPositionAtDistance(further > 0.0f ? further : 0.0f);
            return;
        }
        further -= length;
        last = segment;
    }
    // last cannot be null: the loop above ran at least once, since segment was not null when it
    // began.
    furtherAt = last->GetEnd();
}

// Compares the stored ends, not the chain itself, so the answer is only as current as the last
// SetPathEnds, SetRequestedEnds or read.
bool WalkPath::ReachesDestination() const { return (mRequestedEnd - mPathEnd).Length() < 0.01f; }

// ---- Stored form ----------------------------------------------------------------------------------------

int32_t WalkPath::WriteSegment(MetaStream& stream, PathBase& segment) {
    MetaClassDescription* type = segment.GetTypeDescription();
    Symbol name(type->mHash);
    MetaClassDescription* symbolType = TypeDescriptionOf<Symbol>();
    const int32_t result = StreamThroughType(&name, symbolType, stream);
    if (result != eMetaOp_Succeed) return result;
    // The type describes the concrete segment, so its data is streamed from the object's own
    // address rather than from the PathBase reference.
    return StreamThroughType(segment.GetObjectPtr(), type, stream);
}

int32_t WalkPath::ReadSegment(MetaStream& stream) {
    Symbol name;
    const int32_t nameResult = StreamThroughType(&name, TypeDescriptionOf<Symbol>(), stream);
    if (nameResult != eMetaOp_Succeed) return nameResult;
    MetaClassDescription* type = MetaClassDescription::FindByHash(name.GetCRC());
    MetaClassDescription* base = TypeDescriptionOf<PathBase>();
    // Only path segments are taken: any other type named by the stream would be read into a list of
    // segments it is not.
    if (!type || (type != base && !type->IsDerivedFrom(base))) {
        stream.AddError(0, String::Format("A stored walk path names %s %s, which is no path segment",
                                          type ? "the type" : "an unknown type",
                                          type ? type->mTypeName : name.ToDecimalText()));
        return eMetaOp_Fail;
    }
    void* object = type->New();
    if (!object) return 3;
    const int32_t result = StreamThroughType(object, type, stream);
    if (result != eMetaOp_Succeed) {
        type->Delete(object);
        return result;
    }
    // The PathBase part may sit at another address than the start of the object, so the pointer is
    // converted through the type description.
    auto* segment = static_cast<PathBase*>(type->CastToBase(object, base));
    if (!segment) {
        type->Delete(object);
        return eMetaOp_Fail;
    }
    // Linked only once it has been read completely, so each failure above can delete the object
    // without touching the chain.
    mSegments.PushBack(segment);
    mLength = -1.0f;
    return eMetaOp_Succeed;
}

int32_t WalkPath::Serialize(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData) {
    auto* stream = static_cast<MetaStream*>(userData);
    if (!object || !stream) return eMetaOp_Fail;
    WalkPath& path = *static_cast<WalkPath*>(object);
    // The name is the only described member, so it is all that this call streams.
    int32_t result = MetaDefaultStreamMembers(object, type, member, userData);
    if (result != eMetaOp_Succeed) return result;

    int32_t count = path.mSegments.GetCount();
    // Writing stores the count; reading replaces it with the stored one.
    if (!stream->Value32(&count)) return eMetaOp_Fail;

    if (stream->mMode == eMetaStream_Write) {
        for (PathBase* segment = path.mSegments.GetHead(); segment; segment = segment->mpNext) {
            result = path.WriteSegment(*stream, *segment);
            if (result != eMetaOp_Succeed) return result;
        }
        return eMetaOp_Succeed;
    }

    const uint64_t size = stream->StreamSize();
    const uint64_t position = stream->StreamPosition();
    const uint64_t left = size > position ? size - position : 0;
    // A damaged count is refused before any segment is created. With 40 bytes left at most 5
    // segments can follow, so a count of 6 fails; the negative test comes first because the cast
    // would turn such a count into a huge one.
    if (count < 0 || uint64_t(count) > left / kSmallestStoredSegment) {
        stream->AddError(0, String::Format("A stored walk path of %" PRId32 " segments at offset %" PRIu64
                                           " is more than the %" PRIu64 " bytes left can hold",
                                           count, position, left));
        return eMetaOp_Fail;
    }
    int32_t read = 0;
    for (; read < count; ++read) {
        result = path.ReadSegment(*stream);
        if (result != eMetaOp_Succeed) break;
    }
    // Runs even when a segment failed, so the ends match the segments that did arrive. With an
    // empty chain they keep their old values.
    if (PathBase* first = path.mSegments.GetHead()) {
        PathBase* last = path.mSegments.GetTail();
        path.mPathStart = first->GetStart();
        path.mPathEnd = last->GetEnd();
        path.mPathStartDir = first->GetStartDirection();
        path.mPathEndDir = last->GetEndDirection();
    }
    return result;
}

void MetaTypeSetUp<WalkPath>::Describe(MetaTypeBuilder<WalkPath>& b) {
    b.Member("mName", &WalkPath::mName);
    b.Operation(MetaOperation_StreamMembers, &WalkPath::Serialize);
}
