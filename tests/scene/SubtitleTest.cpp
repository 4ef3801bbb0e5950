// Subtitles: the callbacks a line's controller drives, sequences, suppressed lines, advancing to the end, and
// callbacks that destroy what the walks are about.

#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/lang/LanguageResource.h"
#include "GameEngine/meta/CallbackEntries.h"
#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/scene/Periodic.h"
#include "GameEngine/scene/Subtitle.h"
#include "meta/MetaStreamTestSupport.h"
#include "support/HandleTableSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

// The callbacks get nothing but an id, so what they saw is kept in a global, as text such as
// "create 7". Tests clear it between steps to look at one step alone.
std::vector<std::string> gEvents;
// An optional hook that runs inside the callback, in the middle of a walk over the subtitles.
// Tests give it lambdas that capture their locals by reference, so it must be reset before those
// locals go out of scope.
std::function<void(const char*, int32_t)> gOnEvent;

// Each callback list gets its own instance, since the id alone does not tell which list called:
// Record<1>(7) logs "destroy 7". The event is logged before the hook runs, so events the hook
// causes come after it.
template <int kWhich>
void Record(int32_t id) {
    static const char* const kNames[] = {"create", "destroy", "begin", "end"};
    gEvents.push_back(std::string(kNames[kWhich]) + " " + std::to_string(id));
    if (gOnEvent) gOnEvent(kNames[kWhich], id);
}

class SubtitleTest : public metatest::MetaRegistered {
protected:
    void SetUp() override {
        MetaRegistered::SetUp();
        // The handle table has to stand before the first line is made, because Line registers its
        // objects there by name.
        ASSERT_TRUE(HandleObjectInfoTable::Create());
        ASSERT_TRUE(HandleObjectInfo::CreateEmptyRecord());
        gEvents.clear();
        gOnEvent = nullptr;
        // These lists are static and outlive the test. TearDown clears them; otherwise the next
        // SetUp would add the recorders again and each event would be logged twice.
        Subtitle::CreateCallbacks().Add(NewFunction(&Record<0>));
        Subtitle::DestroyCallbacks().Add(NewFunction(&Record<1>));
        Subtitle::BeginSequenceCallbacks().Add(NewFunction(&Record<2>));
        Subtitle::EndSequenceCallbacks().Add(NewFunction(&Record<3>));
    }
    void TearDown() override {
        // The hook goes first because it may refer to locals of a test that has ended, and
        // destroying the subtitles below could still call it.
        gOnEvent = nullptr;
        mSubtitles.clear();
        for (Callbacks* list : {&Subtitle::CreateCallbacks(), &Subtitle::DestroyCallbacks(),
                                &Subtitle::BeginSequenceCallbacks(), &Subtitle::EndSequenceCallbacks()})
            list->Clear();
        // Active sequence keys are shared by all subtitles. One left behind would keep the next
        // test from seeing its sequence begin.
        Subtitle::ClearSequences();
        mControllers.clear();
        PlaybackController::KillAll();
        PlaybackController::UpdateAllNoTime();
        testsupport::DeleteObjectsAndDestroyHandleTable();
        MetaRegistered::TearDown();
    }

    // The handle is made from the name, so a later handle with the same name reaches the same
    // line.
    Handle<LanguageResource> Line(const char* name, const char* text, uint32_t flags = 0) {
        auto* line = EngineNew<LanguageResource>();
        line->mText = text;
        line->mFlags = Flags(flags);
        HandleObjectInfoTable::CreateForObject(line, TypeDescriptionOf<LanguageResource>(), true, Symbol(name));
        return Handle<LanguageResource>(name);
    }
    // The stored Ptr holds a reference to the controller, which is why a raw pointer can be
    // returned. The default length of 3 seconds is what the tests' sums of time left start from.
    PlaybackController* Controller(float length = 3.0f) {
        Ptr<PlaybackController> controller(new PlaybackController);
        controller->SetLength(length);
        mControllers.push_back(controller);
        return controller.Get();
    }
    // Flags and key are set before the line is displayed. mSubtitles owns the result, oldest
    // first, and clearing it destroys the subtitles. Lines are numbered from 1 in each test, as
    // googletest makes a new fixture every time, so the first one is "line1.lres".
    Subtitle* Shown(const char* text, uint32_t lineFlags = 0, uint32_t flags = 0, const char* key = "") {
        mSubtitles.push_back(std::make_unique<Subtitle>());
        Subtitle* subtitle = mSubtitles.back().get();
        subtitle->mFlags = flags;
        subtitle->mSequenceKey = key;
        const std::string name = "line" + std::to_string(++mLines) + ".lres";
        subtitle->DisplayLegacyLine(Controller(), Line(name.c_str(), text, lineFlags));
        return subtitle;
    }
    // This only sets the value. A subtitle acts on it when it is next updated, alone or by a pass
    // over all of them.
    static void Contribute(Subtitle* subtitle, float contribution) {
        subtitle->GetController()->SetActiveContribution(contribution);
    }
    static std::string Id(const char* what, const Subtitle* subtitle) {
        return std::string(what) + " " + std::to_string(subtitle->GetID());
    }

    int mLines = 0;
    std::vector<Ptr<PlaybackController>> mControllers;
    std::vector<std::unique_ptr<Subtitle>> mSubtitles;
};

TEST_F(SubtitleTest, ALineThatRisesAndFallsIsCreatedAndDestroyedOnceWithItsId) {
    Subtitle* subtitle = Shown("Who goes there?");
    // Only the step from 0 to 1 and the step from 1 to 0 call a list; the repeated 1 and the
    // repeated 0 add nothing.
    for (float c : {0.0f, 1.0f, 1.0f, 0.0f, 0.0f}) {
        Contribute(subtitle, c);
        subtitle->Update();
    }
    EXPECT_EQ(gEvents, (std::vector<std::string>{Id("create", subtitle), Id("destroy", subtitle)}));
}

TEST_F(SubtitleTest, LinesWithoutTextOrSuppressedCallNoList) {
    const struct {
        const char* what;
        const char* text;
        uint32_t lineFlags;
        uint32_t rootFlags;
        bool shown;
    } cases[] = {
        {"plain", "Halt", 0, 0, true},
        {"only a bracketed range", "[sighs]", 0, 0, false},
        {"hides its subtitles", "Halt", LanguageResource::eHideSubtitles, 0, false},
        {"silent", "Halt", LanguageResource::eIsSilent, 0, false},
        {"silent in timed text", "Halt", LanguageResource::eIsSilent, PlaybackController::eFlagTimedText, true},
    };
    for (const auto& c : cases) {
        gEvents.clear();
        Subtitle* subtitle = Shown(c.text, c.lineFlags, Subtitle::eBeginsSequence | Subtitle::eEndsSequence, "k");
        // This controller has no parent and so is its own root, which is why setting the flag here
        // sets it for the whole tree.
        subtitle->GetController()->mFlags |= c.rootFlags;
        for (float contribution : {1.0f, 0.0f}) {
            Contribute(subtitle, contribution);
            subtitle->Update();
        }
        // A shown line that both begins and ends its sequence gives four events over one rise and
        // fall. The line with only a bracketed range still gives two, and a suppressed one none.
        // The number is checked here, not the kinds.
        const size_t expected = c.shown ? 4 : (std::string(c.text) == "[sighs]" ? 2 : 0);
        EXPECT_EQ(gEvents.size(), expected) << c.what;
    }
}

TEST_F(SubtitleTest, ASecondDisplayStopsTheFirstAndSequencesBeginOnceAndEndWhenTheLastKeyLeaves) {
    // Two subtitles share the key "talk" and the third has "walk". Only the first finds no key
    // active, so it alone begins the sequence.
    const uint32_t both = Subtitle::eBeginsSequence | Subtitle::eEndsSequence;
    Subtitle* first = Shown("one", 0, both, "talk");
    Subtitle* second = Shown("two", 0, both, "talk");
    Subtitle* third = Shown("three", 0, both, "walk");
    for (Subtitle* s : {first, second, third}) {
        Contribute(s, 1.0f);
        s->Update();
    }
    EXPECT_EQ(gEvents, (std::vector<std::string>{Id("begin", first), Id("create", first), Id("create", second),
                                                 Id("create", third)}))
        << "a sequence begins once while any key is active";

    gEvents.clear();
    // Displaying again stops what the subtitle showed at once, without an update. This removes
    // "talk" although the second subtitle still shows under it: a key is held once, not once per
    // subtitle. The second one's fall therefore has no key to remove, and the sequence ends when
    // the third takes "walk" away.
    first->DisplayLegacyLine(Controller(), Handle<LanguageResource>("line1.lres"));
    EXPECT_EQ(gEvents, (std::vector<std::string>{Id("destroy", first)})) << "\"walk\" is still active";
    gEvents.clear();
    Contribute(second, 0.0f);
    second->Update();
    EXPECT_EQ(gEvents, (std::vector<std::string>{Id("destroy", second)})) << "its key left with the first";
    gEvents.clear();
    Contribute(third, 0.0f);
    third->Update();
    EXPECT_EQ(gEvents, (std::vector<std::string>{Id("destroy", third), Id("end", third)}));
}

TEST_F(SubtitleTest, AdvancingActiveSubtitlesSkipsTheOneThatEndsSoonest) {
    Subtitle* longer = Shown("long");
    Subtitle* shorter = Shown("short");
    Subtitle* idle = Shown("idle");
    // Only the shorter line hangs below this root, so a jump of its tree shows here and leaves the
    // longer line's controller at 1.0. The idle line has just 0.1 left and would be chosen if
    // inactive lines counted.
    PlaybackController* root = Controller(10.0f);
    shorter->GetController()->SetParent(root);
    longer->GetController()->mTime = 1.0f;    // 2.0 left
    shorter->GetController()->mTime = 2.5f;   // 0.5 left
    idle->GetController()->mTime = 2.9f;      // not active
    Contribute(longer, 1.0f);
    Contribute(shorter, 1.0f);
    Subtitle::AdvanceActive();
    longer->Update();
    shorter->Update();
    EXPECT_FLOAT_EQ(root->mTime, 0.5f) << "the whole tree jumps by what is left";
    EXPECT_TRUE(root->mFlags & PlaybackController::eFlagTimeJumped);
    EXPECT_FLOAT_EQ(longer->GetController()->mTime, 1.0f);

    // A tie goes to the older.
    shorter->GetController()->mTime = 1.0f;
    gEvents.clear();
    // Both lines now stand at 1.0 of 3.0 and have 2.0 left. The longer one was made first and is
    // chosen; it has no parent, so its own controller is the root that moves, while the other root
    // stays at 0.5.
    Subtitle::AdvanceActive();
    longer->Update();
    EXPECT_FLOAT_EQ(root->mTime, 0.5f + 0.0f);
    EXPECT_GT(longer->GetController()->GetRoot()->mTime, 1.0f) << "the older one advanced";
}

// The frame's pass passes over lines that stayed where they were; a skip asked for one of them, even by a
// callback of the same pass for a line it has yet to reach, still happens in that pass, and only once.
TEST_F(SubtitleTest, ThePassSkipsAskedLinesThatStayedOnceEvenWhenACallbackOfThePassAsks) {
    const struct {
        const char* what;
        bool seenBefore; // the older line's contribution was already seen by an earlier pass
        bool askedByCallback; // the newer line's create callback asks, instead of before the pass
    } cases[] = {
        {"a line that stayed", true, false},
        {"a line that rises in the pass", false, false},
        {"a line that stayed, asked by a newer line's callback", true, true},
        {"a line that rises, asked by a newer line's callback", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Subtitle* older = Shown("older");
        Subtitle* newer = Shown("newer");
        PlaybackController* olderRoot = Controller(10.0f);
        PlaybackController* newerRoot = Controller(10.0f);
        older->GetController()->SetParent(olderRoot);
        newer->GetController()->SetParent(newerRoot);
        older->GetController()->mTime = 1.0f; // 2.0 left
        Contribute(older, 1.0f);
        // This earlier pass takes in the older line's contribution, so that in the pass under test
        // the line counts as unchanged and could be passed over.
        if (c.seenBefore) Subtitle::UpdateAll();
        const int32_t newerID = newer->GetID();
        if (c.askedByCallback) {
            gOnEvent = [&](const char* what, int32_t id) {
                // The pass goes newest first, so the newer line's create callback runs before the
                // older line is reached.
                if (std::string(what) == "create" && id == newerID) older->AdvanceToEnd();
            };
            Contribute(newer, 1.0f);
        } else {
            older->AdvanceToEnd();
        }
        Subtitle::UpdateAll();
        gOnEvent = nullptr;
        // The older line is at 1.0 of 3.0, so its root moves from 0 by the 2.0 that are left.
        EXPECT_FLOAT_EQ(olderRoot->mTime, 2.0f);
        EXPECT_TRUE(olderRoot->mFlags & PlaybackController::eFlagTimeJumped);
        EXPECT_FLOAT_EQ(newerRoot->mTime, 0.0f) << "only the asked line skips";
        Subtitle::UpdateAll();
        EXPECT_FLOAT_EQ(olderRoot->mTime, 2.0f) << "a skip is done once";
        // Each case ends without subtitles, so the next case's passes meet only its own two.
        mSubtitles.clear();
    }
}

// A line whose contribution stays on its side of zero calls nothing, whatever the value: one that holds NaN,
// or turns from zero to minus zero, is as steady as any other.
TEST_F(SubtitleTest, ThePassCallsNothingForLinesThatStayOnTheirSideOfZero) {
    const struct {
        const char* what;
        float first;
        float then;
    } cases[] = {
        {"zero to minus zero", 0.0f, -0.0f},
        {"minus zero to zero", -0.0f, 0.0f},
        {"NaN held", std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN()},
        {"one held", 1.0f, 1.0f},
        {"one to a half", 1.0f, 0.5f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Subtitle* subtitle = Shown("steady");
        Contribute(subtitle, c.first);
        Subtitle::UpdateAll();
        // The first pass may rightly call a list, as it does when a line rises to 1.0. Only what
        // comes after it has to be silent.
        gEvents.clear();
        for (int pass = 0; pass < 2; ++pass) {
            Contribute(subtitle, c.then);
            Subtitle::UpdateAll();
        }
        EXPECT_TRUE(gEvents.empty());
        mSubtitles.clear();
        gEvents.clear();
    }
}

// Destroyed subtitles leave the pass's array at the next pass; those left keep their ids, their lines and
// their order.
TEST_F(SubtitleTest, ThePassDropsDestroyedSubtitlesAndTheRestKeepTheirPlaces) {
    std::vector<Subtitle*> shown;
    for (const char* text : {"a", "b", "c", "d", "e"}) shown.push_back(Shown(text));
    std::vector<int32_t> ids;
    for (Subtitle* s : shown) ids.push_back(s->GetID());
    // Destroy the first, the middle and the last.
    mSubtitles.erase(mSubtitles.begin() + 4);
    // The erasing goes from the back so that the earlier indexes still fit: 4, 2 and 0 leave "b"
    // and "d". From here on shown[0], shown[2] and shown[4] point at destroyed objects, and only
    // their saved ids may be used.
    mSubtitles.erase(mSubtitles.begin() + 2);
    mSubtitles.erase(mSubtitles.begin());
    Subtitle::UpdateAll();
    EXPECT_EQ(Subtitle::GetCount(), 2);
    for (int i : {0, 2, 4}) EXPECT_EQ(Subtitle::FindByID(ids[i]), nullptr);
    EXPECT_EQ(Subtitle::FindByID(ids[1]), shown[1]);
    EXPECT_EQ(Subtitle::FindByID(ids[3]), shown[3]);

    Contribute(shown[1], 1.0f);
    Contribute(shown[3], 1.0f);
    Subtitle::UpdateAll();
    // "d" was made after "b", so the pass reaches it first. The log has not been cleared in this
    // test, so it also shows that dropping the three idle subtitles called nothing.
    EXPECT_EQ(gEvents, (std::vector<std::string>{Id("create", shown[3]), Id("create", shown[1])}));
    EXPECT_EQ(Subtitle::FindActiveByDialogInstance(-1), shown[1]) << "the older first";
    gEvents.clear();
    Contribute(shown[1], 0.0f);
    Subtitle::UpdateAll();
    EXPECT_EQ(gEvents, (std::vector<std::string>{Id("destroy", shown[1])}));
    // The fall of "b" must leave the value remembered for "d" alone, even though both moved up
    // when the others were dropped.
    EXPECT_FLOAT_EQ(shown[3]->GetLastContribution(), 1.0f);
}

TEST_F(SubtitleTest, IdsAreUniqueAndFoundAgain) {
    Subtitle* first = Shown("a");
    Subtitle* second = Shown("b");
    EXPECT_NE(second->GetID(), first->GetID());
    EXPECT_EQ(Subtitle::FindByID(second->GetID()), second);
    EXPECT_EQ(Subtitle::FindByID(-5), nullptr);
}

TEST_F(SubtitleTest, CallbacksMayDestroySubtitlesWhileTheWalksGoOn) {
    const struct {
        const char* what;
        int victim; // 0: the calling one, 1: the next one, 2: every one
    } cases[] = {{"itself", 0}, {"the next", 1}, {"every one", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Subtitle* a = Shown("a");
        Subtitle* b = Shown("b");
        const int32_t aID = a->GetID();
        Contribute(a, 1.0f);
        Contribute(b, 1.0f);
        gOnEvent = [&](const char* what, int32_t id) {
            // Saved ids are compared and not the pointers, since the hook may destroy the very
            // subtitle whose callback is running. After that neither a nor b can be relied on.
            if (std::string(what) != "create" || id != aID) return;
            for (auto it = mSubtitles.begin(); it != mSubtitles.end();) {
                const bool self = (*it)->GetID() == aID;
                if ((c.victim == 0 && self) || (c.victim == 1 && !self) || c.victim == 2)
                    it = mSubtitles.erase(it);
                else
                    ++it;
            }
        };
        Periodic::UpdateAll();
        gOnEvent = nullptr;
        // Whatever is left stops cleanly.
        Subtitle::StopAll();
        mSubtitles.clear();
        // No pass runs between the clear and this check, so the count has to fall with the
        // destruction itself.
        EXPECT_EQ(Subtitle::GetCount(), 0);
    }
}

// The frame's pass goes newest first; subtitles made by a callback (enough to move every subtitle's frame
// record) wait for the next pass, and the walk goes on safely.
TEST_F(SubtitleTest, SubtitlesMadeDuringThePassWaitForTheNextNewestFirst) {
    Subtitle* a = Shown("a");
    Subtitle* b = Shown("b");
    Contribute(a, 1.0f);
    Contribute(b, 1.0f);
    const int32_t aID = a->GetID();
    std::vector<std::string> made;
    gOnEvent = [&](const char* what, int32_t id) {
        // Only the create event of "a" starts the batch, and the check for an empty list keeps it
        // to one batch.
        if (std::string(what) != "create" || id != aID || !made.empty()) return;
        for (int i = 0; i < 40; ++i) {
            Subtitle* late = Shown("late");
            Contribute(late, 1.0f);
            // Inserting at the front puts the newest first, which is the order the next pass
            // should call them in.
            made.insert(made.begin(), Id("create", late));
        }
    };
    Periodic::UpdateAll();
    // "b" is newer and comes first. None of the 40 late ones may appear yet, although their
    // contribution is already 1.
    EXPECT_EQ(gEvents, (std::vector<std::string>{Id("create", b), Id("create", a)}));
    gEvents.clear();
    Periodic::UpdateAll();
    // "a" and "b" stayed at 1.0 and add nothing, so the log holds just the 40 late ones.
    EXPECT_EQ(gEvents, made);
    gOnEvent = nullptr;
}

} // namespace
