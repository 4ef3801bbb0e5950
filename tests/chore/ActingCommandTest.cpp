#include "chore/ActingSceneTestSupport.h"

#include "GameEngine/chore/ActingCommand.h"

#include <string>

namespace {

using actingtest::ActingSceneTest;

// The speaker Bob (agent "bob_agent") has a main guide with "happy" and a body guide with "slumped"; Guard and
// "Old Oak" are agents of the room, the warden an actor.
class ActingCommandTest : public ActingSceneTest {
protected:
    void SetUp() override {
        ActingSceneTest::SetUp();
        for (const char* name : {"Guard", "Old Oak", "bob_agent", "warden_agent"})
            ASSERT_NE(Add(name, Vector3(0, 0, 0), false), nullptr);
        Open();
        Cast("bob_agent", "Bob", {"bob", "bob-body"});
        Cast("warden_agent", "Warden", {});
        Guide("bob", {{"happy", {"Default"}}});
        Guide("bob-body", {{"slumped", {"Default"}}});
    }
};

TEST_F(ActingCommandTest, CommandFormsParseIntoTheirKindTargetAndParameters) {
    struct Case {
        const char* text;
        bool valid;
        int32_t kind;
        int32_t target;
        std::map<std::string, std::string> params;
        const char* actor = "Bob";
    } cases[] = {
        {"look at Guard", true, 0, 1, {{"looktarget", "Guard"}}},
        {"look,at,Guard", true, 0, 1, {{"looktarget", "Guard"}}},
        {"  look   at  Guard ", true, 0, 1, {{"looktarget", "Guard"}}},
        {"look at Old Oak", true, 0, 1, {{"looktarget", "Old Oak"}}},
        // Words of every length end at every place of an eight-byte step, at a space, a comma or the text's end.
        {"LOOKING TOWARDS Guard", true, 0, 1, {{"looktarget", "Guard"}}},
        {"Look At,,Guard,", true, 0, 1, {{"looktarget", "Guard"}}},
        {"look at abcdefghijklmnopq Guard", true, 0, 1, {{"looktarget", "Guard"}}},
        {"look at abcdefgh,Guard", true, 0, 1, {{"looktarget", "Guard"}}},
        {"look at abcdefg Guard", true, 0, 1, {{"looktarget", "Guard"}}},
        {"look at abcdefghi,Old Oak", true, 0, 1, {{"looktarget", "Old Oak"}}},
        {"lo0k at Guard", false, 0, 3, {}},
        {"SLIGHTLY happy", true, 0, 3, {{"natlangmod", "slightly"}, {"palclass", "happy"}, {"stylename", "Bob"}}},
        // Phrases longer than names run are let go; the words after them still join.
        {"look at one two three four five six seven eight nine Old Oak", true, 0, 1, {{"looktarget", "Old Oak"}}},
        // A word that is a name alone is taken alone.
        {"look at Old Guard", true, 0, 1, {{"looktarget", "Guard"}}},
        {"look at cam", true, 0, 1, {{"looktarget", "cam"}}},
        {"look at Cam", false, 0, 1, {}},
        {"look at warden", true, 0, 1, {{"looktarget", "WARDEN"}}},
        {"look", false, 0, 1, {}},
        {"very happy", true, 0, 3, {{"natlangmod", "very"}, {"palclass", "happy"}, {"stylename", "Bob"}}},
        {"Acting Slightly HAPPY", true, 0, 0, {{"natlangmod", "slightly"}, {"palclass", "HAPPY"}, {"stylename", "Bob"}}},
        {"body-slumped", true, 0, 3, {{"palclass", "body-slumped"}, {"stylename", "Bob-body"}}},
        {"very", false, 0, 3, {{"natlangmod", "very"}}},
        {"pause 1.5", true, 2, 3, {{"pausetime", "1.5"}}},
        {"pause", true, 2, 3, {}},
        {"Pause 1.5", false, 0, 3, {}},
        // Numbers as strtof reads them: a leading digit other than 0 is at least 1, whatever follows it;
        // values next to 0 are no number unless written as a plain zero.
        {"pause 7", true, 2, 3, {{"pausetime", "7"}}},
        {"pause 9abc", true, 2, 3, {{"pausetime", "9abc"}}},
        {"pause 05", true, 2, 3, {{"pausetime", "05"}}},
        {"pause -2", true, 2, 3, {{"pausetime", "-2"}}},
        {"pause .5", true, 2, 3, {{"pausetime", ".5"}}},
        {"pause inf", true, 2, 3, {{"pausetime", "inf"}}},
        {"pause Infinity", true, 2, 3, {{"pausetime", "Infinity"}}},
        {"pause 0", true, 2, 3, {{"pausetime", "0"}}},
        {"pause 00", true, 2, 3, {}},
        {"pause 0.0000001", true, 2, 3, {}},
        {"pause nan", true, 2, 3, {}},
        {"pause ten", true, 2, 3, {}},
        {"pause Z9", true, 2, 3, {}},
        {"immediately", true, 2, 3, {{"pausetime", "0"}}},
        {"s 3", true, 3, 3, {{"linelength", "3"}}},
        {"silent 0.0", true, 3, 3, {{"linelength", "0.0"}}},
        {"stop", true, 1, 3, {}},
        {"stop look", true, 1, 1, {}},
        {"stop act happy", true, 1, 0, {{"palclass", "happy"}, {"stylename", "Bob"}}},
        {"alias", false, 4, 3, {}},
        {"alias 12", true, 4, 3, {{"aliasid", "12"}}},
        {"happy", false, 0, 3, {}, ""},
    };
    for (const Case& c : cases) {
        ActingCommand command;
        EXPECT_EQ(command.Parse(String(c.text), String(c.actor)), c.valid) << c.text;
        EXPECT_EQ(command.mbValid, c.valid) << c.text;
        EXPECT_EQ(command.mKind, c.kind) << c.text;
        EXPECT_EQ(command.mTarget, c.target) << c.text;
        std::map<std::string, std::string> params;
        for (const auto& [key, value] : command.mParams) params[key.c_str()] = value.c_str();
        EXPECT_EQ(params, c.params) << c.text;
    }
}

TEST_F(ActingCommandTest, AnActorFirstSpeaksInUpperCase) {
    ActingCommand command(String("warden look at Guard"), String("Bob"));
    EXPECT_TRUE(command.mbValid);
    EXPECT_EQ(command.mActor, "WARDEN");
    EXPECT_EQ(command.mTarget, 1);
    // A class of the speaker is a class only for a speaker whose guide has it.
    EXPECT_FALSE(ActingCommand(String("happy"), String("Warden")).mbValid);
    ActingCommand unknown(String("act grumpy"), String("Bob"));
    EXPECT_FALSE(unknown.mbValid) << "a word no guide knows is no class";
}

// The text is read in place: any length parses, and one parse leaves nothing for the next.
TEST_F(ActingCommandTest, LongTextsParseAndParsesShareNothing) {
    std::string text;
    while (text.size() < 4096) text += "nothing ";
    text += "pause 2";
    ActingCommand command;
    EXPECT_TRUE(command.Parse(String(text.c_str()), String("Bob")));
    EXPECT_EQ(*command.FindParam("pausetime"), "2");
    ActingCommand after;
    EXPECT_FALSE(after.Parse(String("2"), String("Bob"))) << "a parse starts at the start state";
    EXPECT_TRUE(after.Parse(String("look at Guard"), String("Bob")));
    ActingCommand looking(String("look at"), String("Bob"));
    ActingCommand target(String("Guard"), String("Bob"));
    EXPECT_FALSE(target.mbValid) << "an unfinished parse does not carry into the next";
}

TEST_F(ActingCommandTest, ReadersAndMatching) {
    ActingCommand alias(String("alias 12abc"), String("Bob"));
    int32_t id = 0;
    uint32_t uid = 0;
    float seconds = 0.0f;
    String text;
    EXPECT_TRUE(alias.GetInt("aliasid", id));
    EXPECT_TRUE(alias.GetUInt("aliasid", uid));
    EXPECT_TRUE(alias.GetFloat("aliasid", seconds));
    EXPECT_TRUE(alias.GetString("aliasid", text));
    EXPECT_EQ(id, 12);
    EXPECT_EQ(uid, 12u);
    EXPECT_FLOAT_EQ(seconds, 12.0f);
    EXPECT_EQ(text, "12abc");
    EXPECT_FALSE(alias.GetInt("pausetime", id));

    const ActingCommand happy(String("very happy"), String("Bob"));
    const ActingCommand stopAll(String("stop"), String("bob"));
    const ActingCommand stopHappy(String("stop happy"), String("Bob"));
    const ActingCommand stopLook(String("stop look"), String("Bob"));
    const ActingCommand otherSpeaker(String("stop"), String("Warden"));
    struct Case {
        const ActingCommand* a;
        const ActingCommand* b;
        bool matches;
    } cases[] = {
        {&stopAll, &happy, true},     {&happy, &stopAll, true},      {&stopHappy, &happy, true},
        {&happy, &stopHappy, true},   {&stopLook, &happy, false},    {&otherSpeaker, &happy, false},
        {&happy, &happy, false},      {&alias, &happy, true},
    };
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].a->Matches(*cases[i].b), cases[i].matches) << i;
}

} // namespace
