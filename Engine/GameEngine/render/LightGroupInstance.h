#pragma once

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/containers/LinkedList.h"
#include "GameEngine/core/BoundingBox.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/core/Transform.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"

#include <cstdint>
#include <vector>

class LightGroup;
class LightInstance;
class RxRenderResource;

// A light offered to one object by its group, with the rank it gets there.
struct LightCandidate {
    LightInstance* light = nullptr;
    float score = 0.0f;
    bool keyLight = false;
    uint32_t order = 0; // arrival, which breaks ties
    int32_t index = -1; // the light's place in its group's list
};

// Candidates in rank order: key lights first, then higher scores; a new candidate goes after every one that
// ranks equal to it. Kept in a plain array whose storage survives Clear, so a selection allocates nothing
// once the arrays have grown. Insert appends; Sort puts the set in rank order before it is read.
class LightCandidateSet {
public:
    static bool RanksBefore(const LightCandidate& a, const LightCandidate& b) {
        if (a.keyLight != b.keyLight) return a.keyLight;
        return a.score > b.score;
    }
    static bool RanksEqual(const LightCandidate& a, const LightCandidate& b) {
        return !RanksBefore(a, b) && !RanksBefore(b, a);
    }

    void Insert(const LightCandidate& candidate) {
        // Taken-out candidates are gone for good: reuse their room before the set grows.
        if (mFirst > 0 && mFirst == mItems.size()) Clear();
        mItems.push_back(candidate);
        mItems.back().order = static_cast<uint32_t>(mItems.size());
    }
    void Sort();
    // Erases the last candidate and every candidate that ranks equal to it.
    void EraseLastRank();
    void KeepFirst() {
        if (mItems.size() > 1) mItems.resize(1);
    }
    void Clear() {
        mItems.clear();
        mFirst = 0;
    }
    bool Empty() const { return mFirst >= mItems.size(); }
    size_t Size() const { return mItems.size() - mFirst; }
    const LightCandidate& Front() const { return mItems[mFirst]; }
    LightCandidate PopFront() { return mItems[mFirst++]; }
    const LightCandidate& operator[](size_t i) const { return mItems[mFirst + i]; }

private:
    // The score as a number that sorts ascending in rank order.
    static uint32_t ScoreKey(float score);

    std::vector<LightCandidate> mItems;
    size_t mFirst = 0;
    // Sort's working storage, kept so that a warm set sorts without allocating.
    std::vector<uint32_t> mKeys;
    std::vector<uint32_t> mKinds;
    std::vector<LightCandidate> mSorted;
};

// One per-pixel light of an object's selection.
struct LightSlot {
    LightInstance* light = nullptr;
    float weight = 0.0f;
    float changeCount = 0.0f;
    bool baked = false;
    int32_t groupIndex = -1; // the light's place in the group it was selected from
};

// The selection of lights one lit object makes from one light group: up to four per-pixel lights (the slots)
// and every other light as an entry of the spherical-harmonics lists, with the nearest local ambient and
// lightmap specular lights. A light keeps its change count and baked mark while it stays among the slots or in
// the same entry list.
//
// Lifecycle: made by its owner (a mesh render object or a particle bucket), given a group name, bounds and
// flags, then attached with SetGroup; it leaves its group when destroyed, and a group destroyed first leaves
// it without one (ForgetGroup). A copy joins no group's list and holds no render resources: owners attach only
// instances they never copy again.
class LightGroupInstance : public ListNode<LightGroupInstance> {
public:
    struct SHLightEntry {
        LightInstance* light = nullptr;
        float changeCount = 0.0f;
        bool baked = false;
        int32_t groupIndex = -1; // the light's place in the group it was selected from
    };

    static constexpr int32_t kSlotCount = 4;

    LightGroupInstance();
    LightGroupInstance(const LightGroupInstance& other);
    LightGroupInstance& operator=(const LightGroupInstance&) = delete;
    virtual ~LightGroupInstance();

    void SetGroup(LightGroup* newGroup);
    void LeaveGroup();
    void ForgetGroup();
    void Reset();
    // The light (or every light, for null) changed: mark it and select again.
    void OnLightChanged(LightInstance* light);
    // The same, told by `from`, in whose list the light stands at `index`: a selection made from that group
    // finds the light's slot or entry at once rather than by a search.
    void OnLightChanged(LightInstance* light, const LightGroup* from, int32_t index);
    // Selects from the group for an object placed at `world`; null selects nothing.
    void SelectLights(LightGroup* fromGroup, const Transform& world, float radiusScale);
    bool HasBakedEntries() const;
    // The render resources of the drawing code go with the instance.
    void ReleaseRenderResources();

    RxRenderResource* renderResources[2] = {nullptr, nullptr};
    uint32_t lightBufferVariance[2] = {0, 0};
    LightSlot slots[kSlotCount];
    DCArray<SHLightEntry> pointShEntries;
    DCArray<SHLightEntry> directionalShEntries;
    LightInstance* nearestAmbient = nullptr;
    LightInstance* nearestLightmapSpecular = nullptr;
    LightGroup* group = nullptr;
    Symbol groupName;
    Sphere boundingSphere;
    BoundingBox boundingBox;
    uint32_t stateFlags = 0;
    bool bakeStale = false;
    bool needsSelection = true;
    bool hasLightmap = false;
    bool hasNonLightmap = false;
    bool textureFlag3 = false;
    bool hasSpecular = false;
    bool sortByToonPriority = false;
    bool textureFlag5 = false;

private:
    // Where each light of the group it was made from stands in the selection, by the light's place in the
    // group's list: 0 for nowhere, else the kind (1 slot, 2 point entry, 3 directional entry) in the top
    // byte and the position below. Valid while that group's list has not lost a light since.
    void FillLocations(const LightGroup* from);
    void MarkChangedAt(LightInstance* light);
    std::vector<uint32_t> mLocations;
    const LightGroup* mpLocationsGroup = nullptr;
    uint32_t mLocationsVersion = 0;
};

template <>
struct MetaTypeName<LightGroupInstance> {
    static constexpr auto kName = MetaName("LightGroupInstance");
};
template <>
struct MetaTypeSetUp<LightGroupInstance> {
    static void Describe(MetaTypeBuilder<LightGroupInstance>& b);
};
template <>
struct MetaTypeName<LightGroupInstance::SHLightEntry> {
    static constexpr auto kName = MetaName("LightGroupInstance::SHLightEntry");
};
template <>
struct MetaTypeSetUp<LightGroupInstance::SHLightEntry> {
    static void Describe(MetaTypeBuilder<LightGroupInstance::SHLightEntry>& b);
};
