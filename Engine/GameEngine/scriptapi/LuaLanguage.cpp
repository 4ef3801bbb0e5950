// Script functions of languages and localized lines: the game language, lines of the language databases
// by id (the functions named Lang...), lines of the older databases by id or by file (Language...), animations
// of lines and phonemes, and the open localizations.

#include "GameEngine/animation/PhonemeTable.h"
#include "GameEngine/containers/Set.h"
#include "GameEngine/lang/LanguageDB.h"
#include "GameEngine/lang/LanguageDatabase.h"
#include "GameEngine/lang/LocalizeInfo.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/resource/EnginePreferences.h"
#include "GameEngine/scene/Subtitle.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/scriptapi/ScriptAnswers.h"
#include "GameEngine/scriptapi/ScriptApiLists.h"

#include <cmath>
#include <cstdlib>

extern "C" {
#include <lua.h>
}

namespace LuaLanguageDetail {

using scriptanswer::Boolean;
using scriptanswer::Nil;
using scriptanswer::Nothing;

// Looked up again on each call and possibly null, so callers test the result before they use it.
PropertySet* Preferences() { return PropertySet::LoadedSet(EnginePreferences()); }

// Clears the stack before pushing, which leaves the answer as its only value. Arguments therefore
// have to be read before this is called.
int Text(lua_State* L, const String& text) {
    lua_settop(L, 0);
    ScriptManager::PushText(L, text);
    return 1;
}

// The integer counterpart of Text, with the same rule: the arguments are gone once it runs.
int Integer(lua_State* L, int32_t value) {
    lua_settop(L, 0);
    lua_pushinteger(L, value);
    return 1;
}

// A line id of the language databases: text (or a number, as Lua writes it) of unsigned decimal digits that
// fits 32 bits. Anything else is a script error.
bool ReadLineId(lua_State* L, int index, uint32_t& id) {
    // The type is checked first because lua_tolstring turns a number into text in place on the
    // stack. The number 12345 is read as "12345", while 1.5 becomes "1.5" and is refused at the
    // dot.
    const int type = lua_type(L, index);
    if (type == LUA_TSTRING || type == LUA_TNUMBER) {
        size_t length = 0;
        const char* text = lua_tolstring(L, index, &length);
        // Ten characters are enough for the largest id, 4294967295, and keep strtoull far from
        // overflow. The text "4294967296" passes the digit test but fails the range check below.
        // Leading zeros count towards the ten.
        bool digits = text && length > 0 && length <= 10;
        for (size_t i = 0; digits && i < length; ++i) digits = text[i] >= '0' && text[i] <= '9';
        if (digits) {
            const unsigned long long value = std::strtoull(text, nullptr, 10);
            if (value <= UINT32_MAX) {
                id = uint32_t(value);
                return true;
            }
        }
    }
    // Every refusal ends here with id left as the caller set it. The callers then answer with
    // empty text or 0.
    ScriptManager::ReportArgumentError("a line id is unsigned decimal text", index);
    return false;
}

// The older databases' integer id: the number truncated; 0 for what no int holds.
int32_t ReadOlderId(lua_State* L, int index) {
    int isNumber = 0;
    const lua_Number value = lua_tonumberx(L, index, &isNumber);
    // Written as a negated range test so that NaN, which fails every comparison, also gives 0. The
    // test must come before the cast, because converting a number out of range is undefined in
    // C++. So 12.9 gives 12, -3.7 gives -3 and 2147483648 gives 0.
    if (!isNumber || !(value >= -2147483648.0 && value <= 2147483647.0)) return 0;
    return int32_t(value);
}

// Whether texts lose their bracketed remarks: as asked, or by the preference (on when it is missing).
bool ShouldStrip(lua_State* L, int index) {
    // An argument that is present decides even when it is nil, which counts as false. The
    // preference is asked only when the argument is absent. This depends on the stack height, so
    // it has to run before the stack is cleared.
    if (lua_gettop(L) >= index) return lua_toboolean(L, index) != 0;
    PropertySet* preferences = Preferences();
    bool strip = true;
    if (preferences)
        preferences->GetKeyValue<bool>(Symbol("Strip director's comments"), strip, PropertySet::eWithParents);
    return strip;
}

// The text is taken by value, so the line in the database keeps its remarks. Trimming comes second
// because a removed remark can leave a space behind: "[softly] Hello" becomes " Hello" and then
// "Hello". Without strip the text is not trimmed either.
String Stripped(String text, bool strip) {
    if (strip) {
        text.StripBracketed();
        text.Trim();
    }
    return text;
}

// The older database of argument 1, loaded; null when it does not load.
LanguageDatabase* DatabaseArgument(lua_State* L, int index) {
    // The result is null when nothing loads, and the functions that call this test it before they
    // look for a line.
    const Handle<LanguageDatabase> handle = ScriptManager::GetHandleArgument<LanguageDatabase>(L, index);
    return handle.GetObject();
}

// The newer line of the id and the word of its database's current language; null when no line is found.
LanguageRes* NewerLine(uint32_t id, LocalizeInfo& language) {
    // The language is written only on success, so a caller must check the line before using it. A
    // line without a database counts as not found, since there is nothing to ask for the current
    // language.
    LanguageDB* database = nullptr;
    LanguageRes* line = LanguageDB::FindLanguageRes(id, &database, true);
    if (!line || !database) return nullptr;
    language = database->GetCurrentLanguageSet();
    return line;
}

// An exact match for the language wins, and the best match is tried only when there is none.
// Callers treat a null entry as empty text.
LanguageResLocal* EntryFor(LanguageRes& line, const LocalizeInfo& language) {
    LanguageResLocal* entry = line.FindLocalDataExact(language);
    return entry ? entry : line.FindLocalDataBest(language);
}

// The lower case is applied to a local copy, so the game language keeps its own spelling.
int LangGetCurLanguage(lua_State* L) {
    String language = GetGameLanguage();
    language.ToLower();
    return Text(L, language);
}

int LangSetCurLanguage(lua_State* L) {
    const String name = ScriptManager::GetTextArgument(L, 1);
    lua_settop(L, 0);
    // An empty name is ignored, so a script cannot unset the language this way.
    if (name.empty()) return Nothing(L);
    SetGameLanguage(name);
    return Nothing(L);
}

int LanguageGetCurLanguage(lua_State* L) {
    Handle<LanguageDatabase> current = LanguageDatabase::GetGameLangDB();
    LanguageDatabase* database = current.GetObject();
    if (!database) return Text(L, String());
    // Copied before the extension is cut, so the database keeps its full name. A name such as
    // "english.langdb" is answered as "english".
    String name = database->mName;
    name.RemoveExtension();
    return Text(L, name);
}

int LanguageGetDatabase(lua_State* L) {
    lua_settop(L, 0);
    Handle<LanguageDatabase> current = LanguageDatabase::GetGameLangDB();
    // Only the handle's record is needed here, so the database object is not asked for, unlike in
    // LanguageGetCurLanguage. No record gives nil.
    HandleObjectInfo* record = current.GetHandleObjectInfo();
    if (!record) return Nil(L);
    ScriptManager::PushHandleRecord(L, record);
    return 1;
}

// Takes a name or a handle. A bare name gets the extension, so "english" becomes "english.langdb",
// while a name that has one is kept. For a handle the loaded database supplies its own name, and
// one that does not load leaves the name empty, which ends the call quietly.
int LanguageSetDatabase(lua_State* L) {
    String name;
    if (ScriptManager::IsStringArgument(L, 1)) {
        name = ScriptManager::GetTextArgument(L, 1);
        if (!name.empty() && name.Extension().empty()) name.SetExtension("langdb");
    } else if (LanguageDatabase* database = DatabaseArgument(L, 1)) {
        name = database->mName;
    }
    lua_settop(L, 0);
    if (name.empty()) return Nothing(L);
    // The load is tried before anything is changed, so a wrong name leaves both the preference and
    // the current database as they were.
    if (!Handle<LanguageDatabase>(name).GetObject()) {
        ScriptManager::ReportArgumentError("the language database does not load", 1);
        return Nothing(L);
    }
    // Without preferences the switch below still takes place, but the choice is not stored.
    if (PropertySet* preferences = Preferences())
        preferences->SetKeyValue<String>(kGameLanguageDatabaseKey, name, true);
    LanguageDatabase::SetCurrent(name);
    return Nothing(L);
}

int LangGetTextFromID(lua_State* L) {
    uint32_t id = 0;
    if (!ReadLineId(L, 1, id)) return Text(L, String());
    // Read while the arguments are still on the stack, because Text clears them.
    const bool strip = ShouldStrip(L, 2);
    LocalizeInfo language;
    LanguageRes* line = NewerLine(id, language);
    const LanguageResLocal* entry = line ? EntryFor(*line, language) : nullptr;
    return Text(L, entry ? Stripped(entry->mText, strip) : String());
}

int LangGetPrefixFromID(lua_State* L) {
    uint32_t id = 0;
    if (!ReadLineId(L, 1, id)) return Text(L, String());
    LocalizeInfo language;
    LanguageRes* line = NewerLine(id, language);
    const LanguageResLocal* entry = line ? EntryFor(*line, language) : nullptr;
    // The prefix is returned as stored; the stripping of remarks applies to texts only.
    return Text(L, entry ? entry->mPrefix : String());
}

// How long the line plays: its length in a silent line's text, its voice's length, or the estimate.
int LangGetLengthFromID(lua_State* L) {
    uint32_t id = 0;
    if (!ReadLineId(L, 1, id)) return Integer(L, 0);
    LocalizeInfo language;
    LanguageRes* line = NewerLine(id, language);
    lua_settop(L, 0);
    // GetLength is given the language and picks the entry itself, so EntryFor is not used here. An
    // unknown line answers 0.
    lua_pushnumber(L, line ? line->GetLength(language) : 0.0f);
    return 1;
}

int LanguageGetTextFromID(lua_State* L) {
    LanguageDatabase* database = DatabaseArgument(L, 1);
    // An id that cannot be read becomes 0 and is then looked up like any other, with no script
    // error, unlike the ids of the newer databases.
    const int32_t id = ReadOlderId(L, 2);
    const bool strip = ShouldStrip(L, 3);
    LanguageResource* line = database ? database->FindResource(id) : nullptr;
    return Text(L, line ? Stripped(line->mText, strip) : String());
}

// The shared lookup of the three FromFile functions. An empty file name is never searched for, and
// null stands for both a missing database and a missing line.
LanguageResource* LineOfFile(lua_State* L) {
    LanguageDatabase* database = DatabaseArgument(L, 1);
    const String file = ScriptManager::GetTextArgument(L, 2);
    if (!database || file.empty()) return nullptr;
    return database->FindResourceByName(file);
}

int LanguageGetTextFromFile(lua_State* L) {
    LanguageResource* line = LineOfFile(L);
    // The text comes back with its bracketed remarks, whereas LanguageGetTextFromID can remove
    // them.
    return Text(L, line ? line->mText : String());
}

int LanguageGetPrefixFromFile(lua_State* L) {
    LanguageResource* line = LineOfFile(L);
    return Text(L, line ? line->mPrefix : String());
}

int LanguageGetIDFromFile(lua_State* L) {
    LanguageResource* line = LineOfFile(L);
    // The 0 for a missing line looks the same as a line whose id is 0.
    return Integer(L, line ? line->mId : 0);
}

int LanguageGetResource(lua_State* L) {
    LanguageDatabase* database = DatabaseArgument(L, 1);
    const int32_t id = ReadOlderId(L, 2);
    // The arguments are already in locals, so clearing the stack here is harmless and leaves the
    // pushed line as the only answer.
    lua_settop(L, 0);
    LanguageResource* line = database ? database->FindResource(id) : nullptr;
    if (!line) return Nil(L);
    ScriptManager::PushObject(L, line, TypeDescriptionOf<LanguageResource>());
    return 1;
}

int LanguageGetRecordLipSyncIgnoreText(lua_State* L) {
    LanguageDatabase* database = DatabaseArgument(L, 1);
    const int32_t id = ReadOlderId(L, 2);
    LanguageResource* line = database ? database->FindResource(id) : nullptr;
    // A missing database or line answers false, just like a line whose flag is not set.
    return Boolean(L, line && line->mFlags.Test(LanguageResource::eLipsyncIgnoreText));
}

int LanguageSetAnimationFile(lua_State* L) {
    LanguageDatabase* database = DatabaseArgument(L, 1);
    const int32_t id = ReadOlderId(L, 2);
    const String animation = ScriptManager::GetTextArgument(L, 3);
    lua_settop(L, 0);
    LanguageResource* line = database ? database->FindResource(id) : nullptr;
    if (!line) return Nothing(L);
    // An empty name gives an empty handle, which takes the animation off the line.
    line->SetAnimation(animation.empty() ? Handle<Animation>() : Handle<Animation>(ResourceAddress(Symbol(animation))));
    // Reset together with the animation, so the line does not hold on to the lip-sync animation it
    // had before the change.
    line->mpLipsyncAnimation = nullptr;
    return Nothing(L);
}

// The older databases make no lines at run time: the arguments are read and nothing changes.
int LanguageDatabaseAdd(lua_State* L) {
    LanguageDatabase* database = DatabaseArgument(L, 1);
    const String text = ScriptManager::GetTextArgument(L, 2);
    const Handle<Animation> animation = ScriptManager::GetHandleArgument<Animation>(L, 3);
    const Handle<SoundData> sound = ScriptManager::GetHandleArgument<SoundData>(L, 4);
    lua_settop(L, 0);
    if (database) {
        // The result can be null, and the text, animation and voice are set only on a line that
        // was handed back.
        if (LanguageResource* line = database->NewResource(-1)) {
            line->SetText(text);
            line->SetAnimation(animation);
            line->SetVoiceData(sound);
        }
    }
    return Nothing(L);
}

int PhonemeTableAddAnimation(lua_State* L) {
    const Handle<PhonemeTable> tableHandle = ScriptManager::GetHandleArgument<PhonemeTable>(L, 1);
    const Symbol phoneme = ScriptManager::GetSymbolArgument(L, 2);
    HandleBase resource = ScriptManager::GetResourceHandleArgument(L, 3);
    lua_settop(L, 0);
    PhonemeTable* table = tableHandle.GetObject();
    // All three arguments are checked before the table is touched. The type is read only after the
    // resource has loaded.
    if (!table || phoneme.IsEmpty() || !resource.EnsureLoaded()) return Nothing(L);
    MetaClassDescription* type = resource.GetTypeDescription();
    // The phoneme's entry is looked up inside the branches, so a resource that is neither an
    // animation nor a chore leaves the table unchanged.
    if (type == TypeDescriptionOf<Animation>()) {
        AnimOrChore& entry = table->mAnimations[phoneme].mAnimation;
        // Cleared first so that an entry holds either an animation or a chore. A phoneme that had
        // a chore would otherwise keep it beside the new animation.
        entry.Clear();
        entry.mhAnim = Handle<Animation>(resource);
    } else if (type == TypeDescriptionOf<Chore>()) {
        AnimOrChore& entry = table->mAnimations[phoneme].mAnimation;
        entry.Clear();
        entry.mhChore = Handle<Chore>(resource);
    }
    return Nothing(L);
}

// Without a mark (or -1) the shown line that ends soonest skips to its end; with one, the first shown line of
// that dialog instance.
int LangAdvanceCurrentLine(lua_State* L) {
    // lua_isnumber also accepts text that reads as a number, so "7" is a mark. Anything else falls
    // back to -1, as if no mark was given.
    const int32_t mark = lua_gettop(L) >= 1 && lua_isnumber(L, 1) ? ScriptManager::GetIntegerArgument(L, 1) : -1;
    lua_settop(L, 0);
    if (mark == -1)
        Subtitle::AdvanceActive();
    else if (Subtitle* subtitle = Subtitle::FindActiveByDialogInstance(mark))
        subtitle->AdvanceToEnd();
    return Nothing(L);
}

int LocalizationGetEnabled(lua_State* L) {
    String name = ScriptManager::GetTextArgument(L, 1);
    lua_settop(L, 0);
    // The lookup uses the lower-case name, so "French" is found only if the set holds "french".
    name.ToLower();
    PropertySet* preferences = Preferences();
    if (!preferences) return Boolean(L, false);
    const Set<String>* open = preferences->GetKeyValuePtr<Set<String>>(Symbol("Open Localizations"), true);
    // A missing key gives a null set, which reads as not enabled.
    return Boolean(L, open && open->count(name) != 0);
}

int LocalizationGetAll(lua_State* L) {
    lua_settop(L, 0);
    // The answer is a new empty table on each call, whatever was passed, so a script can loop over
    // it without testing for nil.
    lua_newtable(L);
    return 1;
}

// The part of a signature after "|" is optional, which is what lets ShouldStrip tell an absent
// argument from a given one. The two entries bound to Nothing keep their names callable but change
// no localization, so LocalizationGetEnabled answers the same before and after them.
const ScriptFunctionEntry kEntries[] = {
    {"LangGetCurLanguage", &LangGetCurLanguage, "", ScriptEmptyAnswer::eEmptyText},
    {"LangSetCurLanguage", &LangSetCurLanguage, "s", ScriptEmptyAnswer::eNothing},
    {"LanguageGetCurLanguage", &LanguageGetCurLanguage, "", ScriptEmptyAnswer::eEmptyText},
    {"LanguageGetDatabase", &LanguageGetDatabase, "", ScriptEmptyAnswer::eNil},
    {"LanguageSetDatabase", &LanguageSetDatabase, "h", ScriptEmptyAnswer::eNothing},
    {"LangGetTextFromID", &LangGetTextFromID, "s|b", ScriptEmptyAnswer::eEmptyText},
    {"LangGetPrefixFromID", &LangGetPrefixFromID, "s", ScriptEmptyAnswer::eEmptyText},
    {"LangGetLengthFromID", &LangGetLengthFromID, "s", ScriptEmptyAnswer::eZero},
    {"LanguageGetTextFromID", &LanguageGetTextFromID, "hn|b", ScriptEmptyAnswer::eEmptyText},
    {"LanguageGetTextFromFile", &LanguageGetTextFromFile, "hs", ScriptEmptyAnswer::eEmptyText},
    {"LanguageGetPrefixFromFile", &LanguageGetPrefixFromFile, "hs", ScriptEmptyAnswer::eEmptyText},
    {"LanguageGetIDFromFile", &LanguageGetIDFromFile, "hs", ScriptEmptyAnswer::eZero},
    {"LanguageGetResource", &LanguageGetResource, "hn", ScriptEmptyAnswer::eNil},
    {"LanguageGetRecordLipSyncIgnoreText", &LanguageGetRecordLipSyncIgnoreText, "hn", ScriptEmptyAnswer::eFalse},
    {"LanguageSetAnimationFile", &LanguageSetAnimationFile, "hns", ScriptEmptyAnswer::eNothing},
    {"LanguageDatabaseAdd", &LanguageDatabaseAdd, "hshh", ScriptEmptyAnswer::eNothing},
    {"PhonemeTableAddAnimation", &PhonemeTableAddAnimation, "hyh", ScriptEmptyAnswer::eNothing},
    {"LangAdvanceCurrentLine", &LangAdvanceCurrentLine, "|n", ScriptEmptyAnswer::eNothing},
    {"LocalizationGetEnabled", &LocalizationGetEnabled, "s", ScriptEmptyAnswer::eFalse},
    {"LocalizationGetAll", &LocalizationGetAll, "*", ScriptEmptyAnswer::eDefaultResult},
    {"LocalizationSetEnabled", &Nothing, "*", ScriptEmptyAnswer::eNothing},
    {"LocalizationClearAll", &Nothing, "*", ScriptEmptyAnswer::eNothing},
};

} // namespace LuaLanguageDetail

const ScriptFunctionList gLanguageScriptFunctions{nullptr, LuaLanguageDetail::kEntries};
