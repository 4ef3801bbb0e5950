#pragma once

#include <cstdint>

#include "GameEngine/core/Symbol.h"

// One value recorded in an event frame, under its key. Values form a singly linked list in the order they
// were added.
struct EventLogValue {
    EventLogValue* mpNext = nullptr;
    Symbol mKey;
};

// A closed event frame as the registry hands it to its sinks.
struct EventLogFrame {
    EventLogValue* mpFirstValue = nullptr;
};

// Structured event logging: a thread opens a frame, adds keyed values to it and closes it; closed frames
// go to the registered sinks. Every call does nothing while no event-log registry exists.
//
// The registry itself is not built yet: CreateRegistry makes none, so every frame is dropped.
class EventLog {
public:
    static void CreateRegistry();
    static void DestroyRegistry();

    // Opens a nested frame on the calling thread's event stack, tagged with its source location.
    static void BeginFrame(const char* sourceFile, int32_t sourceLine);
    // Adds a Symbol value under the key to the current frame; level 20 and above reaches the sinks at once.
    static void AddEventValue(const Symbol& key, const Symbol& value, int32_t level, int32_t flags);
    // Adds a 64-bit integer or a number under the key, with the value's type code and flags.
    static void AddEventValue64(const Symbol& key, int64_t value, int32_t typeCode, int32_t flags);
    static void AddEventNumberValue(const Symbol& key, double value, int32_t typeCode, int32_t flags);
    // Closes the calling thread's current frame. Never fails as seen by the caller.
    static void EndFrame();
};
