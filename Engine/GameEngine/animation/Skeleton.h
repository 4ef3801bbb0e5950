#pragma once

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/containers/Map.h"
#include "GameEngine/containers/SArray.h"
#include "GameEngine/core/Range.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/core/Transform.h"
#include "GameEngine/meta/MetaFlags.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

class Agent;
class Node;
class SkeletonInstance;
class MetaStream;
struct MetaClassDescription;
struct MetaMemberEntry;
template <class T>
class Handle;
template <class T>
class Ptr;

// The joint limits inverse kinematics keeps a bone within.
struct BoneContraints {
    enum BoneType : int32_t { eBoneType_Hinge = 0, eBoneType_Ball = 1 };

    BoneContraints();

    int32_t mBoneType = eBoneType_Ball;
    Vector3 mHingeAxis = Vector3(0.0f, 1.0f, 0.0f);
    SArray<TRange<float>, 3> mAxisRange; // radians, per axis
};

// The skeleton resource (".skl"): the bones of a character in an order where an entry's index is its bone's
// index in every pose and every instance. Besides the stored entries it keeps what the engine derives once
// per loaded skeleton: the rest transforms, the bone lengths and the corrections that turn animation-space
// translations into the bone's real direction, and an index from resource-group names to bones.
class Skeleton {
public:
    struct Entry {
        Symbol mJointName;
        Symbol mParentName;
        int32_t mParentIndex = -1;  // negative: under the instance's root node
        float mBoneLength = 1.0f;   // derived, never stored
        Vector3 mBoneOffset;        // mLocalPos rescaled to mBoneLength
        Quaternion mTranslationCorrection; // animation-space offset direction to the real one
        Vector3 mLocalPos;
        Quaternion mLocalQuat;
        Transform mRestXform;
        Vector3 mGlobalTranslationScale = Vector3(1.0f, 1.0f, 1.0f);
        Vector3 mLocalTranslationScale = Vector3(1.0f, 1.0f, 1.0f);
        Vector3 mAnimTranslationScale = Vector3(1.0f, 1.0f, 1.0f);
        Map<String, float> mResourceGroupMembership;
        BoneContraints mConstraints;
        Flags mFlags;
    };
    struct GroupMember {
        int32_t mBone;
        float mWeight;
    };

    // The index of the first entry of that joint name; -1 when none.
    int32_t FindEntryIndex(const Symbol& name) const;
    int32_t GetEntryCount() const { return mEntries.GetSize(); }

    // Stored parents checked: an index outside the entries or naming the bone itself puts the bone under
    // the root (its parent name is kept); a ring of parents is refused. False (with the reason) on a ring.
    bool CheckParents(String* fault);

    void BuildResourceGroupIndex();
    const std::vector<GroupMember>* FindResourceGroup(const Symbol& group) const;
    // Rest transforms, bone lengths, offsets and translation corrections, derived once.
    void ComputeBindData();
    bool HasBindData() const { return mbBindDataComputed; }

    // A posable instance of this skeleton under `parent` (may be null), for `agent` (may be null); null when
    // memory runs out. With an agent and a parent the parent's node owns it; otherwise the caller does (on
    // the engine heap: EngineDelete). The handle, when it names a record, is locked for the instance's life.
    SkeletonInstance* CreateInstance(Agent* agent, Node* parent, const Handle<Skeleton>* handle);

    static int32_t StreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData);

    bool mbBindDataComputed = false;
    DCArray<Entry> mEntries;
    std::map<Symbol, std::vector<GroupMember>> mResourceGroups;
};

template <>
struct MetaTypeName<BoneContraints> {
    static constexpr auto kName = MetaName("BoneContraints");
};
template <>
struct MetaTypeSetUp<BoneContraints> {
    static void Describe(MetaTypeBuilder<BoneContraints>& b);
};
template <>
struct MetaTypeName<Skeleton::Entry> {
    static constexpr auto kName = MetaName("Skeleton::Entry");
};
template <>
struct MetaTypeSetUp<Skeleton::Entry> {
    static void Describe(MetaTypeBuilder<Skeleton::Entry>& b);
};
template <>
struct MetaTypeName<Skeleton> {
    static constexpr auto kName = MetaName("Skeleton");
};
template <>
struct MetaTypeSetUp<Skeleton> {
    static void Describe(MetaTypeBuilder<Skeleton>& b);
};
