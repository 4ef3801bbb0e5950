// Script functions of subtitles: the four callback lists, queries of a live subtitle by its id, skipping lines
// to their end and the agent that shows a line.

#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/dlg/ActorAgentMapper.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/resource/EnginePreferences.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Subtitle.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/script/ScriptObject.h"
#include "GameEngine/scriptapi/ScriptAnswers.h"
#include "GameEngine/scriptapi/ScriptApiLists.h"
#include "GameEngine/text/RenderObject_Text.h"

#include <vector>

extern "C" {
#include <lua.h>
}

namespace LuaSubtitleDetail {

using scriptanswer::Nil;
using scriptanswer::Nothing;

// The stack is cleared before the push, so the text is the only result; callers must have read
// their arguments by then.
int Text(lua_State* L, const String& text) {
    lua_settop(L, 0);
    ScriptManager::PushText(L, text);
    return 1;
}

int Number(lua_State* L, float value) {
    lua_settop(L, 0);
    lua_pushnumber(L, value);
    return 1;
}

// The live subtitle whose id the first argument names (truncated); null for none.
Subtitle* SubtitleArgument(lua_State* L) {
    // lua_isnumber also accepts a string that converts to a number, so "12" works as an id. A
    // missing argument or any other value becomes 0, which is then looked up like any other id.
    const lua_Number id = lua_isnumber(L, 1) ? lua_tonumber(L, 1) : 0;
    // The range is tested on the double because casting a value outside int32_t is undefined, and
    // the negated form also turns NaN away. So 7.9 looks up subtitle 7, while 2147483648 answers
    // null without a lookup.
    if (!(id >= -2147483648.0 && id <= 2147483647.0)) return nullptr;
    return Subtitle::FindByID(int32_t(id));
}

// The list accessor is a template argument, so each callback list gets its own plain Lua C
// function and kEntries can point at it directly.
template <Callbacks& (*kList)()>
int SetCallback(lua_State* L) {
    // Anything but a real string, a number included, counts as an empty name. The name has to be
    // read here, before the stack is cleared.
    const String name = lua_type(L, 1) == LUA_TSTRING ? ScriptManager::GetTextArgument(L, 1) : String();
    lua_settop(L, 0);
    // The lists hold Lua functions: they go before the state does.
    ScriptManager::AddReleaseHook(&Subtitle::ReleaseScriptCallbacks);
    // This is a reference to the shared list, so a new callback replaces whatever the list held.
    // With an empty name the list is still cleared first.
    Callbacks& list = kList();
    list.Clear();
    list.AddLuaFunction(name);
    return 0;
}

int AdvanceActiveSubtitles(lua_State* L) {
    lua_settop(L, 0);
    Subtitle::AdvanceActive();
    return 0;
}

// An id without a live subtitle is ignored, and the script is not told.
int SubtitleAdvanceToEnd(lua_State* L) {
    if (Subtitle* subtitle = SubtitleArgument(L)) subtitle->AdvanceToEnd();
    return Nothing(L);
}

int SubtitleGetDlgInstanceID(lua_State* L) {
    Subtitle* subtitle = SubtitleArgument(L);
    // An instance id of -1 stands for no dialog instance. It answers nil just like a missing
    // subtitle, so a script cannot tell the two apart.
    if (!subtitle || subtitle->mDialogInstanceID == -1) return Nil(L);
    lua_settop(L, 0);
    lua_pushinteger(L, subtitle->mDialogInstanceID);
    return 1;
}

int SubtitleGetContribution(lua_State* L) {
    Subtitle* subtitle = SubtitleArgument(L);
    // The controller is null both without a subtitle and for a subtitle that has none; either way
    // the answer is 0, the same as a real contribution of zero.
    const Ptr<PlaybackController> controller = subtitle ? subtitle->GetController() : nullptr;
    return Number(L, controller ? controller->GetActiveContribution() : 0.0f);
}

int SubtitleGetLength(lua_State* L) {
    Subtitle* subtitle = SubtitleArgument(L);
    const Ptr<PlaybackController> controller = subtitle ? subtitle->GetController() : nullptr;
    return Number(L, controller ? controller->mLength : 0.0f);
}

int SubtitleGetController(lua_State* L) {
    Subtitle* subtitle = SubtitleArgument(L);
    const Ptr<PlaybackController> controller = subtitle ? subtitle->GetController() : nullptr;
    // Here absence is nil, unlike the two number queries above, which answer 0.
    if (!controller) return Nil(L);
    lua_settop(L, 0);
    ScriptManager::PushValue(L, controller.Get(), TypeDescriptionOf<PlaybackController>());
    return 1;
}

int SubtitleGetPrefix(lua_State* L) {
    Subtitle* subtitle = SubtitleArgument(L);
    return Text(L, subtitle ? subtitle->GetPrefix() : String());
}

int SubtitleGetAgentName(lua_State* L) {
    Subtitle* subtitle = SubtitleArgument(L);
    // The subtitle's prefix is taken as an actor name and mapped to the agent's name, so this can
    // differ from what SubtitleGetPrefix answers.
    return Text(L, subtitle ? ActorAgentMapper::ActorToAgent(subtitle->GetPrefix()) : String());
}

int SubtitleGetText(lua_State* L) {
    Subtitle* subtitle = SubtitleArgument(L);
    if (!subtitle) return Text(L, String());
    String text = subtitle->GetFullText();
    // Comments are stripped by default: true stands when the engine preferences are not loaded.
    // Otherwise the preference, looked up through parent sets too, can turn it off.
    bool strip = true;
    if (PropertySet* prefs = PropertySet::LoadedSet(EnginePreferences()))
        prefs->GetKeyValue(Symbol("Strip director's comments"), strip, PropertySet::eWithParents);
    if (strip) text.StripBracketed();
    return Text(L, text);
}

int SubtitleGetTextComments(lua_State* L) {
    Subtitle* subtitle = SubtitleArgument(L);
    if (!subtitle) return Text(L, String());
    // The full text is read without asking the strip preference, so comments that SubtitleGetText
    // removes can still be fetched here.
    const String text = subtitle->GetFullText();
    std::vector<String> comments;
    String::ExtractDelimited(std::string_view(text.data(), text.size()), comments, "[", "]");
    String joined;
    for (size_t i = 0; i < comments.size(); ++i) {
        // The separator goes before every comment but the first: "sad" and "slow" give "sad,
        // slow", one comment stands alone, and none gives the empty text.
        if (i) joined += ", ";
        joined += comments[i];
    }
    return Text(L, joined);
}

int SubtitleGetLangResID(lua_State* L) {
    Subtitle* subtitle = SubtitleArgument(L);
    uint32_t id = 0;
    if (!subtitle || !subtitle->GetLangResID(id)) return Text(L, String());
    // The id goes out as text, so a missing id is the empty text and cannot be mistaken for the
    // number 0.
    return Text(L, String(static_cast<unsigned long long>(id)));
}

// Both the subtitle and the agent must exist; if either is missing nothing is bound and no result
// tells the script so.
int SubtitleBindDisplayAgent(lua_State* L) {
    Subtitle* subtitle = SubtitleArgument(L);
    auto* agent = static_cast<Agent*>(ScriptManager::GetAgentArgument(L, 2));
    if (subtitle && agent) subtitle->SetDisplayAgent(agent);
    return Nothing(L);
}

// Takes the controller away from the agent's text object; the subtitle itself stays as it is.
int SubtitleUnbindDisplayAgent(lua_State* L) {
    Subtitle* subtitle = SubtitleArgument(L);
    auto* agent = static_cast<Agent*>(ScriptManager::GetAgentArgument(L, 2));
    // The subtitle is only tested for being live. Once its id no longer finds one, this call
    // leaves the agent's reveal controller in place.
    if (subtitle && agent) RenderObject_Text::SetAgentRevealController(agent, nullptr);
    return Nothing(L);
}

// Each row gives the script name, the function, its argument pattern and its empty answer. For the
// functions that take an id, that last column agrees with what the function itself answers when no
// subtitle is found, so change both together.
const ScriptFunctionEntry kEntries[] = {
    {"SubtitleSetCreateCallback", &SetCallback<&Subtitle::CreateCallbacks>, "s", ScriptEmptyAnswer::eNothing},
    {"SubtitleSetDestroyCallback", &SetCallback<&Subtitle::DestroyCallbacks>, "s", ScriptEmptyAnswer::eNothing},
    {"SubtitleSetBeginSequenceCallback", &SetCallback<&Subtitle::BeginSequenceCallbacks>, "s",
     ScriptEmptyAnswer::eNothing},
    {"SubtitleSetEndSequenceCallback", &SetCallback<&Subtitle::EndSequenceCallbacks>, "s",
     ScriptEmptyAnswer::eNothing},
    {"AdvanceActiveSubtitles", &AdvanceActiveSubtitles, "", ScriptEmptyAnswer::eNothing},
    {"SubtitleAdvanceToEnd", &SubtitleAdvanceToEnd, "n", ScriptEmptyAnswer::eNothing},
    {"SubtitleGetDlgInstanceID", &SubtitleGetDlgInstanceID, "n", ScriptEmptyAnswer::eNil},
    {"SubtitleGetContribution", &SubtitleGetContribution, "n", ScriptEmptyAnswer::eZero},
    {"SubtitleGetLength", &SubtitleGetLength, "n", ScriptEmptyAnswer::eZero},
    {"SubtitleGetController", &SubtitleGetController, "n", ScriptEmptyAnswer::eNil},
    {"SubtitleGetPrefix", &SubtitleGetPrefix, "n", ScriptEmptyAnswer::eEmptyText},
    {"SubtitleGetAgentName", &SubtitleGetAgentName, "n", ScriptEmptyAnswer::eEmptyText},
    {"SubtitleGetText", &SubtitleGetText, "n", ScriptEmptyAnswer::eEmptyText},
    {"SubtitleGetTextComments", &SubtitleGetTextComments, "n", ScriptEmptyAnswer::eEmptyText},
    {"SubtitleGetLangResID", &SubtitleGetLangResID, "n", ScriptEmptyAnswer::eEmptyText},
    {"SubtitleBindDisplayAgent", &SubtitleBindDisplayAgent, "n.", ScriptEmptyAnswer::eNothing},
    {"SubtitleUnbindDisplayAgent", &SubtitleUnbindDisplayAgent, "n.", ScriptEmptyAnswer::eNothing},
};

} // namespace LuaSubtitleDetail

// The library name is null, where the table additions in LuaString.cpp give "table". A const at
// namespace scope is local to its file unless an extern declaration comes before it, so the
// declaration must stay included.
const ScriptFunctionList gSubtitleScriptFunctions{nullptr, LuaSubtitleDetail::kEntries};
