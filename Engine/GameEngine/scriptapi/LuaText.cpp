// The text object script functions: an agent's "Text ..." keys, the layout queries of its text object,
// its pages, and the controller that paces its reveal.

#include <cmath>

#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/core/Color.h"
#include "GameEngine/meta/MetaCoreTypes.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/resource/EngineCounters.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/script/ScriptObject.h"
#include "GameEngine/scriptapi/ScriptAnswers.h"
#include "GameEngine/scriptapi/ScriptApiLists.h"
#include "GameEngine/text/Font.h"
#include "GameEngine/text/RenderObject_Text.h"
#include "GameEngine/text/RenderObject_Text2.h"

extern "C" {
#include <lua.h>
}

// The controller functions' shared readers (LuaController.cpp).
PlaybackController* ScriptControllerArgument(lua_State* L, int index);
// These two declarations must stay outside LuaTextDetail; inside it they would name different
// functions that nothing defines.
int ScriptPushController(lua_State* L, PlaybackController* controller);

namespace LuaTextDetail {

using scriptanswer::Boolean;
using scriptanswer::Nil;
using scriptanswer::Nothing;

// The Symbol is built on the first call and kept. TextSet spells the same key as a literal of its
// own, so the two strings must stay identical or TextGet would no longer find what TextSet wrote.
const Symbol& StringKey() {
    static const Symbol key("Text String");
    return key;
}

Agent* AgentArgument(lua_State* L, int index) { return static_cast<Agent*>(ScriptManager::GetAgentArgument(L, index)); }

// A missing agent gives a null set, so callers need to test only the set.
PropertySet* AgentProps(Agent* agent) { return agent ? agent->GetAgentProps() : nullptr; }

RenderObject_Text* TextOf(Agent* agent) { return RenderObject_Text::GetAgentText(agent); }

// The rich-text object, asked only where the agent has no plain text object.
RenderObject_Text2* RichTextOf(Agent* agent) {
    // Plain text wins: an agent that has both kinds is treated as plain text everywhere in these
    // functions.
    return RenderObject_Text::GetAgentText(agent) ? nullptr : RenderObject_Text2::GetAgentText2(agent);
}

// Clears the arguments before pushing. The value is computed by the caller beforehand, so it may
// still depend on them.
int Number(lua_State* L, double value) {
    lua_settop(L, 0);
    lua_pushnumber(L, value);
    return 1;
}

int Integer(lua_State* L, int32_t value) {
    lua_settop(L, 0);
    lua_pushinteger(L, value);
    return 1;
}

// Sets one key of the agent's own set from argument 2 read by Read.
template <class T, T (*Read)(lua_State*, int)>
int SetKey(lua_State* L, const char* key) {
    // Both arguments are read before the set is tested, so argument 2 goes through Read even when
    // there is no agent to write to.
    Agent* agent = AgentArgument(L, 1);
    const T value = Read(L, 2);
    // T decides the type stored under the key, and the getters ask for a fixed type.
    // TextGetMinWidth, for example, asks for a float, so TextSetMinWidth has to store one.
    if (PropertySet* props = AgentProps(agent)) props->SetKeyValue<T>(Symbol(key), value, true);
    return Nothing(L);
}

float ReadNumber(lua_State* L, int index) { return ScriptManager::GetNumberArgument(L, index); }
bool ReadBool(lua_State* L, int index) { return ScriptManager::GetBoolArgument(L, index); }
// A number is not turned into text here: TextSet(agent, 5) and TextSet(agent) both store the empty
// text.
String ReadText(lua_State* L, int index) {
    return lua_type(L, index) == LUA_TSTRING ? ScriptManager::GetTextArgument(L, index) : String();
}

// Alignments 1 to 3 as given (truncated), anything else "None".
int32_t AlignmentArgument(lua_State* L, int index) {
    // Only a real number counts; a numeric string such as "2" becomes 0 and so ends as "None".
    const double value = lua_type(L, index) == LUA_TNUMBER ? lua_tonumber(L, index) : 0.0;
    const double truncated = std::trunc(value);
    // The comparison is made on the double, so a huge value never reaches the cast and NaN fails
    // it as well. 2.9 gives 2, 3.5 gives 3, and both 0.9 and 4 give 0.
    return truncated >= 1.0 && truncated <= 3.0 ? int32_t(truncated) : 0;
}
// Horizontal and vertical alignment share the numbers 0 to 3 but are separate property types, so
// each needs its own reader for SetKey.
EnumHTextAlignmentType ReadHorizAlignment(lua_State* L, int index) {
    EnumHTextAlignmentType alignment;
    alignment.mVal = AlignmentArgument(L, index);
    return alignment;
}
EnumVTextAlignmentType ReadVertAlignment(lua_State* L, int index) {
    EnumVTextAlignmentType alignment;
    alignment.mVal = AlignmentArgument(L, index);
    return alignment;
}

// The text a measuring function works on: argument 2 when given (and, for widths, not empty), else the
// object's own.
String QueryText(lua_State* L, RenderObject_Text& text, bool emptyMeansOwn) {
    // This looks at the live Lua stack, so it must run before the caller clears it. An argument 2
    // that is not a string falls back to the object's own text.
    if (lua_gettop(L) >= 2 && lua_type(L, 2) == LUA_TSTRING) {
        String given = ScriptManager::GetTextArgument(L, 2);
        // TextGetWidth(agent, "") therefore measures the object's own text, while
        // TextGetNumLines(agent, "") really counts the empty one.
        if (!(emptyMeansOwn && given.empty())) return given;
    }
    return text.GetDisplayText();
}

// TextRenderEmptyChars(on)
int TextRenderEmptyChars(lua_State* L) {
    // The call returns a reference to one setting of the class, so the assignment affects text
    // objects in general and not a single agent.
    RenderObject_Text::RenderEmptyChars() = ScriptManager::GetBoolArgument(L, 1);
    return Nothing(L);
}

// TextRefreshRenderedText(): every text object lays its text out again at its next draw.
int TextRefreshRenderedText(lua_State* L) {
    // Each of the two text classes keeps its own refresh frame, so both have to be stamped with
    // the current frame number.
    RenderObject_Text::RefreshFrame() = EngineCounters::FrameCounter();
    RenderObject_Text2::RefreshFrame() = EngineCounters::FrameCounter();
    return Nothing(L);
}

// TextGet(agent) -> "Text String", or nil.
int TextGet(lua_State* L) {
    PropertySet* props = AgentProps(AgentArgument(L, 1));
    String text;
    // The lookup includes parent sets, while TextSet writes to the agent's own set. A text found
    // here may thus be inherited, and nil means there was no agent, no set or no such text.
    if (!props || !props->GetKeyValue<String>(StringKey(), text, PropertySet::eWithParents)) return Nil(L);
    lua_settop(L, 0);
    return ScriptManager::PushText(L, text);
}

// TextSet(agent, text)
int TextSet(lua_State* L) { return SetKey<String, &ReadText>(L, "Text String"); }
// TextEnableBackground(agent, on)
int TextEnableBackground(lua_State* L) { return SetKey<bool, &ReadBool>(L, "Text Background"); }
// The four number keys below differ only in their name. Of these, only the minimum width has a
// getter here.
int TextSetKerning(lua_State* L) { return SetKey<float, &ReadNumber>(L, "Text Kerning"); }
int TextSetMinWidth(lua_State* L) { return SetKey<float, &ReadNumber>(L, "Text Min Width"); }
int TextSetScale(lua_State* L) { return SetKey<float, &ReadNumber>(L, "Text Scale"); }
int TextSetWidth(lua_State* L) { return SetKey<float, &ReadNumber>(L, "Text Width"); }

// TextSetBackgroundColor(agent, colour), TextSetColor(agent, colour); no colour means opaque black.
int SetColorKey(lua_State* L, const char* key) {
    Agent* agent = AgentArgument(L, 1);
    // Black is used only when argument 2 is left out. An explicit nil still counts as an argument
    // and goes to GetColorArgument.
    Color color(0.0f, 0.0f, 0.0f, 1.0f);
    // A colour that cannot be read leaves before the write, so the key keeps its old value.
    if (lua_gettop(L) >= 2 && !ScriptManager::GetColorArgument(L, 2, color)) return Nothing(L);
    if (PropertySet* props = AgentProps(agent)) props->SetKeyValue<Color>(Symbol(key), color, true);
    return Nothing(L);
}
int TextSetBackgroundColor(lua_State* L) { return SetColorKey(L, "Text Background Color"); }
int TextSetColor(lua_State* L) { return SetColorKey(L, "Text Color"); }

// TextGetBackgroundColor(agent) -> the colour, or nil when the key is missing or holds another type.
int TextGetBackgroundColor(lua_State* L) {
    PropertySet* props = AgentProps(AgentArgument(L, 1));
    Color color;
    if (!props || !props->GetKeyValue<Color>(Symbol("Text Background Color"), color, PropertySet::eWithParents))
        return Nil(L);
    lua_settop(L, 0);
    return ScriptManager::PushColor(L, color);
}

// TextGetMinWidth(agent) -> number or nil.
int TextGetMinWidth(lua_State* L) {
    PropertySet* props = AgentProps(AgentArgument(L, 1));
    float width = 0.0f;
    // Nil keeps "not set" apart from a stored width of 0.
    if (!props || !props->GetKeyValue<float>(Symbol("Text Min Width"), width, PropertySet::eWithParents))
        return Nil(L);
    return Number(L, width);
}

// TextSetFont(agent, font): only a font that loads.
int TextSetFont(lua_State* L) {
    Agent* agent = AgentArgument(L, 1);
    Handle<Font> font = ScriptManager::GetHandleArgument<Font>(L, 2);
    PropertySet* props = AgentProps(agent);
    // The tests run left to right, so a font is asked to load only when there is a set to write to
    // and the handle is not empty. If loading fails, the previous font stays in place.
    if (props && !font.IsEmpty() && font.EnsureLoaded()) props->SetKeyValue<Handle<Font>>(Symbol("Text Font"), font, true);
    return Nothing(L);
}

// TextSetHorizAlign(agent, alignment), TextSetVertAlign(agent, alignment)
int TextSetHorizAlign(lua_State* L) {
    return SetKey<EnumHTextAlignmentType, &ReadHorizAlignment>(L, "Text Alignment Horizontal");
}
int TextSetVertAlign(lua_State* L) {
    return SetKey<EnumVTextAlignmentType, &ReadVertAlignment>(L, "Text Alignment Vertical");
}

// TextGetWidth(agent[, text]) -> the width of the text's first line; an empty text measures the own one.
int TextGetWidth(lua_State* L) {
    RenderObject_Text* text = TextOf(AgentArgument(L, 1));
    // The measuring and line functions ask for the plain text object only, so an agent with rich
    // text answers 0 here too.
    if (!text) return Number(L, 0.0);
    const String measured = QueryText(L, *text, true);
    // The absolute value keeps a sign in the measured width from reaching the script.
    return Number(L, std::fabs(text->MeasureLine(measured, 0)));
}

// TextGetHeight(agent[, text])
int TextGetHeight(lua_State* L) {
    RenderObject_Text* text = TextOf(AgentArgument(L, 1));
    if (!text) return Number(L, 0.0);
    const String measured = QueryText(L, *text, true);
    return Number(L, std::fabs(text->MeasureBlockHeight(measured)));
}

// TextGetNumLines(agent[, text]): a text given, even an empty one, is counted instead of the own.
int TextGetNumLines(lua_State* L) {
    RenderObject_Text* text = TextOf(AgentArgument(L, 1));
    if (!text) return Integer(L, 0);
    const String counted = QueryText(L, *text, false);
    // Passing null instead of a list asks for the count alone. TextGetLines goes through the same
    // CollectLines, so its table has as many entries as this number.
    return Integer(L, text->CollectLines(nullptr, counted));
}

// TextGetLines(agent[, text]) -> {line 1, line 2, ...}; nothing without a text object.
int TextGetLines(lua_State* L) {
    RenderObject_Text* text = TextOf(AgentArgument(L, 1));
    // Without a plain text object the script gets no table at all, not an empty one.
    if (!text) return Nothing(L);
    const String counted = QueryText(L, *text, false);
    DCArray<String> lines;
    text->CollectLines(&lines, counted);
    // The lines already sit in the C++ array, so the arguments can go before the table is built.
    lua_settop(L, 0);
    lua_createtable(L, lines.GetSize(), 0);
    for (int32_t i = 0; i < lines.GetSize(); ++i) {
        ScriptManager::PushText(L, lines[i]);
        // The new line is on top and the table just below it, hence -2. lua_rawseti pops the line,
        // which leaves the table on top for the next round. C++ index 0 becomes Lua index 1.
        lua_rawseti(L, -2, i + 1);
    }
    return 1;
}

// TextGetLineHeight(agent)
int TextGetLineHeight(lua_State* L) {
    RenderObject_Text* text = TextOf(AgentArgument(L, 1));
    return Number(L, text ? text->GetLineHeight() : 0.0f);
}

// TextGetExtents(agent) -> the lower-left and upper-right corners of a rich text (world units in the world,
// virtual-screen units on the screen); (0, 0) twice for anything else.
int TextGetExtents(lua_State* L) {
    RenderObject_Text2* rich = RichTextOf(AgentArgument(L, 1));
    // These zeros are the answer when there is no rich text, which includes an agent with a plain
    // text object.
    Vector2 low(0.0f, 0.0f), high(0.0f, 0.0f);
    if (rich) rich->GetExtents(low, high);
    lua_settop(L, 0);
    ScriptManager::PushVector2(L, low);
    ScriptManager::PushVector2(L, high);
    // Two results go back, the low corner first.
    return 2;
}

// TextGetNumPages(agent) -> integer or nil.
int TextGetNumPages(lua_State* L) {
    Agent* agent = AgentArgument(L, 1);
    RenderObject_Text* text = TextOf(agent);
    // The rich object is looked up only when there is no plain one, so the null test on the next
    // line means the agent has neither.
    if (RenderObject_Text2* rich = text ? nullptr : RichTextOf(agent)) return Integer(L, rich->GetPageCount());
    if (!text) return Nil(L);
    return Integer(L, text->GetPageCount());
}

// TextGetCurPage(agent) -> integer or nil.
int TextGetCurPage(lua_State* L) {
    Agent* agent = AgentArgument(L, 1);
    RenderObject_Text* text = TextOf(agent);
    // Pages count from 0, in line with the range TextSetCurPage accepts.
    if (RenderObject_Text2* rich = text ? nullptr : RichTextOf(agent)) return Integer(L, rich->GetCurrentPage());
    if (!text) return Nil(L);
    return Integer(L, text->GetCurrentPage());
}

// TextSetCurPage(agent, page): a page outside the text changes nothing.
int TextSetCurPage(lua_State* L) {
    Agent* agent = AgentArgument(L, 1);
    RenderObject_Text* text = TextOf(agent);
    // A page that is not a number becomes -1, which the range tests below refuse. Truncation goes
    // toward zero, so -0.5 still selects page 0.
    const double page = lua_type(L, 2) == LUA_TNUMBER ? std::trunc(lua_tonumber(L, 2)) : -1.0;
    if (RenderObject_Text2* rich = text ? nullptr : RichTextOf(agent))
        if (page >= 0.0 && page < double(rich->GetPageCount())) rich->SetCurrentPage(int32_t(page));
    // The test is made on doubles before the cast, so infinity and NaN are refused too. With 3
    // pages, 2.9 sets page 2 and 3 changes nothing.
    if (text && page >= 0.0 && page < double(text->GetPageCount())) text->SetCurrentPage(int32_t(page));
    return Nothing(L);
}

// TextAdvancePage(agent) -> whether a controller was moved on.
int TextAdvancePage(lua_State* L) {
    Agent* agent = AgentArgument(L, 1);
    RenderObject_Text* text = TextOf(agent);
    if (RenderObject_Text2* rich = text ? nullptr : RichTextOf(agent)) {
        // The current page is first set to the one the reveal gives, so the advance starts there
        // and not from a page left by an earlier TextSetCurPage.
        rich->SetCurrentPage(rich->PageFromReveal());
        return Boolean(L, rich->AdvancePage());
    }
    if (!text) return Boolean(L, false);
    // The count itself is dropped; the call matters only for what it does inside the text object,
    // so keep it ahead of the page calls below.
    text->GetPageCount();
    // The plain text object needs its display text passed in to find the page, where the rich one
    // takes no argument.
    text->SetCurrentPage(text->PageFromReveal(text->GetDisplayText()));
    return Boolean(L, text->AdvancePage());
}

// TextGetPageStart(agent, page), TextGetPageEnd(agent, page) -> integer, or nil outside the pages.
int PageBound(lua_State* L, bool end) {
    // Page bounds exist for plain text only; an agent with rich text gets nil even though
    // TextGetNumPages answers for it.
    RenderObject_Text* text = TextOf(AgentArgument(L, 1));
    const double page = lua_type(L, 2) == LUA_TNUMBER ? std::trunc(lua_tonumber(L, 2)) : -1.0;
    if (!text) return Nil(L);
    const int32_t pages = text->GetPageCount();
    // With 2 pages, 0 and 1 pass while 2 and -1 give nil; with no pages every number does. NaN
    // fails the negated test as well, so the cast below only sees a valid page.
    if (!(page >= 0.0 && page < double(pages))) return Nil(L);
    return Integer(L, end ? text->GetPageEnd(int32_t(page)) : text->GetPageStart(int32_t(page)));
}
int TextGetPageStart(lua_State* L) { return PageBound(L, false); }
int TextGetPageEnd(lua_State* L) { return PageBound(L, true); }

// TextSetPlaybackController(agent, controller): nil lets the text go without one; any object that is no
// controller is a script error and changes nothing.
int TextSetPlaybackController(lua_State* L) {
    Agent* agent = AgentArgument(L, 1);
    RenderObject_Text* text = TextOf(agent);
    RenderObject_Text2* rich = text ? nullptr : RichTextOf(agent);
    // A missing argument and an explicit nil mean the same here: let the controller go.
    const bool none = lua_gettop(L) < 2 || lua_isnil(L, 2);
    Ptr<ScriptObject> object = none ? Ptr<ScriptObject>() : ScriptManager::GetPropertySetArgument(L, 2);
    // An argument that yields no script object stops here without a second report, since
    // GetPropertySetArgument raises its own script error for it.
    if (!none && !object) return Nothing(L);
    PlaybackController* controller = none ? nullptr : ScriptControllerArgument(L, 2);
    if (!none && !controller) {
        // This is reached by a script object that is not a controller. It has to be reported apart
        // from a null controller, which would otherwise read as a request to let go.
        ScriptManager::ReportArgumentError("a playback controller was expected", 2);
        return Nothing(L);
    }
    // At most one of text and rich is set. A null controller is passed on as well, and that is how
    // the text is released.
    if (text) text->SetRevealController(controller);
    if (rich) rich->SetRevealController(controller);
    return Nothing(L);
}

// TextCreatePlaybackController(agent) -> a new controller that paces the text, or nil.
int TextCreatePlaybackController(lua_State* L) {
    Agent* agent = AgentArgument(L, 1);
    RenderObject_Text* text = TextOf(agent);
    RenderObject_Text2* rich = text ? nullptr : RichTextOf(agent);
    // Leaving before the allocation means no controller is made for an agent that has no text to
    // pace.
    if (!text && !rich) return Nil(L);
    auto* controller = new PlaybackController();
    // This reference keeps the new controller held until it has been pushed, since the calls below
    // take it as a raw pointer.
    Ptr<PlaybackController> hold(controller);
    controller->SetLength(0.0f);
    String name("ScriptTextPBC_");
    // An agent named "Sign" gets "ScriptTextPBC_Sign". Calling this twice for one agent makes two
    // controllers of the same name, so the name does not identify one of them.
    name += agent->GetName();
    controller->SetName(Symbol(name));
    // Length and name are set before the controller is attached, so the text object never receives
    // a half-prepared one.
    if (text) text->SetRevealController(controller);
    if (rich) rich->SetRevealController(controller);
    lua_settop(L, 0);
    return ScriptPushController(L, controller);
}

// In the argument pattern, what follows a bar may be left out, as in ".|s" for an agent and an
// optional text; the functions in those rows handle the missing argument themselves. The last
// column has to suit the function's own answer: TextGetExtents returns two values and so has
// eDefaultResult, where the other rows name nothing, nil, zero or false.
const ScriptFunctionEntry kEntries[] = {
    {"TextRenderEmptyChars", &TextRenderEmptyChars, "b", ScriptEmptyAnswer::eNothing},
    {"TextRefreshRenderedText", &TextRefreshRenderedText, "", ScriptEmptyAnswer::eNothing},
    {"TextGet", &TextGet, ".", ScriptEmptyAnswer::eNil},
    {"TextSet", &TextSet, ".|s", ScriptEmptyAnswer::eNothing},
    {"TextEnableBackground", &TextEnableBackground, ".b", ScriptEmptyAnswer::eNothing},
    {"TextGetBackgroundColor", &TextGetBackgroundColor, ".", ScriptEmptyAnswer::eNil},
    {"TextSetBackgroundColor", &TextSetBackgroundColor, ".|.", ScriptEmptyAnswer::eNothing},
    {"TextSetColor", &TextSetColor, ".|.", ScriptEmptyAnswer::eNothing},
    {"TextSetFont", &TextSetFont, ".h", ScriptEmptyAnswer::eNothing},
    {"TextSetKerning", &TextSetKerning, ".n", ScriptEmptyAnswer::eNothing},
    {"TextGetMinWidth", &TextGetMinWidth, ".", ScriptEmptyAnswer::eNil},
    {"TextSetMinWidth", &TextSetMinWidth, ".n", ScriptEmptyAnswer::eNothing},
    {"TextSetScale", &TextSetScale, ".n", ScriptEmptyAnswer::eNothing},
    {"TextSetWidth", &TextSetWidth, ".n", ScriptEmptyAnswer::eNothing},
    {"TextSetHorizAlign", &TextSetHorizAlign, ".n", ScriptEmptyAnswer::eNothing},
    {"TextSetVertAlign", &TextSetVertAlign, ".n", ScriptEmptyAnswer::eNothing},
    {"TextGetWidth", &TextGetWidth, ".|s", ScriptEmptyAnswer::eZero},
    {"TextGetHeight", &TextGetHeight, ".|s", ScriptEmptyAnswer::eZero},
    {"TextGetNumLines", &TextGetNumLines, ".|s", ScriptEmptyAnswer::eZero},
    {"TextGetLines", &TextGetLines, ".|s", ScriptEmptyAnswer::eNothing},
    {"TextGetLineHeight", &TextGetLineHeight, ".", ScriptEmptyAnswer::eZero},
    {"TextGetExtents", &TextGetExtents, ".", ScriptEmptyAnswer::eDefaultResult},
    {"TextGetNumPages", &TextGetNumPages, ".", ScriptEmptyAnswer::eNil},
    {"TextGetCurPage", &TextGetCurPage, ".", ScriptEmptyAnswer::eNil},
    {"TextSetCurPage", &TextSetCurPage, ".n", ScriptEmptyAnswer::eNothing},
    {"TextAdvancePage", &TextAdvancePage, ".", ScriptEmptyAnswer::eFalse},
    {"TextGetPageStart", &TextGetPageStart, ".i", ScriptEmptyAnswer::eNil},
    {"TextGetPageEnd", &TextGetPageEnd, ".i", ScriptEmptyAnswer::eNil},
    {"TextSetPlaybackController", &TextSetPlaybackController, ".|.", ScriptEmptyAnswer::eNothing},
    {"TextCreatePlaybackController", &TextCreatePlaybackController, ".", ScriptEmptyAnswer::eNil},
};

} // namespace LuaTextDetail

// The null name marks these as belonging to no library table. A function added above stays out of
// this list until it has a row in kEntries.
const ScriptFunctionList gTextScriptFunctions{nullptr, LuaTextDetail::kEntries};
