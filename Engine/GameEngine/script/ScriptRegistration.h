#pragma once

#include <cstdint>
#include <span>

struct lua_State;
using ScriptCFunction = int (*)(lua_State*);

// What a script function answers when its arguments are unusable: the empty result the tests expect.
enum class ScriptEmptyAnswer : uint8_t {
    eNothing,   // no values
    eNil,
    eFalse,
    eZero,
    eEmptyText,
    // The function goes on with the readers' defaults (a zero vector, the identity) and answers what they
    // give: any result.
    eDefaultResult,
};

// One script function as the engine registers it. mArguments names what the function reads, one letter per
// position, in the order the readers are applied:
//   n number   i integer   b boolean   s text   (lenient: a wrong value reads as 0, false or "", no message)
//   y Symbol   v Vector3   2 Vector2   c Color  q Quaternion   p Polar   r range   o script object
//   (checked: a wrong value is a script error and the function answers mEmpty)
//   h resource handle   f function   t table   . any value   * any number of further values
// Letters after a '|' are optional.
struct ScriptFunctionEntry {
    const char* mName;
    ScriptCFunction mFunction;
    const char* mArguments;
    ScriptEmptyAnswer mEmpty;
    // Raises Lua's own argument error for a wrong argument (the functions of the "table" library).
    bool mbRaisesOnBadArgument = false;
};

// The script functions of one source file: the fields of a global table (mTableName), or globals.
struct ScriptFunctionList {
    const char* mTableName;
    std::span<const ScriptFunctionEntry> mEntries;
};

// Every list of the engine's script functions, in the fixed order Initialize installs them: the "table"
// library's list first, then the lists of globals. Names are unique across all lists. The script API
// assembles the lists and defines this (scriptapi/ScriptFunctionLists.cpp), one explicit entry per list; the
// engine is one library, so it is always there.
std::span<const ScriptFunctionList* const> EngineScriptFunctionLists();

// The lists of the script core itself.
extern const ScriptFunctionList gScriptCoreFunctions;
