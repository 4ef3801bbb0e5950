// The older dialog resource as a file and as a set of lists: writing and reading it back, the orphans a load
// drops, hostile files that must fail cleanly, lookups by key, uid, name and list place, removal, and the
// passes over every "dlg" file of the game.

#include "dialog/DialogTestSupport.h"

#include "GameEngine/props/Rule.h"
#include "GameEngine/resource/ResourceConcreteLocation_Directory.h"
#include "GameEngine/resource/ResourceLogicalLocation.h"
#include "GameEngine/resource/ResourceSystem.h"
#include "resource/TestFolder.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace dialogtest {
namespace {

// Most tests build a resource, write it to bytes and read those bytes into a second one. The
// helpers here build the common content, search and patch the bytes, and compare the six element
// tables by size.
class DialogResourceFileTest : public DialogTest {
protected:
    // A dialog "greeting" whose start branch has one item with one exchange of two lines, a solo item
    // "Guard" with one exchange of one line, and a text "Welcome"; all listed.
    void BuildSmall(DialogResource& resource) {
        DialogDialog* dialog = nullptr;
        const int32_t dialogID = resource.CreateDialog(&dialog);
        dialog->mName = "greeting";
        // Creating an element puts it in its table but not in a list. A load keeps what the lists
        // reach, so without this push the dialog and its subtree would be purged when read back.
        resource.mDialogs.Push(dialogID);
        DialogItem* item = dialog->GetBranch(0)->AddNewItem();
        item->mName = "hello";
        ExchangeWithLines(*item, {11, 12});

        DialogItem* guard = nullptr;
        // The call returns the key for the list and hands out the element through its second
        // argument, so both are at hand without a lookup.
        resource.mSoloItems.Push(resource.CreateNamedItem(String("Guard"), &guard));
        ExchangeWithLines(*guard, {13});

        resource.mTexts.Push(resource.CreateNamedText(String("Welcome")));
    }

    Bytes Write(DialogResource& resource) { return WriteObject(&resource, TypeDescriptionOf<DialogResource>()); }
    int32_t Read(const Bytes& file, DialogResource& resource) {
        return ReadObject(file, &resource, TypeDescriptionOf<DialogResource>());
    }

    // Gives the offset of the first match at any byte position, or file.size() when there is none.
    // Callers test the result against the size before they use it as an offset.
    static size_t Find(const Bytes& file, const Bytes& pattern) {
        // The sum stands on the left because file.size() - pattern.size() would wrap to a huge
        // value when the pattern is the longer one.
        for (size_t i = 0; i + pattern.size() <= file.size(); ++i)
            if (std::memcmp(&file[i], pattern.data(), pattern.size()) == 0) return i;
        return file.size();
    }
    // Overwrites four bytes in place, so the length and the later offsets stay valid. The caller
    // must make sure that at + 4 lies within the file.
    static void Patch32(Bytes& file, size_t at, uint32_t value) { std::memcpy(&file[at], &value, 4); }

    // One count per element table, in the order in which the file stores the tables. The defaulted
    // comparison lets a test check all six at once.
    struct Sizes {
        size_t dialogs, branches, items, exchanges, lines, texts;
        bool operator==(const Sizes&) const = default;
    };
    // Counts the elements held, listed or not; the lists mDialogs, mSoloItems and mTexts are not
    // looked at.
    static Sizes SizesOf(const DialogResource& r) {
        return {r.mResDialogs.size(),   r.mResBranches.size(), r.mResItems.size(),
                r.mResExchanges.size(), r.mResLines.size(),    r.mResTexts.size()};
    }
};

TEST_F(DialogResourceFileTest, AnEmptyResourceWritesItsMembersAndSixZeroCountsAndReadsBackItsCounters) {
    DialogResource empty;
    empty.miNextDialogID = 7;
    empty.miNextTextID = 9;
    empty.miNextChoreID = 33;
    empty.mProjectID = 5;
    // An unusual value serves as a marker: it is found in the bytes by searching for it, and what
    // follows it is where the six counts start. The other tests that patch counts use the same
    // marker.
    empty.mTaskID = 0xABCD1234u;
    empty.mResourcePath = "episode";
    const Bytes file = Write(empty);
    const Bytes section = DefaultSectionOf(file);
    const size_t task = Find(section, LE32(0xABCD1234u));
    ASSERT_LT(task, section.size());
    // Six counts of four bytes make 24. Comparing everything after the marker also shows that no
    // element data follows.
    EXPECT_EQ(Bytes(section.begin() + task + 4, section.end()), Bytes(24, 0)) << "six zero counts and nothing else";

    DialogResource back;
    ASSERT_EQ(Read(file, back), eMetaOp_Succeed);
    EXPECT_EQ(SizesOf(back), (Sizes{0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(back.miNextDialogID, 7);
    EXPECT_EQ(back.miNextTextID, 9);
    EXPECT_EQ(back.miNextChoreID, 33);
    EXPECT_EQ(back.mProjectID, 5);
    EXPECT_EQ(back.mTaskID, 0xABCD1234u);
    EXPECT_EQ(back.mResourcePath, "episode");
}

TEST_F(DialogResourceFileTest, AResourceReadsBackWhole) {
    BuildSmall(mResource);
    const Sizes written = SizesOf(mResource);
    // BuildSmall gives one dialog, its start branch, the items "hello" and "Guard", one exchange
    // in each, 2 + 1 = 3 lines and one text. This is the baseline for the other expected sizes.
    ASSERT_EQ(written, (Sizes{1, 1, 2, 2, 3, 1}));
    DialogResource back;
    ASSERT_EQ(Read(Write(mResource), back), eMetaOp_Succeed);
    EXPECT_EQ(SizesOf(back), written) << "nothing purged";
    // The name was written as "greeting", so the lookup has to ignore case. The same goes for
    // "guard" and "welcome" below.
    ASSERT_NE(back.FindDialog(String("GREETING")), nullptr);
    // The owner is not the resource that was written: a loaded element must point to the one that
    // read it.
    EXPECT_EQ(back.FindDialog(String("greeting"))->GetResource(), &back);
    ASSERT_NE(back.FindSoloItem(String("guard"), false), nullptr);
    EXPECT_EQ(back.FindSoloItem(String("guard"), false)->GetNumExchanges(), 1);
    EXPECT_NE(back.FindText(String("welcome")), nullptr);
    back.Clear();
}

// A load links each element it reaches from the listed dialogs and solo items to its parent, in the walk's
// order: main, enter, then exit items; a line two exchanges name takes the later one; lines named out of key
// order and names of missing lines change nothing else.
TEST_F(DialogResourceFileTest, ALoadLinksEveryReachedElementToItsParentInWalkOrder) {
    DialogDialog* dialog = nullptr;
    mResource.mDialogs.Push(mResource.CreateDialog(&dialog));
    DialogBranch* branch = dialog->GetBranch(0);
    DialogItem* main = branch->AddNewItem();
    DialogItem* enter = branch->AddNewEnterItem();
    DialogItem* exit = branch->AddNewExitItem();
    DialogExchange* mainExchange = ExchangeWithLines(*main, {1, 2});
    DialogExchange* enterExchange = ExchangeWithLines(*enter, {3});
    DialogExchange* exitExchange = ExchangeWithLines(*exit, {});
    // The first line of the main item's exchange is named again by the exit item's exchange, so
    // two parents compete for it.
    const int32_t shared = mainExchange->mElems[0].mID;
    exitExchange->mElems.Push(DialogExchange::ExchangeElem{shared, DialogExchange::ExchangeElem::eLine});
    // No line has the key 9999. The load must pass over the name and must not create a line for
    // it, which is checked further down.
    exitExchange->mElems.Push(DialogExchange::ExchangeElem{9999, DialogExchange::ExchangeElem::eLine});
    DialogItem* solo = nullptr;
    mResource.mSoloItems.Push(mResource.CreateItem(&solo));
    DialogExchange* soloExchange = ExchangeWithLines(*solo, {4, 5});
    // After the swap the exchange names its lines in falling key order, so a load that expects
    // rising keys while linking would miss one.
    std::swap(soloExchange->mElems[0], soloExchange->mElems[1]);
    // An item listed twice is walked twice, to the same links.
    branch->mItems.Push(mResource.FindItemID(enter));

    DialogResource back;
    ASSERT_EQ(Read(Write(mResource), back), eMetaOp_Succeed);
    // Uids are read from the source and compared with parent uids in the loaded copy, which works
    // because an element keeps its uid through the file. The lambdas after this one find the
    // loaded counterpart of a source element by its key.
    const auto uid = [&](DialogBase* element) { return element->mUID; };
    const auto item = [&](DialogItem* source) { return back.GetResItem(mResource.FindItemID(source)); };
    const auto exchange = [&](DialogExchange* source) {
        return back.GetResExchange(mResource.FindExchangeID(source));
    };
    const auto line = [&](DialogExchange* source, int32_t at) { return back.GetResLine(source->mElems[at].mID); };
    ASSERT_TRUE(item(main) && item(enter) && item(exit) && item(solo));
    EXPECT_EQ(back.GetResBranch(mResource.FindBranchID(branch))->GetParentUID(), uid(dialog));
    for (DialogItem* source : {main, enter, exit}) EXPECT_EQ(item(source)->GetParentUID(), uid(branch));
    EXPECT_EQ(item(solo)->GetParentUID(), 0u) << "a solo item has no parent";
    EXPECT_EQ(exchange(mainExchange)->GetParentUID(), uid(main));
    EXPECT_EQ(exchange(enterExchange)->GetParentUID(), uid(enter));
    EXPECT_EQ(exchange(exitExchange)->GetParentUID(), uid(exit));
    EXPECT_EQ(exchange(soloExchange)->GetParentUID(), uid(solo));
    // The walk reaches the main item first and the exit item last, and each visit sets the parent
    // again, so the shared line ends under the exit exchange. Its neighbour, named once, stays
    // under the main one.
    EXPECT_EQ(line(mainExchange, 0)->GetParentUID(), uid(exitExchange)) << "the exit item comes last";
    EXPECT_EQ(line(mainExchange, 1)->GetParentUID(), uid(mainExchange));
    EXPECT_EQ(line(enterExchange, 0)->GetParentUID(), uid(enterExchange));
    EXPECT_EQ(line(soloExchange, 0)->GetParentUID(), uid(soloExchange));
    EXPECT_EQ(line(soloExchange, 1)->GetParentUID(), uid(soloExchange));
    EXPECT_EQ(back.GetResLine(9999), nullptr);

    // The element walk on the read resource gives the same links.
    std::vector<uint32_t> loaded;
    // Takes the parent uids of four tables in table order. The keys do not change between the two
    // calls, so equal vectors mean equal links element by element.
    const auto parents = [&back] {
        std::vector<uint32_t> all;
        for (const auto& [id, e] : back.mResBranches) all.push_back(e->GetParentUID());
        for (const auto& [id, e] : back.mResItems) all.push_back(e->GetParentUID());
        for (const auto& [id, e] : back.mResExchanges) all.push_back(e->GetParentUID());
        for (const auto& [id, e] : back.mResLines) all.push_back(e->GetParentUID());
        return all;
    };
    loaded = parents();
    // The load and RefreshParentLinks are two ways to the same links. Running the second over the
    // loaded resource must change nothing, or the two have drifted apart.
    for (int32_t id : back.mDialogs) back.GetResDialog(id)->RefreshParentLinks();
    for (int32_t id : back.mSoloItems) back.GetResItem(id)->RefreshParentLinks();
    EXPECT_EQ(parents(), loaded);
    back.Clear();
}

TEST_F(DialogResourceFileTest, ALoadPurgesWhatNothingReaches) {
    const struct {
        const char* name;
        // The edit is applied to a fresh BuildSmall resource before it is written. It is a plain
        // function pointer, so the lambdas below cannot capture anything.
        void (*edit)(DialogResource&);
        // The sizes after the load. Where they equal {1, 1, 2, 2, 3, 1}, everything the edit added
        // was purged and the baseline was left whole.
        Sizes expected;
    } cases[] = {
        {"dialog not listed: it goes with its subtree",
         [](DialogResource& r) {
             // The dialog is created but not pushed to mDialogs. Its branch, item, exchange and
             // line are properly linked, and still go because their root is not listed.
             DialogDialog* extra = nullptr;
             r.CreateDialog(&extra);
             extra->GetBranch(0)->AddNewItem()->AddNewExchange()->AddNewLine();
         },
         {1, 1, 2, 2, 3, 1}},
        {"no dialogs listed: solo items keep their exchanges and lines, listed texts stay",
         [](DialogResource& r) { r.mDialogs.Clear(); },
         {0, 0, 1, 1, 1, 1}},
        {"text not listed", [](DialogResource& r) { r.mTexts.Clear(); }, {1, 1, 2, 2, 3, 0}},
        {"branch no dialog names, with its items",
         [](DialogResource& r) {
             // The item and exchange do have a parent, but no dialog names the branch. Being
             // reached from a list counts, not having a parent.
             DialogBranch* loose = nullptr;
             r.CreateBranch(&loose);
             loose->AddNewItem()->AddNewExchange();
         },
         {1, 1, 2, 2, 3, 1}},
        {"line and exchange nobody names",
         [](DialogResource& r) {
             r.CreateExchange();
             r.CreateLine();
         },
         {1, 1, 2, 2, 3, 1}},
        {"names listed out of key order still reach their elements; the exchange nobody names goes",
         [](DialogResource& r) {
             // This exchange is the one that goes. The rest adds an item, two exchanges and three
             // lines to the baseline: 2 + 1 = 3 items, 2 + 2 = 4 exchanges, 3 + 3 = 6 lines.
             r.CreateExchange();
             DialogItem* porter = nullptr;
             r.mSoloItems.Push(r.CreateNamedItem(String("Porter"), &porter));
             DialogExchange* first = porter->AddNewExchange();
             first->AddNewLine();
             first->AddNewLine();
             porter->AddNewExchange()->AddNewLine();
             // Reversing the list, the exchange names and the line names puts each out of key
             // order, so a purge that walks names and table side by side without sorting would
             // drop elements still in use.
             std::reverse(r.mSoloItems.begin(), r.mSoloItems.end());
             std::reverse(porter->mExchanges.begin(), porter->mExchanges.end());
             std::reverse(first->mElems.begin(), first->mElems.end());
         },
         {1, 1, 3, 4, 6, 1}},
        {"an item nobody names lies between solo items in key order; a solo item listed twice stays",
         [](DialogResource& r) {
             // The unnamed item is created after "Guard" and before "Porter", so it lies between
             // two kept keys. It goes, and "hello", "Guard" and "Porter" make 3 items; "Porter"
             // has no exchange, so that count stays 2.
             r.CreateItem();
             const int32_t porter = r.CreateNamedItem(String("Porter"));
             r.mSoloItems.Push(porter);
             r.mSoloItems.Push(porter);
         },
         {1, 1, 3, 2, 3, 1}},
        {"listed ids without elements are skipped",
         [](DialogResource& r) {
             // These keys have no element in the tables. They must neither fail the load nor cause
             // anything to be created.
             r.mDialogs.Push(900);
             r.mSoloItems.Push(901);
             r.mTexts.Push(902);
         },
         {1, 1, 2, 2, 3, 1}},
    };
    for (const auto& c : cases) {
        DialogResource source;
        BuildSmall(source);
        c.edit(source);
        const Bytes file = Write(source);
        DialogResource back;
        ASSERT_EQ(Read(file, back), eMetaOp_Succeed) << c.name;
        EXPECT_EQ(SizesOf(back), c.expected) << c.name;
        // The second place of the dialog list gives nothing in any case: either the list is too
        // short, or the place holds the key 900, which names no element.
        EXPECT_EQ(back.GetDialog(1), nullptr) << c.name;
        back.Clear();
        source.Clear();
    }
}

// After a load every rule with something in it is named after the resource and its element's display text:
// the rules read from the file, and those of elements the resource already held that the file's lists reach.
TEST_F(DialogResourceFileTest, ALoadNamesTheRulesOfWhatItReadsAndWhatItKeeps) {
    BuildSmall(mResource);
    // The rule read is a dialog's, the one kept an item's: each table is named on its own.
    Rule& read = mResource.FindDialog(String("greeting"))->GetOrCreateRule();
    // Indexing the map creates the condition, which puts something in the rule. Rules with content
    // are the ones a load names.
    read.mConditions.mItems[String("cond")].mName = "cond";
    // A wrong name goes into the file, so the check can tell a name given after the load from one
    // merely read back.
    read.mName = "stale";
    mResource.mSoloItems.Push(901); // no element in the file: the one the reader holds stays
    const Bytes file = Write(mResource);

    DialogResource back;
    back.mName = "back.dlg";
    auto* kept = new DialogItem(&back, String("Keeper"));
    // The item is placed under key 901 before the read. The file lists 901 without an element for
    // it, so the list that is read reaches an item this resource already had.
    back.SetItem(901, kept);
    Rule& keptRule = kept->GetOrCreateRule();
    keptRule.mConditions.mItems[String("cond")].mName = "cond";
    ASSERT_EQ(Read(file, back), eMetaOp_Succeed);
    // The pointer itself is compared: the item must be the same object, not a new one under the
    // same key.
    ASSERT_EQ(back.GetResItem(901), kept);
    DialogDialog* dialog = back.FindDialog(String("greeting"));
    ASSERT_NE(dialog, nullptr);
    ASSERT_NE(dialog->GetRule(), nullptr);
    // The name is the reading resource's name, a colon and the display text; for the kept item
    // that is "back.dlg:Keeper". The written resource's name plays no part.
    EXPECT_EQ(dialog->GetRule()->mName, "back.dlg:" + dialog->GetDisplayText(true));
    EXPECT_NE(dialog->GetRule()->mName, "stale");
    EXPECT_EQ(kept->GetRule()->mName, "back.dlg:Keeper");
    back.Clear();
}

TEST_F(DialogResourceFileTest, HostileFilesFailAndLeaveTheResourceAsItWas) {
    BuildSmall(mResource);
    mResource.mTaskID = 0xABCD1234u;
    DialogText* welcome = mResource.GetText(0);
    ASSERT_NE(welcome, nullptr);
    const Bytes good = Write(mResource);
    // The counts follow the four bytes of the marker. If the marker were missing, Find would give
    // the file's size and the sum would lie beyond it, which the assertion below catches.
    const size_t counts = Find(good, LE32(0xABCD1234u)) + 4;
    ASSERT_LT(counts, good.size());

    struct Case {
        const char* name;
        Bytes file;
    };
    std::vector<Case> cases;
    for (int32_t table = 0; table < 6; ++table) {
        Bytes huge = good;
        // The largest positive 32-bit count: it passes a test for negative values and has to be
        // refused by comparing it with the bytes that are left.
        Patch32(huge, counts + 4 * table, 0x7FFFFFFF);
        cases.push_back({"count beyond the bytes left", huge});
        Bytes negative = good;
        // All bits set reads as -1 in a signed count. Taken as unsigned it would be an enormous
        // size instead.
        Patch32(negative, counts + 4 * table, 0xFFFFFFFF);
        cases.push_back({"negative count", negative});
    }
    {
        // Two solo items under keys no other bytes hold; the second key is made the first.
        DialogResource two;
        // The counter is set so that the two items get the keys 0x5151 and 0x5152. As eight
        // neighbouring bytes the pair is easy to find in the file.
        two.miNextItemID = 0x5151;
        two.mSoloItems.Push(two.CreateNamedItem(String("a")));
        two.mSoloItems.Push(two.CreateNamedItem(String("b")));
        Bytes repeated = Write(two);
        // The list holds the same pair first; the table's keys come after it.
        const size_t listed = Find(repeated, LE32(0x5151) + LE32(0x5152));
        ASSERT_LT(listed, repeated.size());
        const Bytes after(repeated.begin() + listed + 8, repeated.end());
        // The search starts behind the list's copy of the pair, so its result is relative to that
        // point and listed + 8 is added back. A failed search yields the file's size, which the
        // next assertion refuses.
        const size_t at = listed + 8 + Find(after, LE32(0x5151) + LE32(0x5152));
        ASSERT_LT(at, repeated.size());
        // The second key of the pair lies four bytes on. Making it equal to the first repeats a
        // key without changing the length or the count.
        Patch32(repeated, at + 4, 0x5151);
        cases.push_back({"key repeated within a table", repeated});
    }
    const Bytes section = DefaultSectionOf(good);
    // The cuts run from the marker to the end of the section in steps of 5. As that is not a
    // multiple of 4, they fall at different places within four-byte values as well as between
    // them.
    for (size_t cut = Find(section, LE32(0xABCD1234u)); cut < section.size(); cut += 5)
        cases.push_back({"truncated", FileOf(Bytes(section.begin(), section.begin() + cut), TableOf(good))});

    for (const Case& c : cases) {
        DialogResource target;
        DialogText* kept = nullptr;
        // The target starts with content of its own. An empty one could not show whether a failed
        // read had thrown something away.
        target.mTexts.Push(target.CreateNamedText(String("kept"), &kept));
        target.miNextChoreID = 77;
        target.mTaskID = 5;
        const int32_t result = Read(c.file, target);
        if (result == eMetaOp_Succeed) {
            EXPECT_STREQ(c.name, "truncated") << "only a cut inside the last element may read";
            target.Clear();
            continue; // a cut inside the last element may still read (its members have defaults)
        }
        EXPECT_EQ(target.mResTexts.size(), 1u) << c.name;
        // The same pointer must still be there, so the element was neither replaced nor rebuilt by
        // the failed read.
        EXPECT_EQ(target.GetText(0), kept) << c.name;
        // The plain members are stored in the file ahead of the tables. Finding the old values
        // here shows that members already read from a bad file were not left in the target.
        EXPECT_EQ(target.miNextChoreID, 77) << c.name;
        EXPECT_EQ(target.mTaskID, 5u) << c.name;
        EXPECT_EQ(target.mDialogs.GetSize(), 0) << c.name;
        target.Clear();
    }
}

// Each of the six tables refuses a key it holds twice (one element would displace the other), says which table,
// and leaves the resource as it was.
TEST_F(DialogResourceFileTest, AKeyRepeatedWithinAnyOfTheSixTablesIsRefused) {
    DialogResource source;
    source.mTaskID = 0xABCD1234u;
    // Keys of each table from a range of its own, so each table's pair of keys is found in the file alone.
    source.miNextDialogID = 0x5100;
    source.miNextBranchID = 0x5200;
    source.miNextItemID = 0x5300;
    source.miNextExchangeID = 0x5400;
    source.miNextLineID = 0x5500;
    source.miNextTextID = 0x5600;
    // One pass makes one element of each kind, as CreateDialog also adds a branch, so two passes
    // give every table two keys. Just the texts need names here.
    for (const char* name : {"a", "b"}) {
        source.CreateDialog(); // with its start branch
        source.CreateItem();
        source.CreateExchange();
        source.CreateLine();
        source.CreateNamedText(String(name));
    }
    ASSERT_EQ(SizesOf(source), (Sizes{2, 2, 2, 2, 2, 2}));
    const Bytes good = Write(source);
    source.Clear();
    // The tables follow the six counts, each its keys and then its elements.
    const size_t tables = Find(good, LE32(0xABCD1234u)) + 4 + 24;
    ASSERT_LT(tables, good.size());
    const Bytes after(good.begin() + tables, good.end());
    const struct {
        const char* table;
        uint32_t firstKey;
    } cases[] = {{"dialog", 0x5100}, {"branch", 0x5200}, {"item", 0x5300},
                 {"exchange", 0x5400}, {"line", 0x5500}, {"text", 0x5600}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        // A table stores its keys next to each other before its elements, so 0x5100 followed by
        // 0x5101 can be found as one pattern. The separate key ranges keep the match from landing
        // in another table.
        const size_t keys = Find(after, LE32(c.firstKey) + LE32(c.firstKey + 1));
        ASSERT_LT(keys, after.size());
        Bytes repeated = good;
        // The offset found is relative to the start of the tables, and 4 more leads to the second
        // key. For dialogs this turns 0x5100, 0x5101 into 0x5100, 0x5100.
        Patch32(repeated, tables + keys + 4, c.firstKey);

        DialogResource target;
        DialogText* kept = nullptr;
        target.mTexts.Push(target.CreateNamedText(String("kept"), &kept));
        // The stream is opened here instead of through Read because the test needs its error list
        // after the operation.
        MetaStream stream;
        ASSERT_TRUE(stream.Open(StreamOf(repeated), eMetaStream_Read, nullptr));
        EXPECT_NE(MetaPerformOperation(&target, TypeDescriptionOf<DialogResource>(), nullptr,
                                       MetaOperation_StreamMembers, &stream),
                  eMetaOp_Succeed);
        // This has to be an assertion that ends the test: the next line reads error 0, which must
        // exist.
        ASSERT_GT(stream.ErrorCount(), 0u);
        const std::string error = stream.GetError(0).mText.c_str();
        EXPECT_NE(error.find(std::string("The ") + c.table + " table"), std::string::npos) << error;
        // The one text is the target's own. Tables read before the bad one must not have been
        // added, even when the repeated key is in the last table.
        EXPECT_EQ(SizesOf(target), (Sizes{0, 0, 0, 0, 0, 1}));
        EXPECT_EQ(target.GetText(0), kept);
        target.Clear();
    }
}

TEST_F(DialogResourceFileTest, ASecondReadReplacesTheElementsItDisplaces) {
    BuildSmall(mResource);
    const Bytes file = Write(mResource);
    DialogResource back;
    ASSERT_EQ(Read(file, back), eMetaOp_Succeed);
    ASSERT_EQ(Read(file, back), eMetaOp_Succeed); // the leak check sees any displaced element left behind
    EXPECT_EQ(SizesOf(back), SizesOf(mResource));
    EXPECT_EQ(back.FindDialog(String("greeting"))->GetResource(), &back);
    back.Clear();
}

TEST_F(DialogResourceFileTest, ListGettersAndFindsSkipWhatNamesNothing) {
    BuildSmall(mResource);
    DialogDialog* greeting = mResource.GetDialog(0);
    ASSERT_NE(greeting, nullptr);
    // The list now holds the greeting's key, then 900, which names no element, then the second
    // dialog's key. Places in the list are not closed up: index 1 gives null and index 2 still
    // gives the second dialog.
    mResource.mDialogs.Push(900);
    DialogDialog* second = nullptr;
    const int32_t secondID = mResource.CreateDialog(&second);
    // It differs from the first dialog's name in case alone, so the lookup below matches both and
    // the list order decides.
    second->mName = "Greeting";
    mResource.mDialogs.Push(secondID);

    const struct {
        int32_t index;
        DialogDialog* expected;
    } cases[] = {{-1, nullptr}, {0, greeting}, {1, nullptr}, {2, second}, {3, nullptr}, {INT_MAX, nullptr}};
    for (const auto& c : cases) EXPECT_EQ(mResource.GetDialog(c.index), c.expected) << c.index;
    EXPECT_EQ(mResource.FindDialog(String("GREETING")), greeting) << "the first in list order, case ignored";
    EXPECT_EQ(mResource.GetSoloItem(1), nullptr);
    EXPECT_EQ(mResource.GetText(-1), nullptr);

    // The elements go but the lists keep their keys, so from here on every getter and lookup meets
    // keys that name nothing.
    mResource.DeleteAllElements();
    EXPECT_EQ(mResource.GetDialog(0), nullptr);
    EXPECT_EQ(mResource.FindDialog(String("greeting")), nullptr);
    EXPECT_EQ(mResource.FindSoloItem(String("Guard"), false), nullptr);
    EXPECT_EQ(mResource.FindText(String("Welcome")), nullptr);
    mResource.RemoveResDialog(secondID); // names nothing now: does nothing but leave the list
    // Three keys were listed and one was taken out, though its element had already gone. The other
    // two stay in the list.
    EXPECT_EQ(mResource.mDialogs.GetSize(), 2);
}

TEST_F(DialogResourceFileTest, IdsUidsAndTheChoreCounter) {
    BuildSmall(mResource);
    DialogDialog* greeting = mResource.GetDialog(0);
    DialogText* welcome = mResource.GetText(0);
    // A dialog and a text share one uid. The general search finds the dialog, and the search among
    // texts alone still gets to the text.
    greeting->mUID = 4242;
    welcome->mUID = 4242;
    EXPECT_EQ(mResource.FindResElementByUID(4242), greeting) << "a dialog hides a text with the same uid";
    EXPECT_EQ(mResource.FindResTextByUID(4242), welcome);
    EXPECT_EQ(mResource.FindResDialogByUID(1), nullptr);

    DialogResource other;
    DialogDialog* foreign = nullptr;
    other.CreateDialog(&foreign);
    // A dialog belonging to another resource has no key here, and the answer for it is 0, not -1.
    EXPECT_EQ(mResource.GetDialogID(foreign), 0);
    EXPECT_EQ(mResource.GetDialogID(greeting), mResource.mDialogs[0]);

    greeting->mTaskID = 17;
    EXPECT_EQ(mResource.FindDialogByTaskID(17), greeting);
    EXPECT_EQ(mResource.FindItemByTaskID(17), nullptr);

    // The counter moves first and the new value is both stored and returned: 1 gives 2. INT_MAX
    // wraps to 1, as adding to it would overflow. A negative counter is simply raised, so -5 gives
    // -4.
    const struct {
        int32_t counter;
        int32_t expected;
    } chores[] = {{1, 2}, {INT_MAX, 1}, {INT_MAX - 1, INT_MAX}, {-5, -4}};
    for (const auto& c : chores) {
        mResource.miNextChoreID = c.counter;
        EXPECT_EQ(mResource.NextChoreID(), c.expected) << c.counter;
        EXPECT_EQ(mResource.miNextChoreID, c.expected);
    }
}

TEST_F(DialogResourceFileTest, MovesStopAtTheEndsOfTheirList) {
    DArray<int> swapped;
    for (int32_t v : {1, 2, 3}) swapped.Push(v);
    // Both places must lie inside the list, even when they are equal: {3, 3} fails in a list of
    // three, while {1, 1} succeeds and changes nothing. The one real swap turns 1, 2, 3 into 3, 2,
    // 1.
    const struct {
        int32_t a, b;
        bool expected;
    } swaps[] = {{-1, 0, false}, {0, 3, false}, {3, 3, false}, {0, 2, true}, {1, 1, true}};
    for (const auto& s : swaps) EXPECT_EQ(swapped.Swap(s.a, s.b), s.expected) << s.a << "," << s.b;
    EXPECT_EQ(swapped[0], 3);
    EXPECT_EQ(swapped[2], 1);

    std::vector<DialogDialog*> dialogs(3);
    for (DialogDialog*& d : dialogs) mResource.mDialogs.Push(mResource.CreateDialog(&d));
    DialogItem* unlisted = nullptr;
    mResource.CreateItem(&unlisted);
    const struct {
        DialogDialog* dialog;
        bool up;
        bool expected;
    } moves[] = {
        {dialogs[0], true, false}, {dialogs[2], false, false}, {dialogs[1], true, true}, {nullptr, true, false}};
    // The moves run on the same list one after another. The first two fail at the ends, the third
    // puts dialogs[1] ahead of dialogs[0], and the null dialog is refused.
    for (const auto& m : moves) {
        // A copy of the keys from before the move. A move that reports false must leave the order
        // exactly as it was.
        const DArray<int> before(mResource.mDialogs);
        EXPECT_EQ(mResource.MoveDialog(m.dialog, m.up), m.expected);
        if (!m.expected) {
            for (int32_t i = 0; i < before.GetSize(); ++i) EXPECT_EQ(mResource.mDialogs[i], before[i]);
        }
    }
    EXPECT_EQ(mResource.GetDialog(0), dialogs[1]);
    // The item exists in its table but is in no list, so there is no place to move it from.
    EXPECT_FALSE(mResource.MoveSoloItem(unlisted, true));
    dialogs[2]->mUID = 808;
    // The uid leads to dialogs[2], which goes up from the last place: the order changes from 1, 0,
    // 2 to 1, 2, 0.
    EXPECT_TRUE(mResource.MoveElement(808, true));
    EXPECT_EQ(mResource.GetDialog(1), dialogs[2]);
    EXPECT_FALSE(mResource.MoveElement(809, true));

    // An element without a parent moves in the resource's own list.
    dialogs[0]->mUID = 807;
    dialogs[1]->mUID = 806;
    // Starting from the order 1, 2, 0, the last dialog moves up one place and the order becomes 1,
    // 0, 2.
    EXPECT_TRUE(dialogs[0]->Move(true));
    EXPECT_EQ(mResource.GetDialog(1), dialogs[0]);
    EXPECT_EQ(mResource.GetDialog(2), dialogs[2]);
    EXPECT_FALSE(dialogs[1]->Move(true)) << "already at the front";
    EXPECT_EQ(mResource.GetDialog(0), dialogs[1]);
}

TEST_F(DialogResourceFileTest, RemovalTakesEveryListingAndSparesWhatOthersList) {
    BuildSmall(mResource);
    DialogItem* guard = mResource.GetSoloItem(0);
    const int32_t guardID = mResource.GetItemID(guard);
    // With the two extra pushes the key stands three times in a row. A removal loop that steps on
    // after erasing would skip the neighbour that slid into the gap.
    mResource.mSoloItems.Push(guardID);
    mResource.mSoloItems.Push(guardID);
    mResource.RemoveResItem(guardID);
    EXPECT_EQ(mResource.mSoloItems.GetSize(), 0) << "an id listed three times in a row leaves no entry";
    // The exchange left is the one under "hello". Removing an item takes what it owns and leaves
    // the subtree of the dialog alone.
    EXPECT_EQ(mResource.mResExchanges.size(), 1u) << "its exchange went with it";
    mResource.RemoveResItem(guardID); // a key without an element does nothing

    // A name that matches nothing is ignored, so callers need not look it up first.
    mResource.RemoveSoloItemByName(String("nobody"));
    mResource.RemoveTextByName(String("WELCOME"));
    EXPECT_EQ(mResource.mTexts.GetSize(), 0);
    EXPECT_TRUE(mResource.mResTexts.empty());
    mResource.RemoveDialogByName(String("Greeting"));
    EXPECT_EQ(mResource.mDialogs.GetSize(), 0);
    // Removing the dialog also takes its branch, item, exchange and lines. With the guard and the
    // text already gone, no table may hold anything.
    EXPECT_EQ(SizesOf(mResource), (Sizes{0, 0, 0, 0, 0, 0}));
}

} // namespace
} // namespace dialogtest

namespace dialogtest {
namespace {

TEST_F(DialogResourceFileTest, AReadFillsEachProxyFromTheDatabaseOnce) {
    BuildSmall(mResource);
    DialogItem* guard = mResource.FindSoloItem(String("Guard"), false);
    // BuildSmall gives language ids to the lines alone (11 to 13). These three put one on an item,
    // an exchange and a text too, so every kind of proxy is covered.
    guard->mDispTextProxy.mLangID = 14;
    guard->GetExchange(0)->mDispTextProxy.mLangID = 15;
    mResource.FindText(String("Welcome"))->mLangResProxy.mLangID = 16;
    const Bytes file = Write(mResource);
    // A chosen database that does not load: every fill of a proxy says so once.
    LanguageDatabase::SetCurrent(String("absent.langdb"));
    // The recorder starts after the write and the choice of database, so the messages counted
    // below come from the read.
    ConsoleRecorder console;
    DialogResource back;
    ASSERT_EQ(Read(file, back), eMetaOp_Succeed);
    // A count of 0 would mean a proxy that was not filled, and 2 one that was filled twice, for
    // example once when read and again while walking the tree.
    for (int32_t id : {11, 12, 13, 14, 15, 16})
        EXPECT_EQ(console.Count("fill line " + std::to_string(id)), 1) << id;
    back.Clear();
}

TEST_F(DialogResourceFileTest, APurgeSaysWhatItRemovedInOneLine) {
    const struct {
        const char* name;
        int32_t orphanLines;
        // The console lines expected: none when nothing is purged, otherwise a single one with the
        // totals.
        std::vector<std::string> says;
    } cases[] = {
        {"nothing to purge", 0, {}},
        {"fifty orphan lines", 50, {"0 dialogs, 0 branches, 0 items, 0 exchanges, 50 lines, 0 texts"}},
    };
    for (const auto& c : cases) {
        DialogResource source;
        BuildSmall(source);
        // The lines belong to no exchange, so the load drops all of them. Fifty are used so that
        // one message per element would stand out against one message per purge.
        for (int32_t i = 0; i < c.orphanLines; ++i) source.CreateLine();
        const Bytes file = Write(source);
        ConsoleRecorder console;
        DialogResource back;
        ASSERT_EQ(Read(file, back), eMetaOp_Succeed) << c.name;
        EXPECT_EQ(console.Count("orphan"), int32_t(c.says.size())) << c.name;
        for (const std::string& said : c.says) EXPECT_EQ(console.Count(said), 1) << c.name;
        back.Clear();
        source.Clear();
    }
}

// The passes over every "dlg" file that the game's locations hold, over files written here into a mounted
// folder; one file does not load.
class DialogFilePassesTest : public MetaRegistered {
protected:
    // The order matters: the files are written before the folder is mounted, and the database is
    // registered before it is made current by name.
    void SetUp() override {
        MetaRegistered::SetUp();
        ASSERT_TRUE(mFolder.Ok());
        ASSERT_TRUE(ResourceSystem::Initialize());
        // Folders are listed when mounted: the files go first.
        mFolder.Write("a.dlg", File({7, 8, 7}));
        mFolder.Write("b.dlg", File({8, 9}));
        // It has the right extension but its content is no dialog resource. A pass has to go on
        // past it to give the results expected below.
        mFolder.Write("broken.dlg", "not a dialog");
        mLocation = ResourceConcreteLocation_Directory::FindOrCreate(Symbol("<Dialogs>/"),
                                                                     String(mFolder.Path().c_str()), false);
        ASSERT_TRUE(mLocation);
        ASSERT_TRUE(ResourceLocations::GetRoot()->AddChild(Symbol("<Dialogs>"), 10, mLocation.Get()));
        // Lines count only when the game's database holds them.
        mpDatabase = EngineNew<LanguageDatabase>();
        for (int32_t id : {7, 8, 9}) mpDatabase->mLanguageResources[id].mId = id;
        HandleObjectInfoTable::CreateForObject(mpDatabase, TypeDescriptionOf<LanguageDatabase>(), true,
                                               Symbol("lines.langdb"));
        LanguageDatabase::SetCurrent(String("lines.langdb"));
    }
    // The database is released as the current one before it is deleted, and the folder's pointer
    // is dropped before the resource system shuts down.
    void TearDown() override {
        LanguageDatabase::ReleaseCurrent();
        LanguageDatabase::RestoreLocale();
        HandleBase record = HandleObjectInfoTable::Find(ResourceAddress("lines.langdb"));
        // The handle table still has a record for the database. Its object pointer is cleared
        // before the delete, so the record does not point to freed memory.
        if (record.GetHandleObjectInfo()) record.GetHandleObjectInfo()->mpObject.store(nullptr);
        EngineDelete(mpDatabase);
        mLocation = nullptr;
        ResourceSystem::Shutdown();
        MetaRegistered::TearDown();
    }

    // A dialog whose start branch has one item with one exchange of lines showing the given ids.
    static std::string File(std::initializer_list<int32_t> ids) {
        DialogResource resource;
        DialogDialog* dialog = nullptr;
        resource.mDialogs.Push(resource.CreateDialog(&dialog));
        DialogExchange* exchange = dialog->GetBranch(0)->AddNewItem()->AddNewExchange();
        // The ids are set on the lines directly and one line is made per id, so a repeated id
        // gives two lines showing the same text.
        for (int32_t id : ids) exchange->AddNewLine()->mLangResProxy.mLangID = id;
        const Bytes bytes = WriteObject(&resource, TypeDescriptionOf<DialogResource>());
        resource.Clear();
        // The string is built from a range because the bytes contain zeros, at which a
        // construction from a C string would stop.
        return std::string(bytes.begin(), bytes.end());
    }

    TestFolder mFolder;
    Ptr<ResourceConcreteLocation> mLocation;
    LanguageDatabase* mpDatabase = nullptr;
};

TEST_F(DialogFilePassesTest, EveryDialogFileIsVisitedOnceAndOneThatDoesNotLoadIsLeftOut) {
    DArray<int> ids;
    // The list is not empty at the start, which shows that the pass adds to it. 9 keeps its place
    // and is not added again when b.dlg uses it.
    ids.Push(9);
    CollectAllDialogLanguageResourceIDs(ids, false);
    // After the 9 come 7 and 8 from a.dlg, with the second 7 dropped. b.dlg brings 8 and 9, both
    // already present, so it adds nothing.
    const std::vector<int> expectedIDs = {9, 7, 8};
    ASSERT_EQ(ids.GetSize(), int32_t(expectedIDs.size()));
    for (int32_t i = 0; i < ids.GetSize(); ++i) EXPECT_EQ(ids[i], expectedIDs[size_t(i)]) << i;

    DialogLangResCounts counts;
    CountAllDialogLanguageResourceReferences(counts);
    // Here uses are counted, not distinct ids: 7 twice in a.dlg, 8 once in each file, 9 once in
    // b.dlg.
    EXPECT_EQ(counts, (DialogLangResCounts{{7, 2}, {8, 2}, {9, 1}}));

    Map<String, DArray<int>> byFile;
    // An old entry for a file that will be visited, and one for a file that does not exist. The
    // first is replaced, so 99 is gone afterwards, and the second is left as it was.
    byFile[String("a.dlg")].Push(99);
    byFile[String("other.dlg")].Push(1);
    CollectDialogLanguageResourceIDsByFile(byFile, false);
    const struct {
        const char* file;
        std::vector<int> ids;
    } files[] = {{"a.dlg", {7, 8}}, {"b.dlg", {8, 9}}, {"other.dlg", {1}}};
    // The size is checked before the loop, because indexing the map below would add an entry for a
    // missing name and hide that it was absent.
    EXPECT_EQ(byFile.size(), std::size(files)) << "nothing for the file that does not load";
    for (const auto& f : files) {
        const DArray<int>& held = byFile[String(f.file)];
        ASSERT_EQ(held.GetSize(), int32_t(f.ids.size())) << f.file;
        for (int32_t i = 0; i < held.GetSize(); ++i) EXPECT_EQ(held[i], f.ids[size_t(i)]) << f.file;
    }
}

} // namespace
} // namespace dialogtest
