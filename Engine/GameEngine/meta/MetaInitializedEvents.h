#pragma once

// While one lives on a thread, the descriptions that thread initialises hold their "Meta Class Initialized"
// events back; the last one to go logs them. The builds of compiled descriptions hold a lock of their own, and
// the event log's sinks take theirs, under which they may describe a type: no event is logged under the first.
class MetaInitializedEventsHeld {
public:
    MetaInitializedEventsHeld();
    ~MetaInitializedEventsHeld();
    MetaInitializedEventsHeld(const MetaInitializedEventsHeld&) = delete;
    MetaInitializedEventsHeld& operator=(const MetaInitializedEventsHeld&) = delete;
};
