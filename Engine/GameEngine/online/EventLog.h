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
class EventLog {
public:
    // Opens a nested frame on the calling thread's event stack, tagged with its source location.
    static void BeginFrame(const char* sourceFile, int32_t sourceLine);
    // Adds a Symbol value under the key to the current frame; level 20 and above reaches the sinks at once.
    static void AddEventValue(const Symbol& key, const Symbol& value, int32_t level, int32_t flags);
    // Closes the calling thread's current frame. Never fails as seen by the caller.
    static void EndFrame();
};
