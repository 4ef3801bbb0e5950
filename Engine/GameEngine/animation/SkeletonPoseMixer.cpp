/*
 * Blends the values playing on one skeleton into a single pose, four bones at a time. AddValue
 * files each value under its controller. ComputeValue then walks the sorted entries from the
 * highest priority down, lets each value write a temporary layer, averages the layers of one
 * priority with BlendGroup and stacks the averages with ComposeGroups. Additive poses take a
 * second path: they are chained during the walk and copied out at the end. Layers, groups and
 * weights live on ScratchStack, so no pointer to them may outlive the Rewind that ends an
 * evaluation.
 */
#include "GameEngine/animation/SkeletonPoseMixer.h"

#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/animation/PoseLanes.h"
#include "GameEngine/animation/Skeleton.h"
#include "GameEngine/animation/SkeletonPoseCompoundValue.h"
#include "GameEngine/containers/ComputedValue.h"
#include "GameEngine/core/ThreadContext.h"

#include <boost/container/small_vector.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace PoseLanes;

namespace {

// A SkeletonPoseGroup is read as seven rows of four floats, one column per bone: rows 0 to 2 hold
// the translation, rows 3 to 6 the rotation's x, y, z and w. Row r starts at float 4 * r, which is
// why rotations begin at offset 12. The casts and offsets below depend on exactly this layout.
constexpr int kRows = 7;

float* Rows(SkeletonPoseGroup* g) { return reinterpret_cast<float*>(g); }

// The contribution of a controller: its own while active in its tree, else none.
float ControllerFactor(const PlaybackController& controller) {
    return controller.IsActiveInTree() ? controller.mContribution : 0.0f;
}

// What one entry brings to an evaluation: c[i] = attachment weight × factor × incoming contribution, and
// the per-bone factors (the controller's active contribution, reshaped by the entry's transition map).
struct LayerWeights {
    // A null c tells the caller that scratch memory ran out. Both arrays share one block and end
    // with the caller's Rewind.
    const float* c = nullptr;
    const float* factors = nullptr;
};

LayerWeights LayerContributions(const AnimationMixerValueInfo& entry, const PlaybackController& controller,
                                const Skeleton* skeleton, const float* in, int32_t lanes) {
    // Eight bytes per lane make two floats: c takes the first half of the block, f the second.
    // Nothing is rewound here because the caller still reads both.
    auto* block = static_cast<float*>(ScratchStack::Alloc(uint32_t(lanes) * 8u + 16u, 16));
    if (!block) return {};
    float* c = block;
    float* f = block + lanes;
    const float d = ControllerFactor(controller);
    TransitionMap* map = entry.mhTransitionMap.IsEmpty() ? nullptr : entry.mhTransitionMap.GetObject();
    if (map) {
        // Factors are written four at a time, so lanes has to be a multiple of four for f to be
        // filled completely.
        for (int32_t g = 0; g < lanes / 4; ++g) SkeletonPoseMix::GroupFactors(skeleton, g, d, map, f + 4 * g);
    } else {
        std::fill(f, f + lanes, d); // without a map every bone takes the controller's factor
    }
    const float* w = entry.mpWeights ? entry.mpWeights : DefaultBoneWeights();
    // Weight 0.5, factor 0.8 and incoming 1 give 0.4. The factors are also returned by themselves,
    // because the additive formulas use them without the incoming contribution.
    for (int32_t i = 0; i < lanes; ++i) c[i] = w[i] * f[i] * in[i];
    return {c, f};
}

// Lane-wise 1/√max(|q|², 1e-6) of four rotations.
void NormalizeRotations(float* rows) {
    // The floor prevents a division by zero: an all-zero rotation is multiplied by 1000 and stays
    // zero.
    F4 x = Load(rows + 12), y = Load(rows + 16), z = Load(rows + 20), w = Load(rows + 24);
    const F4 n = Splat(1.0f) / Sqrt(Max(x * x + y * y + z * z + w * w, Splat(1e-6f)));
    Store(rows + 12, x * n);
    Store(rows + 16, y * n);
    Store(rows + 20, z * n);
    Store(rows + 24, w * n);
}

} // namespace

void SkeletonPoseMix::GroupFactors(const Skeleton* skeleton, int32_t group, float d, TransitionMap* map,
                                   float out[4]) {
    const int32_t bones = skeleton ? skeleton->GetEntryCount() : 0;
    for (int32_t l = 0; l < 4; ++l) {
        // With five bones, group 1 spans bones 4 to 7 but only bone 4 has an entry; the bound
        // keeps the other three from reading past mEntries.
        const int32_t bone = 4 * group + l;
        out[l] = map && bone < bones ? GroupFactor(skeleton->mEntries[bone], d, *map) : d;
    }
}

void SkeletonPoseMix::BlendGroup(const SkeletonPoseResult* const* layers, int32_t n, SkeletonPoseResult& group,
                                 const float* sums) {
    const int32_t groups = group.laneCount / 4;
    bool full = true;
    for (int32_t k = 0; k < n; ++k) full = full && layers[k]->coverage == SkeletonPoseResult::eCoverageFull;
    for (int32_t g = 0; g < groups; ++g) {
        // h turns weights into shares: weights 0.6 and 0.2 sum to 0.8, so h is 1.25 and the shares
        // are 0.75 and 0.25. A bone that no layer weights comes out as all zeros, with a group
        // contribution of 0.
        const F4 h = Splat(1.0f) / Max(Load(sums + 4 * g), Splat(1e-6f));
        F4 acc[kRows] = {};
        F4 largest = Splat(0.0f);
        for (int32_t k = 0; k < n; ++k) {
            const float* rows = Rows(layers[k]->pose.bones + g);
            const F4 weight = Load(layers[k]->contributions + 4 * g);
            const F4 wh = weight * h;
            largest = Max(largest, weight);
            const F4 rx = Load(rows + 12), ry = Load(rows + 16), rz = Load(rows + 20), rw = Load(rows + 24);
            // Each added rotation agrees in sign with the sum so far. The sign goes on its weight: -r × w is
            // r × -w to the bit, one operation where turning the rotation took four.
            F4 rh = wh;
            if (k > 0) {
                // q and -q are the same rotation, so two nearly equal poses stored with opposite
                // signs would cancel in the sum. The first layer has nothing to agree with yet.
                const F4 dot = rx * acc[3] + ry * acc[4] + rz * acc[5] + rw * acc[6];
                rh = NegateWhere(dot < Splat(0.0f), wh);
            }
            acc[0] += Load(rows + 0) * wh;
            acc[1] += Load(rows + 4) * wh;
            acc[2] += Load(rows + 8) * wh;
            acc[3] += rx * rh;
            acc[4] += ry * rh;
            acc[5] += rz * rh;
            acc[6] += rw * rh;
        }
        float* out = Rows(group.pose.bones + g);
        // The summed rotation is stored without being normalised; ComposeGroups does that after it
        // has laid the groups over each other.
        for (int r = 0; r < kRows; ++r) Store(out + 4 * r, acc[r]);
        // The largest weight is kept, not the sum: layers of 0.6 and 0.2 make a group that weighs
        // 0.6 against other priorities.
        Store(group.contributions + 4 * g, largest);
    }
    group.coverage = full ? SkeletonPoseResult::eCoverageFull : SkeletonPoseResult::eCoveragePartial;
}

void SkeletonPoseMix::ComposeGroups(SkeletonPoseResult* const* groupsByPriority, int32_t n, SkeletonPoseResult& out) {
    if (n <= 0) return;
    // Despite its name, this counts groups of four bones, not single bones.
    const int32_t lanes = out.laneCount / 4;
    const SkeletonPoseResult& lowest = *groupsByPriority[n - 1];
    // The lowest group is the base and is taken whole, whatever its own weight, since there is
    // nothing beneath it to blend with.
    std::memcpy(static_cast<void*>(out.pose.bones), lowest.pose.bones, sizeof(SkeletonPoseGroup) * size_t(lanes));
    if (n == 1) {
        for (int32_t g = 0; g < lanes; ++g) NormalizeRotations(Rows(out.pose.bones + g));
        return;
    }
    // Runs from the second lowest group up to the highest, so that the highest priority is laid on
    // last.
    for (int32_t k = n - 2; k >= 0; --k) {
        const SkeletonPoseResult& group = *groupsByPriority[k];
        for (int32_t g = 0; g < lanes; ++g) {
            float* o = Rows(out.pose.bones + g);
            const float* p = Rows(group.pose.bones + g);
            // A group of weight 0.5 over a largest weight of 1 moves the pose halfway towards
            // itself. A group that holds the largest weight gets f = 1 and replaces what lies
            // below; one with weight 0 changes nothing.
            const F4 f = Load(group.contributions + 4 * g) / Max(Load(out.contributions + 4 * g), Splat(1e-6f));
            for (int r = 0; r < 3; ++r) {
                const F4 a = Load(o + 4 * r);
                Store(o + 4 * r, a + (Load(p + 4 * r) - a) * f);
            }
            const F4 dot = Load(o + 12) * Load(p + 12) + Load(o + 16) * Load(p + 16) + Load(o + 20) * Load(p + 20) +
                           Load(o + 24) * Load(p + 24);
            // The pose so far is turned to the group's sign, so the blend takes the short way
            // between the two rotations.
            const F4 s = Select(dot < Splat(0.0f), Splat(-1.0f), Splat(1.0f));
            for (int r = 3; r < kRows; ++r) {
                const F4 a = Load(o + 4 * r) * s;
                Store(o + 4 * r, a + (Load(p + 4 * r) - a) * f);
            }
            // A linear blend shortens a rotation, so it is brought back to unit length before the
            // next group is compared with it.
            NormalizeRotations(o);
        }
    }
}

void AnimationMixer<SkeletonPose>::AddValue(PlaybackController* controller, AnimationValueInterfaceBase* value,
                                            const Handle<TransitionMap>& transitionMap, const float* weights,
                                            int32_t extra) {
    if (!controller || !value) return;
    if (value->GetValueType() != TypeDescriptionOf<Transform>()) {
        AnimationMixerBase::AddValue(controller, value, transitionMap, weights, extra);
        return;
    }
    // Done before the additive flag is read, so the flag tested below is the one the value has
    // after resolving.
    if (value->HasFlags(eValueNeedsSort)) ResolveIfDirty(value);
    const float weight = weights ? weights[0] : 1.0f;
    const bool additive = value->HasFlags(eValueAdditive);
    if (AnimationMixerValueInfo* entry = FindValueInfo(controller, additive)) {
        // Only a compound this mixer made takes bones: any other whole-pose value of the controller is no
        // compound at all.
        AnimationValueInterfaceBase* held = entry->mpValue;
        if (held && held->HasFlags(eValueRuntimeCreated) &&
            held->GetTypeDescription() == TypeDescriptionOf<SkeletonPoseCompoundValue>()) {
            // The transition map is not used on this path: it is handed over only with the entry
            // made for a new compound, and later values join under that entry.
            static_cast<SkeletonPoseCompoundValue*>(held)->AddEntry(value, weight);
            return;
        }
    }
    auto* compound = new SkeletonPoseCompoundValue();
    if (!compound) return;
    compound->mName = mName;
    compound->SetValueKind(8);
    // eValueRuntimeCreated is what lets a later call recognise this compound as one that may take
    // more bones.
    compound->mFlags |= eValueRuntimeCreated | (additive ? eValueAdditive : 0u);
    // The entry gets the default weights because the value's own weight already went into
    // AddEntry. If either step fails, no entry refers to the compound and it is deleted here.
    if (!compound->AddEntry(value, weight) ||
        !AddValueInfo(controller, compound, transitionMap, DefaultBoneWeights()))
        delete compound;
}

void AnimationMixer<SkeletonPose>::ComputeValue(void* result, PlaybackController*, float, const float* contribution) {
    // The walk needs entries of equal priority next to each other and the highest first, so
    // sorting comes before anything reads the list.
    if (mFlags & eValueNeedsSort) SortValues();
    auto* out = static_cast<SkeletonPoseResult*>(result);
    if (!out || !out->pose.bones || !out->contributions) return;
    const float* in = contribution ? contribution : DefaultBoneWeights();
    Walk walk(*this);
    AnimationMixerValueInfo* first = AttachedFrom(mActiveValues.GetHead());
    if (!first) return;
    const bool skipPaused = (mFlags & eMixerSkipPaused) != 0;
    const int32_t lanes = out->laneCount;
    const uint32_t mark = ScratchStack::Mark();

    if (!AttachedFrom(ValueList::Next(first))) {
        // One entry goes straight into the output.
        PlaybackController* controller = first->mpController.Get();
        if (!(skipPaused && controller->IsPausedInTree())) {
            const LayerWeights layer = LayerContributions(*first, *controller, out->skeleton, in, lanes);
            if (layer.c) {
                // Set before the value runs, and read again for the additive weights below.
                out->boneWeights = first->mpWeights ? first->mpWeights : DefaultBoneWeights();
                first->mpValue->ComputeValue(out, controller, controller->GetCurrentTime(), layer.c);
                const float m = controller->mAdditiveMix;
                if (out->additiveContributions && (out->additiveCoverage != SkeletonPoseResult::eCoverageFull || m != 1.0f)) {
                    float sum = 0.0f;
                    const float* w = out->boneWeights;
                    for (int32_t i = 0; i < lanes; ++i) {
                        float& a = out->additiveContributions[i];
                        // Fades the additive weight towards 1 as the layer's own weight drops: a =
                        // 1, m = 0.4, w = 1 and factor 0.5 give 1 + (0.4 - 1) * 0.5 = 0.7. With a
                        // = 1 and m = 1 the result is 1 again, which is why that case is skipped.
                        a = 1.0f + (a * m - 1.0f) * (w[i] * layer.factors[i]);
                        sum += a;
                    }
                    out->additiveCoverage = SkeletonPoseResult::CoverageOf(sum, lanes);
                }
            }
        }
        ScratchStack::Rewind(mark);
        return;
    }

    // Several entries: layers of one priority make a group; groups are kept highest first.
    // In the object for the usual few: no heap call per evaluation.
    boost::container::small_vector<SkeletonPoseResult*, 8> groups;
    boost::container::small_vector<const SkeletonPoseResult*, 8> layers;
    auto* sums = static_cast<float*>(ScratchStack::Alloc(uint32_t(lanes) * 4u + 16u, 16));
    if (!sums) {
        ScratchStack::Rewind(mark);
        return;
    }
    std::memset(sums, 0, size_t(lanes) * 4);
    out->coverage = SkeletonPoseResult::eCoverageNone;
    bool anyGroup = false;

    // Additive layers at or above the lowest additive priority chain into one additive pose. P is what the
    // layers so far leave of the ones below, A what the higher priorities left; both per bone.
    const bool additiveActive = first->mpController->mPriority >= mMinAdditivePriority;
    float* pending = nullptr;
    float* kept = nullptr;
    SkeletonPoseGroup* chain = nullptr;
    if (additiveActive) {
        // Thirty-six bytes per lane: one float each for pending and kept, and seven floats for a
        // bone in chain. The chain is not cleared, so it may be read only once chained is true.
        auto* block = static_cast<float*>(ScratchStack::Alloc(uint32_t(lanes) * 36u + 16u, 16));
        if (!block) {
            ScratchStack::Rewind(mark);
            return;
        }
        pending = block;
        kept = block + lanes;
        chain = reinterpret_cast<SkeletonPoseGroup*>(block + 2 * lanes);
        for (int32_t i = 0; i < lanes; ++i) pending[i] = kept[i] = 1.0f;
    }
    // settled describes kept, the outcome of the priorities already finished; running describes
    // pending, the priority being walked.
    int32_t settled = SkeletonPoseResult::eCoverageFull;
    int32_t running = SkeletonPoseResult::eCoverageFull;
    bool chained = false;
    auto settle = [&]() {
        if (!additiveActive) return;
        if (running == SkeletonPoseResult::eCoverageNone) {
            for (int32_t i = 0; i < lanes; ++i) pending[i] = 1.0f, kept[i] = 0.0f;
            settled = SkeletonPoseResult::eCoverageNone;
        } else if (running == SkeletonPoseResult::eCoveragePartial) {
            float sum = 0.0f;
            for (int32_t i = 0; i < lanes; ++i) {
                // With kept at 1 and pending at 0.5, the layers below act at 0.5; a further
                // priority with pending 0.4 would leave 0.2. A running coverage of full needs no
                // work, since nothing was taken away.
                kept[i] *= pending[i];
                pending[i] = 1.0f;
                sum += kept[i];
            }
            settled = SkeletonPoseResult::CoverageOf(sum, lanes);
        }
        running = SkeletonPoseResult::eCoverageFull;
    };
    // Chains one layer's additive pose after the ones before it.
    auto chainAdditive = [&](const SkeletonPoseResult& layer, const LayerWeights& weights, float m) {
        const float* e = layer.boneWeights;
        float sum = 0.0f;
        for (int32_t i = 0; i < lanes; ++i) {
            const float w = 1.0f + weights.factors[i] * e[i] * (layer.additiveContributions[i] * m - 1.0f);
            // Layers of one priority do not multiply: the one that leaves least decides.
            // Multiplication happens only between priorities, in settle.
            pending[i] = chained ? std::min(w, pending[i]) : w;
            sum += pending[i];
            Transform add;
            layer.additivePose.GetBone(add, i);
            if (settled != SkeletonPoseResult::eCoverageFull) {
                const float a = kept[i];
                // Starts from the identity with the same sign as the rotation, so that fading by a
                // takes the short way. A translation of 4 with a = 0.5 becomes 2.
                const Quaternion from(0.0f, 0.0f, 0.0f, add.mRot.w < 0.0f ? -1.0f : 1.0f);
                Quaternion q(from.x + (add.mRot.x - from.x) * a, from.y + (add.mRot.y - from.y) * a,
                             from.z + (add.mRot.z - from.z) * a, from.w + (add.mRot.w - from.w) * a);
                const float n = 1.0f / std::sqrt(std::max(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1e-6f));
                add.mRot = Quaternion(q.x * n, q.y * n, q.z * n, q.w * n);
                add.mTrans = add.mTrans * a;
            }
            SkeletonPose to{chain};
            if (chained) {
                Transform acc;
                to.GetBone(acc, i);
                // The new layer acts in the frame of the chain so far, so the order matters:
                // higher priorities come first, and the translation must be updated before
                // acc.mRot changes.
                acc.mTrans = acc.mTrans + acc.mRot.Rotate(add.mTrans);
                acc.mRot = acc.mRot * add.mRot;
                to.SetBone(i, acc);
            } else {
                to.SetBone(i, add);
            }
        }
        chained = true;
        running = SkeletonPoseResult::CoverageOf(sum, lanes);
    };
    // Closes the running group; true when nothing below it can change the result any more.
    auto closeGroup = [&](int32_t groupPriority) -> bool {
        // Empty when the entries of this priority were paused or gave only additive poses; no
        // group is made then.
        if (layers.empty()) return false;
        auto* group = static_cast<SkeletonPoseResult*>(ScratchStack::Alloc(sizeof(SkeletonPoseResult), 16));
        if (!group) return false;
        new (group) SkeletonPoseResult(out->skeleton);
        group->laneCount = lanes;
        if (!group->AllocatePoseToFill()) return false; // the blend writes every lane
        SkeletonPoseMix::BlendGroup(layers.data(), int32_t(layers.size()), *group, sums);
        layers.clear();
        // sums has served BlendGroup and must start from zero for the next priority.
        std::memset(sums, 0, size_t(lanes) * 4);
        groups.push_back(group);
        if (group->coverage == SkeletonPoseResult::eCoverageFull) {
            // A full group's weights replace the maxima gathered so far. If a higher group had 0.5
            // and this one has 1, ComposeGroups will lay the higher one on at 0.5.
            std::memcpy(out->contributions, group->contributions, size_t(lanes) * 4);
            out->coverage = SkeletonPoseResult::eCoverageFull;
            anyGroup = true;
            // Once kept is zero everywhere, lower additive layers would be scaled to nothing, and
            // below the limit none is chained. Otherwise the walk goes on even though this group
            // covers every bone.
            return settled == SkeletonPoseResult::eCoverageNone || groupPriority < mMinAdditivePriority;
        }
        if (out->coverage != SkeletonPoseResult::eCoverageFull) out->coverage = SkeletonPoseResult::eCoveragePartial;
        // The first group overwrites whatever the caller's buffer held; later ones raise it to the
        // per-bone maximum that ComposeGroups divides by.
        for (int32_t i = 0; i < lanes; ++i)
            out->contributions[i] = anyGroup ? std::max(out->contributions[i], group->contributions[i]) : group->contributions[i];
        anyGroup = true;
        return false;
    };

    int32_t priority = first->mpController->mPriority;
    bool hidden = false;
    for (AnimationMixerValueInfo* entry = first; entry; entry = AttachedFrom(ValueList::Next(entry))) {
        PlaybackController* controller = entry->mpController.Get();
        if (controller->mPriority != priority) {
            // settle has to run first, because closeGroup decides from the settled coverage
            // whether the walk may stop.
            settle();
            if (closeGroup(priority)) {
                hidden = true;
                break;
            }
            priority = controller->mPriority;
        }
        if (skipPaused && controller->IsPausedInTree()) continue;
        auto* layer = static_cast<SkeletonPoseResult*>(ScratchStack::Alloc(sizeof(SkeletonPoseResult), 16));
        // Running out of scratch memory ends the walk, but the layers gathered so far are still
        // blended and composed.
        if (!layer) break;
        new (layer) SkeletonPoseResult(out->skeleton);
        layer->laneCount = lanes;
        const LayerWeights weights = LayerContributions(*entry, *controller, out->skeleton, in, lanes);
        // Only a chained layer's additive part is read: the others get room for it (a value may write
        // there) but not the identity pose, which cost as much as clearing the pose.
        const float m = controller->mAdditiveMix;
        const bool chains = additiveActive && controller->mPriority >= mMinAdditivePriority &&
                            (entry->mpValue->HasFlags(eValueAdditive) || m != 1.0f);
        if (!weights.c || !(chains ? layer->AllocatePoseAndAdditive() : layer->AllocatePoseAndAdditiveRoom())) break;
        layer->boneWeights = entry->mpWeights ? entry->mpWeights : DefaultBoneWeights();
        entry->mpValue->ComputeValue(layer, controller, controller->GetCurrentTime(), weights.c);
        // Comes before the coverage test, since a purely additive value reports no coverage and
        // would otherwise be dropped before it is chained.
        if (chains) chainAdditive(*layer, weights, m);
        if (layer->coverage == SkeletonPoseResult::eCoverageNone) continue;
        // Adds what the value wrote, not the weights it was given, because a value may leave out
        // bones it does not animate. Only layers that are also pushed may be counted, or the
        // shares in BlendGroup would not add up to 1.
        for (int32_t i = 0; i < lanes; ++i) sums[i] += layer->contributions[i];
        layers.push_back(layer);
    }
    if (!hidden) closeGroup(priority);
    SkeletonPoseMix::ComposeGroups(groups.data(), int32_t(groups.size()), *out);
    if (additiveActive && out->additivePose.bones && out->additiveContributions) {
        float sum = 0.0f;
        for (int32_t i = 0; i < lanes; ++i) {
            // The last priority walked was never settled, so its pending part is multiplied in
            // here.
            out->additiveContributions[i] = pending[i] * kept[i];
            sum += out->additiveContributions[i];
        }
        out->additiveCoverage = SkeletonPoseResult::CoverageOf(sum, lanes);
        if (chained) std::memcpy(static_cast<void*>(out->additivePose.bones), chain, sizeof(SkeletonPoseGroup) * size_t(lanes / 4));
    }
    ScratchStack::Rewind(mark);
}

int32_t AnimationMixer<SkeletonPose>::MetaOperation_NewAnimationMixer(void*, MetaClassDescription*, MetaMemberEntry*,
                                                                       void* userData) {
    static_assert(sizeof(AnimationMixer) == sizeof(AnimationMixerBase), "mixers share one pool");
    auto* params = static_cast<NewAnimationMixerParams*>(userData);
    if (!params) return eMetaOp_Fail;
    // A suppressed request still succeeds, with a null mixer as its answer.
    params->mpMixer = params->mSuppress ? nullptr : new AnimationMixer();
    return eMetaOp_Succeed;
}

void RegisterSkeletonPoseMixer() {
    // Static because the type is given the address of this entry, which must stay valid after the
    // call.
    static MetaOperationEntry entry{};
    TypeDescriptionOf<AnimationMixer<SkeletonPose>>();
    MetaClassDescription* type = TypeDescriptionOf<SkeletonPose>();
    // A repeated call ends here, before the fields of an entry already installed are written
    // again.
    if (!type || type->GetOperation(MetaOperation_NewAnimationMixer)) return;
    entry.mId = MetaOperation_NewAnimationMixer;
    entry.mFn = &AnimationMixer<SkeletonPose>::MetaOperation_NewAnimationMixer;
    entry.mpNext = nullptr;
    type->InstallOperation(&entry);
}
