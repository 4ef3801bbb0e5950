#pragma once

#include "GameEngine/containers/Set.h"
#include "GameEngine/core/Symbol.h"

class EventLoggerEvent;

// Which keys of event values an event store keeps. A store holds two filters: one decides whether a frame
// is stored at all, the other which values of a stored frame are written to its page. An excluded key
// never passes; otherwise an empty include set lets every key pass, and a non-empty one only its keys.
class EventLogKeyFilter {
public:
    // A key already present leaves the set unchanged.
    void Include(const Symbol& key) { mIncludeKeys.insert(key); }
    void Exclude(const Symbol& key) { mExcludeKeys.insert(key); }

    bool PassesKey(const Symbol& key) const;
    // Whether at least one key of the frame passes; false for a frame without keys.
    bool PassesAnyKey(const EventLoggerEvent& frame) const;

    Set<Symbol> mIncludeKeys;
    Set<Symbol> mExcludeKeys;
};
