#pragma once

#include <cstdint>

// An object that the engine frame updates once per frame, after the scenes, scripts, chores and agent
// modules of that frame. Objects join the head of the global list when they are made and leave it when they
// die; UpdateAll updates the newest first.
//
// An update may destroy its own object or others, and may make new ones: a destroyed object is not updated
// later in the same pass, and a new one waits for the next pass (it joins at the head).
//
// Main thread only.
class Periodic {
public:
    Periodic();
    virtual ~Periodic();
    Periodic(const Periodic&) = delete;
    Periodic& operator=(const Periodic&) = delete;

    virtual void Update() = 0;

    static void UpdateAll();
    static int32_t GetCount() { return sCount; }

private:
    Periodic* mpPrev = nullptr;
    Periodic* mpNext = nullptr;

    static inline Periodic* spFirst = nullptr;
    static inline Periodic* spLast = nullptr;
    // The next object of the pass in progress; moved on when that object leaves.
    static inline Periodic* spWalkNext = nullptr;
    static inline int32_t sWalkDepth = 0;
    static inline int32_t sCount = 0;
};
