// Building an older dialog resource by hand (new and added elements under unique names) and its passes over
// language lines: collecting, counting, marking shared and the line report.

#include "dialog/DialogTestSupport.h"

#include "GameEngine/meta/TypedObjectCollector.h"

#include <vector>

namespace dialogtest {
namespace {

class DialogAuthoringTest : public DialogTest {
protected:
    DialogItem* SoloItem(const char* name) {
        DialogItem* item = nullptr;
        // Creating an item and listing it are separate steps: the call returns the id and hands
        // out the object, and only the push makes it a solo item.
        mResource.mSoloItems.Push(mResource.CreateNamedItem(String(name), &item));
        return item;
    }
    // The dialog comes with a first branch, which the tests reach through GetBranch(0).
    DialogDialog* ListedDialog() {
        DialogDialog* dialog = NewDialog();
        mResource.mDialogs.Push(dialog->GetID());
        return dialog;
    }
};

TEST_F(DialogAuthoringTest, NewElementsTakeTheFirstNameNoListedElementHoldsAndAreListedLast) {
    SoloItem("item 1");
    // Names are compared without regard to case, so this one blocks "item 2" and the next free
    // name is "item 3".
    SoloItem("ITEM 2");
    // An unlisted item of the name does not count.
    mResource.CreateNamedItem(String("item 3"));
    DialogItem* made = mResource.NewSoloItem();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->mName, "item 3");
    EXPECT_EQ(mResource.mSoloItems.GetSize(), 3);
    EXPECT_EQ(mResource.mSoloItems[2], made->GetID());

    DialogText* text = mResource.NewText();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->mName, "text 1");
    ASSERT_EQ(mResource.mTexts.GetSize(), 1);
    EXPECT_EQ(mResource.GetText(0), text);

    EXPECT_EQ(mResource.NewDialog()->mName, "dialog 1");
    // The dialog made on the line before is already listed, so its name counts as taken.
    EXPECT_EQ(mResource.NewDialog()->mName, "dialog 2");
    EXPECT_EQ(mResource.mDialogs.GetSize(), 2);
}

TEST_F(DialogAuthoringTest, AddedElementsAreCopiesUnderANamePostfixedAsThePreferenceSays) {
    Text(21, "Guard", "Halt");
    DialogItem* guard = SoloItem("Guard");
    ExchangeWithLines(*guard, {21});
    const struct {
        const char* name;
        // A separate value for absent is needed because a missing key must behave like true, not
        // like false.
        int32_t preference; // -1: absent
        std::vector<const char*> names;
    } cases[] = {
        {"absent", -1, {"Guard", "Guard1", "Guard2"}},
        {"true", 1, {"Guard", "Guard1", "Guard2"}},
        {"false", 0, {"Guard", "Guard", "Guard"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The key is removed first so that a value set by an earlier case cannot leak into this
        // one.
        Preferences().RemoveKey(Symbol(kDialogPostfixSoloItemsKey));
        if (c.preference >= 0) Preferences().SetKeyValue(Symbol(kDialogPostfixSoloItemsKey), c.preference == 1, true);
        while (mResource.mSoloItems.GetSize() > 1) mResource.RemoveResItem(mResource.mSoloItems[1]);
        // Two copies of the same source show the counting: "Guard1" is free the first time and
        // taken the second, which gives "Guard2". Without the postfix all three keep the name
        // "Guard".
        for (int32_t i = 0; i < 2; ++i) {
            DialogItem* copy = nullptr;
            const int32_t id = mResource.AddSoloItem(&copy, guard);
            ASSERT_NE(copy, nullptr);
            EXPECT_NE(copy, guard);
            EXPECT_EQ(mResource.GetResItem(id), copy);
            ASSERT_EQ(copy->GetNumExchanges(), 1) << "the children come along";
            // The copy is deep: it has its own exchange, so editing it leaves the source's
            // exchange alone.
            EXPECT_NE(copy->GetExchange(0), guard->GetExchange(0));
        }
        ASSERT_EQ(mResource.mSoloItems.GetSize(), 3);
        for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(mResource.GetSoloItem(i)->mName, c.names[i]) << i;
    }

    // Texts follow their own key; dialogs always take a postfix.
    Preferences().SetKeyValue(Symbol(kDialogPostfixTextItemsKey), false, true);
    // With the text key off, the copy keeps "Sign" even though a listed text already has that
    // name.
    DialogText* sign = nullptr;
    mResource.mTexts.Push(mResource.CreateNamedText(String("Sign"), &sign));
    DialogText* copy = nullptr;
    mResource.AddText(&copy, sign);
    EXPECT_EQ(copy->mName, "Sign");
    DialogDialog* dialog = ListedDialog();
    dialog->mName = "talk";
    DialogDialog* first = nullptr;
    DialogDialog* second = nullptr;
    mResource.AddDialog(&first, dialog);
    mResource.AddDialog(&second, dialog);
    EXPECT_EQ(first->mName, "talk1");
    EXPECT_EQ(second->mName, "talk2");
    // A null source adds nothing: the id is 0, and the out pointer is cleared instead of keeping
    // the dialog from the call above.
    EXPECT_EQ(mResource.AddDialog(&first, nullptr), 0);
    EXPECT_EQ(first, nullptr);
}

TEST_F(DialogAuthoringTest, CollectedIdsComeOnceInFirstSeenOrderAndDisplayTextsCanBeLeftOut) {
    for (int32_t id : {1, 2, 3, 4, 5}) Text(id, "A", "line");
    DialogItem* item = ListedDialog()->GetBranch(0)->AddNewItem();
    item->mDispTextProxy.mLangID = 4;
    ExchangeWithLines(*item, {1, 2, 1});
    DialogText* text = mResource.NewText();
    text->mLangResProxy.mLangID = 5;
    SoloItem("Crow");
    ExchangeWithLines(*mResource.GetSoloItem(0), {3, 1});

    DArray<int> all;
    all.Push(3);
    mResource.CollectLanguageResourceIDs(all, false);
    EXPECT_EQ(std::vector<int>(all.begin(), all.end()), (std::vector<int>{3, 4, 1, 2, 5}))
        << "items come before lines, texts last; 3 was there already";
    mResource.CollectLanguageResourceIDs(all, false);
    EXPECT_EQ(all.GetSize(), 5) << "a second call adds nothing";

    DArray<int> lines;
    // Passing true leaves out the item's display text 4 and the text's 5. The dialog's lines come
    // before those of the solo item, hence 1, 2, 3.
    mResource.CollectLanguageResourceIDs(lines, true);
    EXPECT_EQ(std::vector<int>(lines.begin(), lines.end()), (std::vector<int>{1, 2, 3}));

    DialogLangResCounts counts;
    mResource.CountLanguageResourceReferences(counts);
    // Two uses in the dialog's item and one in the solo item.
    EXPECT_EQ(counts[1], 3);
    EXPECT_EQ(counts[4], 1);
    EXPECT_EQ(mResource.GetLanguageResourceReferenceCount(1), 3);
    EXPECT_EQ(mResource.GetLanguageResourceReferenceCount(9), 0);

    EXPECT_TRUE(mResource.MarkLanguageResourcesShared());
    for (int32_t id : {1, 2, 3, 4, 5}) EXPECT_TRUE(Database().FindResource(id)->mShared) << id;

    // A listed id without an element is skipped by every pass.
    mResource.mSoloItems.Push(777);
    mResource.mDialogs.Push(778);
    DCArray<String> report;
    mResource.BuildLineReport(report, nullptr);
    // One row for each use of a line, not for each distinct id: 1, 2, 1 from the dialog and 3, 1
    // from the solo item.
    EXPECT_EQ(report.GetSize(), 5);
}

TEST_F(DialogAuthoringTest, WithoutADatabaseNothingIsMarkedShared) {
    DialogResource empty;
    EXPECT_FALSE(empty.MarkLanguageResourcesShared());
}

TEST_F(DialogAuthoringTest, TheLineReportNumbersItsRowsByTensInTreeOrderThenSoloItems) {
    Text(1, "Guard", "enter");
    Text(2, "Guard", "choice");
    Text(3, "Guard", "exit");
    Text(4, "Crow", "solo");
    DialogBranch* branch = ListedDialog()->GetBranch(0);
    // The items are made in the order choice, enter, exit, so the expected order can come only
    // from the branch's lists and not from creation or ids.
    DialogItem* choice = branch->AddNewItem();
    ExchangeWithLines(*choice, {2});
    DialogItem* enter = nullptr;
    branch->mEnterItems.Push(mResource.CreateItem(&enter));
    ExchangeWithLines(*enter, {1});
    DialogItem* exit = nullptr;
    branch->mExitItems.Push(mResource.CreateItem(&exit));
    ExchangeWithLines(*exit, {3});
    ExchangeWithLines(*SoloItem("Crow"), {4});
    // An item that two branches name is reported twice.
    DialogBranch* second = nullptr;
    ListedDialog()->mBranches.Push(mResource.CreateBranch(&second));
    // Both branches hold the id of the same item. The report follows the tree and does not
    // remember visited items, so "choice" takes rows 20 and 40.
    second->mItems.Push(choice->GetID());

    DCArray<String> report;
    mResource.BuildLineReport(report, nullptr);
    // Each pair is a piece of the line's text and the six-digit number of its row, ten times its
    // position: the fifth row is 000050.
    const std::vector<std::pair<const char*, const char*>> expected = {
        {"enter", "000010"}, {"choice", "000020"}, {"exit", "000030"}, {"choice", "000040"}, {"solo", "000050"}};
    ASSERT_EQ(report.GetSize(), int32_t(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NE(report[int32_t(i)].find(expected[i].first), String::npos) << report[int32_t(i)];
        EXPECT_NE(report[int32_t(i)].find(expected[i].second), String::npos) << report[int32_t(i)];
    }
}

TEST_F(DialogAuthoringTest, CollectTypedFindsEveryProxyOfTheResourceOnce) {
    DialogItem* item = ListedDialog()->GetBranch(0)->AddNewItem();
    // No texts are made for these ids. The collector looks for proxy objects and does not need the
    // language resources behind them.
    ExchangeWithLines(*item, {1, 2});
    mResource.NewText();
    TypedObjectCollector collector(TypeDescriptionOf<LanguageResourceProxy>(), 0);
    mResource.CollectTyped(collector);
    // The item's and the exchange's display texts, two lines, one text.
    EXPECT_EQ(collector.mObjects.size(), 5u);
}

// An empty search text changes nothing, and an empty replacement cuts the match out. In the last
// case the result "ab" contains the search text again and is still left alone, so there is no
// second pass.
TEST(DialogStringTest, StringReplaceFirstReplacesOnlyTheFirstOccurrence) {
    const struct {
        const char* text;
        const char* search;
        const char* replacement;
        const char* result;
    } cases[] = {
        {"a-b-c", "-", "+", "a+b-c"},
        {"abc", "x", "y", "abc"},
        {"abc", "", "y", "abc"},
        {"abab", "ab", "", "ab"},
    };
    for (const auto& c : cases) {
        String text(c.text);
        // The call works on its argument in place and also returns the result, so both are
        // compared.
        EXPECT_EQ(StringReplaceFirst(text, String(c.search), String(c.replacement)), c.result) << c.text;
        EXPECT_EQ(text, c.result);
    }
}

} // namespace
} // namespace dialogtest
