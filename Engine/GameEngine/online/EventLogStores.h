#pragma once

// The event-log stores: the store manager, the upload list and the session event log.
//
// Not built yet: none is made; their steps do nothing.
class EventLogStoreManager {
public:
    static void Create() {}
    static void Update() {}
    // Flushes, then deletes.
    static void Destroy() {}
};

class EventLogUploader {
public:
    static void Create() {}
    static void Destroy() {}
};

class SessionEventLog {
public:
    static void Create() {}
    static void Start() {}
    // Flushes, then deletes.
    static void Destroy() {}
};
