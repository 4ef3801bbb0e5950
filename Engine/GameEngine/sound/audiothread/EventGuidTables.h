#pragma once

#include "GameEngine/core/Symbol.h"

#include "Host/audio/AudioBank.h"

#include <cstdint>
#include <map>
#include <string>

class AudioEventSystem;

namespace SoundSystemInternal::AudioThread {

// The Symbol of a GUID's text: the key game data names events, snapshots and buses by.
Symbol GuidKey(const AudioGuid& guid);

// GUIDs and prefix-less paths by key, ordered by the key's 64-bit value.
class GuidTable {
public:
    struct Entry {
        AudioGuid mGuid;
        Symbol mPath;
    };

    void Clear() { mEntries.clear(); }
    void Set(const Symbol& key, const Entry& entry) { mEntries[key.GetCRC()] = entry; }
    const AudioGuid* Find(const Symbol& key) const {
        auto found = mEntries.find(key.GetCRC());
        return found == mEntries.end() ? nullptr : &found->second.mGuid;
    }
    // The key of the first entry in key order whose path is path; empty for none (a walk: display names only).
    Symbol FindKeyByPath(const Symbol& path) const;
    size_t Size() const { return mEntries.size(); }
    const std::map<uint64_t, Entry>& GetEntries() const { return mEntries; }

private:
    std::map<uint64_t, Entry> mEntries;
};

// The four tables of the loaded banks: events, snapshots, dialog events (paths under "/Langs") and buses.
// Audio thread (the main thread only while the audio thread is parked).
class EventGuidTables {
public:
    // Empties and refills the tables from the loaded banks, in bank order (a later bank's entry wins).
    void BuildPathTables(const AudioEventSystem& events);
    void Clear();

    // Events, then snapshots, then dialog events.
    const AudioGuid* FindEventGuid(const Symbol& key) const;
    const AudioGuid* FindBusGuid(const Symbol& key) const { return mBuses.Find(key); }
    // Events, snapshots, dialog events, then buses: the first that has the path.
    Symbol FindKeyByPath(const Symbol& path) const;
    Symbol FindBusKeyByPath(const Symbol& path) const { return mBuses.FindKeyByPath(path); }
    // Seconds; 0 for a key no table has or whose description is no longer valid.
    float EventLength(const Symbol& key, const AudioEventSystem& events) const;

    const GuidTable& GetEvents() const { return mEvents; }
    const GuidTable& GetSnapshots() const { return mSnapshots; }
    const GuidTable& GetDialogEvents() const { return mDialogEvents; }
    const GuidTable& GetBuses() const { return mBuses; }
    // Moves on at every fill or clear: what was read from the tables before is stale when it differs.
    uint32_t GetGeneration() const { return mGeneration; }

private:
    uint32_t mGeneration = 1;
    GuidTable mEvents;
    GuidTable mSnapshots;
    GuidTable mDialogEvents;
    GuidTable mBuses;
};

// True for the two parameters the dialog channels drive themselves: "Stop Trigger" and "LangRes Trigger".
bool IsReservedEventParameterName(const Symbol& name);

} // namespace SoundSystemInternal::AudioThread
