// The mail script functions. No mail service stands behind them on this platform: each reads and checks its
// arguments and answers that there is nothing (no contacts, no e-mails, no success). The mail objects are not
// touched.

#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/scriptapi/ScriptAnswers.h"
#include "GameEngine/scriptapi/ScriptApiLists.h"

extern "C" {
#include <lua.h>
}

namespace ScriptMailFunctionsDetail {

using scriptanswer::Boolean;
using scriptanswer::Nil;
using scriptanswer::Nothing;

// A name's value in its table, matched without regard to case; -1 when it is not there.
int32_t LookUp(const String& name, std::initializer_list<const char*> table) {
    // value counts the entries passed, so it ends as the position in the table: with {"inbox",
    // "outbox"} the text "Outbox" fails on 0, moves to 1 and answers 1. The order of a list is
    // therefore part of the result.
    int32_t value = 0;
    for (const char* entry : table) {
        if (name.EqualsNoCase(entry)) return value;
        ++value;
    }
    return -1;
}

// Gives 0 for inbox and 1 for outbox; any other text, the empty one included, gives -1, which
// MailGetMailboxEmailIDs tests for.
int32_t MailboxValue(lua_State* L, int index) {
    return LookUp(ScriptManager::GetTextArgument(L, index), {"inbox", "outbox"});
}

// Gives 0, 1 or 2 in the order listed, or -1 for a type not in the list, on which MailCreateEmail
// answers nil.
int32_t AddressTypeValue(lua_State* L, int index) {
    return LookUp(ScriptManager::GetTextArgument(L, index), {"public_email", "console_email", "console_app"});
}

int EmptyText(lua_State* L) {
    lua_settop(L, 0);
    lua_pushlstring(L, "", 0);
    return 1;
}

int Zero(lua_State* L) {
    lua_settop(L, 0);
    lua_pushinteger(L, 0);
    return 1;
}

// A new table is made for each call, so a script that fills its answer does not change a later
// one.
int EmptyTable(lua_State* L) {
    lua_settop(L, 0);
    lua_newtable(L);
    return 1;
}

// Arguments given to it come back unchanged.
int MailInit(lua_State* L) { return lua_gettop(L); }
int MailFalse(lua_State* L) { return Boolean(L, false); }
int MailNil(lua_State* L) { return Nil(L); }

// A known address type answers 0 and an unknown one nil. Lua counts 0 as true, so a script testing
// the answer with a plain if still tells the two apart.
int MailCreateEmail(lua_State* L) {
    if (AddressTypeValue(L, 1) < 0) return Nil(L);
    return Zero(L);
}

int MailAddEmailFileAttachment(lua_State* L) {
    // The attachment may be a text or a resource handle. Numbers go with the texts, since lua_type
    // reports the stored type and GetTextArgument reads both; everything else is read as a handle.
    const int type = lua_type(L, 2);
    if (type == LUA_TSTRING || type == LUA_TNUMBER)
        (void)ScriptManager::GetTextArgument(L, 2);
    else
        (void)ScriptManager::GetResourceHandleArgument(L, 2);
    return Boolean(L, false);
}

int MailCheckMailboxEmail(lua_State* L) {
    (void)MailboxValue(L, 1);
    return Nothing(L);
}

// The mailbox, and the address type and a flag when exactly two or three arguments are given.
int32_t ReadMailboxQuery(lua_State* L) {
    // The count is taken once, before the reads, and decides what is read: with one argument or
    // four, only the mailbox is looked at.
    const int count = lua_gettop(L);
    const int32_t mailbox = MailboxValue(L, 1);
    if (count == 2 || count == 3) (void)AddressTypeValue(L, 2);
    if (count == 3) (void)lua_toboolean(L, 3);
    return mailbox;
}

int MailGetNumMailboxEmails(lua_State* L) {
    (void)ReadMailboxQuery(L);
    return Zero(L);
}

int MailGetMailboxEmailIDs(lua_State* L) {
    // An unknown mailbox gives nil, while a known one gives an empty table that a script can loop
    // over without a test.
    if (ReadMailboxQuery(L) < 0) return Nil(L);
    return EmptyTable(L);
}

int MailboxText(lua_State* L) {
    (void)MailboxValue(L, 1);
    return EmptyText(L);
}

int MailboxZero(lua_State* L) {
    (void)MailboxValue(L, 1);
    return Zero(L);
}

int MailboxFalse(lua_State* L) {
    (void)MailboxValue(L, 1);
    return Boolean(L, false);
}

// Several script names share one handler where the answer is the same, so a change to MailFalse or
// MailboxText reaches each row that points to it.
const ScriptFunctionEntry kEntries[] = {
    {"MailInit", &MailInit, "*", ScriptEmptyAnswer::eNothing},
    {"MailBeginSession", &MailFalse, "*", ScriptEmptyAnswer::eFalse},
    {"MailEndSession", &MailFalse, "*", ScriptEmptyAnswer::eFalse},
    {"MailGetAllContactIDs", &EmptyTable, "*", ScriptEmptyAnswer::eDefaultResult},
    {"MailGetContactName", &EmptyText, "n", ScriptEmptyAnswer::eEmptyText},
    {"MailGetContactProps", &MailNil, "n", ScriptEmptyAnswer::eNil},
    {"MailGetContactAddressType", &MailNil, "n", ScriptEmptyAnswer::eNil},
    {"MailCreateEmail", &MailCreateEmail, "s", ScriptEmptyAnswer::eNil},
    {"MailSetEmailSubject", &MailFalse, "ns", ScriptEmptyAnswer::eFalse},
    {"MailSetEmailText", &MailFalse, "ns", ScriptEmptyAnswer::eFalse},
    {"MailAddEmailRecipient", &MailFalse, "nn", ScriptEmptyAnswer::eFalse},
    {"MailAddEmailFileAttachment", &MailAddEmailFileAttachment, "n.", ScriptEmptyAnswer::eFalse},
    {"MailCanBeSent", &MailFalse, "n", ScriptEmptyAnswer::eFalse},
    {"MailSendAllEmails", &Zero, "*", ScriptEmptyAnswer::eZero},
    {"MailCheckMailboxEmail", &MailCheckMailboxEmail, "s", ScriptEmptyAnswer::eNothing},
    {"MailGetNumMailboxEmails", &MailGetNumMailboxEmails, "s|sb", ScriptEmptyAnswer::eZero},
    {"MailGetMailboxEmailIDs", &MailGetMailboxEmailIDs, "s|sb", ScriptEmptyAnswer::eDefaultResult},
    {"MailGetMailboxEmailSubject", &MailboxText, "sn", ScriptEmptyAnswer::eEmptyText},
    {"MailGetMailboxEmailText", &MailboxText, "sn", ScriptEmptyAnswer::eEmptyText},
    {"MailGetMailboxEmailNumAttachments", &MailboxZero, "sn", ScriptEmptyAnswer::eZero},
    {"MailSaveMailboxEmailAttachmentAs", &MailboxFalse, "snns", ScriptEmptyAnswer::eFalse},
    {"MailDeleteMailboxEmail", &MailboxFalse, "sn", ScriptEmptyAnswer::eFalse},
};

} // namespace ScriptMailFunctionsDetail

const ScriptFunctionList gScriptMailFunctions{nullptr, ScriptMailFunctionsDetail::kEntries};
