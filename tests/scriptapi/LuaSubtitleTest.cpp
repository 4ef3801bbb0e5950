// The subtitle script functions over live subtitles: texts with and without director's comments, the empty
// answers for an unknown id, the callbacks a script installs, and skipping the soonest line.

#include "script/ScriptTestSupport.h"

#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/app/GameEngine.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/lang/LanguageResource.h"
#include "GameEngine/scene/Subtitle.h"

#include <memory>
#include <string>
#include <vector>

using scripttest::ScriptTest;

namespace {

// Puts live subtitles on display and questions them from Lua by their numeric id. Shown builds a
// language resource, a controller and a subtitle for each line, and the fixture keeps the last two
// until TearDown. Call then formats a function name and the subtitle's id into an expression for
// Eval. The global preferences point at a set made for the test, so a test can change a preference
// through mpPreferences.
class LuaSubtitleTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        mpPreferences = NewNamedSet("prefs.prop");
        *GameEngine::GetPreferences() = Handle<PropertySet>(Symbol("prefs.prop"));
    }
    void TearDown() override {
        // Subtitles go before the controllers they were displayed with, and both go before the
        // script core shuts down.
        mSubtitles.clear();
        mControllers.clear();
        GameEngine::GetPreferences()->Clear();
        ScriptTest::TearDown();
        // This can only be checked after the base TearDown, which is what shuts the script core
        // down.
        EXPECT_TRUE(Subtitle::CreateCallbacks().IsEmpty()) << "the script core's shutdown empties the lists";
    }

    // Returns a pointer the fixture owns. It stays good when more lines are shown, because a
    // growing vector moves the unique_ptrs and not the subtitles themselves.
    Subtitle* Shown(const char* prefix, const char* text, float length = 3.0f) {
        auto* line = EngineNew<LanguageResource>();
        line->mPrefix = prefix;
        line->mText = text;
        // The count of subtitles so far makes the name unique within a test: sub0.lres, then
        // sub1.lres. The resource is registered under it first because the handle passed to
        // DisplayLegacyLine finds it by name.
        const std::string name = "sub" + std::to_string(mSubtitles.size()) + ".lres";
        HandleObjectInfoTable::CreateForObject(line, TypeDescriptionOf<LanguageResource>(), true,
                                               Symbol(name.c_str()));
        Ptr<PlaybackController> controller(new PlaybackController);
        controller->SetLength(length);
        mControllers.push_back(controller);
        mSubtitles.push_back(std::make_unique<Subtitle>());
        mSubtitles.back()->DisplayLegacyLine(controller.Get(), Handle<LanguageResource>(name.c_str()));
        return mSubtitles.back().get();
    }
    std::string Call(const char* function, const Subtitle* subtitle) {
        return Eval(std::string(function) + "(" + std::to_string(subtitle->GetID()) + ")");
    }

    PropertySet* mpPreferences = nullptr;
    std::vector<Ptr<PlaybackController>> mControllers;
    std::vector<std::unique_ptr<Subtitle>> mSubtitles;
};

TEST_F(LuaSubtitleTest, TextsLoseTheirCommentsUnlessThePreferenceKeepsThem) {
    // Removing a bracketed comment also removes one of the spaces around it, so no double space is
    // left. The comments themselves are joined with a comma and a space.
    Subtitle* subtitle = Shown("WATCHMAN", "Who [quietly] goes [beat] there?");
    EXPECT_EQ(Call("SubtitleGetText", subtitle), "Who goes there?");
    EXPECT_EQ(Call("SubtitleGetTextComments", subtitle), "quietly, beat");
    EXPECT_EQ(Call("SubtitleGetPrefix", subtitle), "WATCHMAN");
    EXPECT_EQ(Call("SubtitleGetLangResID", subtitle), "") << "an older line has no database id";
    EXPECT_EQ(Call("SubtitleGetLength", subtitle), "3");
    EXPECT_EQ(Call("SubtitleGetDlgInstanceID", subtitle), "nil");
    // The key was not set until now, so stripping is the default. The same subtitle then gives its
    // full text, which shows that comments are removed when the text is read and not when the line
    // is displayed.
    mpPreferences->SetKeyValue(Symbol("Strip director's comments"), false, true);
    EXPECT_EQ(Call("SubtitleGetText", subtitle), "Who [quietly] goes [beat] there?");
}

TEST_F(LuaSubtitleTest, AnUnknownIdGivesTheEmptyAnswers) {
    // No subtitle is shown in this test, so the id matches nothing. Length and contribution answer
    // 0, while the instance id and the controller are nil.
    const struct {
        const char* expression;
        const char* answer;
    } cases[] = {
        {"SubtitleGetLength(12345)", "0"},        {"SubtitleGetContribution(12345)", "0"},
        {"SubtitleGetDlgInstanceID(12345)", "nil"}, {"SubtitleGetController(12345)", "nil"},
        {"SubtitleGetText(12345)", ""},           {"SubtitleGetTextComments(12345)", ""},
        {"SubtitleGetPrefix(12345)", ""},         {"SubtitleGetAgentName(12345)", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Eval(c.expression), c.answer) << c.expression;
}

TEST_F(LuaSubtitleTest, OnlyTheLastInstalledCallbackIsCalledWithTheId) {
    // Both functions append to heard, so a call to the first one, or a second call to the last
    // one, would show up in the final text.
    ASSERT_TRUE(Run("heard = '' function first(id) heard = heard .. 'first ' .. id end "
                    "function second(id) heard = heard .. 'second ' .. id end "
                    "SubtitleSetCreateCallback('first') SubtitleSetCreateCallback('second')"));
    Subtitle* subtitle = Shown("CROW", "Caw");
    subtitle->GetController()->SetActiveContribution(1.0f);
    subtitle->Update();
    EXPECT_EQ(Eval("heard"), "second " + std::to_string(subtitle->GetID()));
}

TEST_F(LuaSubtitleTest, AdvanceActiveSubtitlesSkipsTheLineThatEndsSoonest) {
    Subtitle* longer = Shown("A", "long");
    Subtitle* shorter = Shown("B", "short");
    // Both lines last 3 seconds, so the first has 2 left and the second only 0.5.
    longer->GetController()->mTime = 1.0f;
    shorter->GetController()->mTime = 2.5f;
    longer->GetController()->SetActiveContribution(1.0f);
    shorter->GetController()->SetActiveContribution(1.0f);
    ASSERT_TRUE(Run("AdvanceActiveSubtitles()"));
    // Both are updated, so a skip applied to the wrong line would show as well. The skipped line
    // lands on its full length of 3, and the other keeps its time of 1.
    longer->Update();
    shorter->Update();
    EXPECT_FLOAT_EQ(longer->GetController()->mTime, 1.0f);
    EXPECT_FLOAT_EQ(shorter->GetController()->mTime, 3.0f);
}

} // namespace
