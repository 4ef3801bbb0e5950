/*
 * Checks a loaded skeleton's bone hierarchy, derives its bind data and describes its types to the
 * meta system. Reading goes through StreamMembers, which streams the entries, repairs or refuses
 * their parent indices and drops whatever was derived from earlier content. ComputeBindData and
 * BuildResourceGroupIndex later fill the derived parts again, and both rely on the entries staying
 * as they were checked. The bind pass is guarded by mbBindDataComputed, so code that edits entries
 * afterwards must clear that flag to have them derived again.
 */
#include "GameEngine/animation/Skeleton.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/meta/MetaStream.h"

#include <cmath>

namespace {

constexpr const char* kSkeletonChannel = "Skeleton";
constexpr float kPi = 3.1415927f;

// v / |v| when |v|² is at least 1e-20, else v as it is.
Vector3 NormalizedOrSame(const Vector3& v) {
    // The threshold keeps a zero or nearly zero vector from being divided by its own length, so
    // callers can get a vector that is not of unit length.
    const float s = v.LengthSquared();
    return s - 1e-20f >= 0.0f ? v / std::sqrt(s) : v;
}

} // namespace

BoneContraints::BoneContraints() {
    // A range of -pi to pi spans the full turn, so a new bone starts unrestricted on all three
    // axes.
    for (int i = 0; i < 3; ++i) mAxisRange[i] = TRange<float>{-kPi, kPi};
}

// A linear search from the front, so with duplicate joint names the lowest index wins.
int32_t Skeleton::FindEntryIndex(const Symbol& name) const {
    for (int32_t i = 0; i < mEntries.GetSize(); ++i)
        if (mEntries[i].mJointName == name) return i;
    return -1;
}

bool Skeleton::CheckParents(String* fault) {
    const int32_t count = mEntries.GetSize();
    for (int32_t i = 0; i < count; ++i) {
        // Every index is made valid or -1 before the walk below, because that walk uses the
        // parents as subscripts without checking them again.
        int32_t& parent = mEntries[i].mParentIndex;
        if (parent >= count || parent == i) parent = -1;
        if (parent < 0) parent = -1;
    }
    // Walking up from any bone reaches the root within `count` steps unless a ring is on the way.
    for (int32_t i = 0; i < count; ++i) {
        int32_t at = i;
        for (int32_t steps = 0; at >= 0; ++steps) {
            // A chain through all bones takes exactly `count` steps: with 3 bones, 2 to 1 to 0 to
            // -1 ends after three. More steps than that mean some bone was visited twice.
            if (steps > count) {
                if (fault) *fault = String("the parents of bone ") + mEntries[i].mJointName.AsString() + " form a ring";
                return false;
            }
            at = mEntries[at].mParentIndex;
        }
    }
    return true;
}

void Skeleton::BuildResourceGroupIndex() {
    // Starting from empty keeps a second call from listing each bone twice. Within a group the
    // members stand in ascending bone order.
    mResourceGroups.clear();
    for (int32_t i = 0; i < mEntries.GetSize(); ++i)
        for (const auto& [group, weight] : mEntries[i].mResourceGroupMembership)
            mResourceGroups[Symbol(group)].push_back(GroupMember{i, weight});
}

// The pointer refers into the index itself, so it dies when the index is rebuilt or the skeleton
// is read again.
const std::vector<Skeleton::GroupMember>* Skeleton::FindResourceGroup(const Symbol& group) const {
    auto it = mResourceGroups.find(group);
    return it == mResourceGroups.end() ? nullptr : &it->second;
}

void Skeleton::ComputeBindData() {
    if (mbBindDataComputed) return;
    const int32_t count = mEntries.GetSize();
    // Skeleton-space rest transforms, parents before children whatever the entry order: each bone is
    // placed once its parent is (parents were checked to form no ring).
    std::vector<uint8_t> placed(size_t(count), 0);
    // Each pass places at least one bone when there is no ring. Entries stored parents first need
    // one pass; a chain of three stored child first needs three. The pass limit ends the loop even
    // if code has set up a ring since the check.
    for (int32_t done = 0, pass = 0; done < count && pass <= count; ++pass) {
        for (int32_t i = 0; i < count; ++i) {
            if (placed[size_t(i)]) continue;
            Entry& e = mEntries[i];
            const int32_t p = e.mParentIndex;
            const bool hasParent = p >= 0 && p < count && p != i;
            if (hasParent && !placed[size_t(p)]) continue;
            const Transform local(e.mLocalQuat, e.mLocalPos);
            if (hasParent) {
                const Transform& parent = mEntries[p].mRestXform;
                e.mRestXform.mRot = parent.mRot * local.mRot;
                e.mRestXform.mTrans = parent.mTrans + parent.mRot.Rotate(local.mTrans);
            } else {
                e.mRestXform = local;
            }
            placed[size_t(i)] = 1;
            ++done;
        }
    }
    for (int32_t i = 0; i < count; ++i) {
        Entry& e = mEntries[i];
        e.mBoneLength = e.mLocalPos.Length();
        const float l2 = e.mLocalPos.LengthSquared();
        // The substitute length of 1 avoids a division by zero for a bone that sits on its
        // parent's origin. For ordinary bones the factor below is 1 and the offset equals the
        // local position.
        const float l = l2 - 1e-20f >= 0.0f ? std::sqrt(l2) : 1.0f;
        e.mBoneOffset = e.mLocalPos * (e.mBoneLength / l);
        // The bone's offset in its parent's space is its local position: the rest placement composes
        // exactly so.
        const Vector3 n = NormalizedOrSame(e.mLocalPos);
        const Vector3 scale = e.mAnimTranslationScale;
        // m is the bone's direction before the animation scale is applied, n the real one; the
        // correction turns m onto n. For n = (0.6, 0.8, 0) and a scale of (2, 1, 1), m is about
        // (0.35, 0.94, 0), k about 0.96 and the angle about 16 degrees.
        const Vector3 m = NormalizedOrSame(Vector3(n.x / scale.x, n.y / scale.y, n.z / scale.z));
        const float k = Dot(m, n);
        // With equal scales on all axes m matches n and there is nothing to correct. The test also
        // keeps acos from an argument above 1 caused by rounding.
        if (k < 1.0f) {
            const Vector3 axis = NormalizedOrSame(Cross(m, n));
            const float angle = std::acos(std::fmax(-1.0f, k));
            const float s = std::sin(angle * 0.5f);
            // Normalizing matters for a zero offset: k and the axis are then zero, the quaternion
            // is (0, 0, 0, 0.71), and normalizing makes it the identity.
            e.mTranslationCorrection = Quaternion(axis.x * s, axis.y * s, axis.z * s, std::cos(angle * 0.5f)).Normalized();
        }
    }
    mbBindDataComputed = true;
}

int32_t Skeleton::StreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData) {
    auto* stream = static_cast<MetaStream*>(userData);
    if (!object || !stream) return eMetaOp_Fail;
    const int32_t result = MetaDefaultStreamMembers(object, type, member, userData);
    // Only a successful read continues; writing leaves the entries and the derived data alone.
    if (result != eMetaOp_Succeed || stream->mMode != eMetaStream_Read) return result;
    auto& skeleton = *static_cast<Skeleton*>(object);
    String fault;
    if (!skeleton.CheckParents(&fault)) {
        const Symbol* name = stream->StreamName();
        ConsoleMessage(1, kSkeletonChannel, "Skeleton %s is not usable: %s", name ? name->AsString().c_str() : "",
                       fault.c_str());
        return eMetaOp_Fail;
    }
    // What was derived from an earlier content is stale.
    skeleton.mbBindDataComputed = false;
    // An empty index is also the signal for CreateInstance to build it again.
    skeleton.mResourceGroups.clear();
    return eMetaOp_Succeed;
}

void MetaTypeSetUp<BoneContraints>::Describe(MetaTypeBuilder<BoneContraints>& b) {
    b.Member("mBoneType", &BoneContraints::mBoneType, MetaMemberFlag_EnumValue)
        .EnumValue("eBoneType_Hinge", BoneContraints::eBoneType_Hinge)
        .EnumValue("eBoneType_Ball", BoneContraints::eBoneType_Ball);
    b.Member("mHingeAxis", &BoneContraints::mHingeAxis);
    b.Member("mAxisRange", &BoneContraints::mAxisRange);
}

void MetaTypeSetUp<Skeleton::Entry>::Describe(MetaTypeBuilder<Skeleton::Entry>& b) {
    b.Member("mJointName", &Skeleton::Entry::mJointName);
    b.Member("mParentName", &Skeleton::Entry::mParentName);
    b.Member("mParentIndex", &Skeleton::Entry::mParentIndex);
    // ComputeBindData supplies the length, so it is kept out of the stream. The bone offset and
    // translation correction are not described at all, and a stored mRestXform is overwritten by
    // the same pass.
    b.Member("mBoneLength", &Skeleton::Entry::mBoneLength, MetaFlag_NotSerialized);
    b.Member("mLocalPos", &Skeleton::Entry::mLocalPos);
    b.Member("mLocalQuat", &Skeleton::Entry::mLocalQuat);
    b.Member("mRestXform", &Skeleton::Entry::mRestXform);
    b.Member("mGlobalTranslationScale", &Skeleton::Entry::mGlobalTranslationScale);
    b.Member("mLocalTranslationScale", &Skeleton::Entry::mLocalTranslationScale);
    b.Member("mAnimTranslationScale", &Skeleton::Entry::mAnimTranslationScale);
    b.Member("mResourceGroupMembership", &Skeleton::Entry::mResourceGroupMembership);
    b.Member("mConstraints", &Skeleton::Entry::mConstraints);
    b.Member("mFlags", &Skeleton::Entry::mFlags);
}

// Reading checks the parents, so a stored ring never reaches the bind pass or an instance.
void MetaTypeSetUp<Skeleton>::Describe(MetaTypeBuilder<Skeleton>& b) {
    b.Extension("skl");
    b.Member("mEntries", &Skeleton::mEntries);
    b.Operation(MetaOperation_StreamMembers, &Skeleton::StreamMembers);
}
