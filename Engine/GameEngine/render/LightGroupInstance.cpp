#include "GameEngine/render/LightGroupInstance.h"

#include "GameEngine/meta/MetaLifetime.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/render/LightInstance.h"
#include "GameEngine/render/RxRenderResource.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cstdint>
#include <cstring>

namespace {

using SHLightEntry = LightGroupInstance::SHLightEntry;

// The working storage of one selection, kept per thread so that a selection allocates nothing once it has
// grown to the largest group it met.
struct SelectionScratch {
    LightCandidateSet points;
    LightCandidateSet directionals;
    LightCandidateSet simples;
    std::vector<SHLightEntry> newPoints;
    std::vector<SHLightEntry> newDirectionals;
};

SelectionScratch& Scratch() {
    thread_local SelectionScratch scratch;
    return scratch;
}

// The entry of `light` taken out of `current` when it is there, else a fresh one. A taken entry is left
// empty (no light, not baked) rather than removed, so what is left is what dropped out; the search starts
// after the last one taken, since a selection mostly meets its lights in the order it met them before.
SHLightEntry TakeEntry(DCArray<SHLightEntry>& current, LightInstance* light, int32_t index, int32_t& hint) {
    const int32_t count = current.GetSize();
    if (hint >= count) hint = 0;
    for (int32_t n = 0, i = hint; n < count; ++n, i = i + 1 == count ? 0 : i + 1) {
        if (current[i].light != light) continue;
        SHLightEntry entry = current[i];
        current[i] = SHLightEntry();
        hint = i + 1 == count ? 0 : i + 1;
        entry.groupIndex = index;
        return entry;
    }
    return SHLightEntry{light, 2.0f, false, index};
}

// Stable by insertion: at most four slots, and no buffer to allocate.
template <class Before>
void SortSlots(LightSlot* first, LightSlot* last, Before before) {
    for (LightSlot* i = first + 1; i < last; ++i) {
        const LightSlot moving = *i;
        LightSlot* j = i;
        for (; j > first && before(moving, *(j - 1)); --j) *j = *(j - 1);
        *j = moving;
    }
}

bool Install(DCArray<SHLightEntry>& target, const std::vector<SHLightEntry>& entries) {
    target.Clear();
    if (!target.Reserve(std::max<int32_t>(1, static_cast<int32_t>(entries.size())))) return false;
    for (const SHLightEntry& entry : entries) target.Push(entry);
    return true;
}

void MarkChanged(float& changeCount, bool& baked, bool& bakeStale) {
    changeCount = std::max(changeCount, 5.0f);
    if (baked) {
        baked = false;
        bakeStale = true;
    }
}

} // namespace

// ---- LightCandidateSet --------------------------------------------------------------------------------------

uint32_t LightCandidateSet::ScoreKey(float score) {
    // Zero of either sign ranks as one score.
    score += 0.0f;
    uint32_t bits = 0;
    std::memcpy(&bits, &score, sizeof(bits));
    // Ascending with the score (negative scores flip every bit, positive ones only the sign), then turned
    // round so that higher scores come first; a score that is not a number comes last.
    const uint32_t ascending = score != score ? 0u : (bits & 0x80000000u) ? ~bits : bits | 0x80000000u;
    return ~ascending;
}

void LightCandidateSet::Sort() {
    // Key lights first, each kind in score order, equal scores in arrival order. A candidate's place is the
    // count of candidates of its kind ranking before it: for the few dozen lights of a group this counting has
    // no branch to mispredict (which a comparison sort of them spends most of its time on), and it runs four
    // keys a step. The keys are stored signed (offset by half their range), so each step is one signed compare,
    // and each kind's run is padded to a whole step with a key that ranks after none.
    const size_t count = mItems.size() - mFirst;
    if (count < 2) return;
    size_t keyLights = 0;
    for (size_t i = 0; i < count; ++i) keyLights += mItems[mFirst + i].keyLight ? 1u : 0u;
    const size_t othersBegin = (keyLights + 3) & ~size_t(3);
    const size_t padded = othersBegin + ((count - keyLights + 3) & ~size_t(3));
    mKeys.resize(padded);
    mKinds.resize(padded);
    mSorted.resize(count);
    int32_t* const keys = reinterpret_cast<int32_t*>(mKeys.data());
    std::fill(keys + keyLights, keys + othersBegin, INT32_MAX);
    std::fill(keys + othersBegin + (count - keyLights), keys + padded, INT32_MAX);
    // Each kind's keys together, in arrival order: key lights from the front, the others after them.
    uint32_t* const items = mKinds.data();
    for (size_t i = 0, front = 0, back = othersBegin; i < count; ++i) {
        const LightCandidate& candidate = mItems[mFirst + i];
        const size_t at = candidate.keyLight ? front++ : back++;
        keys[at] = int32_t(ScoreKey(candidate.score) ^ 0x80000000u);
        items[at] = uint32_t(mFirst + i);
    }
    struct Run {
        size_t begin, size, out;
    };
    for (const Run& run : {Run{0, keyLights, 0}, Run{othersBegin, count - keyLights, keyLights}}) {
        const size_t begin = run.begin, size = run.size, steps = (size + 3) & ~size_t(3);
        LightCandidate* const out = mSorted.data() + run.out;
        // Counting only the lower keys gives equal keys one place: the places taken show whether any are, and
        // only then are equal keys counted by arrival too.
        uint64_t taken = 0;
        for (size_t i = 0; i < size; ++i) {
            const int32_t key = keys[begin + i];
            uint32_t place = 0;
            for (size_t j = 0; j < steps; ++j) place += keys[begin + j] < key ? 1u : 0u;
            out[place] = mItems[items[begin + i]];
            taken |= uint64_t(1) << (place & 63u);
        }
        if (size <= 64 && size_t(std::popcount(taken)) == size) continue;
        for (size_t i = 0; i < size; ++i) {
            const int32_t key = keys[begin + i];
            uint32_t place = 0;
            // Before it: every lower key, and an equal key that arrived earlier.
            for (size_t j = 0; j < i; ++j) place += keys[begin + j] <= key ? 1u : 0u;
            for (size_t j = i + 1; j < size; ++j) place += keys[begin + j] < key ? 1u : 0u;
            out[place] = mItems[items[begin + i]];
        }
    }
    std::copy(mSorted.begin(), mSorted.end(), mItems.begin() + static_cast<std::ptrdiff_t>(mFirst));
}

void LightCandidateSet::EraseLastRank() {
    if (Empty()) return;
    const LightCandidate last = mItems.back();
    while (!Empty() && RanksEqual(mItems.back(), last)) mItems.pop_back();
}

// ---- LightGroupInstance -------------------------------------------------------------------------------------

LightGroupInstance::LightGroupInstance() : groupName("default") {
    boundingBox.mMin = Vector3(FLT_MAX, FLT_MAX, FLT_MAX);
    boundingBox.mMax = Vector3(-FLT_MAX, -FLT_MAX, -FLT_MAX);
}

LightGroupInstance::LightGroupInstance(const LightGroupInstance& other)
    : ListNode<LightGroupInstance>(other),
      lightBufferVariance{other.lightBufferVariance[0], other.lightBufferVariance[1]},
      pointShEntries(other.pointShEntries),
      directionalShEntries(other.directionalShEntries),
      nearestAmbient(other.nearestAmbient),
      nearestLightmapSpecular(other.nearestLightmapSpecular),
      group(other.group),
      groupName(other.groupName),
      boundingSphere(other.boundingSphere),
      boundingBox(other.boundingBox),
      stateFlags(other.stateFlags),
      bakeStale(other.bakeStale),
      needsSelection(other.needsSelection),
      hasLightmap(other.hasLightmap),
      hasNonLightmap(other.hasNonLightmap),
      textureFlag3(other.textureFlag3),
      hasSpecular(other.hasSpecular),
      sortByToonPriority(other.sortByToonPriority),
      textureFlag5(other.textureFlag5) {
    std::copy(std::begin(other.slots), std::end(other.slots), std::begin(slots));
    // Not on the group's list: a copy must not leave a list it never joined, nor select from a group that
    // cannot tell it of changes.
    group = nullptr;
}

LightGroupInstance::~LightGroupInstance() {
    LeaveGroup();
    ReleaseRenderResources();
}

void LightGroupInstance::ReleaseRenderResources() {
    for (RxRenderResource*& resource : renderResources) {
        if (resource) RxRenderResource::Release(resource);
        resource = nullptr;
    }
}

void LightGroupInstance::SetGroup(LightGroup* newGroup) {
    if (group) LeaveGroup();
    group = newGroup;
    if (group) group->AddInstance(this);
}

void LightGroupInstance::LeaveGroup() {
    if (!group) return;
    group->RemoveInstance(this);
    group = nullptr;
    Reset();
}

void LightGroupInstance::ForgetGroup() {
    group = nullptr;
    Reset();
}

void LightGroupInstance::Reset() {
    mpLocationsGroup = nullptr;
    for (LightSlot& slot : slots) slot = LightSlot();
    pointShEntries.Clear();
    directionalShEntries.Clear();
    nearestAmbient = nullptr;
    nearestLightmapSpecular = nullptr;
    needsSelection = true;
}

void LightGroupInstance::OnLightChanged(LightInstance* light, const LightGroup* from, int32_t index) {
    needsSelection = true;
    if (!light || !from || from != mpLocationsGroup || mLocationsVersion != from->lightsVersion || index < 0)
        return MarkChangedAt(light);
    if (size_t(index) >= mLocations.size()) return; // joined the group after this selection: not held
    const uint32_t location = mLocations[size_t(index)];
    if (location == 0) return;
    const int32_t position = int32_t(location & 0xFFFFFFu);
    switch (location >> 24) {
    case 1:
        if (position < kSlotCount && slots[position].light == light)
            return MarkChanged(slots[position].changeCount, slots[position].baked, bakeStale);
        break;
    case 2:
        if (position < pointShEntries.GetSize() && pointShEntries[position].light == light)
            return MarkChanged(pointShEntries[position].changeCount, pointShEntries[position].baked, bakeStale);
        break;
    case 3:
        if (position < directionalShEntries.GetSize() && directionalShEntries[position].light == light)
            return MarkChanged(directionalShEntries[position].changeCount, directionalShEntries[position].baked, bakeStale);
        break;
    default:
        break;
    }
    MarkChangedAt(light);
}

void LightGroupInstance::OnLightChanged(LightInstance* light) {
    needsSelection = true;
    MarkChangedAt(light);
}

void LightGroupInstance::MarkChangedAt(LightInstance* light) {
    if (!light) {
        for (LightSlot& slot : slots) MarkChanged(slot.changeCount, slot.baked, bakeStale);
        for (SHLightEntry& entry : pointShEntries) MarkChanged(entry.changeCount, entry.baked, bakeStale);
        for (SHLightEntry& entry : directionalShEntries) MarkChanged(entry.changeCount, entry.baked, bakeStale);
        return;
    }
    for (LightSlot& slot : slots)
        if (slot.light == light) return MarkChanged(slot.changeCount, slot.baked, bakeStale);
    for (SHLightEntry& entry : pointShEntries)
        if (entry.light == light) return MarkChanged(entry.changeCount, entry.baked, bakeStale);
    for (SHLightEntry& entry : directionalShEntries)
        if (entry.light == light) return MarkChanged(entry.changeCount, entry.baked, bakeStale);
}

bool LightGroupInstance::HasBakedEntries() const {
    for (const LightSlot& slot : slots)
        if (slot.baked) return true;
    for (const SHLightEntry& entry : pointShEntries)
        if (entry.baked) return true;
    for (const SHLightEntry& entry : directionalShEntries)
        if (entry.baked) return true;
    return false;
}

void LightGroupInstance::SelectLights(LightGroup* fromGroup, const Transform& world, float radiusScale) {
    const float radius = boundingSphere.mRadius * radiusScale;
    const Vector3 centre = world.mRot.Rotate(boundingSphere.mCenter) + world.mTrans;
    // The selection moves on: the changes its group recorded as held by every selection must be told again.
    if (group) group->OnSelectionChanged();

    SelectionScratch& scratch = Scratch();
    LightCandidateSet& points = scratch.points;
    LightCandidateSet& directionals = scratch.directionals;
    LightCandidateSet& simples = scratch.simples;
    points.Clear();
    directionals.Clear();
    simples.Clear();
    LightInstance* ambient = nullptr;
    LightInstance* specular = nullptr;
    if (fromGroup)
        fromGroup->SelectLights(centre, radius, slots[0].light, points, directionals, simples, ambient, specular);

    std::vector<SHLightEntry>& newPoints = scratch.newPoints;
    std::vector<SHLightEntry>& newDirectionals = scratch.newDirectionals;
    newPoints.clear();
    newDirectionals.clear();
    LightSlot newSlots[kSlotCount];

    int32_t pointHint = 0;
    int32_t directionalHint = 0;
    int32_t filled = 0;
    float previousScore = 100000.0f;
    bool previousKey = true;
    while (!points.Empty() && filled < kSlotCount) {
        const LightCandidate candidate = points.PopFront();
        float weight = 1.0f;
        if (filled == kSlotCount - 1 && !points.Empty()) {
            const LightCandidate& next = points.Front();
            if (next.keyLight == candidate.keyLight) {
                const float reference = previousKey == candidate.keyLight ? previousScore : candidate.score + 0.1f;
                if (reference > next.score)
                    weight = std::min(weight, (candidate.score - next.score) / (reference - next.score));
            }
        }
        if (weight > 0.000001f) {
            LightSlot slot{candidate.light, 0.0f, 2.0f, false, candidate.index};
            for (LightSlot& current : slots) {
                if (current.light != candidate.light) continue;
                slot = current;
                current = LightSlot();
                break;
            }
            slot.weight = std::min(weight, 1.0f);
            slot.groupIndex = candidate.index;
            newSlots[filled++] = slot;
        } else {
            newPoints.push_back(TakeEntry(pointShEntries, candidate.light, candidate.index, pointHint));
        }
        previousScore = candidate.score;
        previousKey = candidate.keyLight;
    }
    while (!points.Empty()) {
        const LightCandidate candidate = points.PopFront();
        newPoints.push_back(TakeEntry(pointShEntries, candidate.light, candidate.index, pointHint));
    }
    while (!simples.Empty()) {
        const LightCandidate candidate = simples.PopFront();
        newPoints.push_back(TakeEntry(pointShEntries, candidate.light, candidate.index, pointHint));
    }
    while (!directionals.Empty()) {
        const LightCandidate candidate = directionals.PopFront();
        newDirectionals.push_back(TakeEntry(directionalShEntries, candidate.light, candidate.index, directionalHint));
    }

    if (sortByToonPriority && filled > 1) {
        SortSlots(newSlots, newSlots + filled, [](const LightSlot& a, const LightSlot& b) {
            return a.light->toonPriority > b.light->toonPriority;
        });
    } else if (filled > 2) {
        SortSlots(newSlots + 1, newSlots + filled, [](const LightSlot& a, const LightSlot& b) {
            return a.light->GetAgentNameSymbol().GetCRC() < b.light->GetAgentNameSymbol().GetCRC();
        });
    }

    // What was not carried over has dropped out: a baked light among it must be baked away.
    if (HasBakedEntries()) bakeStale = true;

    std::copy(std::begin(newSlots), std::end(newSlots), std::begin(slots));
    Install(pointShEntries, newPoints);
    Install(directionalShEntries, newDirectionals);
    nearestAmbient = ambient;
    nearestLightmapSpecular = specular;
    FillLocations(fromGroup);
}

void LightGroupInstance::FillLocations(const LightGroup* from) {
    mpLocationsGroup = nullptr;
    if (!from) return;
    const size_t count = from->lights.size();
    try {
        mLocations.assign(count, 0u);
    } catch (const std::bad_alloc&) {
        return; // changes then find their light by a search
    }
    auto place = [&](int32_t index, uint32_t kind, int32_t position) {
        if (index >= 0 && size_t(index) < count) mLocations[size_t(index)] = (kind << 24) | uint32_t(position);
    };
    for (int32_t i = 0; i < kSlotCount; ++i)
        if (slots[i].light) place(slots[i].groupIndex, 1, i);
    for (int32_t i = 0; i < pointShEntries.GetSize(); ++i) place(pointShEntries[i].groupIndex, 2, i);
    for (int32_t i = 0; i < directionalShEntries.GetSize(); ++i) place(directionalShEntries[i].groupIndex, 3, i);
    mpLocationsGroup = from;
    mLocationsVersion = from->lightsVersion;
}

// ---- Descriptions -------------------------------------------------------------------------------------------

// Records of the running game only: described by name and size, without members to stream.
void MetaTypeSetUp<LightGroupInstance>::Describe(MetaTypeBuilder<LightGroupInstance>&) {}

// Described by name, size and lifetime only: no members are streamed.
void MetaTypeSetUp<LightGroupInstance::SHLightEntry>::Describe(MetaTypeBuilder<LightGroupInstance::SHLightEntry>&) {}
