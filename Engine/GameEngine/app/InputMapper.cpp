/*
 * Collects input events in a queue and hands them, once per Update, to the mappers that listen.
 * Producers call QueueEvent; Update refreshes the devices, admits newly activated mappers, adds
 * rollover events and then passes each event along the active list to HandleEvent. There a mapper
 * compares code and type with its mappings and calls script handlers, a global script function or
 * native callbacks. The queue, the two mapper lists, the rollover agent and the input flag are
 * static and shared by all mappers. A mapper is on one of the two lists just while it is active,
 * and script references held by mappers must be released before they are dropped.
 */
#include "GameEngine/app/InputMapper.h"

#include "GameEngine/app/Cursor.h"
#include "GameEngine/app/GameWindow.h"
#include "GameEngine/app/PlatformInputMapper.h"
#include "GameEngine/app/RawInput.h"
#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/script/ScriptObject.h"

#include <algorithm>
#include <utility>

namespace {

// Grows a full array by its capacity, at least by the growth step, before one more element goes in.
template <class T>
bool MakeRoomForOne(DCArray<T>& array) {
    if (array.GetSize() < array.GetCapacity()) return true;
    const int32_t capacity = array.GetCapacity();
    // A full array of capacity 40 grows to 80 when the growth step is no larger than 40; an empty
    // one goes straight to the step.
    const int32_t step = std::max(capacity, InputMapper::kGrowthStep);
    // Written as a subtraction so that the test itself cannot overflow.
    if (capacity > INT32_MAX - step) return false;
    return array.Reserve(capacity + step);
}

// Cursor 0's position over the window resolution: the cursor's own when cursors exist, else the system
// pointer's.
Vector2 CursorZeroNormalized() {
    Vector2 position;
    if (CursorGetPos(0, position)) return position;
    if (GameWindow* window = GameWindow::Get()) return window->GetCursorPositionNormalized(0);
    return Vector2();
}

// The pixel counterpart of the function above; fractions are cut off, so 10.9 becomes 10. Without
// cursors and without a window the result is a default point.
WindowPoint CursorZeroPixels() {
    Vector2 position;
    if (CursorGetDevicePos(0, position)) return {int32_t(position.x), int32_t(position.y)};
    if (GameWindow* window = GameWindow::Get()) return window->GetCursorPosition(0);
    return {};
}

// The function name a mapping calls for an event: with a live agent, its first placeholder becomes the
// agent's name and every blank of the result an underscore.
String FunctionNameFor(const String& scriptFunction, const Agent* agent) {
    // Without an agent the name is used as written, placeholder included.
    if (!agent) return scriptFunction;
    const size_t at = scriptFunction.find(InputMapper::kAgentPlaceholder);
    if (at == String::npos) return scriptFunction;
    String name = scriptFunction;
    name.replace(at, std::char_traits<char>::length(InputMapper::kAgentPlaceholder), agent->GetName());
    // Runs over the whole name, not only the inserted part. With an agent called "Old Door",
    // "Use_" followed by the placeholder becomes "Use_Old_Door". Names without a placeholder
    // returned earlier and keep their blanks.
    std::replace(name.begin(), name.end(), ' ', '_');
    return name;
}

} // namespace

DCArray<InputMapper::RawEvent> InputMapper::sQueue;
InputMapper::MapperList InputMapper::sActive;
InputMapper::MapperList InputMapper::sPending;
// A weak pointer, because the agent may be destroyed while the pointer rests on it; Get then gives
// null and Update treats it as no agent.
WeakPtr<Agent> InputMapper::sRolloverAgent;
// Off at start, so events are dropped until a window mode turns input on.
bool InputMapper::sbInputEnabled = false;

// ---- Mappings -----------------------------------------------------------------------------------------------

InputMapper::EventMapping::EventMapping(const EventMapping& other)
    : mInputCode(other.mInputCode), mEvent(other.mEvent), mScriptFunction(other.mScriptFunction),
      mControllerIndexOverride(other.mControllerIndexOverride) {}

// Copies only the description of the mapping. The cached function reference and the callbacks
// belong to one mapping, so the target drops its own and looks its function up again when an event
// needs it.
InputMapper::EventMapping& InputMapper::EventMapping::operator=(const EventMapping& other) {
    if (this == &other) return *this;
    ForgetFunction();
    mpCallbacks.reset();
    mInputCode = other.mInputCode;
    mEvent = other.mEvent;
    mScriptFunction = other.mScriptFunction;
    mControllerIndexOverride = other.mControllerIndexOverride;
    return *this;
}

// The reference changes owner: the source is left with 0, so its destructor does not release what
// this mapping now holds.
InputMapper::EventMapping::EventMapping(EventMapping&& other) noexcept
    : mInputCode(other.mInputCode), mEvent(other.mEvent), mScriptFunction(std::move(other.mScriptFunction)),
      mCachedFunction(std::exchange(other.mCachedFunction, 0)), mpCallbacks(std::move(other.mpCallbacks)),
      mControllerIndexOverride(other.mControllerIndexOverride) {}

InputMapper::EventMapping& InputMapper::EventMapping::operator=(EventMapping&& other) noexcept {
    if (this == &other) return *this;
    // The old reference has to be released before the member is overwritten, or it would stay held
    // in the script state.
    ForgetFunction();
    mInputCode = other.mInputCode;
    mEvent = other.mEvent;
    mScriptFunction = std::move(other.mScriptFunction);
    mCachedFunction = std::exchange(other.mCachedFunction, 0);
    mpCallbacks = std::move(other.mpCallbacks);
    mControllerIndexOverride = other.mControllerIndexOverride;
    return *this;
}

InputMapper::EventMapping::~EventMapping() { ForgetFunction(); }

// The value 0 means that nothing is cached, which makes repeated calls harmless and lets the next
// matching event look the function up again.
void InputMapper::EventMapping::ForgetFunction() {
    if (mCachedFunction != 0) ScriptManager::ReleaseReference(mCachedFunction);
    mCachedFunction = 0;
}

// ---- Mapper lists ---------------------------------------------------------------------------------------------

void InputMapper::MapperList::Append(InputMapper* mapper) {
    // The mapper must not be on a list at this point: its links are overwritten without being
    // undone, which would break the other list.
    mapper->mpPrev = mpTail;
    mapper->mpNext = nullptr;
    if (mpTail)
        mpTail->mpNext = mapper;
    else
        mpHead = mapper;
    mpTail = mapper;
    mapper->mpList = this;
    ++mCount;
}

void InputMapper::MapperList::Remove(InputMapper* mapper) {
    // Makes removal from a list the mapper is not on a no-op, so SetActive can call it on both
    // lists without asking where the mapper is.
    if (mapper->mpList != this) return;
    if (mapper->mpPrev)
        mapper->mpPrev->mpNext = mapper->mpNext;
    else
        mpHead = mapper->mpNext;
    if (mapper->mpNext)
        mapper->mpNext->mpPrev = mapper->mpPrev;
    else
        mpTail = mapper->mpPrev;
    mapper->mpPrev = mapper->mpNext = nullptr;
    mapper->mpList = nullptr;
    --mCount;
}

// ---- One mapper ---------------------------------------------------------------------------------------------

InputMapper::InputMapper(const InputMapper& other) : mName(other.mName), mMappedEvents(other.mMappedEvents) {}

// Deactivating first takes the mapper off the static lists, releases its handlers and gives back
// the lock on its resource. The owner handle is needed for that lock, so it is cleared last.
InputMapper::~InputMapper() {
    SetActive(false);
    mOwner.Clear();
}

void InputMapper::SetActive(bool active) {
    // Repeated calls with the same value stop here, which keeps the owner's lock count at one lock
    // for each activation.
    if (active == mbActive) return;
    // A function found while the mapper had one state is looked up again in the other.
    for (EventMapping& mapping : mMappedEvents) mapping.ForgetFunction();
    mbActive = active;
    HandleObjectInfo* owner = mOwner.GetHandleObjectInfo();
    if (active) {
        // Kept loaded while it listens.
        if (owner) owner->ModifyLockCount(+1);
        sActive.Remove(this);
        // A new listener waits here until the next Update moves it to the active list, so a mapper
        // activated during dispatch does not see the events of that pass.
        if (!sPending.Contains(this)) sPending.Append(this);
        return;
    }
    // The set is emptied before the references are released, so the mapper no longer lists a
    // reference that is being given up. The value -1 is not a script reference and is skipped.
    const std::set<int32_t> handlers = std::exchange(mHandlers, {});
    for (int32_t reference : handlers)
        if (reference != -1) ScriptManager::ReleaseReference(reference);
    if (owner) owner->ModifyLockCount(-1);
    sActive.Remove(this);
    sPending.Remove(this);
}

void InputMapper::AddHandler(int32_t reference) {
    // The handlers are references into the script state: they go with it.
    ScriptManager::AddReleaseHook(&InputMapper::ReleaseHandlerReferences);
    mHandlers.insert(reference);
    // The first handler turns the mapper on. If it is active already, SetActive returns at once.
    if (mHandlers.size() == 1) SetActive(true);
}

// False, with nothing released, when the reference is not registered. Removing the last handler
// turns the mapper off, even if it was activated by a direct SetActive call.
bool InputMapper::RemoveHandler(int32_t reference) {
    if (mHandlers.erase(reference) == 0) return false;
    if (reference != -1) ScriptManager::ReleaseReference(reference);
    if (mHandlers.empty()) SetActive(false);
    return true;
}

// The pointer is good only until the mapping array changes, because growing or deleting moves the
// elements.
InputMapper::EventMapping* InputMapper::GetEvent(int32_t index) {
    return index >= 0 && index < mMappedEvents.GetSize() ? &mMappedEvents[index] : nullptr;
}

// False when the array cannot grow. A controller override of -1 means that the controller of the
// event is reported.
bool InputMapper::AddEvent(int32_t inputCode, int32_t eventType, const String& scriptFunction,
                           int32_t controllerIndexOverride) {
    if (!MakeRoomForOne(mMappedEvents)) return false;
    return mMappedEvents.Emplace(inputCode, eventType, scriptFunction, controllerIndexOverride) != nullptr;
}

bool InputMapper::AddEventCallback(int32_t inputCode, int32_t eventType, FunctionBase* callback,
                                   int32_t controllerIndexOverride) {
    if (!callback) return false;
    auto callbacks = std::make_unique<Callbacks>();
    if (!callbacks->Add(callback) || !MakeRoomForOne(mMappedEvents)) {
        // An empty list shows that it did not take the callback, so it must be deleted here. If
        // only the array failed to grow, the list already holds it and a delete here would be a
        // second one.
        if (callbacks->IsEmpty()) DeleteCallbackEntry(callback);
        return false;
    }
    EventMapping* mapping = mMappedEvents.Emplace(inputCode, eventType, String(), controllerIndexOverride);
    if (!mapping) return false;
    mapping->mpCallbacks = std::move(callbacks);
    return true;
}

// The callback is taken over even on failure: with a bad index it is deleted, so the caller must
// not use it after a false result.
bool InputMapper::AddCallback(int32_t index, FunctionBase* callback) {
    EventMapping* mapping = GetEvent(index);
    if (!mapping || !callback) {
        if (callback) DeleteCallbackEntry(callback);
        return false;
    }
    if (!mapping->mpCallbacks) mapping->mpCallbacks = std::make_unique<Callbacks>();
    return mapping->mpCallbacks->Add(callback);
}

bool InputMapper::DeleteEvent(int32_t index) {
    const int32_t count = mMappedEvents.GetSize();
    if (count == 0 || index < 0) return false;
    // The array moves later mappings down (with their functions and callbacks) and destroys the last place.
    mMappedEvents.RemoveElement(std::min(index, count - 1));
    return true;
}

bool InputMapper::SetInputCode(int32_t index, int32_t code) {
    EventMapping* mapping = GetEvent(index);
    if (!mapping) return false;
    // The cached function can stay, since it was looked up by name and the input code plays no
    // part in that.
    mapping->mInputCode = code;
    return true;
}

bool InputMapper::SetEventType(int32_t index, int32_t type) {
    EventMapping* mapping = GetEvent(index);
    if (!mapping) return false;
    mapping->mEvent = type;
    return true;
}

bool InputMapper::SetControllerIndexOverride(int32_t index, int32_t value) {
    EventMapping* mapping = GetEvent(index);
    if (!mapping) return false;
    mapping->mControllerIndexOverride = value;
    return true;
}

bool InputMapper::SetScriptFunction(int32_t index, const String& name) {
    EventMapping* mapping = GetEvent(index);
    if (!mapping) return false;
    // Cuts the name at its last opening bracket, because functions are looked up by bare name:
    // "OnUse(agent)" is stored as "OnUse".
    const size_t paren = name.rfind('(');
    mapping->mScriptFunction = paren == String::npos ? name : String(name.substr(0, paren));
    // Without this the next event would still call the function cached under the old name.
    mapping->ForgetFunction();
    return true;
}

void InputMapper::ClearEvents() { mMappedEvents.Clear(); }

void InputMapper::HandleEvent(const RawEvent& event) {
    if (!mbActive) return;
    // An empty filter addresses every active mapper. A filled one limits the event to the mappers
    // it lists, as Update does for a newly admitted listener.
    if (event.mIMAPFilter.GetSize() > 0 &&
        std::find(event.mIMAPFilter.begin(), event.mIMAPFilter.end(), this) == event.mIMAPFilter.end())
        return;

    // The mapper's own resource stays loaded while its scripts run.
    HandleBase self(mOwner);
    // Taken from the local handle, so the unlock at the end reaches the same object as the lock,
    // whatever a script does to mOwner meanwhile.
    HandleObjectInfo* owner = self.GetHandleObjectInfo();
    if (owner) owner->ModifyLockCount(+1);

    Agent* agent = event.mAgent.Get();
    Ptr<ScriptObject> agentObject;
    // Fetched once and shared by all matching mappings; without an agent the scripts get a null
    // object and no agent name.
    if (agent) agentObject = ScriptManager::GetScriptObject(agent, TypeDescriptionOf<Agent>());
    lua_State* L = ScriptManager::GetState();

    // Scripts called from here may add, remove or change mappings: each one is found again by its index.
    for (int32_t i = 0; i < mMappedEvents.GetSize(); ++i) {
        EventMapping* mapping = &mMappedEvents[i];
        // Both values must be equal: a mapping for Begin ignores the End of the same key.
        if (mapping->mInputCode != event.mKey || mapping->mEvent != event.mType) continue;
        const String name = FunctionNameFor(mapping->mScriptFunction, agent);
        // The global function is needed only when no handlers are registered, as those are called
        // by method name. A failed search leaves 0, so the next matching event tries again.
        if (mHandlers.empty() && mapping->mCachedFunction == 0) mapping->mCachedFunction = ScriptManager::FindGlobalFunction(name);

        if (!mHandlers.empty() || mapping->mCachedFunction != 0) {
            ScriptInputEvent table;
            table.mCode = mapping->mInputCode;
            table.mType = mapping->mEvent;
            table.mX = event.mX;
            table.mY = event.mY;
            // An override of 2 reports controller 2 whatever device sent the event; -1 passes on
            // the controller of the event.
            table.mController =
                mapping->mControllerIndexOverride != -1 ? mapping->mControllerIndexOverride : event.mController;
            table.mpAgentObject = agentObject.Get();
            if (agent) table.mAgentName = agent->GetName();
            if (!mHandlers.empty()) {
                // A handler removed by an earlier one is not called; a deactivated mapper calls no more.
                const std::set<int32_t> handlers = mHandlers;
                for (int32_t reference : handlers) {
                    if (!mbActive) break;
                    if (reference == -1 || mHandlers.count(reference) == 0) continue;
                    ScriptManager::CallInputHandlerMethod(L, reference, name, table);
                }
            } else {
                ScriptManager::CallInputHandler(L, mapping->mCachedFunction, table);
            }
        }

        // The script may have moved or shortened the array, so the old pointer cannot be used. The
        // lookup gives null when the index now lies past the end.
        mapping = GetEvent(i);
        if (mapping && mapping->mpCallbacks) mapping->mpCallbacks->Call(&event, TypeDescriptionOf<RawEvent>());
        // A script or callback may have switched the mapper off; its remaining mappings are then
        // skipped, but the unlock below still runs.
        if (!mbActive) break;
    }

    if (owner) owner->ModifyLockCount(-1);
}

// ---- The input step -----------------------------------------------------------------------------------------

Agent* InputMapper::GetRolloverAgent() { return sRolloverAgent.Get(); }

void InputMapper::ClearRolloverAgent() { sRolloverAgent = nullptr; }

const InputMapper::RawEvent* InputMapper::GetQueuedEvent(int32_t index) {
    return index >= 0 && index < sQueue.GetSize() ? &sQueue[index] : nullptr;
}

// Drops the event without notice while input is off or when the queue cannot grow. A target limits
// the event to that one mapper; null leaves the filter empty, so all active mappers get it.
void InputMapper::QueueEvent(int32_t code, int32_t type, float x, float y, Agent* agent, int32_t controller,
                             InputMapper* target) {
    if (!sbInputEnabled) return;
    if (!MakeRoomForOne(sQueue)) return;
    RawEvent* event = sQueue.AddElement();
    if (!event) return;
    event->mKey = code;
    event->mType = type;
    event->mX = x;
    event->mY = y;
    event->mController = controller;
    if (target) event->mIMAPFilter.Push(target);
    event->mAgent = agent;
}

void InputMapper::ClearQueue() { sQueue.Clear(); }

// The devices are read first, so that the rollover test below works with this frame's cursor
// position. They are polled even while input is off.
void InputMapper::Update() {
    JoystickPoll();
    RawMouseUpdate();
    CursorSyncFromDevices();

    if (!sbInputEnabled) {
        // Events queued before input went off are discarded, not kept for later. Pending mappers
        // stay pending until input is on again.
        ClearQueue();
        return;
    }

    GameWindow* window = GameWindow::Get();
    while (InputMapper* mapper = sPending.mpHead) {
        // Taken off one list before joining the other, since a mapper has a single pair of links.
        // Removing the head is also what ends the loop.
        sPending.Remove(mapper);
        sActive.Append(mapper);
        // A mapper that starts listening while the pointer rests on an agent hears of it, and only it.
        if (window && sRolloverAgent.Get()) {
            const Vector2 position = CursorZeroNormalized();
            QueueEvent(eInputCode_MouseRollover, eEventType_Begin, position.x, position.y, sRolloverAgent.Get(), -1,
                       mapper);
        }
    }

    if (window) {
        const WindowPoint pixel = CursorZeroPixels();
        const Vector2 position = GameWindow::PointToNormalized(pixel.x, pixel.y);
        Agent* picked = GameWindow::AgentAtScreenPos(pixel.x, pixel.y, true, nullptr);
        Agent* rollover = sRolloverAgent.Get();
        // Going from agent A to agent B queues End for A and then Begin for B, so a script sees
        // one agent left before the next is entered. Resting on the same agent queues nothing.
        if (picked && picked != rollover) {
            if (rollover) QueueEvent(eInputCode_MouseRollover, eEventType_End, position.x, position.y, rollover, -1, nullptr);
            sRolloverAgent = picked;
            QueueEvent(eInputCode_MouseRollover, eEventType_Begin, position.x, position.y, picked, -1, nullptr);
        } else if (!picked && rollover) {
            // The End must carry the agent that was left, so it is queued before the stored agent
            // is cleared.
            QueueEvent(eInputCode_MouseRollover, eEventType_End, position.x, position.y, rollover, -1, nullptr);
            sRolloverAgent = nullptr;
        }
    }

    // Events queued while dispatching are handled in the same pass; each is copied out first, since the
    // queue may grow under it.
    for (int32_t i = 0; i < sQueue.GetSize(); ++i) {
        const RawEvent event = sQueue[i];
        // The loop has no step of its own, because the next mapper can only be read after
        // HandleEvent has run: the handlers may have changed the list. A mapper switched off and
        // on again is on the pending list and also ends the walk.
        for (InputMapper* mapper = sActive.mpHead; mapper;) {
            mapper->HandleEvent(event);
            // A mapper deactivated by its handlers has left the list: the event goes no further.
            mapper = mapper->mpList == &sActive ? mapper->mpNext : nullptr;
        }
    }
    // Emptied only after the loop, so that events added by handlers were reached by the growing
    // size.
    ClearQueue();
}

// Each call takes the head off the list, which ends the loop. Mappers still pending are left alone
// and join the active list at the next Update.
void InputMapper::DeactivateAll() {
    while (InputMapper* mapper = sActive.mpHead) mapper->SetActive(false);
}

void InputMapper::DeactivateEveryMapper() {
    while (InputMapper* mapper = sActive.mpHead) mapper->SetActive(false);
    while (InputMapper* mapper = sPending.mpHead) mapper->SetActive(false);
}

// In the order the mappers were admitted, which is also the order in which they receive events.
// Pending mappers are not included.
std::vector<String> InputMapper::GetActiveMapperNames() {
    std::vector<String> names;
    for (InputMapper* mapper = sActive.mpHead; mapper; mapper = mapper->mpNext) names.push_back(mapper->mName);
    return names;
}

// Registered by AddHandler as the release hook of the script manager. The mappers stay active and
// on their lists; clearing the sets keeps a later SetActive(false) from releasing the same
// references again.
void InputMapper::ReleaseHandlerReferences() {
    for (MapperList* list : {&sActive, &sPending})
        for (InputMapper* mapper = list->mpHead; mapper; mapper = mapper->mpNext) {
            for (int32_t reference : mapper->mHandlers)
                if (reference != -1) ScriptManager::ReleaseReference(reference);
            mapper->mHandlers.clear();
        }
}

// Both lists are emptied through SetActive, so handlers and resource locks are given back. The
// queue is cleared last, which also drops anything queued while the mappers were switched off.
void InputMapper::Shutdown() {
    while (InputMapper* mapper = sActive.mpHead) mapper->SetActive(false);
    while (InputMapper* mapper = sPending.mpHead) mapper->SetActive(false);
    sRolloverAgent = nullptr;
    ClearQueue();
}
