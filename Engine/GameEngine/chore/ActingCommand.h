#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "GameEngine/containers/Map.h"
#include "GameEngine/core/String.h"

class ActingCommand;

// A small machine over the words of a text: each word is first classified into a token kind, and the current
// state's transition on that kind (if any) is taken, running the entry action of the state reached. The
// machine itself only holds its states; where a run stands is the caller's cursor, so one machine serves
// every run without carrying anything from one to the next.
class TokenStateMachine {
public:
    using EntryAction = void (*)(const String& word, ActingCommand& command);
    // The kind is the word itself or a kind that outlives the step.
    using Classifier = const String& (*)(const String& word, ActingCommand& command);

    struct State {
        // Token kind -> next state (of the same machine); a state has a few, scanned in order.
        std::vector<std::pair<String, const State*>> mTransitions;
        String mName;
        int32_t mAccepting = 0;
        EntryAction mpEntry = nullptr;
    };

    // Where one run stands.
    struct Cursor {
        const State* mpState = nullptr;
        int32_t mAccepting = 0;
        ActingCommand* mpCommand = nullptr;
    };

    TokenStateMachine() = default;
    // The transitions point into the machine's own states: a machine moves, never copies.
    TokenStateMachine(const TokenStateMachine&) = delete;
    TokenStateMachine& operator=(const TokenStateMachine&) = delete;
    TokenStateMachine(TokenStateMachine&&) = default;
    TokenStateMachine& operator=(TokenStateMachine&&) = default;

    // A name already present keeps its state.
    void AddState(const String& name, int32_t accepting, EntryAction entry);
    // Both states must exist; an existing transition on the kind is replaced.
    bool AddTransition(const String& from, const String& kind, const String& to);
    const State* FindState(const String& name) const;
    // A cursor at the start state with the command as user data.
    Cursor Begin(ActingCommand& command) const;
    // True when a transition was taken; otherwise the cursor stays.
    bool Step(Cursor& cursor, const String& word) const;

    Map<String, State> mStates;
    String mStartState;
    Classifier mpClassifier = nullptr;
};

// One acting command written in braces in a line's text ("{look at Guard}"), parsed for the speaking actor.
class ActingCommand {
public:
    enum Kind : int32_t { eActing = 0, eStop = 1, ePause = 2, eSilent = 3, eAlias = 4 };
    enum Target : int32_t { eTargetAct = 0, eTargetLook = 1, eTargetUnstated = 3 };

    ActingCommand() = default;
    ActingCommand(const String& text, const String& actor) { Parse(text, actor); }

    // Fills the command from the text (without braces) and answers whether the whole text was accepted.
    // Words are separated by commas and spaces; a text of any length parses.
    bool Parse(std::string_view text, const String& actor);
    bool Parse(const String& text, const String& actor) { return Parse(std::string_view(text), actor); }

    // The parameter's text; null when the command has none.
    const String* FindParam(const char* key) const {
        const auto found = mParams.find(String(key));
        return found == mParams.end() ? nullptr : &found->second;
    }
    // False when the key is absent; the value is read the C library's way (leading number, rest ignored).
    bool GetInt(const char* key, int32_t& out) const;
    bool GetUInt(const char* key, uint32_t& out) const;
    bool GetFloat(const char* key, float& out) const;
    bool GetString(const char* key, String& out) const;

    // A stop matches the acting it stops (and the other way round); pauses, silences and aliases match any
    // command of their actor.
    bool Matches(const ActingCommand& other) const;
    // Every parameter of this command is in the other with the same text.
    bool ParamsContainedIn(const ActingCommand& other) const;

    Map<String, String> mParams;
    String mActor;
    int32_t mTarget = eTargetUnstated;
    int32_t mKind = eActing;
    bool mbValid = false;
};

// The acting-command grammar, built on first use and shared by every parse (main thread only).
const TokenStateMachine& GetActingCommandGrammar();
// The token kind of a word or phrase for the command's actor.
const String& ClassifyActingWord(const String& word, ActingCommand& command);
// Stores "palclass" and "stylename" (empty when the speaker's style guide has no such class).
void ResolveActingPaletteClass(const String& word, ActingCommand& command);
