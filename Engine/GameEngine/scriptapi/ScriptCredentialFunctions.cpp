// The script functions of the credential store: load, list, read, add, clear, write and upload.

#include "GameEngine/online/NetworkCredentialStore.h"
#include "GameEngine/script/LuaCallback.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/scriptapi/ScriptApiLists.h"

extern "C" {
#include <lua.h>
}

namespace ScriptCredentialFunctionsDetail {

// The text of a value on the stack, read from a copy: reading a number key as text in place would turn it into
// a string and break the table walk.
String TextOfCopy(lua_State* L, int index) {
    lua_pushvalue(L, index);
    const String text = ScriptManager::GetTextArgument(L, lua_gettop(L));
    lua_pop(L, 1);
    return text;
}

// The key/value pairs of a table as texts.
Map<String, String> TextsAt(lua_State* L, int index) {
    Map<String, String> texts;
    // The index has to be absolute, as with the callers' 2 and lua_gettop(L): a negative one would
    // point elsewhere once the key is pushed. An argument that is missing or not a table gives an
    // empty map. The walk needs three slots at its deepest: key, value and the copy TextOfCopy
    // makes.
    if (index > lua_gettop(L) || !lua_istable(L, index) || !lua_checkstack(L, 4)) return texts;
    lua_pushnil(L);
    while (lua_next(L, index) != 0) {
        const int top = lua_gettop(L);
        const String key = TextOfCopy(L, top - 1);
        // Entries whose key has no text are dropped. Keys with the same text share one entry, so
        // with both 1 and "1" in the table the one visited last wins, and lua_next promises no
        // order.
        if (!key.empty()) texts[key] = TextOfCopy(L, top);
        // Only the value goes; lua_next needs the key left on top to find the next pair.
        lua_pop(L, 1);
    }
    return texts;
}

// Leaves one new table on top of the stack, empty for an empty map. Texts are pushed with their
// length, so zero bytes inside them survive.
void PushTexts(lua_State* L, const Map<String, String>& texts) {
    lua_createtable(L, 0, int(texts.size()));
    for (const auto& [key, value] : texts) {
        lua_pushlstring(L, key.data(), key.size());
        lua_pushlstring(L, value.data(), value.size());
        lua_settable(L, -3);
    }
}

// The upload's answer for a script callback: (true, 0), or (false, why).
void OnUploaded(const Set<String>&, const String& status, void* userData) {
    // The name is a heap String owned by this call and deleted at the end, so one pointer can
    // serve one answer only.
    auto* callback = static_cast<String*>(userData);
    if (callback == nullptr) return;
    auto* call = new QueuedScriptCallback(*callback);
    const bool ok = status.empty();
    call->AddArgument(&ok, TypeDescriptionOf<bool>());
    if (ok) {
        const int32_t zero = 0;
        call->AddArgument(&zero, TypeDescriptionOf<int32_t>());
    } else {
        call->AddArgument(&status, TypeDescriptionOf<String>());
    }
    QueueLuaCallback(call);
    delete callback;
}

int NetworkAPILoadCredentials(lua_State* L) {
    lua_settop(L, 0);
    if (NetworkCredentialStore* store = NetworkCredentialStore::Get()) store->LoadCredentials();
    return 0;
}

int NetworkAPIWriteCredentials(lua_State* L) {
    lua_settop(L, 0);
    if (NetworkCredentialStore* store = NetworkCredentialStore::Get()) store->WriteCredentials();
    return 0;
}

int NetworkAPIGetCredentialList(lua_State* L) {
    lua_settop(L, 0);
    Set<String> names;
    if (NetworkCredentialStore* store = NetworkCredentialStore::Get()) store->GetCredentialList(names);
    // Without a store the script still gets a table, an empty one, not nil.
    lua_createtable(L, int(names.size()), 0);
    int index = 0;
    for (const String& name : names) {
        lua_pushlstring(L, name.data(), name.size());
        lua_rawseti(L, -2, ++index);
    }
    return 1;
}

int NetworkAPIGetCredential(lua_State* L) {
    const String name = ScriptManager::GetTextArgument(L, 1);
    lua_settop(L, 0);
    NetworkCredentialStore* store = NetworkCredentialStore::Get();
    Map<String, String> data;
    CredentialRecords records;
    // GetCredential answers with a text, and any non-empty text counts as failure: the script sees
    // nil and not the reason.
    if (store == nullptr || !store->GetCredential(name, data, records).empty()) {
        lua_pushnil(L);
        return 1;
    }
    PushTexts(L, data);
    if (records.GetSize() > 0) {
        lua_createtable(L, records.GetSize(), 0);
        for (int32_t i = 0; i < records.GetSize(); ++i) {
            PushTexts(L, records[i]);
            lua_rawseti(L, -2, i + 1);
        }
        // Set after the data pairs, so the records replace a data entry that has this same key.
        // With no records the field is not added at all.
        lua_setfield(L, -2, "entitlements");
    }
    return 1;
}

int NetworkAPIAddCredential(lua_State* L) {
    const int count = lua_gettop(L);
    const String name = ScriptManager::GetTextArgument(L, 1);
    const Map<String, String> data = TextsAt(L, 2);
    CredentialRecords records;
    if (count >= 3 && lua_istable(L, 3) && lua_checkstack(L, 4)) {
        lua_pushnil(L);
        while (lua_next(L, 3) != 0) {
            // A value that is not a table still adds a record, an empty one. The records follow
            // the order of lua_next, which Lua leaves open even for array tables.
            records.Push(TextsAt(L, lua_gettop(L)));
            lua_pop(L, 1);
        }
    }
    const bool upload = count >= 4 && lua_toboolean(L, 4);
    // The callback name counts only when an upload is asked for; given with false it is ignored.
    const String callback = count >= 5 && upload ? ScriptManager::GetTextArgument(L, 5) : String();
    lua_settop(L, 0);
    NetworkCredentialStore* store = NetworkCredentialStore::Get();
    if (store == nullptr || name.empty()) return 0;
    // Function and name are both null or both set, because OnUploaded is what frees the String. It
    // is allocated only here, after the early return above, so that return has nothing to free.
    store->AddCredential(name, data, records, upload, callback.empty() ? nullptr : &OnUploaded,
                         callback.empty() ? nullptr : new String(callback));
    return 0;
}

int NetworkAPIClearCredential(lua_State* L) {
    const String name = ScriptManager::GetTextArgument(L, 1);
    lua_settop(L, 0);
    // Unlike in NetworkAPIAddCredential, an empty name is not stopped here but reaches the store.
    if (NetworkCredentialStore* store = NetworkCredentialStore::Get()) store->ClearCredential(name);
    return 0;
}

int NetworkAPIUploadCredentials(lua_State* L) {
    const String callback = lua_gettop(L) >= 1 ? ScriptManager::GetTextArgument(L, 1) : String();
    lua_settop(L, 0);
    NetworkCredentialStore* store = NetworkCredentialStore::Get();
    if (store == nullptr) return 0;
    auto* name = callback.empty() ? nullptr : new String(callback);
    // Nothing sent means no answer will come: the name is not kept for one.
    if (!store->UploadCredentials(name != nullptr ? &OnUploaded : nullptr, name)) delete name;
    return 0;
}

// The third field follows the arguments read: "st|tbs" is a text and a table, then after the bar
// the optional table, boolean and text that NetworkAPIAddCredential reads only when its count
// reaches 3, 4 and 5. Change both together.
const ScriptFunctionEntry kEntries[] = {
    {"NetworkAPILoadCredentials", &NetworkAPILoadCredentials, "", ScriptEmptyAnswer::eNothing},
    {"NetworkAPIWriteCredentials", &NetworkAPIWriteCredentials, "", ScriptEmptyAnswer::eNothing},
    {"NetworkAPIGetCredentialList", &NetworkAPIGetCredentialList, "", ScriptEmptyAnswer::eDefaultResult},
    {"NetworkAPIGetCredential", &NetworkAPIGetCredential, "s", ScriptEmptyAnswer::eNil},
    {"NetworkAPIAddCredential", &NetworkAPIAddCredential, "st|tbs", ScriptEmptyAnswer::eNothing},
    {"NetworkAPIClearCredential", &NetworkAPIClearCredential, "s", ScriptEmptyAnswer::eNothing},
    {"NetworkAPIUploadCredentials", &NetworkAPIUploadCredentials, "|s", ScriptEmptyAnswer::eNothing},
};

} // namespace ScriptCredentialFunctionsDetail

const ScriptFunctionList gScriptCredentialFunctions = {nullptr, ScriptCredentialFunctionsDetail::kEntries};
