/*
 * Tests a queue of deferred calls and a collection of on-screen messages. The queue is a singleton
 * that collects function pointers and runs them in order at its update, while the collection makes
 * one message per id and shows one at a time. Small recording classes stand in for the platform's
 * messages, so the tests can read which ids were dismissed.
 */
#include "GameEngine/app/SystemMessages.h"

#include "support/EngineTestEnvironment.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The pools and scratch memory the containers use, as engine start-up provides them.
class SystemMessagesTest : public ::testing::Test {
protected:
    void SetUp() override { mCore.SetUp(); }
    void TearDown() override { mCore.TearDown(); }
    EngineTestEnvironment mCore{EngineTestEnvironment::eNoStreams};
};

// The queued functions take no arguments, so they report through this shared list. It has to be
// cleared before each part that checks it.
std::vector<std::string> gCalls;
void CallA() { gCalls.push_back("a"); }
void CallB() { gCalls.push_back("b"); }
void CallC() { gCalls.push_back("c"); }
// Adds to the queue while the queue is being run, so the update has to cope with growth during its
// own pass.
void CallAddingC() {
    gCalls.push_back("adds c");
    PendingSystemMessages::Get().Add(&CallC);
}

TEST_F(SystemMessagesTest, CallsRunOnceInOrderAtTheUpdate) {
    PendingSystemMessages& pending = PendingSystemMessages::Get();
    gCalls.clear();
    pending.Update();
    EXPECT_TRUE(gCalls.empty()) << "an empty queue does nothing";

    const int32_t first = pending.Add(&CallA);
    const int32_t second = pending.Add(&CallAddingC);
    const int32_t third = pending.Add(&CallB);
    EXPECT_GT(first, 0);
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(third, first + 2);
    // A null function is refused with the invalid id and never queued, so the update has nothing
    // to call for it.
    EXPECT_EQ(pending.Add(nullptr), UID::kInvalidId);
    EXPECT_TRUE(gCalls.empty()) << "nothing runs before the update";
    pending.Update();
    // A call added during the update runs in the same pass, after those queued before it.
    EXPECT_EQ(gCalls, (std::vector<std::string>{"a", "adds c", "b", "c"}));
    EXPECT_EQ(pending.GetQueuedCount(), 0);
    gCalls.clear();
    pending.Update();
    EXPECT_TRUE(gCalls.empty()) << "each call runs once";
    // CallC, added during the update, already took third + 1, so the next id must be larger still.
    // Emptying the queue does not restart the numbering.
    EXPECT_GT(pending.Add(&CallA), third + 1) << "ids go on counting";
    // The queue outlives the test, so the last call is run here and not left for a later user.
    pending.Update();
}

// Writes its id to a list owned by the collection when it is dismissed. It only borrows that list,
// so the collection must stay in place while its messages can still be dismissed.
class RecordingMessage final : public SystemMessageBase {
public:
    explicit RecordingMessage(std::vector<int32_t>* dismissed) : mpDismissed(dismissed) {}
    void Show() override {}
    void Update() override {}
    void Dismiss() override { mpDismissed->push_back(mId); }
    void Draw() override {}

private:
    std::vector<int32_t>* mpDismissed;
};

class RecordingCollection final : public SystemMessageCollectionBase {
public:
    void Initialize() override {}
    void Shutdown() override {}
    void Update() override {}
    // The id is not known here; GetOrCreate gives it to the message afterwards, and Dismiss reads
    // it from mId.
    SystemMessageBase* NewMessage() override { return new RecordingMessage(&mDismissed); }
    void Draw() override {}
    bool IsBlocking() override { return false; }

    std::vector<int32_t> mDismissed;
};

TEST_F(SystemMessagesTest, OneMessageIsShownAtATime) {
    RecordingCollection collection;
    for (int32_t id : {3, 4, 5}) ASSERT_NE(collection.GetOrCreate(id), nullptr);
    EXPECT_EQ(collection.GetOrCreate(4), collection.GetOrCreate(4)) << "one message per id";
    EXPECT_EQ(collection.GetOrCreate(4)->mId, 4);
    EXPECT_EQ(collection.GetFirstShownId(), -1);

    // Show answers the position among the shown messages. That is 0 each time, because showing 4
    // first dismisses 3, and showing 5 dismisses 4.
    EXPECT_EQ(collection.Show(3), 0);
    EXPECT_EQ(collection.Show(4), 0);
    EXPECT_EQ(collection.mDismissed, (std::vector<int32_t>{3}));
    EXPECT_EQ(collection.Show(5), 0);
    EXPECT_EQ(collection.mDismissed, (std::vector<int32_t>{3, 4}));
    EXPECT_EQ(collection.GetFirstShownId(), 5);
    EXPECT_EQ(collection.Show(5), 0) << "shown already: its position, nothing dismissed";
    EXPECT_EQ(collection.mDismissed.size(), 2u);
    collection.Hide(5);
    EXPECT_EQ(collection.GetFirstShownId(), -1);
    // No message with id 9 exists, so hiding it must simply do nothing.
    collection.Hide(9);
    collection.Show(4);
    collection.ClearShown();
    EXPECT_EQ(collection.GetFirstShownId(), -1);
}

TEST_F(SystemMessagesTest, TextsAreCopiesOwnedByTheMessage) {
    RecordingCollection collection;
    SystemMessageBase* message = collection.GetOrCreate(1);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->mKind, 1);
    EXPECT_EQ(message->mDuration, 5.0f);
    EXPECT_TRUE(message->mbFlag);
    EXPECT_EQ(message->GetText(), nullptr);
    std::string text = "Storage is full";
    ASSERT_TRUE(message->SetText(text.c_str()));
    // Changing the caller's string after SetText shows that the message holds its own copy and not
    // the pointer it was given.
    text[0] = 'X';
    EXPECT_STREQ(message->GetText(), "Storage is full");
    ASSERT_TRUE(message->SetText("Signed out")) << "replacing frees the earlier copy";
    EXPECT_STREQ(message->GetText(), "Signed out");
    EXPECT_TRUE(message->HasEntry(SystemMessageBase::kTextKey));
    EXPECT_FALSE(message->HasEntry(7));
    EXPECT_EQ(message->GetEntry(7), nullptr);
    collection.GetOrCreate(2)->SetText("second");
    collection.ClearTexts();
    EXPECT_EQ(message->GetText(), nullptr);
    EXPECT_EQ(collection.GetOrCreate(2)->GetText(), nullptr);
    // A text is left in place on purpose, so that the collection is also destroyed with one still
    // set.
    message->SetText("kept until the collection goes");
    using TextMap = Map<int, char*>;
    using MessageMap = Map<int, SystemMessageBase*>;
    EXPECT_EQ(TypeDescriptionOf<TextMap>()->GetTypeName(), "Map<int,char*,less<int>>");
    EXPECT_EQ(TypeDescriptionOf<MessageMap>()->GetTypeName(), "Map<int,SystemMessageBase*,less<int>>");
}

} // namespace
