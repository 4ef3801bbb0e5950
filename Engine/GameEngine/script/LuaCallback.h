#pragma once

#include "GameEngine/core/String.h"

#include <cstddef>
#include <vector>

struct lua_State;
struct MetaClassDescription;

// A call of a global Lua function that another thread asks for: the function's name and copies of the
// argument values with their types. Any thread builds one and hands it to QueueLuaCallback; the script
// manager runs the queue on the main thread once a frame and throws it away when it shuts down.
//
// A record is not shared until it is queued, so building it takes no lock.
class QueuedScriptCallback {
public:
    QueuedScriptCallback() = default;
    explicit QueuedScriptCallback(const String& functionName) : mFunctionName(functionName) {}
    ~QueuedScriptCallback();
    QueuedScriptCallback(const QueuedScriptCallback&) = delete;
    QueuedScriptCallback& operator=(const QueuedScriptCallback&) = delete;

    // Appends a copy of the value (made with its type's lifetime functions); false, with nothing appended,
    // when the copy cannot be made.
    bool AddArgument(const void* value, MetaClassDescription* type);
    // Pushes every argument in order as the engine pushes values of its types.
    void PushArguments(lua_State* L) const;
    // Calls the global function of the name with the arguments (as the engine calls into Lua); a name that
    // names no function is a script error. Nothing for an empty name.
    void Invoke(lua_State* L) const;

    int32_t CountArguments() const { return int32_t(mArguments.size()); }

    String mFunctionName;

private:
    struct Argument {
        void* mpValue;
        MetaClassDescription* mpType;
    };
    std::vector<Argument> mArguments;
};

// Hands the record to the queue, which owns it from then on (a null record is ignored). Any thread.
void QueueLuaCallback(QueuedScriptCallback* record);

namespace LuaCallback {
// Runs every queued record in queue order, records queued meanwhile (by a running callback or by another
// thread) included, and frees them. Main thread; no lock is held while Lua runs.
void RunQueued(lua_State* L);
// Frees every queued record without running it.
void ClearQueued();
int32_t CountQueued();
} // namespace LuaCallback
