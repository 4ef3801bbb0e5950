/*
 * Builds small string automata by hand and runs tokens through them, checking the current state,
 * the accepting flag and the calls made on entering a state. States refer to one another by name,
 * and a name is looked up only when a run needs it, so a target may be added later or be absent.
 * Reset has to follow the choice of start state, because it sets both the current state and the
 * accepting flag. The last test looks at the state record through its type description, including
 * creation, copying and destruction without the static type.
 */
#include "meta/MetaStreamTestSupport.h"

#include "GameEngine/containers/DFA.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/meta/SerializedVersionInfo.h"
#include "support/ReferenceCrc.h"
#include "support/ReferenceVersionCrc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dfatest {

using State = StringDFA::State<String>;

// An automaton of acting-command shape: "look" [ "at" ] target, accepting after the target.
//   start --look--> verb --at--> prep --*target--> done(accepting)
//                   verb --*target--> done
struct Recorder {
    std::vector<std::string> entered;
};

// Casts userData back without a check, so it belongs only on an automaton whose mpUserData points
// to a Recorder that outlives the run.
void RecordEntry(const String& input, void* userData) {
    static_cast<Recorder*>(userData)->entered.push_back(input.c_str());
}

// Stores a finished copy under its name; adding the same name again replaces the earlier state.
// Targets are not checked, which lets the tests build transitions that lead nowhere.
void AddState(StringDFA& dfa, const char* name, bool accepting, std::initializer_list<std::pair<const char*, const char*>> transitions,
              void (*onEnter)(const String&, void*) = nullptr) {
    State state;
    state.mName = name;
    state.mbAccepting = accepting;
    state.mpOnEnter = onEnter;
    for (const auto& [token, target] : transitions) state.mTransitions[token] = target;
    dfa.mStates[name] = state;
}

// Only verb and done report their entry. Passing through prep leaves no record, which is why "at"
// is absent from the expected entries of the runs below.
void BuildLookAt(StringDFA& dfa, Recorder& recorder) {
    AddState(dfa, "start", false, {{"look", "verb"}});
    AddState(dfa, "verb", false, {{"at", "prep"}, {"door", "done"}, {"box", "done"}}, &RecordEntry);
    AddState(dfa, "prep", false, {{"door", "done"}, {"box", "done"}});
    AddState(dfa, "done", true, {}, &RecordEntry);
    dfa.mStartState = "start";
    dfa.mpUserData = &recorder;
    // Comes last, since it needs both the start state's name and the state itself to be in place.
    dfa.Reset();
}

TEST(DFA, ANewAutomatonIsEmptyAndFindsNothing) {
    StringDFA dfa;
    EXPECT_TRUE(dfa.mStates.empty());
    EXPECT_TRUE(dfa.mCurrentState.empty());
    EXPECT_TRUE(dfa.mStartState.empty());
    EXPECT_FALSE(dfa.mbAccepting);
    EXPECT_EQ(dfa.mpUserData, nullptr);
    EXPECT_EQ(dfa.mpInputFilter, nullptr);
    for (const char* name : {"", "start", "a"}) EXPECT_EQ(dfa.FindState(name), nullptr) << name;
    EXPECT_FALSE(dfa.Input("look")) << "no current state: every token is refused";
}

TEST(DFA, FindStateMatchesNamesExactly) {
    StringDFA dfa;
    AddState(dfa, "Walk", true, {});
    AddState(dfa, "walk", false, {});
    AddState(dfa, "walker", false, {});
    ASSERT_NE(dfa.FindState("Walk"), nullptr);
    EXPECT_TRUE(dfa.FindState("Walk")->mbAccepting);
    ASSERT_NE(dfa.FindState("walk"), nullptr);
    EXPECT_FALSE(dfa.FindState("walk")->mbAccepting) << "letter case tells states apart";
    EXPECT_EQ(dfa.FindState("wal"), nullptr) << "a prefix of a name is no match";
    EXPECT_EQ(dfa.FindState("walkers"), nullptr);
    EXPECT_EQ(dfa.FindState("WALK"), nullptr);
}

// In the run look, under, box the first token leads to verb, the second is refused and leaves the
// run there, and box still reaches done. The overall result is then false although the automaton
// ends up accepting.
TEST(DFA, RunsAcceptTheirLanguageAndCallEntryFunctions) {
    const struct Case {
        std::vector<const char*> tokens;
        bool allAccepted;
        bool accepting;
        const char* state;
        std::vector<std::string> entered;
    } cases[] = {
        {{"look", "at", "door"}, true, true, "done", {"look", "door"}},
        {{"look", "box"}, true, true, "done", {"look", "box"}},
        {{"look"}, true, false, "verb", {"look"}},
        {{"look", "at"}, true, false, "prep", {"look"}},
        // A refused token changes nothing; the run goes on from where it stood.
        {{"look", "under", "box"}, false, true, "done", {"look", "box"}},
        {{"at"}, false, false, "start", {}},
        {{}, true, false, "start", {}},
    };
    for (const Case& c : cases) {
        Recorder recorder;
        StringDFA dfa;
        BuildLookAt(dfa, recorder);
        bool allAccepted = true;
        // Input stands on the left of && so that it runs for the tokens after a refusal too; the
        // other way round, the short circuit would skip them.
        for (const char* token : c.tokens) allAccepted = dfa.Input(token) && allAccepted;
        const std::string trace = c.tokens.empty() ? std::string("(none)") : c.tokens.front();
        EXPECT_EQ(allAccepted, c.allAccepted) << trace << " " << c.tokens.size();
        EXPECT_EQ(dfa.mbAccepting, c.accepting) << trace << " " << c.tokens.size();
        EXPECT_EQ(dfa.mCurrentState, c.state) << trace << " " << c.tokens.size();
        EXPECT_EQ(recorder.entered, c.entered) << trace << " " << c.tokens.size();
    }
}

TEST(DFA, ResetReturnsToTheStartStateAndItsFlag) {
    Recorder recorder;
    StringDFA dfa;
    BuildLookAt(dfa, recorder);
    ASSERT_TRUE(dfa.Input("look") && dfa.Input("door"));
    ASSERT_TRUE(dfa.mbAccepting);
    dfa.Reset();
    EXPECT_EQ(dfa.mCurrentState, "start");
    EXPECT_FALSE(dfa.mbAccepting);

    // A start state that accepts makes the empty run accepted; a start state that does not exist refuses all.
    dfa.mStartState = "done";
    dfa.Reset();
    EXPECT_TRUE(dfa.mbAccepting);
    dfa.mStartState = "missing";
    // Reset accepts a start name that has no state; the effect shows in the cleared flag and in
    // the refusal of the next token.
    dfa.Reset();
    EXPECT_FALSE(dfa.mbAccepting);
    EXPECT_FALSE(dfa.Input("look"));
}

// "LOOK" is lowered to "look" to find the transition out of start, but the recorder still receives
// "LOOK".
TEST(DFA, TheInputFilterChoosesTheTokenLookedUpButEntryFunctionsSeeTheInput) {
    Recorder recorder;
    StringDFA dfa;
    BuildLookAt(dfa, recorder);
    dfa.mpInputFilter = [](const String& input, String& output, void* userData) {
        EXPECT_TRUE(output.empty()) << "the output starts empty";
        EXPECT_NE(userData, nullptr);
        output = input;
        output.ToLower();
    };
    EXPECT_TRUE(dfa.Input("LOOK"));
    EXPECT_TRUE(dfa.Input("Door"));
    EXPECT_TRUE(dfa.mbAccepting);
    EXPECT_EQ(recorder.entered, (std::vector<std::string>{"LOOK", "Door"}));
}

// The start state accepts, so that the loss of acceptance can be seen. Input returns true for the
// first "go" because the transition exists, even though its target does not; the second finds no
// state to look in.
TEST(DFA, ATransitionToAStateThatDoesNotExistEndsTheRunWithoutAcceptance) {
    StringDFA dfa;
    AddState(dfa, "start", true, {{"go", "nowhere"}});
    dfa.mStartState = "start";
    dfa.Reset();
    EXPECT_TRUE(dfa.mbAccepting);
    EXPECT_TRUE(dfa.Input("go"));
    EXPECT_FALSE(dfa.mbAccepting);
    EXPECT_FALSE(dfa.Input("go")) << "no state to stand in";
}

TEST(DFA, CopiedStatesOwnTheirTransitionTables) {
    State source;
    source.mName = "a";
    source.mbAccepting = true;
    source.mTransitions["x"] = "b";
    State copy = source;
    copy.mTransitions["y"] = "c";
    copy.mTransitions["x"] = "z";
    // The size is checked before the bracket lookup that follows, because brackets add a key that
    // is missing and could hide a shared or damaged table.
    EXPECT_EQ(source.mTransitions.size(), 1u);
    EXPECT_EQ(source.mTransitions["x"], "b");
    EXPECT_EQ(copy.mName, "a");
    EXPECT_TRUE(copy.mbAccepting);

    // A const object without an initializer compiles only if the type's default constructor gives
    // the members their values; the plain flag and pointer are the ones that could otherwise hold
    // garbage.
    const State fresh;
    EXPECT_TRUE(fresh.mTransitions.empty());
    EXPECT_TRUE(fresh.mName.empty());
    EXPECT_FALSE(fresh.mbAccepting);
    EXPECT_EQ(fresh.mpOnEnter, nullptr);
}

// Naming map entries needs the text forms that start-up registration installs.
class DFADescriptionTest : public metatest::MetaRegistered {};

// The record is described without members or operations of its own, yet it can be created, copied
// and destroyed through the description, transition table included.
TEST_F(DFADescriptionTest, TheStateRecordIsDescribedAndTheStateMapNamesItsEntries) {
    MetaClassDescription* type = TypeDescriptionOf<State>();
    EXPECT_STREQ(type->mTypeName, "DFA<String>::State<String>");
    EXPECT_EQ(type->mHash, testsupport::ReferenceNameHash("DFA<String>::State<String>"));
    EXPECT_EQ(type->mSize, sizeof(State));
    EXPECT_EQ(type->mpFirstMember, nullptr);
    EXPECT_EQ(type->mpFirstOperation.load(), nullptr);
    // The initialized bit is masked out because it tells the state of the description, not a
    // property of the type.
    EXPECT_EQ(type->mFlags.load() & ~MetaFlag_Initialized, 0u);
    const testsupport::RefLayout layout{"DFA<String>::State<String>", false};
    EXPECT_EQ(MetaGetVersionInfo(type)->mVersionCrc, testsupport::ReferenceVersionCrc(layout)) << "version CRC";

    // Lifetime through the description: a default state, copies with their tables.
    State source;
    source.mName = "s";
    source.mTransitions["t"] = "u";
    auto* made = static_cast<State*>(type->New());
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->mName.empty());
    type->Delete(made);
    // Raw storage on the stack, aligned for State. The copy built in it is ended with Destroy,
    // which must not free the memory, whereas the object from New goes back through Delete.
    alignas(State) unsigned char place[sizeof(State)];
    auto* copy = static_cast<State*>(type->CopyConstruct(place, &source));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->mTransitions["t"], "u");
    type->Destroy(copy);

    // Added out of order on purpose: positions follow the sorted names Alpha, beta, zeta, so
    // position 1 is beta.
    StringDFA dfa;
    AddState(dfa, "zeta", false, {});
    AddState(dfa, "Alpha", false, {});
    AddState(dfa, "beta", false, {});
    EXPECT_EQ(dfa.mStates.GetElementType(), type);
    EXPECT_EQ(dfa.mStates.GetElementName(0), "Alpha") << "String order: upper case first";
    EXPECT_EQ(dfa.mStates.GetElementName(2), "zeta");
    EXPECT_EQ(static_cast<State*>(dfa.mStates.GetElement(1))->mName, "beta");
}

} // namespace dfatest
