#pragma once

#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/Symbol.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <vector>

namespace SoundSystemInternal::AudioThread {

// The bus volumes of one snapshot as the main thread sends them with a channel: levels in dB by bus key, and the
// time a bus takes to fade to them. Never changed once sent; freed with its last reference.
struct BusSnapshotBlock {
    static void RefCountHook(BusSnapshotBlock* block, int delta) {
        // Only a release can free the block (saying so also keeps the compiler from seeing a use after free).
        if (block->mRefCount.fetch_add(delta, std::memory_order_acq_rel) + delta == 0 && delta < 0) delete block;
    }

    std::atomic<int32_t> mRefCount{0};
    std::map<Symbol, float> mBusVolumes;
    float mFadeTime = 1.0f;
};

// The snapshots of the live channels. Every bus fades to the quietest level any live contribution gives it; a bus
// whose contribution goes fades back to 0 dB.
//
// Lifecycle: Add -> SetIntensity (any number) -> Remove; the next Resolve (low-level mode) or DiscardRemoved
// (event mode, where nothing is heard of them) erases the removed ones, so they never pile up.
class SnapshotContributions {
public:
    struct Contribution {
        Ptr<BusSnapshotBlock> mpBlock;
        float mIntensity = 1.0f;
        bool mbRemoved = false;
        bool mbNew = true;
    };

    // -1 without a block.
    int32_t Add(const Ptr<BusSnapshotBlock>& block, float intensity) {
        if (!block) return -1;
        const int32_t id = mNextId++;
        mContributions[id] = Contribution{block, intensity, false, true};
        mbDirty = true;
        return id;
    }
    void Remove(int32_t id) {
        auto found = mContributions.find(id);
        if (found == mContributions.end()) return;
        found->second.mbRemoved = true;
        mbDirty = true;
    }
    void SetIntensity(int32_t id, float intensity) {
        auto found = mContributions.find(id);
        if (found == mContributions.end()) return;
        found->second.mIntensity = intensity;
        mbDirty = true;
    }

    // Moves the buses towards what the live contributions give them. Buses is a map from bus key to a bus with
    // a public mSnapshotContribution and SetFade(targetDb, seconds), which fades from the level it has now.
    template <class Buses>
    void Resolve(const Buses& buses);
    // Erases the removed contributions without touching a bus.
    void DiscardRemoved() {
        std::erase_if(mContributions, [](const auto& entry) { return entry.second.mbRemoved || !entry.second.mpBlock; });
        mbDirty = false;
    }

    const Contribution* Find(int32_t id) const {
        auto found = mContributions.find(id);
        return found == mContributions.end() ? nullptr : &found->second;
    }
    size_t GetCount() const { return mContributions.size(); }
    bool IsDirty() const { return mbDirty; }

private:
    static constexpr float kShortestFade = 0.001f;

    std::map<int32_t, Contribution> mContributions;
    int32_t mNextId = 0;
    bool mbDirty = false;
};

template <class Buses>
void SnapshotContributions::Resolve(const Buses& buses) {
    if (!mbDirty) return;
    mbDirty = false;
    struct Winner {
        float mVolume;
        int32_t mId;
    };
    std::map<Symbol, Winner> winners;
    std::vector<int32_t> erased, fresh;
    for (const auto& [id, contribution] : mContributions) {
        if (contribution.mbRemoved || !contribution.mpBlock) {
            erased.push_back(id);
            continue;
        }
        if (contribution.mbNew) fresh.push_back(id);
        for (const auto& [bus, level] : contribution.mpBlock->mBusVolumes) {
            const float volume = level * contribution.mIntensity;
            auto [at, inserted] = winners.try_emplace(bus, Winner{volume, id});
            // Only a strictly quieter level replaces: the first of equals wins.
            if (!inserted && volume < at->second.mVolume) at->second = Winner{volume, id};
        }
    }
    for (const auto& [key, winner] : winners) {
        auto found = buses.find(key);
        if (found == buses.end() || !found->second) continue;
        auto& bus = *found->second;
        if (bus.mSnapshotContribution == winner.mId) continue;
        const Contribution& won = mContributions.at(winner.mId);
        float fade = 0.0f;
        if (won.mbNew) {
            fade = won.mpBlock->mFadeTime;
        } else if (const Contribution* current = Find(bus.mSnapshotContribution);
                   current && current->mbRemoved && current->mpBlock) {
            fade = current->mpBlock->mFadeTime;
        }
        bus.SetFade(winner.mVolume, std::max(fade, kShortestFade));
        bus.mSnapshotContribution = winner.mId;
    }
    for (const auto& [key, pointer] : buses) {
        if (!pointer) continue;
        auto& bus = *pointer;
        const Contribution* current = Find(bus.mSnapshotContribution);
        if (!current || !current->mbRemoved) continue;
        bus.SetFade(0.0f, std::max(current->mpBlock ? current->mpBlock->mFadeTime : 0.0f, kShortestFade));
        bus.mSnapshotContribution = -1;
    }
    for (int32_t id : erased) mContributions.erase(id);
    for (int32_t id : fresh) mContributions[id].mbNew = false;
}

} // namespace SoundSystemInternal::AudioThread
