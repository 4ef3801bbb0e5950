#pragma once

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/resource/Handle.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct lua_State;
struct MetaClassDescription;
struct Vector2;
struct Vector3;
struct Color;
struct Quaternion;
struct Polar;
template <class T>
struct TRange;
class Blowfish;
class ContainerInterface;
class HandleObjectInfo;
class PlaybackController;
class PropertySet;
struct ResourceScriptHost;
class ScriptObject;
class Callbacks;
class ScriptSleepHandler;
struct ScriptFunctionEntry;
struct ScriptFunctionList;

// One input event as a script handler receives it: a new table with "code", "type", "x", "y", "controller",
// "agent" (the agent's table or nil) and "agentName" ("" without an agent).
struct ScriptInputEvent {
    int32_t mCode = 0;
    int32_t mType = 0;
    float mX = 0.0f;
    float mY = 0.0f;
    int32_t mController = 0;
    ScriptObject* mpAgentObject = nullptr;
    String mAgentName;
};

// The owner of the process's one Lua state, and every operation that builds it, steps it, runs scripts in it
// and moves values across it. A set of process-wide operations over records of the main thread, not an
// object with instances.
//
// Life of the state:
//   Initialize   builds a fresh state in a fixed order (the old one is shut down first): allocator, standard
//                libraries with the older names, the engine searcher and file functions, every registered
//                script function, the interned keys, the function-reference table, the start-up chunks, the
//                metatables, the globals "loaded" and "sceneOpenedFromTool", then the preference scripts;
//   Update       once per frame (game frame time): collection step, sleep handlers, a pending restart (rebuild, then run the
//                pending file), the pass over script threads, the reaping of dead threads;
//   Shutdown     ends every script object and thread, releases every registry reference, closes the state.
// Engine start-up builds the state with (false, true); the first frame's Update rebuilds it with (true, true)
// and runs the pending boot script.
//
// Main thread only. Lua errors never reach engine code: calls into Lua are protected or run as script
// threads, and the argument readers never raise.
class ScriptManager {
public:
    // ---- State and lifecycle -----------------------------------------------------------------------------

    static void Initialize(bool runSystemFile, bool runEngineScript);
    static void Shutdown();
    // The game frame time (scaled, 0 for a skipped frame) counts timed sleeps down.
    static void Update(float frameTime);
    static void SetPendingScript(const String& name, bool loaded);
    static const String& GetPendingScript();
    // What became of a script file run: it ran to its end, was not there, did not load (unreadable, not a
    // script chunk, not compilable), or stopped on an error.
    enum eRunOutcome : int32_t { eRun_None = 0, eRun_Ran, eRun_Missing, eRun_NotLoaded, eRun_Failed };
    // The outcome of the last pending script that Update ran, with its name; answered once (eRun_None until
    // the next pending script runs).
    static eRunOutcome TakePendingScriptOutcome(String& name);
    // Copied into the global "sceneOpenedFromTool" by the next Initialize, then cleared.
    static void SetSceneOpenedFromTool(bool fromTool);

    static lua_State* GetState();
    static bool IsRunning();
    // The coroutine of the running script thread, else the main state (null without a state).
    static lua_State* GetCurrentState();
    // The running script thread, or null outside thread runs.
    static ScriptObject* GetCurrentThread();

    static void RunEngineScript();
    static void RunSystemFile();
    // The preference "Use Agent Metatables": agents' tables read and write their properties through the agent
    // metatable instead of carrying "mProps".
    static bool UseAgentMetatables();
    // Where the preference scripts' names are read ("Engine Script", "LUA System File"); engine start-up
    // gives the preferences. Null: no preference scripts.
    static void SetPreferencesSource(PropertySet* (*source)());
    static auto GetPreferencesSource() -> PropertySet* (*)();
    // What the resource framer runs its configuration scripts with: this manager's state, opened without the
    // system file or the engine script when there is none (engine start-up installs it in the framer).
    static const ResourceScriptHost& GetResourceScriptHost();
    // What holds script references or function names outside the scripting core (input mappers, cursors)
    // installs a hook when it first holds one; Shutdown runs the hooks, in the order installed, before the
    // state goes, so that nothing keeps a reference into a closed state. Adding a hook twice keeps one.
    using ReleaseHook = void (*)();
    static void AddReleaseHook(ReleaseHook hook);
    static void RemoveReleaseHook(ReleaseHook hook);
    // What Update asks of the groups above it before it rebuilds the state for a pending script: the render
    // thread gone idle, the event logs handed to their upload. Engine start-up installs them; null removes.
    struct PendingScriptHooks {
        void (*mpWaitRenderIdle)() = nullptr;
        void (*mpHandEventLogsToUpload)() = nullptr;
    };
    static void SetPendingScriptHooks(const PendingScriptHooks* hooks);
    static const PendingScriptHooks* GetPendingScriptHooks();

    // ---- Interned keys -----------------------------------------------------------------------------------

    enum InternedKey : int32_t {
        eKey_ScriptObject,
        eKey_X,
        eKey_Y,
        eKey_Z,
        eKey_W,
        eKey_R,
        eKey_G,
        eKey_B,
        eKey_A,
        eKey_Code,
        eKey_Type,
        eKey_Controller,
        eKey_Agent,
        eKey_AgentName,
        eKey_Yaw,
        eKey_Pitch,
        eKey_Min,
        eKey_Max,
        eKey_Count
    };
    static const char* InternedKeyText(InternedKey key);
    // Pushes the key's string by one registry read (a fresh string while no state holds the keys).
    static void PushInternedKey(lua_State* L, InternedKey key);
    static void PushScriptObjectKey(lua_State* L);
    static int32_t GetInternedKeyX();
    static int32_t GetInternedKeyY();
    static int32_t GetInternedKeyZ();

    // ---- Agent set-up callbacks --------------------------------------------------------------------------

    static const std::vector<int32_t>& GetAgentSetupCallbacks();
    static void AddAgentSetupCallback(int32_t reference);
    static const String& GetLastFileRun();
    // The game's own name for the script it is in (saved games run it after a load); kept across rebuilds.
    static const String& GetCurrentScriptName();
    static void SetCurrentScriptName(const String& name);

    // ---- Registration ------------------------------------------------------------------------------------

    // Every entry of the list into the state: fields of the named global table, or globals.
    static void InstallList(lua_State* L, const ScriptFunctionList& list);
    static void InstallFunction(lua_State* L, const ScriptFunctionEntry& entry, const char* tableName);

    // ---- Script files and calls into Lua -----------------------------------------------------------------

    // The magic that stands where the chunk signature was.
    static constexpr uint8_t kChunkMagic[4] = {0x1B, 0x4C, 0x45, 0x6E};
    static constexpr uint8_t kChunkSignature[4] = {0x1B, 0x4C, 0x75, 0x61};
    // Script files larger than this are refused before they are read.
    static constexpr uint64_t kMaxScriptFileSize = 64ull << 20;

    // A Lua status with one value left on the stack: 0 and the chunk; 7 and "Couldn't read file: %s" or
    // "Unencrypted: %s"; else lua_load's status and error value (a syntax error with a line becomes a rich
    // error object).
    static int32_t LoadFile(lua_State* L, const char* path);
    // LoadFile's second half, on the file's bytes (deciphered in place): the magic test, the cipher and lua_load
    // under an allocation cap that the chunk's size sets, so that counts inside a hostile chunk cannot make
    // the loader take memory the file cannot fill.
    static int32_t LoadChunk(lua_State* L, uint8_t* bytes, uint64_t size, const char* path);
    // The writer's and the reader's halves of the chunk cipher: the magic and the whole 8-byte blocks after it.
    static void EncipherChunk(uint8_t* buffer, uint64_t size, const Blowfish& cipher);
    static void DecipherChunk(uint8_t* buffer, uint64_t size, const Blowfish& cipher);
    static bool RunFile(const String& name);
    // RunFile that also tells what became of the file.
    static bool RunFile(const String& name, eRunOutcome& outcome);
    static DCArray<String> ExecuteString(const String& text);
    static Ptr<ScriptObject> RunString(const String& text);
    static String ValueToString(lua_State* L, int index);
    static bool FixupLegacyScript(lua_State* L, const char* text, size_t length);

    // Calls as script threads (the default) or as protected calls.
    static bool GetCallsAsThreads();
    static void SetCallsAsThreads(bool asThreads);

    static void CallFunction(lua_State* L, int functionIndex);
    static void CallReference(int32_t reference);
    static void CallReference(int32_t reference, const String& text);
    static void CallReference(int32_t reference, const String& text1, const String& text2);
    static void CallReference(int32_t reference, Ptr<ScriptObject> first, Ptr<ScriptObject> second);
    static bool CallReferenceWithString(int32_t reference, const String& text);
    static bool GetGlobalFunction(lua_State* L, const String& name, int& index);
    static void CallGlobal(const String& name, Ptr<ScriptObject> first = nullptr, Ptr<ScriptObject> second = nullptr);
    static bool CallGlobalFunction(const String& name);
    static bool HasGlobalFunction(const String& name);
    static int32_t FindGlobalFunction(const String& name);
    static int32_t GetFunctionArgument(lua_State* L, int index);
    static void ReleaseReference(int32_t reference);
    static bool ProtectedCallFrom(lua_State* L, int functionIndex);
    static bool ProtectedCall(lua_State* L, int argumentCount, int resultCount);
    static void CallInputHandler(lua_State* L, int32_t reference, const ScriptInputEvent& event);
    static void CallInputHandlerMethod(lua_State* L, int32_t tableReference, const String& method,
                                       const ScriptInputEvent& event);
    static void PushInputEvent(lua_State* L, const ScriptInputEvent& event);

    // Lua-facing replacements.
    static int LuaSearcher(lua_State* L);
    static int LuaDoFile(lua_State* L);
    static int LuaLoadFile(lua_State* L);

    // ---- Errors and stack traces -------------------------------------------------------------------------

    static void PushRichError(lua_State* L, const String& message, const String& file, int32_t line);
    static bool ReadRichError(lua_State* L, int index, String& message, String& file, int32_t& line);
    static void EnsureRichErrorMetatable(lua_State* L);
    static int RichErrorToString(lua_State* L);
    static int LuaError(lua_State* L);
    static int PanicHandler(lua_State* L);
    static String GetStackTrace(lua_State* L);
    static String GetLocationString();
    static String GetLocationStringIfRunning();
    // A script error on the console while a script runs.
    static void ReportError();
    // The same, with a reason, for the argument readers and the script functions.
    static void ReportArgumentError(const char* what, int index);

    // ---- Engine values pushed to Lua ---------------------------------------------------------------------

    // Exactly one value; answers the script object whose table was pushed (counted), or empty.
    static Ptr<ScriptObject> PushValue(lua_State* L, const void* value, MetaClassDescription* type);
    static int PushVector3(lua_State* L, const Vector3& value);
    static Vector3* NewVector3(lua_State* L, const Vector3& value);
    static int PushVector2(lua_State* L, const Vector2& value);
    static int PushQuaternion(lua_State* L, const Quaternion& value);
    static int PushColor(lua_State* L, const Color& value);
    static int PushPolar(lua_State* L, const Polar& value);
    static int PushRange(lua_State* L, const TRange<float>& value);
    static int PushSymbol(lua_State* L, const Symbol& value);
    static int PushDialogId(lua_State* L, uint64_t id);
    static int PushHandleRecord(lua_State* L, HandleObjectInfo* record);
    static int PushText(lua_State* L, const String& text);
    // Pushes an engine object's table (found or made on first use), or nil for a null object.
    static int PushObject(lua_State* L, void* object, MetaClassDescription* type);

    // ---- Property values through script tables -----------------------------------------------------------

    // The value the key resolves to (parents searched depth first), or nil. A container value marks its key
    // as handed to scripts and remembers the set's handle in its proxy. A key without a value is reported on
    // "ScriptOutput" when asked.
    static void PushPropertyValue(lua_State* L, PropertySet* set, const Symbol& key, bool report);
    // The same for the set of a handle record (loaded on demand; nil without a set).
    static void PushPropertyValueOfRecord(lua_State* L, HandleObjectInfo* record, const Symbol& key, bool report);
    // Stores the Lua value at index into an existing key by the key's type; answers whether it stored.
    static bool SetPropertyFromLua(lua_State* L, PropertySet* set, const Symbol& key, int index);
    static bool SetPropertyFromLuaOfRecord(lua_State* L, HandleObjectInfo* record, const Symbol& key, int index);
    // The type a handle description refers to (Handle<Chore> gives Chore), or null.
    static MetaClassDescription* GetHandleResourceType(MetaClassDescription* handleType);

    // ---- Containers through script tables ----------------------------------------------------------------

    // Writes the Lua value at valuePosition into the container by its element type (nil writes a default
    // element): at the position read from indexPosition when that is not 0 (replacing; a position outside
    // the elements is a script error), else added at the end; keyed containers take the key read from
    // keyPosition (0: none) and need one. Answers whether it wrote; every refusal is a script error.
    static bool WriteContainerElement(lua_State* L, ContainerInterface* container, int indexPosition,
                                      int valuePosition, int keyPosition);
    // The position of the first element whose String key equals the text, or -1 (containers with other keys
    // find nothing).
    static int32_t FindContainerElementByName(ContainerInterface* container, const String& name);
    // ---- Argument readers (none of them raises) ----------------------------------------------------------

    static bool IsStringArgument(lua_State* L, int index);
    static const char* GetStringArgument(lua_State* L, int index);
    static bool IsNilArgument(lua_State* L, int index);
    static bool IsSymbolArgument(lua_State* L, int index);
    static bool IsVector3Argument(lua_State* L, int index);
    static bool IsScriptObjectTable(lua_State* L, int index);
    // The same, with the key that PushScriptObjectKey pushes already on the stack at keyIndex: a caller that
    // asks about many tables pushes it once rather than once per table.
    static bool IsScriptObjectTable(lua_State* L, int index, int keyIndex);

    // Lenient plain readers: no message, the fallback for anything else.
    static float GetNumberArgument(lua_State* L, int index, float fallback = 0.0f);
    static int32_t GetIntegerArgument(lua_State* L, int index, int32_t fallback = 0);
    static bool GetBoolArgument(lua_State* L, int index);
    static String GetTextArgument(lua_State* L, int index);

    static Symbol GetSymbolArgument(lua_State* L, int index);
    static Vector3* ToVector3(lua_State* L, int index);
    static bool GetVector3Argument(lua_State* L, int index, Vector3& out);
    static bool GetVector2Argument(lua_State* L, int index, Vector2& out);
    static bool GetColorArgument(lua_State* L, int index, Color& out);
    static bool ReadQuaternion(lua_State* L, int index, Quaternion& out);
    static bool GetPolarArgument(lua_State* L, int index, Polar& out);
    static bool GetRangeArgument(lua_State* L, int index, TRange<float>& out);
    static int32_t GetOneBasedIndexArgument(lua_State* L, int index);
    static Ptr<ScriptObject> GetScriptObjectArgument(lua_State* L, int index, bool quiet);
    // The script-object reader as script functions use it: nil is silently no object, any other value that
    // names no script object is a script error.
    static Ptr<ScriptObject> GetPropertySetArgument(lua_State* L, int index);
    // The engine object of the type behind an argument: a script object of that type, or a handle object
    // whose resource is of that type (loaded on demand; a handle of another type is a script error). Null
    // when there is none. A type with the container flag is matched by that flag: containers stand for
    // themselves, and a handle's resource must be a container. The object may be used within the call only.
    static void* GetObjectArgument(lua_State* L, int index, MetaClassDescription* type);
    template <class T>
    static T* GetObjectArgument(lua_State* L, int index) {
        return static_cast<T*>(GetObjectArgument(L, index, TypeDescriptionOf<T>()));
    }
    // A container behind an argument (its script object, or a handle object whose resource is a
    // container), or null; the owning set is the one recorded when the container was handed to scripts.
    static ContainerInterface* GetContainerArgument(lua_State* L, int index, HandleBase* owningSet = nullptr);
    // The live agent of a name (text or number), an agent's script object, or a handle object whose
    // resource is an agent (loaded on demand); null when there is none (or no agents at all). A name
    // without an agent is silent; any other object, or a resource of another type, is a script error.
    static void* GetAgentArgument(lua_State* L, int index);
    // A handle on a resource of the type: a name (the type's extension is added when the name has none), a
    // Symbol naming it, or a handle object whose resource is of that type (another type, or an object that
    // is no resource, is a script error). The record is found or made; nothing is loaded. Empty for
    // anything else.
    static HandleBase GetHandleArgument(lua_State* L, int index, MetaClassDescription* type);
    template <class T>
    static Handle<T> GetHandleArgument(lua_State* L, int index) {
        return Handle<T>(GetHandleArgument(L, index, TypeDescriptionOf<T>()));
    }
    // A handle of any type: a name whose extension chooses the type, a Symbol of a record that exists, or a
    // handle object (an object that is no resource is a script error).
    static HandleBase GetHandleBaseArgument(lua_State* L, int index);
    static HandleBase GetResourceHandleArgument(lua_State* L, int index) { return GetHandleBaseArgument(L, index); }
    // The untyped record of a handle argument (GetHandleBaseArgument's record), or null.
    static Ptr<HandleObjectInfo> GetHandleObjectInfoArgument(lua_State* L, int index);
    static HandleBase FindResourceHandle(const String& address, MetaClassDescription* type);
    static void GetDialogIdArgument(lua_State* L, int index, uint64_t& id, Symbol& name);
    static void PopFloatIfFloat(lua_State* L, MetaClassDescription* type, float& out);

    // ---- Script memory and garbage collection ------------------------------------------------------------

    static constexpr uint32_t kSmallBlockLimit = 4096;
    static constexpr int64_t kLargeBytesLimit = 0x500000;
    static constexpr double kPressureLimit = 0.8;
    static constexpr double kStepInterval = 1.0 / 3.0;
    static constexpr double kStepBudget = 1.0 / 30.0;

    static void* LuaAlloc(void* userData, void* block, size_t oldSize, size_t newSize);
    static void LuaFree(void* block);
    static bool NeedsGarbageCollection();
    static void StepGarbageCollection();
    static void CollectGarbage(int32_t code);
    static int32_t CountScriptObjects();
    static int32_t CountScriptObjectCapacity();
    static void FreeSmallBlockRegion();
    static bool HasSmallBlockRegion();
    static bool IsInSmallBlockRegion(const void* block);
    static int64_t GetLargeBlockBytes();
    static double GetRegionPressure();

    // What the collection steps did, for the console and for measurements.
    struct CollectionStats {
        uint32_t mStepBursts = 0;     // timed bursts that ran
        uint32_t mFullCollections = 0;
        double mLastBurstSeconds = 0; // length of the last burst
        double mLongestBurstSeconds = 0;
        double mShortestGapSeconds = 0; // shortest time between two bursts (0 before the second)
    };
    static const CollectionStats& GetCollectionStats();
    static void ResetCollectionStats();

    // ---- Script threads ----------------------------------------------------------------------------------

    static Ptr<ScriptObject> StartThread(lua_State* L, int functionIndex, int resultCount);
    static int NewThreadObject(lua_State* L);
    static void ResumeThread(ScriptObject* thread, int argumentCount);
    static void WakeThread(ScriptObject* thread, int argumentCount);
    static void ReapDeadThreads();
    static void KillAllThreads();
    static void KillThreadNow(ScriptObject* thread);
    static void WakeAllThreads();
    static void SleepAllThreads();
    // The coroutine of a thread (pushed from its registry reference is not needed: answered directly), or null.
    static lua_State* GetThreadState(ScriptObject* thread);

    // Sleep entry points. Without a thread (null, or no thread running) they report a script error and
    // change nothing; a dead thread is left alone. They only mark the thread: the calling script function
    // yields afterwards.
    static bool SleepThread(ScriptObject* thread);
    static bool SleepThreadFor(ScriptObject* thread, float seconds);
    static bool SleepThreadOnHandler(ScriptObject* thread, const Ptr<ScriptSleepHandler>& handler);
    // Sleeps until the dialog-tree instance (or, when given, the legacy dialog) ends; nothing when both ids
    // are -1.
    static bool WaitForDialog(ScriptObject* thread, int32_t dlgInstanceId, int32_t dialogId);
    // Where a thread waiting on a dialog-tree run finds the run's end callbacks (null: not running). The
    // dialog runtime installs it with its manager and removes it with it.
    using DlgInstanceEndCallbacksSource = Callbacks* (*)(int32_t id);
    static void SetDlgInstanceEndCallbacksSource(DlgInstanceEndCallbacksSource source);
    static DlgInstanceEndCallbacksSource GetDlgInstanceEndCallbacksSource();
    // Sleeps until the controller ends: the thread holds the controller, and a wake callback sits on its end
    // callbacks. Without a controller only a wake or a kill ends the sleep.
    static bool WaitForController(ScriptObject* thread, PlaybackController* controller);
    static void UpdateSleepHandlers();
    // The thread pass of Update: handler and timed waits, then resumption of executing threads.
    static void UpdateThreads(float frameTime);
    static int32_t CountHandedOverHandlers();

    // ---- Script objects ----------------------------------------------------------------------------------

    static Ptr<ScriptObject> CreateScriptObject(void* object, MetaClassDescription* type);
    static Ptr<ScriptObject> GetScriptObject(void* object, MetaClassDescription* type);

    // ---- Metatables --------------------------------------------------------------------------------------

    enum Metatable : int32_t {
        eMeta_Vector3,
        eMeta_ScriptObject,
        eMeta_PropertySet,
        eMeta_Agent,
        eMeta_Container,
        eMeta_ContainerIterator,
        eMeta_Symbol,
        eMeta_GarbageCollectedScriptObject,
        eMeta_Count
    };
    static const char* MetatableName(Metatable which);
    // Pushes the metatable (nil without a state).
    static void PushMetatable(lua_State* L, Metatable which);
    static int ScriptObjectToString(lua_State* L);
};
