#pragma once

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/core/String.h"

// The engine commands of the program's command line: "Run", "LoadScript" and "SetLanguageDatabase".
//
// Start-up registers one builder per command word (RegisterBuilders); GameEngine::Run hands a command line to
// ParseCommandLine, which splits it into words, finds the builder of the first word, makes the command, runs
// it with the remaining words and collects its result texts. Shutdown deletes the builders again
// (DeleteBuilders), so a restart registers them anew. A command lives for one ParseCommandLine call.
//
// Main thread only. "Run" and "LoadScript" run the whole application inside Execute.
class GameEngineCommand {
public:
    GameEngineCommand() = default;
    virtual ~GameEngineCommand() = default;
    GameEngineCommand(const GameEngineCommand&) = delete;
    GameEngineCommand& operator=(const GameEngineCommand&) = delete;

    // Runs the command with the words after the command word; false when it failed.
    virtual bool Execute(const DCArray<String>& arguments) = 0;
    const DCArray<String>& GetResults() const { return mResults; }

    // Appends the builders in the order "Run", "LoadScript", "SetLanguageDatabase"; nothing when they are
    // registered already.
    static void RegisterBuilders();
    // Removes every builder, the first first, and deletes it.
    static void DeleteBuilders();
    // The command words of the registered builders, in registry order.
    static DCArray<String> GetBuilderNames();

    // Empties results. False for an empty line, when the command answered false, and when the first word
    // names no command (an error line on the console says so and names the commands). The command's result
    // texts go to results.
    static bool ParseCommandLine(const String& line, DCArray<String>& results);

protected:
    DCArray<String> mResults;
};

// "Run": the application runs, with the game window shown, until it quits.
class Cmd_GameEngineRun final : public GameEngineCommand {
public:
    bool Execute(const DCArray<String>& arguments) override;
};

// "LoadScript <file>": the first script update runs the file instead of the boot script; then as "Run".
// Without a file name the command fails and runs nothing.
class Cmd_LoadScript final : public GameEngineCommand {
public:
    bool Execute(const DCArray<String>& arguments) override;
};

// "SetLanguageDatabase <name>": calls the scripts' global function LanguageSetDatabase with the name, before
// the application runs. The name is handed over as a value, never written into script text, so no name can
// change what the scripts run. Without a name the command fails.
class Cmd_SetLanguageDatabase final : public GameEngineCommand {
public:
    static constexpr const char* kFunctionName = "LanguageSetDatabase";
    bool Execute(const DCArray<String>& arguments) override;
};
