/*
 * Turns a command line into a call on a short-lived command object. A file-local linked list pairs
 * each command word with a builder; ParseCommandLine walks the list from the head, lets the
 * matching builder allocate the command, executes it, copies its results and frees it.
 * RegisterBuilders has to fill the list first: before that, or after DeleteBuilders, a line with a
 * word in it is reported as unknown. Two of the commands start the application from inside
 * Execute, while the third calls a function in the running Lua state.
 */
#include "GameEngine/app/GameEngineCommand.h"

#include "GameEngine/app/GameEngine.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/script/ScriptManager.h"

extern "C" {
#include <lua.h>
}

namespace {

constexpr const char* kCommandChannel = "GameEngine";

// One command word and how to make its command; an element of the registry's doubly linked list.
class CommandBuilder {
public:
    explicit CommandBuilder(const char* name) : mName(name) {}
    // DeleteBuilders deletes the builders through this base type, so the destructor has to be
    // virtual.
    virtual ~CommandBuilder() = default;
    CommandBuilder(const CommandBuilder&) = delete;
    CommandBuilder& operator=(const CommandBuilder&) = delete;

    String GetName() const { return mName; }
    virtual GameEngineCommand* Create() const = 0;

    CommandBuilder* mpPrev = nullptr;
    CommandBuilder* mpNext = nullptr;

private:
    String mName;
};

template <class Cmd>
class CommandBuilder_Typed final : public CommandBuilder {
public:
    explicit CommandBuilder_Typed(const char* name) : CommandBuilder(name) {}
    GameEngineCommand* Create() const override { return new Cmd(); }
};

// The registry: appended at the tail, searched from the head.
struct BuilderRegistry {
    int32_t mCount = 0;
    CommandBuilder* mpHead = nullptr;
    CommandBuilder* mpTail = nullptr;

    // Takes over the builder, which must come from new because DeleteBuilders deletes what it
    // unlinks.
    void Append(CommandBuilder* builder) {
        builder->mpPrev = mpTail;
        builder->mpNext = nullptr;
        if (mpTail)
            mpTail->mpNext = builder;
        else
            mpHead = builder;
        mpTail = builder;
        ++mCount;
    }
    // Unlinks the first builder and leaves its deletion to the caller; null for an empty list,
    // which ends the loop in DeleteBuilders. When the last element goes, mpTail is cleared as
    // well, or the next Append would write through a deleted builder.
    CommandBuilder* RemoveHead() {
        CommandBuilder* builder = mpHead;
        if (!builder) return nullptr;
        mpHead = builder->mpNext;
        if (mpHead)
            mpHead->mpPrev = nullptr;
        else
            mpTail = nullptr;
        builder->mpNext = nullptr;
        --mCount;
        return builder;
    }
};

BuilderRegistry gBuilders;

} // namespace

void GameEngineCommand::RegisterBuilders() {
    // The count falls back to 0 as RemoveHead empties the list, so registering works again after
    // DeleteBuilders but adds no duplicates before it.
    if (gBuilders.mCount > 0) return;
    gBuilders.Append(new CommandBuilder_Typed<Cmd_GameEngineRun>("Run"));
    gBuilders.Append(new CommandBuilder_Typed<Cmd_LoadScript>("LoadScript"));
    gBuilders.Append(new CommandBuilder_Typed<Cmd_SetLanguageDatabase>("SetLanguageDatabase"));
}

void GameEngineCommand::DeleteBuilders() {
    while (CommandBuilder* builder = gBuilders.RemoveHead()) delete builder;
}

DCArray<String> GameEngineCommand::GetBuilderNames() {
    DCArray<String> names;
    for (CommandBuilder* builder = gBuilders.mpHead; builder; builder = builder->mpNext) names.Push(builder->GetName());
    return names;
}

bool GameEngineCommand::ParseCommandLine(const String& line, DCArray<String>& results) {
    results.Clear();
    if (line.empty()) return false;
    DCArray<String> words;
    // A line that yields no words counts as handled: true with empty results, unlike the empty
    // line above.
    if (!String::SplitWords(line, words) || words.GetSize() == 0) return true;

    for (CommandBuilder* builder = gBuilders.mpHead; builder; builder = builder->mpNext) {
        if (builder->GetName() != words[0]) continue;
        DCArray<String> arguments;
        // Starts at 1 to leave out the command word: "LoadScript intro.lua" gives the one argument
        // "intro.lua".
        for (int32_t i = 1; i < words.GetSize(); ++i) arguments.Push(words[i]);
        GameEngineCommand* command = builder->Create();
        if (!command) return false;
        const bool answer = command->Execute(arguments);
        // Copied before the delete, because GetResults returns a reference to a member of the
        // command.
        results = command->GetResults();
        delete command;
        return answer;
    }
    // A word that names no command runs nothing: the line was not what its writer meant.
    String known;
    for (CommandBuilder* builder = gBuilders.mpHead; builder; builder = builder->mpNext)
        known += (known.empty() ? String() : String(", ")) + builder->GetName();
    if (known.empty()) known = "none: none is registered";
    ConsoleMessage(0, kCommandChannel, "Unknown engine command \"%s\" (the commands are %s)", words[0].c_str(), known.c_str());
    return false;
}

bool Cmd_GameEngineRun::Execute(const DCArray<String>&) {
    GameEngine::RunWithCommandLine(nullptr);
    return true;
}

// Without its word a command is refused, not answered true: a line that asked for a script or a database and
// named none would otherwise run a game other than the one its writer meant, with no word of why.
bool Cmd_LoadScript::Execute(const DCArray<String>& arguments) {
    if (arguments.GetSize() < 1 || arguments[0].empty()) {
        ConsoleMessage(0, kCommandChannel, "LoadScript needs the name of a script file");
        return false;
    }
    // Has to come before the run, since the next call returns only after the application has quit.
    ScriptManager::SetPendingScript(arguments[0], false);
    GameEngine::RunWithCommandLine(nullptr);
    return true;
}

bool Cmd_SetLanguageDatabase::Execute(const DCArray<String>& arguments) {
    if (arguments.GetSize() < 1 || arguments[0].empty()) {
        ConsoleMessage(0, kCommandChannel, "SetLanguageDatabase needs the name of a language database");
        return false;
    }
    lua_State* L = ScriptManager::GetState();
    if (!L) {
        ConsoleMessage(0, kCommandChannel, "SetLanguageDatabase: the scripts are not running");
        return true;
    }
    // The height is remembered here and restored at the end on both paths, so nothing the lookup
    // or the call leaves on the stack piles up.
    const int top = lua_gettop(L);
    int function = 0;
    if (ScriptManager::GetGlobalFunction(L, kFunctionName, function)) {
        ScriptManager::PushText(L, arguments[0]);
        ScriptManager::CallFunction(L, function);
    } else {
        ConsoleMessage(0, kCommandChannel, "SetLanguageDatabase: the scripts have no function %s", kFunctionName);
    }
    lua_settop(L, top);
    return true;
}
