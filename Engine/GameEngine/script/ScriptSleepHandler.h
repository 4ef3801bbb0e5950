#pragma once

#include <atomic>
#include <cstdint>

struct lua_State;

// Work that keeps a script thread asleep until it is done (a web request, a background job). The script
// manager calls Update once a frame on the main thread; when mbDone is set it wakes the thread with the
// values PushResults leaves on the main state. When the thread stops waiting before the work is done, the
// handler is told with Abandon and handed over to the manager, which keeps updating it until it is done and
// then lets it go.
//
// Held counted (Ptr); the last holder deletes it.
class ScriptSleepHandler {
public:
    ScriptSleepHandler() = default;
    ScriptSleepHandler(const ScriptSleepHandler&) = delete;
    ScriptSleepHandler& operator=(const ScriptSleepHandler&) = delete;
    virtual ~ScriptSleepHandler() = default;

    // Handlers with work to step, to let go or results to give override these.
    virtual void Update() {}
    virtual void Abandon() {}
    virtual void PushResults(lua_State*) {}

    static void RefCountHook(ScriptSleepHandler* target, int delta) {
        // Only a release can free it (saying so also keeps the compiler from seeing a use after free).
        if (target->mRefCount.fetch_add(delta, std::memory_order_acq_rel) + delta == 0 && delta < 0) delete target;
    }

    bool mbDone = false;

private:
    std::atomic<int32_t> mRefCount{0};
};
