#pragma once

#include "GameEngine/containers/Map.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"

// A small deterministic automaton over tokens: named states, each mapping input tokens to the name of the
// next state, with an accepting flag and a function called on entering it. The owner fills mStates (every
// state before the transitions that name it), sets mStartState, then resets and feeds tokens; the answer
// of a run is mbAccepting after the last token.
//
// No lock: one thread uses an automaton at a time.
template <class T>
class DFA {
public:
    template <class U>
    struct State {
        Map<U, U> mTransitions; // input token -> name of the next state
        U mName;                // the same as the state's key in mStates
        bool mbAccepting = false;
        // Called after a transition into this state with the unfiltered token and the automaton's user data.
        void (*mpOnEnter)(const U& input, void* userData) = nullptr;
    };

    DFA() { Reset(); }

    // The state stored under the name, or null.
    State<T>* FindState(const T& name) {
        auto found = mStates.lower_bound(name);
        return found != mStates.end() && !(name < found->first) ? &found->second : nullptr;
    }

    // Back to the start state.
    void Reset() {
        mCurrentState = mStartState;
        mbAccepting = IsAcceptingState(mCurrentState);
    }

    // Feeds one token: true when the current state has a transition for it (the automaton then stands in
    // the target state); false changes nothing. The token looked up is the input filter's output when a
    // filter is set.
    bool Input(const T& token) {
        State<T>* current = FindState(mCurrentState);
        if (!current) return false;
        T filtered;
        if (mpInputFilter) mpInputFilter(token, filtered, mpUserData);
        const T& key = mpInputFilter ? filtered : token;
        const auto transition = current->mTransitions.find(key);
        if (transition == current->mTransitions.end()) return false;
        mCurrentState = transition->second;
        State<T>* next = FindState(mCurrentState);
        mbAccepting = next && next->mbAccepting;
        if (next && next->mpOnEnter) next->mpOnEnter(token, mpUserData);
        return true;
    }

    Map<T, State<T>> mStates;
    T mCurrentState;
    T mStartState;
    bool mbAccepting = false;
    void* mpUserData = nullptr;
    // (input token, output token starting empty, user data): the token to look up instead of the input.
    void (*mpInputFilter)(const T& input, T& output, void* userData) = nullptr;

private:
    bool IsAcceptingState(const T& name) {
        State<T>* state = FindState(name);
        return state && state->mbAccepting;
    }
};

// The automaton of the acting-command parser runs over String tokens; its state record is described.
using StringDFA = DFA<String>;

template <>
struct MetaTypeName<StringDFA::State<String>> {
    static constexpr auto kName = MetaName("DFA<String>::State<String>");
};
template <>
struct MetaTypeSetUp<StringDFA::State<String>> {
    static void Describe(MetaTypeBuilder<StringDFA::State<String>>& b);
};
