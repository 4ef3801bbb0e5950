// The script functions of the event log: events recorded by scripts, named logs kept on event stores, the
// session log, and queries and trims of a store.

#include "GameEngine/core/Console.h"
#include "GameEngine/core/FrameClock.h"
#include "GameEngine/online/EventLog.h"
#include "GameEngine/online/EventLogStores.h"
#include "GameEngine/online/EventStorage.h"
#include "GameEngine/resource/ResourceConcreteLocation.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/scriptapi/ScriptApiLists.h"

#include <cmath>
#include <map>
#include <vector>

extern "C" {
#include <lua.h>
}

namespace ScriptEventLogFunctionsDetail {

// The values of a tag table as Symbols; anything but a table is no tags.
std::vector<Symbol> TagsAt(lua_State* L, int index) {
    std::vector<Symbol> tags;
    if (index > lua_gettop(L) || !lua_istable(L, index) || !lua_checkstack(L, 3)) return tags;
    lua_pushnil(L);
    while (lua_next(L, index) != 0) {
        const String text = ScriptManager::GetTextArgument(L, lua_gettop(L));
        if (!text.empty()) tags.push_back(Symbol(text));
        lua_pop(L, 1);
    }
    return tags;
}

// A number as an integer of level 10 (truncated toward zero, clamped), anything else as the Symbol of its text.
EventValue ValueAt(lua_State* L, int index) {
    if (lua_type(L, index) == LUA_TNUMBER) {
        const double number = lua_tonumber(L, index);
        EventValue value = EventValue::OfDouble(std::isnan(number) ? 0.0 : number, 10);
        return EventValue::OfInt64(value.AsInt64(), 10);
    }
    return EventValue::OfSymbol(ScriptManager::GetSymbolArgument(L, index), 10);
}

// A store named by a script: a registered log's storage of that file name, else the file in "<User>/".
std::shared_ptr<EventStorage> StorageAt(lua_State* L, int index) {
    String name = ScriptManager::GetTextArgument(L, index);
    if (name.empty()) return nullptr;
    if (name.find('.') == String::npos) name += ".estore";
    if (EventLogStoreRegistry* registry = EventLogStoreRegistry::Get())
        for (const String& log : registry->Names())
            if (EventLog_Store* store = registry->Find(log))
                if (store->GetStorage() && store->GetStorage()->mName == name) return store->GetStorage();
    const Ptr<ResourceConcreteLocation> user = ResourceConcreteLocation::FindByName(Symbol("<User>/"));
    if (!user || !user->HasResource(Symbol(name))) return nullptr;
    std::shared_ptr<EventStorage> storage(EventStorage::Load(user, name));
    if (storage) storage->mbUseFileBudget = true;
    return storage;
}

// CreateEventLogEvent(key, value, [withTime]): one frame holding the value, and the game time on request.
int CreateEventLogEvent(lua_State* L) {
    const Symbol key(ScriptManager::GetTextArgument(L, 1));
    const bool withTime = lua_gettop(L) >= 3 && lua_toboolean(L, 3);
    const EventValue value = ValueAt(L, 2);
    lua_settop(L, 0);
    EventLog::BeginFrame(__FILE__, __LINE__);
    EventLog::RecordValue(key, value, value.mKind == eEventValueKind_Int64 ? eEventValue_Accumulate : eEventValue_Add);
    if (withTime)
        EventLog::AddEventValue64(Symbol("Time"), int64_t(FrameClock::Get().GetGameTime()), 10, eEventValue_Accumulate);
    EventLog::EndFrame();
    return 0;
}

// EventLogCreate(name, tags, [storage], [pageSize]): a log under the name, on a new store in memory or on the
// named store.
int EventLogCreate(lua_State* L) {
    const int count = lua_gettop(L);
    const String name = ScriptManager::GetTextArgument(L, 1);
    EventLogStoreRegistry* registry = EventLogStoreRegistry::Get();
    if (registry == nullptr || registry->Find(EventLogSessionName(name)) != nullptr) {
        lua_settop(L, 0);
        return 0;
    }
    const std::vector<Symbol> tags = TagsAt(L, 2);
    std::shared_ptr<EventStorage> storage;
    if (count < 3) {
        storage = std::make_shared<EventStorage>();
        storage->mName = name + ".estore";
    } else {
        storage = StorageAt(L, 3);
        if (storage && count >= 4) {
            const lua_Integer size = lua_tointeger(L, 4);
            storage->SetPageSize(size < INT32_MIN || size > INT32_MAX ? 0 : int32_t(size));
        }
    }
    lua_settop(L, 0);
    if (storage) registry->Create(name, storage, tags, tags);
    return 0;
}

// CreateSessionEventLog(name, frameTags, keyTags): true when the session's store of the name is there.
int CreateSessionEventLog(lua_State* L) {
    const String name = ScriptManager::GetTextArgument(L, 1);
    const std::vector<Symbol> frameTags = TagsAt(L, 2), keyTags = TagsAt(L, 3);
    lua_settop(L, 0);
    lua_pushboolean(L, OpenSessionEventLog(name, frameTags, keyTags));
    return 1;
}

int EventLogActive(lua_State* L) {
    const String name = ScriptManager::GetTextArgument(L, 1);
    lua_settop(L, 0);
    EventLogStoreRegistry* registry = EventLogStoreRegistry::Get();
    lua_pushboolean(L, registry != nullptr && registry->Find(name) != nullptr);
    return 1;
}

int EventLogGetActiveSessionLogName(lua_State* L) {
    const String name = ::EventLogGetActiveSessionLogName();
    EventLogStoreRegistry* registry = EventLogStoreRegistry::Get();
    if (registry != nullptr && registry->Find(name) != nullptr) lua_pushlstring(L, name.data(), name.size());
    else lua_pushnil(L);
    return 1;
}

int GetSessionEventLogName(lua_State* L) {
    const String name = EventLogSessionName(ScriptManager::GetTextArgument(L, 1));
    lua_settop(L, 0);
    lua_pushlstring(L, name.data(), name.size());
    return 1;
}

int EventLogRemove(lua_State* L) {
    const String name = ScriptManager::GetTextArgument(L, 1);
    lua_settop(L, 0);
    if (EventLogStoreRegistry* registry = EventLogStoreRegistry::Get()) registry->Remove(name);
    return 0;
}

int EventLogAddTags(lua_State* L) {
    const String name = ScriptManager::GetTextArgument(L, 1);
    const std::vector<Symbol> frameTags = TagsAt(L, 2), keyTags = TagsAt(L, 3);
    lua_settop(L, 0);
    EventLogStoreRegistry* registry = EventLogStoreRegistry::Get();
    EventLog_Store* store = registry != nullptr ? registry->Find(name) : nullptr;
    if (store == nullptr) return 0;
    // The sinks read their filters under the event log's lock; scripts change them between frames.
    EventLogSuspendScope suspended;
    std::unique_lock<std::recursive_mutex> sinks = EventLog::LockSinks();
    for (const Symbol& tag : frameTags) store->mFrameFilter.Include(tag);
    for (const Symbol& tag : keyTags) store->mKeyFilter.Include(tag);
    return 0;
}

int ForceEventLogFlushPage(lua_State* L) {
    const String name = ScriptManager::GetTextArgument(L, 1);
    lua_settop(L, 0);
    EventLogStoreRegistry* registry = EventLogStoreRegistry::Get();
    EventLog_Store* store = registry != nullptr ? registry->Find(name) : nullptr;
    if (store != nullptr && store->GetStorage()) store->GetStorage()->FlushPage();
    return 0;
}

struct QueryItem {
    Symbol mTag;
    bool mbAny = true;
    EventValue mValue;
};

// QueryEventLog(storage, query): records {id, tag, data} of every value matching an item, events in order.
int QueryEventLog(lua_State* L) {
    std::multimap<uint64_t, QueryItem> items;
    if (lua_istable(L, 2) && lua_checkstack(L, 4)) {
        for (int i = 1;; ++i) {
            lua_rawgeti(L, 2, i);
            if (lua_isnil(L, -1)) {
                lua_pop(L, 1);
                break;
            }
            QueryItem item;
            if (lua_istable(L, -1)) {
                const int at = lua_gettop(L);
                lua_getfield(L, at, "tag");
                item.mTag = Symbol(ScriptManager::GetTextArgument(L, lua_gettop(L)));
                lua_pop(L, 1);
                lua_getfield(L, at, "data");
                if (!lua_isnil(L, -1)) {
                    item.mbAny = false;
                    item.mValue = ValueAt(L, lua_gettop(L));
                }
                lua_pop(L, 1);
            }
            lua_pop(L, 1);
            items.emplace(item.mTag.GetCRC(), item);
        }
    }
    std::shared_ptr<EventStorage> storage = StorageAt(L, 1);
    lua_settop(L, 0);
    if (!storage) return 0;
    lua_newtable(L);
    int count = 0;
    storage->ForEachFrame([&](const EventLoggerEvent& frame) {
        for (const auto& [crc, item] : items) {
            const EventEntry* entry = frame.FindEntry(item.mTag);
            if (entry == nullptr) continue;
            for (const EventEntryValue* v = entry->mpFirstValue; v != nullptr; v = v->mpNext) {
                if (!item.mbAny && !v->mValue.Equals(item.mValue)) continue;
                if (!lua_checkstack(L, 4)) return false;
                lua_createtable(L, 0, 3);
                lua_pushinteger(L, lua_Integer(frame.mEventID));
                lua_setfield(L, -2, "id");
                const String tag = EventValue::OfSymbol(item.mTag, 0).AsString();
                lua_pushlstring(L, tag.data(), tag.size());
                lua_setfield(L, -2, "tag");
                if (v->mValue.mKind == eEventValueKind_Symbol) ScriptManager::PushSymbol(L, Symbol(v->mValue.mSymbolCrc));
                else if (v->mValue.mKind == eEventValueKind_Int64) lua_pushnumber(L, lua_Number(v->mValue.mInt64));
                else if (v->mValue.mKind == eEventValueKind_Double) lua_pushnumber(L, v->mValue.mDouble);
                else lua_pushnil(L);
                lua_setfield(L, -2, "data");
                lua_rawseti(L, -2, ++count);
            }
        }
        return true;
    });
    return 1;
}

// DeleteAllEventsAfterEvent(storage, key, value, [inclusive]): the events after the first holding the value.
// Without such an event nothing goes: an anchor that is not there names no place to cut.
int DeleteAllEventsAfterEvent(lua_State* L) {
    const String storageName = ScriptManager::GetTextArgument(L, 1);
    const Symbol key(ScriptManager::GetTextArgument(L, 2));
    const EventValue value = ValueAt(L, 3);
    const bool inclusive = lua_gettop(L) >= 4 && lua_toboolean(L, 4);
    std::shared_ptr<EventStorage> storage = StorageAt(L, 1);
    lua_settop(L, 0);
    if (!storage) {
        ConsoleMessage(0, "", "DeleteAllEventsAfterEvent: the event store %s cannot be loaded", storageName.c_str());
        return 0;
    }
    uint32_t anchor = 0;
    storage->ForEachFrame([&](const EventLoggerEvent& frame) {
        const EventEntry* entry = frame.FindEntry(key);
        for (const EventEntryValue* v = entry != nullptr ? entry->mpFirstValue : nullptr; v != nullptr; v = v->mpNext)
            if (v->mValue.Equals(value)) {
                anchor = frame.mEventID;
                return false;
            }
        return true;
    });
    if (anchor == 0) return 0;
    storage->DeleteEvents(inclusive ? anchor : anchor + 1, 0xFFFFFFFFu);
    return 0;
}

// UploadEventLog(name): the registered log's pages go to the document store; the outcome is not told.
int UploadEventLog(lua_State* L) {
    const String name = ScriptManager::GetTextArgument(L, 1);
    lua_settop(L, 0);
    EventLogStoreRegistry* registry = EventLogStoreRegistry::Get();
    if (registry == nullptr || registry->Find(name) == nullptr) {
        ConsoleMessage(0, "", "UploadEventLog: there is no event log %s", name.c_str());
        return 0;
    }
    registry->Upload(name, false, false);
    return 0;
}

// UploadEventLogResource(name, storage): any store, registered or not, under the name.
int UploadEventLogResource(lua_State* L) {
    const String name = ScriptManager::GetTextArgument(L, 1);
    std::shared_ptr<EventStorage> storage = StorageAt(L, 2);
    lua_settop(L, 0);
    lua_pushboolean(L, storage && EventLogStoreRegistry::UploadStore(name, *storage, false, false));
    return 1;
}

int RegisterEventLogForUpload(lua_State* L) {
    const String name = ScriptManager::GetTextArgument(L, 1);
    lua_settop(L, 0);
    EventLogUploadManager* uploads = EventLogUploadManager::Get();
    if (uploads != nullptr && !name.empty()) uploads->Register(name);
    lua_pushboolean(L, true);
    return 1;
}

int SetEventLogUploadEnable(lua_State* L) {
    const bool enabled = lua_toboolean(L, 1);
    lua_settop(L, 0);
    if (EventLogUploadManager* uploads = EventLogUploadManager::Get()) uploads->SetEnabled(enabled);
    return 0;
}

// ProcessLogsForUpload(keepQueued): true when some event file was queued.
int ProcessLogsForUpload(lua_State* L) {
    const bool keepQueued = lua_toboolean(L, 1);
    lua_settop(L, 0);
    lua_pushboolean(L, ProcessEventLogsForUpload(keepQueued));
    return 1;
}

const ScriptFunctionEntry kEntries[] = {
    {"CreateEventLogEvent", &CreateEventLogEvent, "s.|b", ScriptEmptyAnswer::eNothing},
    {"EventLogCreate", &EventLogCreate, "s|t.n", ScriptEmptyAnswer::eNothing},
    {"CreateSessionEventLog", &CreateSessionEventLog, "s|tt", ScriptEmptyAnswer::eFalse},
    {"EventLogActive", &EventLogActive, "s", ScriptEmptyAnswer::eFalse},
    {"EventLogGetActiveSessionLogName", &EventLogGetActiveSessionLogName, "|*", ScriptEmptyAnswer::eDefaultResult},
    {"GetSessionEventLogName", &GetSessionEventLogName, "s", ScriptEmptyAnswer::eDefaultResult},
    {"EventLogRemove", &EventLogRemove, "s", ScriptEmptyAnswer::eNothing},
    {"EventLogAddTags", &EventLogAddTags, "s|tt", ScriptEmptyAnswer::eNothing},
    {"ForceEventLogFlushPage", &ForceEventLogFlushPage, "s", ScriptEmptyAnswer::eNothing},
    {"QueryEventLog", &QueryEventLog, "s|t", ScriptEmptyAnswer::eNothing},
    {"DeleteAllEventsAfterEvent", &DeleteAllEventsAfterEvent, "s..|b", ScriptEmptyAnswer::eNothing},
    {"UploadEventLog", &UploadEventLog, "s", ScriptEmptyAnswer::eNothing},
    {"UploadEventLogResource", &UploadEventLogResource, "ss", ScriptEmptyAnswer::eFalse},
    {"RegisterEventLogForUpload", &RegisterEventLogForUpload, "s", ScriptEmptyAnswer::eDefaultResult},
    {"SetEventLogUploadEnable", &SetEventLogUploadEnable, "b", ScriptEmptyAnswer::eNothing},
    {"SessionLogUploadSetEnabled", &SetEventLogUploadEnable, "b", ScriptEmptyAnswer::eNothing},
    {"ProcessLogsForUpload", &ProcessLogsForUpload, "|b", ScriptEmptyAnswer::eFalse},
    {"SessionLogProcess", &ProcessLogsForUpload, "|b", ScriptEmptyAnswer::eFalse},
};

} // namespace ScriptEventLogFunctionsDetail

const ScriptFunctionList gScriptEventLogFunctions = {nullptr, ScriptEventLogFunctionsDetail::kEntries};
