#pragma once

#include "GameEngine/containers/DArray.h"
#include "GameEngine/containers/DCArray.h"
#include "GameEngine/core/Callbacks.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/WeakPtr.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/resource/Handle.h"

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

class Agent;
class DataStream;
class FunctionBase;

// Input mappers: every input (keys, mouse buttons, wheel and movement, gamepad buttons and sticks, the
// pointer rolling over an agent, events queued by scripts) becomes a raw event, queued as it arrives and
// handed out once per frame (Update, inside the engine frame) to the active mappers. A mapper is a resource
// (".imap") holding a named list of mappings {input code, event type, script function}; a queued event that
// matches a mapping of an active mapper calls that function, as a global Lua function or as a method of
// each handler table scripts attached to the mapper, with one table describing the event.
//
// A mapper is inactive (in no list), pending (activated, waiting for the next Update) or listening (in the
// active list, after the mappers that were active before it). While active it keeps its resource locked.
// Activation and the first handler make it pending; the next Update makes it listening; deactivation, the
// last handler's removal, DeactivateAll and Shutdown make it inactive; destroying it deactivates it.
//
// Main thread only: the message pump queues, the frame dispatches, scripts call the operations.
class InputMapper {
public:
    // Engine input codes besides the keyboard's (which are virtual-key numbers).
    enum eInputCode : int32_t {
        eInputCode_None = 0,
        eInputCode_Enter = 256,
        eInputCode_Button0 = 512,
        eInputCode_DPadUp = 524,
        eInputCode_MouseLeftButton = 768,
        eInputCode_MouseRightButton = 769,
        eInputCode_MouseMiddleButton = 770,
        eInputCode_MouseXButton = 771,
        eInputCode_MouseDoubleLeftButton = 772,
        eInputCode_MouseMove = 784,
        eInputCode_MouseRollover = 800,
        eInputCode_MouseWheelUp = 801,
        eInputCode_MouseWheelDown = 802,
        eInputCode_LeftStickMove = 1024,
        eInputCode_RightStickMove = 1025,
        eInputCode_TriggerMove = 1026,
    };
    // Event types: an action begins (key or button down, movement, rollover begins) or ends.
    enum eEventType : int32_t { eEventType_Begin = 0, eEventType_End = 1 };
    // The controller index of events queued by scripts, and the codes scripts may queue.
    static constexpr int32_t kScriptController = 4;
    static constexpr int32_t kFirstScriptCode = 1;
    static constexpr int32_t kLastScriptCode = 1026;
    // The queue and the mapping arrays grow by their capacity, at least by this many.
    static constexpr int32_t kGrowthStep = 10;
    static constexpr const char* kUnknownCodeName = " - UNKNOWN - ";
    static constexpr const char* kAgentPlaceholder = "<AGENT>";

    // One queued input event.
    struct RawEvent {
        int32_t mKey = 0;
        int32_t mType = 0;
        // The pointer's position over the window resolution; 0 for keys; stick deflections for sticks.
        float mX = 0.0f;
        float mY = 0.0f;
        // -1 keyboard, window mouse, gamepad and rollover; a raw mouse's cursor; 4 for scripts.
        int32_t mController = -1;
        // The mappers that may take the event; empty: every active one.
        DArray<InputMapper*> mIMAPFilter;
        // The agent under the pointer when the event was made.
        WeakPtr<Agent> mAgent;
    };

    // One mapping of a mapper. It owns its cached function reference and its callback list: destroying it
    // releases both, moving it (the array's storage moving) takes both along, and a copy has neither (it
    // looks its function up again).
    struct EventMapping {
        EventMapping() = default;
        EventMapping(int32_t inputCode, int32_t event, const String& scriptFunction, int32_t controllerIndexOverride)
            : mInputCode(inputCode), mEvent(event), mScriptFunction(scriptFunction),
              mControllerIndexOverride(controllerIndexOverride) {}
        EventMapping(const EventMapping& other);
        EventMapping& operator=(const EventMapping& other);
        EventMapping(EventMapping&& other) noexcept;
        EventMapping& operator=(EventMapping&& other) noexcept;
        ~EventMapping();

        // Releases the cached function; the next matching event looks it up again.
        void ForgetFunction();
        // Null when none was ever added.
        Callbacks* GetCallbacks() const { return mpCallbacks.get(); }

        int32_t mInputCode = 0;
        int32_t mEvent = 0;
        String mScriptFunction;
        // A Lua registry reference to the global function of the name; 0 when none was looked up.
        int32_t mCachedFunction = 0;
        std::unique_ptr<Callbacks> mpCallbacks;
        // When not -1, the controller index the script is handed instead of the event's.
        int32_t mControllerIndexOverride = -1;
    };

    InputMapper() = default;
    // Takes the name and the mappings (without their functions and callbacks); the copy is inactive, in no
    // list, with no handlers and no owner.
    InputMapper(const InputMapper& other);
    InputMapper& operator=(const InputMapper&) = delete;
    ~InputMapper();

    // ---- One mapper ------------------------------------------------------------------------------------

    const String& GetName() const { return mName; }
    void SetName(const String& name) { mName = name; }
    bool IsActive() const { return mbActive; }
    void SetActive(bool active);
    // The handler set takes the registry reference; the first one activates the mapper.
    void AddHandler(int32_t reference);
    // Drops and releases the reference; the last one deactivates the mapper. False when it was not held.
    bool RemoveHandler(int32_t reference);
    const std::set<int32_t>& GetHandlers() const { return mHandlers; }

    int32_t GetEventCount() const { return mMappedEvents.GetSize(); }
    // The mapping at the index, or null outside 0 .. count - 1.
    EventMapping* GetEvent(int32_t index);
    const DCArray<EventMapping>& GetEvents() const { return mMappedEvents; }
    // Appends a mapping; false when the array cannot grow.
    bool AddEvent(int32_t inputCode, int32_t eventType, const String& scriptFunction, int32_t controllerIndexOverride);
    // Appends a mapping without a function whose callback list holds the callback (taken over; deleted
    // when nothing could be added).
    bool AddEventCallback(int32_t inputCode, int32_t eventType, FunctionBase* callback, int32_t controllerIndexOverride);
    // Appends an engine callback to the mapping at the index (taken over; deleted when refused).
    bool AddCallback(int32_t index, FunctionBase* callback);
    // Removes the mapping at the index; an index at or past the last removes the last. False for an empty
    // list or a negative index (nothing changes).
    bool DeleteEvent(int32_t index);
    // False, changing nothing, for an index outside 0 .. count - 1.
    bool SetInputCode(int32_t index, int32_t code);
    bool SetEventType(int32_t index, int32_t type);
    bool SetControllerIndexOverride(int32_t index, int32_t value);
    // Stores the name cut at its last "(" and forgets the cached function.
    bool SetScriptFunction(int32_t index, const String& name);
    // Destroys every mapping; the storage stays.
    void ClearEvents();

    // Calls what the mappings that match the event ask for (see InputMapper.cpp).
    void HandleEvent(const RawEvent& event);

    // The handle record the mapper was loaded into (MetaOperation_OnAttachToHandle), or null.
    HandleObjectInfo* GetOwner() const { return mOwner.GetHandleObjectInfo(); }
    void SetOwner(HandleObjectInfo* record) { mOwner.SetObjectInfo(record); }

    // ---- Files -----------------------------------------------------------------------------------------

    // The mapper as a binary meta stream file, written to a temporary file that replaces the old one when
    // whole; false (the old file left as it was) when it cannot be written.
    bool SaveToFile(const String& path) const;
    // The mapper's file as a memory stream; null when it cannot be written.
    Ptr<DataStream> WriteToStream() const;
    // A mapper read from such a file; null, with a console message, when the file cannot be read whole.
    static std::unique_ptr<InputMapper> LoadFromFile(const String& path);
    // A mapper read from a stream's bytes (files and fuzzing); null when they are not a whole mapper.
    static std::unique_ptr<InputMapper> ReadFromMemory(const void* bytes, uint64_t size);

    // ---- The input step --------------------------------------------------------------------------------

    // Appends an event (nothing while input is not accepted). The target, when given, is the only mapper
    // that may take it.
    static void QueueEvent(int32_t code, int32_t type, float x, float y, Agent* agent, int32_t controller,
                           InputMapper* target);
    static void SetInputEnabled(bool enabled) { sbInputEnabled = enabled; }
    static bool IsInputEnabled() { return sbInputEnabled; }
    // The per-frame step: devices, pending mappers, rollover, dispatch of every queued event, then the
    // queue is emptied.
    static void Update();
    // Deactivates every mapper of the active list (pending ones stay active).
    static void DeactivateAll();
    // Deactivates every mapper of both lists, keeping the queued events: the script state they were
    // activated for is gone, and the next one activates the mappers it wants.
    static void DeactivateEveryMapper();
    // The names of the active list, head first (pending mappers are not listed).
    static std::vector<String> GetActiveMapperNames();
    // Releases every handler reference of every listed mapper without deactivating it (the Lua state is
    // about to close).
    static void ReleaseHandlerReferences();
    // Deactivates every mapper of both lists, forgets the rollover agent and empties the queue.
    static void Shutdown();
    // The code's name (" - UNKNOWN - " for a code without one), followed by the names of the platform codes
    // that translate to it when a platform table exists.
    static String GetInputCodeName(int32_t code);
    // The code of a name (the engine's own names only); false when no code has it.
    static bool FindInputCodeByName(const String& name, int32_t& code);
    // The table of names, for those who list it.
    static int32_t GetInputCodeNameCount();
    static void GetInputCodeNameAt(int32_t position, int32_t& code, const char*& name);

    static int32_t GetQueuedEventCount() { return sQueue.GetSize(); }
    static const RawEvent* GetQueuedEvent(int32_t index);
    static int32_t GetActiveCount() { return sActive.mCount; }
    static int32_t GetPendingCount() { return sPending.mCount; }
    static Agent* GetRolloverAgent();
    // Forgets the agent under the pointer without telling anyone (script RolloverResetStatus).
    static void ClearRolloverAgent();

    // Operations of the description.
    static int32_t MetaOperation_StreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                               void* userData);
    static int32_t MetaOperation_AssignName(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                            void* userData);
    static int32_t MetaOperation_OnAttachToHandle(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                                  void* userData);
    static int32_t MetaOperation_16(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData);

    // Reflected members.
    String mName;
    DCArray<EventMapping> mMappedEvents;

private:
    // An intrusive list of mappers through their two links.
    struct MapperList {
        InputMapper* mpHead = nullptr;
        InputMapper* mpTail = nullptr;
        int32_t mCount = 0;
        void Append(InputMapper* mapper);
        void Remove(InputMapper* mapper);
        bool Contains(const InputMapper* mapper) const { return mapper->mpList == this; }
    };

    static void ClearQueue();

    InputMapper* mpPrev = nullptr;
    InputMapper* mpNext = nullptr;
    MapperList* mpList = nullptr;
    std::set<int32_t> mHandlers;
    bool mbActive = false;
    HandleBase mOwner;

    static DCArray<RawEvent> sQueue;
    static MapperList sActive;
    static MapperList sPending;
    static WeakPtr<Agent> sRolloverAgent;
    static bool sbInputEnabled;
};

template <>
struct MetaTypeName<InputMapper> {
    static constexpr auto kName = MetaName("InputMapper");
};
template <>
struct MetaTypeName<InputMapper::EventMapping> {
    static constexpr auto kName = MetaName("InputMapper::EventMapping");
};
template <>
struct MetaTypeName<InputMapper::RawEvent> {
    static constexpr auto kName = MetaName("InputMapper::RawEvent");
};
template <>
struct MetaTypeSetUp<InputMapper> {
    static void Describe(MetaTypeBuilder<InputMapper>& b);
};
template <>
struct MetaTypeSetUp<InputMapper::EventMapping> {
    static void Describe(MetaTypeBuilder<InputMapper::EventMapping>& b);
};
template <>
struct MetaTypeSetUp<InputMapper::RawEvent> {
    static void Describe(MetaTypeBuilder<InputMapper::RawEvent>& b);
};
