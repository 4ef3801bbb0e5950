// The tables of an older dialog resource: free ids, default names, creation, deletion down the tree, lists
// naming ids the tables lack, and the table readers.

#include "dialog/DialogTestSupport.h"

#include <climits>
#include <string>
#include <vector>

namespace dialogtest {
namespace {

// The search begins at the counter itself, steps over ids the table holds, and goes from INT32_MAX
// to 1, so neither 0 nor a negative id is handed out. With the counter at INT32_MAX and INT32_MAX,
// 1 and 2 taken, it tries those three in turn and answers 3.
TEST_F(DialogTest, FreeIdsStartAtTheCounterSkipTakenOnesAndWrapToOne) {
    const struct {
        int32_t counter;
        std::vector<int32_t> taken;
        int32_t expected;
    } cases[] = {
        {5, {5, 6}, 7},
        {5, {4}, 5},
        {INT32_MAX, {INT32_MAX}, 1},
        {INT32_MAX, {INT32_MAX, 1, 2}, 3},
        {INT32_MAX - 1, {INT32_MAX - 1, INT32_MAX, 1}, 2},
        {0, {}, 1},
    };
    for (const auto& c : cases) {
        DialogResource resource;
        // Only the keys matter to the search, so null entries are enough to mark an id as taken.
        for (int32_t id : c.taken) resource.SetBranch(id, nullptr);
        resource.miNextBranchID = c.counter;
        EXPECT_EQ(resource.NextBranchID(), c.expected) << c.counter;
        EXPECT_EQ(resource.miNextBranchID, c.expected) << "the counter stays on the answer";
        // Asking does not reserve the id. A caller must insert its element before asking again, or
        // two elements end up with the same id.
        EXPECT_EQ(resource.NextBranchID(), c.expected) << "no insertion between: the same id";
        // The entries are null, so the table is emptied by hand before the resource goes out of
        // scope.
        resource.mResBranches.clear();
    }
}

// The whole name is compared as text, not the number in it: "dialog 01" does not take "dialog 1".
// Gaps are filled, so "dialog 1" and "DIALOG 3" leave 2 as the answer rather than 4.
TEST_F(DialogTest, UniqueNamesTakeTheFirstNumberNoElementHoldsInAnyLetterCase) {
    const struct {
        std::vector<const char*> names;
        const char* expected;
    } cases[] = {
        {{"Dialog 1", "dialog 2"}, "dialog 3"},
        {{}, "dialog 1"},
        {{"dialog 2"}, "dialog 1"},
        {{"dialog 1", "DIALOG 3"}, "dialog 2"},
        {{"dialog 01"}, "dialog 1"},
    };
    for (const auto& c : cases) {
        std::vector<DialogDialog*> made;
        DCArray<Ptr<DialogDialog>> list;
        for (const char* name : c.names) {
            auto* dialog = new DialogDialog();
            dialog->mName = name;
            made.push_back(dialog);
            list.Push(Ptr<DialogDialog>(dialog));
        }
        EXPECT_EQ(DialogResource::MakeUniqueDialogName(list, String("dialog ")), c.expected);
        for (DialogDialog* dialog : made) delete dialog;
    }
}

// The START branch comes with creation, so code that fills a new dialog must expect one branch
// already there. Name lookups ignore letter case, both when finding the start branch and when
// choosing a free number.
TEST_F(DialogTest, ANewDialogStartsWithOneStartBranchAndNamesNewBranchesAfterTheTakenOnes) {
    DialogDialog* dialog = NewDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(dialog->GetNumBranches(), 1);
    EXPECT_EQ(dialog->GetBranch(0)->mName, "START");
    EXPECT_EQ(dialog->GetStartBranch(), dialog->GetBranch(0)) << "\"start\" finds \"START\"";
    EXPECT_EQ(dialog->GetBranch(0)->mDialogElemType, DialogBase::eBranch);
    EXPECT_EQ(dialog->mDialogElemType, DialogBase::eDialog);

    // Renaming the first new branch in capitals still blocks the number 1, so the next one becomes
    // "branch 2".
    dialog->AddNewBranch()->mName = "BRANCH 1";
    EXPECT_EQ(dialog->AddNewBranch()->mName, "branch 2");

    // Duplicating N beside N1 gives N2, a copy with its own id.
    DialogBranch* n = dialog->AddNewBranch();
    n->mName = "N";
    n->mEnterScript = "enter()";
    dialog->AddNewBranch()->mName = "N1";
    DialogBranch* copy = dialog->DuplicateBranch(n);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->mName, "N2");
    EXPECT_EQ(copy->mEnterScript, "enter()");
    // Copies share the name stem and the script but not the id, because the id is the key in the
    // resource's table.
    EXPECT_NE(copy->GetID(), n->GetID());
    EXPECT_EQ(dialog->DuplicateBranch(nullptr), nullptr);
}

TEST_F(DialogTest, BranchItemsAreNumberedPerListAndCopiesNamedAcrossAllLists) {
    DialogBranch* branch = NewDialog()->GetBranch(0);
    std::vector<DialogItem*> items;
    for (int i = 0; i < 3; ++i) items.push_back(branch->AddNewItem());
    EXPECT_EQ(items[0]->mName, "item 1");
    EXPECT_EQ(items[2]->mName, "item 3");
    EXPECT_TRUE(branch->RemoveItem(items[1]));
    // Removing the middle item left "item 1" and "item 3", so the freed number 2 is used again. A
    // new name therefore does not tell how many items were ever made.
    EXPECT_EQ(branch->AddNewItem()->mName, "item 2");
    EXPECT_EQ(branch->AddNewEnterItem()->mName, "Enter 1");
    EXPECT_EQ(branch->AddNewExitItem()->mName, "Exit 1");

    // A copy of Greeting beside Greeting and Greeting1 is Greeting2, whatever list it goes to.
    branch->AddNewItem()->mName = "Greeting";
    // This name sits in another list and differs in letter case, and it still blocks "Greeting1"
    // for the copies below.
    branch->AddNewEnterItem()->mName = "greeting1";
    DialogItem* source = branch->FindItemIn(DialogBranch::eMainItems, String("greeting"));
    ASSERT_NE(source, nullptr);
    for (int32_t kind : {DialogBranch::eEnterItems, DialogBranch::eExitItems, DialogBranch::eMainItems}) {
        DialogItem* copy = branch->AddItemCopy(source, kind);
        ASSERT_NE(copy, nullptr) << kind;
        EXPECT_EQ(copy->mName, "Greeting2") << kind;
        EXPECT_EQ(branch->ItemListKind(copy), kind);
        // The copy is removed before the next kind is tried. If it stayed, its name would be taken
        // and the next copy could not be "Greeting2" again.
        branch->RemoveItemAnywhere(copy);
    }
    // Neither the kind 3 nor a null source makes a copy, so callers must be ready for a null
    // answer.
    EXPECT_EQ(branch->AddItemCopy(source, 3), nullptr);
    EXPECT_EQ(branch->AddItemCopy(nullptr, 2), nullptr);
}

// Parents hold only the ids of their children, while the elements themselves live in the
// resource's tables. Removing a branch must therefore follow the ids down through items, exchanges
// and lines, or the lower tables would keep entries that nothing names.
TEST_F(DialogTest, DeletingABranchRemovesItsWholeSubtreeFromTheTables) {
    DialogDialog* dialog = NewDialog();
    DialogBranch* branch = dialog->GetBranch(0);
    DialogItem* item = branch->AddNewItem();
    ExchangeWithLines(*item, {1, 2});
    ExchangeWithLines(*branch->AddNewEnterItem(), {3});
    // The two items are one main item and one enter item, so the later counts show that the walk
    // goes beyond the main list.
    ASSERT_EQ(mResource.mResItems.size(), 2u);
    ASSERT_EQ(mResource.mResExchanges.size(), 2u);
    ASSERT_EQ(mResource.mResLines.size(), 3u);

    DialogBranch* kept = dialog->AddNewBranch();
    ExchangeWithLines(*kept->AddNewItem(), {4});
    // From here on, branch and item point to deleted elements and must not be used.
    EXPECT_TRUE(dialog->RemoveBranch(branch));
    EXPECT_EQ(mResource.mResBranches.size(), 1u);
    EXPECT_EQ(mResource.mResItems.size(), 1u);
    EXPECT_EQ(mResource.mResExchanges.size(), 1u);
    ASSERT_EQ(mResource.mResLines.size(), 1u);
    // Checking the language id proves that the surviving line belongs to the kept branch, which a
    // count of one alone would not show.
    EXPECT_EQ(mResource.mResLines.begin()->second->mLangResProxy.mLangID, 4);

    mResource.DeleteDialog(dialog->GetID());
    for (auto* table : {&mResource.mResBranches}) EXPECT_TRUE(table->empty());
    EXPECT_TRUE(mResource.mResItems.empty() && mResource.mResExchanges.empty() && mResource.mResLines.empty());
    mResource.DeleteBranch(12345); // a missing id does nothing
}

TEST_F(DialogTest, ListsNamingIdsTheTablesLackAreSkippedByEveryWalk) {
    DialogDialog* dialog = NewDialog();
    // The elements get distinct UIDs by hand because CheckUIDs is expected to pass and GetParent
    // finds the parent through its UID.
    dialog->mUID = 10;
    DialogBranch* start = dialog->GetBranch(0);
    start->mUID = 11;
    DialogItem* item = start->AddNewItem();
    item->mUID = 12;
    // The exchange starts with no lines, so the missing id 905 pushed below becomes its first
    // element.
    DialogExchange* exchange = ExchangeWithLines(*item, {});
    exchange->mUID = 13;
    // A damaged file: ids that no table holds, in every list.
    dialog->mBranches.Push(900);
    start->mItems.Push(901);
    start->mEnterItems.Push(902);
    start->mExitItems.Push(903);
    item->mExchanges.Push(904);
    exchange->mElems.Push(DialogExchange::ExchangeElem{905, DialogExchange::ExchangeElem::eLine});

    DArray<int> ids;
    dialog->CollectLangResIDs(ids, false, true);
    DialogLangResCounts counts;
    dialog->CountLangResIDs(counts, false, true);
    dialog->ApplyStyleGuide(nullptr, 0, true);
    dialog->CollectStyleGuides(DialogStyleGuideMap());
    // This stores each parent's UID in its children. The GetParent check further down depends on
    // it, since the UIDs were changed after the elements were made.
    dialog->RefreshParentLinks();
    EXPECT_TRUE(dialog->CheckUIDs());
    EXPECT_EQ(dialog->FindBranch(String("nothing")), nullptr);
    // Index 1 is inside the list, which holds the id 900 there, but the table has no such branch.
    // A valid index can thus still give null, and callers must test for it.
    EXPECT_EQ(dialog->GetBranch(1), nullptr);
    // An id without an element has no name, so 900 takes no number and the new branch is the first
    // one.
    EXPECT_EQ(dialog->AddNewBranch()->mName, "branch 1");
    EXPECT_EQ(item->GetDisplayText(false), "") << "an automatic name, no texts, a first line that is missing";
    EXPECT_EQ(exchange->GetLine(0), nullptr);
    EXPECT_EQ(exchange->GetDisplayText(false), "");
    EXPECT_EQ(item->GetParent(), start);

    // A child listed twice (shared) goes once; the second removal finds nothing.
    start->mItems.Push(item->GetID());
    mResource.DeleteDialog(dialog->GetID());
    EXPECT_TRUE(mResource.mResBranches.empty() && mResource.mResItems.empty() && mResource.mResExchanges.empty());
}

// The flag true moves an element towards the front of its list and false towards the end. The
// answers differ by class: a dialog's MoveChild says whether the order changed, whereas an item's
// MoveChild is true for any child it finds, even one already at the front.
TEST_F(DialogTest, MovesAnswerPerClassAndChangeNothingAtTheEnds) {
    DialogDialog* dialog = NewDialog();
    DialogBranch* first = dialog->GetBranch(0);
    DialogBranch* second = dialog->AddNewBranch();
    EXPECT_FALSE(dialog->MoveBranch(first, true));
    EXPECT_FALSE(dialog->MoveBranch(second, false));
    EXPECT_FALSE(dialog->MoveChild(first->GetID(), true));
    EXPECT_TRUE(dialog->MoveBranch(second, true));
    EXPECT_EQ(dialog->GetBranch(0), second);

    DialogItem* item = first->AddNewItem();
    DialogExchange* a = item->AddNewExchange();
    DialogExchange* b = item->AddNewExchange();
    EXPECT_FALSE(item->MoveExchange(a, true));
    EXPECT_TRUE(item->MoveChild(a->GetID(), true)) << "through the parent the answer is true";
    EXPECT_EQ(item->GetExchange(0), a);
    // Through the element itself: its parent, found by UID, moves it.
    item->mUID = 77;
    // Needed after setting the UID: the exchanges were made before it, and b finds its parent by
    // the UID stored in b.
    item->RefreshParentLinks();
    EXPECT_TRUE(b->Move(true));
    // The earlier moves of a changed nothing, so the order was a, b until this single move turned
    // it into b, a.
    EXPECT_EQ(item->GetExchange(0), b);
    EXPECT_FALSE(item->MoveChild(4242, true)) << "not a child";
    EXPECT_FALSE(dialog->Move(true)) << "a dialog has no parent; the resource's lists are not held here";
}

// CopyFrom replaces the children of its target. The old ones leave the tables and each source
// child is duplicated under a new id, so source and copy share no element and either can be edited
// or deleted alone.
TEST_F(DialogTest, CopiesGetNewChildIdsWhoseParentIsTheCopy) {
    DialogBranch* branch = NewDialog()->GetBranch(0);
    DialogItem* source = branch->AddNewItem();
    source->mhTexture = Handle<RxTexture>("face.d3dtx");
    source->mUserData = Symbol("source data");
    DialogExchange* exchange = ExchangeWithLines(*source, {1, 2, 3});
    exchange->AddNote();
    DialogItem* target = branch->AddNewItem();
    target->mUserData = Symbol("own data");
    // The UID is set before copying because the new exchanges take it as their parent UID, checked
    // as 500 below.
    target->mUID = 500;
    ExchangeWithLines(*target, {9});
    const size_t linesBefore = mResource.mResLines.size();

    target->CopyFrom(*source);
    // The texture comes from the source, but the user data stays the target's own. An exchange
    // differs: it keeps its own texture as well, as shown further down.
    EXPECT_EQ(target->mhTexture.GetObjectName(), Symbol("face.d3dtx"));
    EXPECT_EQ(target->mUserData, Symbol("own data"));
    ASSERT_EQ(target->GetNumExchanges(), 1);
    DialogExchange* copied = target->GetExchange(0);
    EXPECT_NE(copied, exchange);
    EXPECT_EQ(copied->GetParentUID(), 500u);
    // Before the copy there are 3 source lines and 1 target line, so 4. After it there are 4 - 1 +
    // 3 = 6.
    EXPECT_EQ(mResource.mResLines.size(), linesBefore - 1 + 3) << "the old line left, three copies came";
    ASSERT_EQ(copied->GetNumLines(), 3);
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_NE(copied->GetLine(i), exchange->GetLine(i));
        EXPECT_EQ(copied->GetLine(i)->mLangResProxy.mLangID, i + 1);
    }
    // The note is copied with the exchange but is not counted by GetNumLines, which stays at 3.
    EXPECT_EQ(copied->mNotes.mNotes.size(), 1u);
    EXPECT_EQ(exchange->GetNumLines(), 3) << "the source keeps its lines";

    // An exchange copy keeps its own texture; its lines' parent is the copy.
    DialogExchange* other = target->AddNewExchange();
    other->mUID = 600;
    other->mhTexture = Handle<RxTexture>("own.d3dtx");
    other->CopyFrom(*exchange);
    EXPECT_EQ(other->mhTexture.GetObjectName(), Symbol("own.d3dtx"));
    for (int32_t i = 0; i < other->GetNumLines(); ++i) EXPECT_EQ(other->GetLine(i)->GetParentUID(), 600u);

    // A dialog copied into another resource brings new branches there and leaves the source alone.
    DialogResource elsewhere;
    DialogDialog* copy = nullptr;
    // The dialog made at the top of the test. With the two branches added next it has three: START
    // and two new ones.
    DialogDialog* dialog = mResource.GetResDialog(1);
    dialog->AddNewBranch();
    dialog->AddNewBranch();
    elsewhere.AddResDialog(dialog, &copy);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetNumBranches(), 3);
    // Creating the new dialog gives it a START of its own. Were that one kept beside the three
    // copies, the table would hold four.
    EXPECT_EQ(elsewhere.mResBranches.size(), 3u) << "the new dialog's own START went";
    EXPECT_EQ(copy->GetBranch(0)->mName, "START");
    // Both items, source and target, hang under the copied START, so the copy reaches below the
    // branches.
    EXPECT_EQ(elsewhere.mResItems.size(), 2u);
    EXPECT_EQ(dialog->GetNumBranches(), 3);
}

// The stored form of n branches: keys, then each branch written through its description.
// With `partialLast`, the last branch is only begun.
Bytes BranchTableFile(const std::vector<int32_t>& keys, std::vector<DialogBranch*> branches, bool partialLast) {
    Bytes file = WriteFile([&](MetaStream& stream) {
        for (int32_t key : keys) {
            // Value32 takes a pointer it may write through, so the const key is copied into a
            // local first.
            int32_t value = key;
            stream.Value32(&value);
        }
        for (size_t i = 0; i < branches.size(); ++i) {
            if (partialLast && i + 1 == branches.size()) {
                int32_t kind = DialogBase::eBranch;
                // Only the kind is written and the members are left out, so a reader gets into the
                // last branch and then runs out of bytes.
                stream.Value32(&kind);
                break;
            }
            MetaPerformOperation(branches[i], TypeDescriptionOf<DialogBranch>(), nullptr,
                                 MetaOperation_StreamMembers, &stream);
        }
    });
    return file;
}

// The readers take the count from their caller and must not trust it: 1000000 elements cannot fit
// in the file, and -1 is refused as well. On any failure both output lists come back empty, so a
// caller never sees half a table. A count of 0 succeeds and reads nothing.
TEST_F(DialogTest, TableReadersFailOnAFailedElementOrACountTheBytesCannotHoldAndKeepNothing) {
    DialogBranch a(&mResource, String("a"));
    DialogBranch b(&mResource, String("b"));
    a.mUID = 1;
    b.mUID = 2;
    // Enough bytes after the first branch for a count of two to fit.
    a.mEnterScript = String(std::string(600, 'x'));
    // The padded script makes sure the shortened file fails inside its second branch. With a short
    // file, the check of the count against the remaining bytes could refuse it first, and the
    // element failure would go untested.
    const Bytes whole = BranchTableFile({4, 9}, {&a, &b}, false);
    const struct {
        Bytes file;
        int32_t n;
        bool ok;
    } cases[] = {
        {whole, 2, true},
        {BranchTableFile({4, 9}, {&a, &b}, true), 2, false},
        {whole, 1000000, false},
        {whole, -1, false},
        {whole, 0, true},
    };
    for (const auto& c : cases) {
        MetaStream stream;
        ASSERT_TRUE(stream.Open(StreamOf(c.file), eMetaStream_Read, nullptr));
        DArray<int> keys;
        DCArray<DialogBranch*> elems;
        const int32_t answer = mResource.ReadBranchTable(keys, elems, c.n, stream);
        EXPECT_EQ(answer == eMetaOp_Succeed, c.ok) << c.n;
        if (!c.ok) {
            EXPECT_EQ(elems.GetSize(), 0);
            EXPECT_EQ(keys.GetSize(), 0);
        }
        if (c.ok && c.n == 2) {
            ASSERT_EQ(elems.GetSize(), 2);
            EXPECT_EQ(keys[1], 9);
            EXPECT_EQ(elems[1]->mName, "b");
            // An element read from a file is tied to the resource whose reader made it, which it
            // needs for looking up its children.
            EXPECT_EQ(elems[1]->GetResource(), &mResource);
        }
        // Elements that were read belong to the caller and are not put in the resource's tables.
        // After a failure the list is empty and the loop does nothing.
        for (DialogBranch* read : elems) delete read;
    }
}

// Each reader over one file, answering whether it kept exactly what it claims.
template <class T, class Read>
bool ReadsCleanly(const Bytes& file, int32_t n, Read read) {
    MetaStream stream;
    // A stream that refuses to open counts as a pass, since no reader ran and nothing could be
    // kept.
    if (!stream.Open(StreamOf(file), eMetaStream_Read, nullptr)) return true;
    DArray<int> keys;
    DCArray<T*> elems;
    const int32_t answer = read(keys, elems, n, stream);
    // Success must deliver exactly n keys and n elements, and failure none of either. Anything
    // between the two is what this helper reports as false.
    const bool consistent = answer == eMetaOp_Succeed ? elems.GetSize() == n && keys.GetSize() == n
                                                      : elems.GetSize() == 0 && keys.GetSize() == 0;
    // The delete runs whatever the verdict, so a reader that wrongly kept elements does not leak
    // them too.
    for (T* element : elems) delete element;
    return consistent;
}

// The bytes depend only on the seed, so the seed printed on a failure is enough to repeat it.
// Whether a read succeeds is left open; only the all-or-nothing result is demanded.
TEST_F(DialogTest, HostileBytesNeverCrashATableReader) {
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        // The raw data grows from 71 bytes at seed 1 to 344 at seed 40.
        const Bytes file = FileOf(SeededBytes(64 + seed * 7, seed));
        // The count cycles through 1, 2, 3 and 0, so each reader also gets random bytes with
        // nothing to read.
        const int32_t n = int32_t(seed % 4);
        DialogResource& r = mResource;
        EXPECT_TRUE(ReadsCleanly<DialogDialog>(file, n, [&](auto& k, auto& e, int32_t c, MetaStream& s) {
            return r.ReadDialogTable(k, e, c, s);
        })) << seed;
        EXPECT_TRUE(ReadsCleanly<DialogBranch>(file, n, [&](auto& k, auto& e, int32_t c, MetaStream& s) {
            return r.ReadBranchTable(k, e, c, s);
        })) << seed;
        EXPECT_TRUE(ReadsCleanly<DialogItem>(file, n, [&](auto& k, auto& e, int32_t c, MetaStream& s) {
            return r.ReadItemTable(k, e, c, s);
        })) << seed;
        EXPECT_TRUE(ReadsCleanly<DialogExchange>(file, n, [&](auto& k, auto& e, int32_t c, MetaStream& s) {
            return r.ReadExchangeTable(k, e, c, s);
        })) << seed;
        EXPECT_TRUE(ReadsCleanly<DialogLine>(file, n, [&](auto& k, auto& e, int32_t c, MetaStream& s) {
            return r.ReadLineTable(k, e, c, s);
        })) << seed;
        EXPECT_TRUE(ReadsCleanly<DialogText>(file, n, [&](auto& k, auto& e, int32_t c, MetaStream& s) {
            return r.ReadTextTable(k, e, c, s);
        })) << seed;
    }
}

} // namespace
} // namespace dialogtest
