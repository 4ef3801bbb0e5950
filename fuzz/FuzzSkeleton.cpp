// Target of the skeleton (".skl") reader. The input is read the way a resource load reads it; a skeleton
// that reads is then used: its bind data derived, an instance built and posed, every bone placed.
// A read skeleton whose parents leave the entries or loop aborts, so the fuzzer reports it.

#include "fuzz/FuzzSupport.h"
#include "fuzz/FuzzTargets.h"

#include "GameEngine/animation/Skeleton.h"
#include "GameEngine/animation/SkeletonInstance.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/meta/MetaStream.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

struct InstanceDeleter {
    void operator()(SkeletonInstance* instance) const { EngineDelete(instance); }
};
using InstancePtr = std::unique_ptr<SkeletonInstance, InstanceDeleter>;

void RequireSkeleton(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "skeleton fuzz target: %s\n", what);
    std::abort();
}

} // namespace

int FuzzSkeleton(const uint8_t* data, size_t size) {
    FuzzStartEngine();
    TypeDescriptionOf<Skeleton>();
    Skeleton skeleton;
    {
        MetaStream stream;
        if (!stream.Open(FuzzStreamOf(data, size, "fuzz.skl"), eMetaStream_Read, nullptr)) return 0;
        if (MetaPerformOperation(&skeleton, TypeDescriptionOf<Skeleton>(), nullptr, MetaOperation_StreamMembers, &stream) !=
            eMetaOp_Succeed)
            return 0;
    }
    const int32_t count = skeleton.GetEntryCount();
    for (int32_t i = 0; i < count; ++i) {
        const int32_t parent = skeleton.mEntries[i].mParentIndex;
        RequireSkeleton(parent >= -1 && parent < count && parent != i, "a parent index outside the entries");
    }
    if (count > 4096) return 0;
    skeleton.ComputeBindData();
    InstancePtr instance(skeleton.CreateInstance(nullptr, nullptr, nullptr));
    if (!instance) return 0;
    RequireSkeleton(instance->GetBoneCount() == count, "an instance without a bone per entry");
    instance->Update(false, true);
    for (SklNodeData& bone : instance->mNodes) {
        bone.mpNode->GetGlobalTransform();
        RequireSkeleton(instance->GetRootNode()->ContainsNode(bone.mpNode.Get()), "a bone outside the instance's tree");
    }
    return 0;
}
