#pragma once

#include <cstdint>

class HandleObjectInfo;
class String;

// What the code below the script manager asks of it: garbage collection, running a text, the option that
// keeps the thread of an executed text alive after it yields, and cutting a record's script object from its
// object. The script subsystem installs its implementation when its Lua state exists and takes it away at
// shutdown; without it the one without scripts answers: nothing to collect, nothing run, no script objects.
//
// Main thread only, except ObjectDestroyed and Get, which any thread may call.
class ScriptServices {
public:
    virtual ~ScriptServices() = default;

    // Code 1 runs a full collection.
    virtual void CollectGarbage(int32_t code) = 0;
    // Compiles and runs the text as a script thread; the results are dropped. False when nothing ran.
    virtual bool ExecuteString(const String& text) = 0;
    virtual bool GetKeepYieldedThreads() const = 0;
    virtual void SetKeepYieldedThreads(bool keep) = 0;
    // When a script object stands for the record, cuts it from its object (the object then gets its script
    // reference dropped and Lua no longer reaches it).
    virtual void DetachScriptObject(HandleObjectInfo* record) = 0;
    // The engine object at this address is being destroyed: tables that scripts hold for it name no object
    // from now on. Any thread may call it; only the main thread's objects have script objects.
    virtual void ObjectDestroyed(const void* object) { (void)object; }

    // The installed implementation, or the one without scripts.
    static ScriptServices& Get();
    // Null puts the one without scripts back. Start-up and shutdown only.
    static void Install(ScriptServices* services);
};

// No script state: no garbage to collect, no text runs, no script object to detach.
class NullScriptServices final : public ScriptServices {
public:
    void CollectGarbage(int32_t) override {}
    bool ExecuteString(const String&) override { return false; }
    bool GetKeepYieldedThreads() const override { return mbKeepYieldedThreads; }
    void SetKeepYieldedThreads(bool keep) override { mbKeepYieldedThreads = keep; }
    void DetachScriptObject(HandleObjectInfo*) override {}

private:
    bool mbKeepYieldedThreads = false;
};
