#include "props/PropsTestSupport.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using propstest::ConsoleRecorder;
using propstest::PropsTest;

class PropertySetParentsTest : public PropsTest {
protected:
    // A set holding one int key.
    PropertySet* SetWith(const char* key, int value) {
        PropertySet* set = NewSet();
        set->SetKeyValue<int>(key, value, true);
        return set;
    }
    static bool Add(PropertySet* child, PropertySet* parent, bool atFront = false) {
        return child->AddParent(H(parent), false, true, atFront, false);
    }
    static int Value(PropertySet* set, const char* key) {
        int value = -1;
        set->GetKeyValue<int>(key, value, PropertySet::eWithParents);
        return value;
    }
    static int32_t Locks(PropertySet* set) { return set->GetHandleObjectInfo()->GetLockCount(); }
};

TEST_F(PropertySetParentsTest, ParentsAreSearchedDepthFirstInListOrder) {
    PropertySet* child = NewSet();
    PropertySet* a = SetWith("a only", 1);
    PropertySet* b = SetWith("k", 2);
    PropertySet* c = SetWith("k", 3);
    ASSERT_TRUE(Add(a, c));
    ASSERT_TRUE(Add(child, a));
    ASSERT_TRUE(Add(child, b));
    EXPECT_EQ(Value(child, "k"), 3);

    PropertySet* owner = nullptr;
    PropertySet::KeyInfo* key = nullptr;
    child->FindKeyInfo("k", &key, &owner, PropertySet::eSearchParents);
    EXPECT_EQ(owner, c);
    EXPECT_EQ(child->GetKeyOwnerHandle("k", true).GetObject(), c);
    EXPECT_TRUE(child->GetKeyOwnerHandle("nowhere", true).IsEmpty());

    // A parent added at the front wins over all older ones.
    PropertySet* front = SetWith("k", 4);
    ASSERT_TRUE(Add(child, front, true));
    EXPECT_EQ(Value(child, "k"), 4);
    ASSERT_TRUE(child->MoveParentToFront(H(b)));
    EXPECT_EQ(Value(child, "k"), 2);
    EXPECT_FALSE(child->MoveParentToFront(H(c)));
}

TEST_F(PropertySetParentsTest, LinksThatWouldMakeACycleAreRefused) {
    ConsoleRecorder console;
    PropertySet* grandparent = NewSet();
    PropertySet* parent = NewSet();
    PropertySet* child = NewSet();
    ASSERT_TRUE(Add(parent, grandparent));
    ASSERT_TRUE(Add(child, parent));

    struct Case {
        PropertySet* set;
        PropertySet* parent;
        bool message;
    } cases[] = {
        {child, child, true},         // itself
        {grandparent, child, true},   // a descendant
        {parent, child, true},        // a direct child
        {child, grandparent, false},  // already in the chains: refused without a cycle
        {child, parent, false},       // already a parent
    };
    for (const Case& c : cases) {
        console.Clear();
        EXPECT_FALSE(Add(c.set, c.parent));
        EXPECT_EQ(!console.Lines().empty(), c.message);
    }
    EXPECT_FALSE(child->MoveParentToFront(H(child)));
    EXPECT_EQ(grandparent->GetParentList().size(), 0u);
    EXPECT_EQ(child->GetParentList().size(), 1u);
    EXPECT_EQ(Value(child, "missing"), -1);
}

TEST_F(PropertySetParentsTest, AParentIsRefusedOnlyWhereItsChainsLeadBack) {
    // top <- middle <- bottom, and w <- z; x and y stand alone. Each case starts from that graph.
    struct Case {
        const char* name;
        const char* set;
        const char* parent;
        bool added;
        bool message;
    };
    const Case cases[] = {
        {"parent without parents below a line", "bottom", "x", true, false},
        {"set without parents, parent with parents", "x", "z", true, false},
        {"two sets without parents", "x", "y", true, false},
        {"itself, without parents", "x", "x", false, true},
        {"the top gains its grandchild", "top", "bottom", false, true},
        {"the top gains its child", "top", "middle", false, true},
        {"the middle gains its child", "middle", "bottom", false, true},
        {"already in the chains", "bottom", "top", false, false},
        {"already a parent", "bottom", "middle", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<std::string, PropertySet*> sets;
        for (const char* name : {"top", "middle", "bottom", "w", "z", "x", "y"}) sets[name] = NewSet();
        ASSERT_TRUE(Add(sets["middle"], sets["top"]));
        ASSERT_TRUE(Add(sets["bottom"], sets["middle"]));
        ASSERT_TRUE(Add(sets["z"], sets["w"]));
        PropertySet* set = sets[c.set];
        PropertySet* parent = sets[c.parent];
        const size_t parents = set->GetParentList().size();
        const size_t children = parent->GetChildren().size();
        ConsoleRecorder console;
        EXPECT_EQ(Add(set, parent), c.added);
        EXPECT_EQ(!console.Lines().empty(), c.message);
        EXPECT_EQ(set->GetParentList().size(), parents + (c.added ? 1 : 0));
        if (set != parent) { EXPECT_EQ(parent->GetChildren().size(), children + (c.added ? 1 : 0)); }
        EXPECT_EQ(set->HasParent(H(parent), true), c.added || !c.message || set == parent);
        // A second try is refused quietly, or refused as before.
        console.Clear();
        EXPECT_FALSE(Add(set, parent));
        EXPECT_EQ(!console.Lines().empty(), c.message);
        for (auto& [name, each] : sets) each->ClearParents();
    }
}

TEST_F(PropertySetParentsTest, ASetWithoutParentsHasOnlyItself) {
    PropertySet* lone = NewSet();
    PropertySet* other = NewSet();
    PropertySet* child = NewSet();
    ASSERT_TRUE(Add(child, lone));
    for (bool recursive : {false, true}) {
        EXPECT_TRUE(lone->HasParent(H(lone), recursive));
        EXPECT_FALSE(lone->HasParent(H(other), recursive));
        EXPECT_FALSE(lone->HasParent(H(child), recursive));
        EXPECT_TRUE(child->HasParent(H(lone), recursive));
    }
    child->ClearParents();
}

// Lines of single parents are followed in a loop up to a bound, then by the general walk: the answer is the
// same at every length, for every set on the line, past a set of several parents and round a cycle.
TEST_F(PropertySetParentsTest, AParentIsFoundUpALineOfAnyLength) {
    for (int length : {1, 2, 15, 16, 17, 30}) {
        std::vector<PropertySet*> line{NewSet()}; // line[i + 1] is line[i]'s sole parent
        for (int i = 0; i < length; ++i) {
            line.push_back(NewSet());
            line[size_t(i)]->mParentList.push_back(H(line.back()));
        }
        PropertySet* outsider = NewSet();
        for (size_t i = 1; i < line.size(); ++i) {
            EXPECT_TRUE(line[0]->HasParent(H(line[i]), true)) << length << " " << i;
            EXPECT_EQ(line[0]->HasParent(H(line[i]), false), i == 1) << length << " " << i;
            EXPECT_FALSE(line[i]->HasParent(H(line[0]), true)) << length << " " << i;
        }
        EXPECT_FALSE(line[0]->HasParent(H(outsider), true)) << length;

        // A second parent at the top's child: found through either, the line below it walked as before.
        PropertySet* side = NewSet();
        PropertySet* sideTop = NewSet();
        side->mParentList.push_back(H(sideTop));
        line[line.size() - 2]->mParentList.push_back(H(side));
        EXPECT_TRUE(line[0]->HasParent(H(sideTop), true)) << length;
        EXPECT_TRUE(line[0]->HasParent(H(line.back()), true)) << length;
        EXPECT_FALSE(line[0]->HasParent(H(outsider), true)) << length;
        line[line.size() - 2]->mParentList.pop_back();

        // The top named back to the bottom: a cycle only a stored list makes; searches still end.
        line.back()->mParentList.push_back(H(line[0]));
        EXPECT_TRUE(line[1]->HasParent(H(line[0]), true)) << length;
        EXPECT_FALSE(line[0]->HasParent(H(outsider), true)) << length;
        line.back()->mParentList.clear();

        // A parent whose record holds no set ends the line there.
        line[0]->mParentList.push_front(Handle<PropertySet>());
        line[0]->mParentList.pop_back();
        EXPECT_FALSE(line[0]->HasParent(H(line.back()), true)) << length;
        EXPECT_TRUE(line[0]->HasParent(Handle<PropertySet>(), false)) << length;
        for (PropertySet* set : line) set->mParentList.clear();
    }
}

TEST_F(PropertySetParentsTest, SearchesStopAtTheDepthLimit) {
    // A cycle can only come from outside the parent operations (stored lists); searches still end.
    PropertySet* a = NewSet();
    PropertySet* b = NewSet();
    a->mParentList.push_back(H(b));
    b->mParentList.push_back(H(a));
    ConsoleRecorder console;
    EXPECT_FALSE(a->ExistKey("k", true));
    EXPECT_EQ(a->GetBlindKeyValue("k", true), nullptr);
    EXPECT_EQ(a->GetKeyType("k"), nullptr);
    Set<Symbol> keys;
    a->GetKeys(keys, true);
    EXPECT_TRUE(keys.empty());
    Set<Handle<PropertySet>> parents;
    a->GetParents(parents, true);
    EXPECT_EQ(parents.size(), 2u);
    a->mParentList.clear();
    b->mParentList.clear();
}

// Forty levels of two sets, each naming both sets of the level above: 2^40 paths lead to the top. A walk
// enters each set once, so every search ends at once.
TEST_F(PropertySetParentsTest, WalksEnterEachSetOnceHoweverManyPathsLeadToIt) {
    constexpr int kLevels = 40;
    std::vector<PropertySet*> level{SetWith("top", 7), SetWith("other top", 8)};
    const std::vector<PropertySet*> top = level;
    std::vector<PropertySet*> all = level;
    for (int i = 1; i < kLevels; ++i) {
        std::vector<PropertySet*> next{NewSet(), NewSet()};
        for (PropertySet* set : next)
            for (PropertySet* parent : level) set->mParentList.push_back(H(parent));
        all.insert(all.end(), next.begin(), next.end());
        level = next;
    }
    PropertySet* bottom = level[0];
    ConsoleRecorder console;
    EXPECT_FALSE(bottom->ExistKey("missing", true));
    EXPECT_EQ(bottom->GetBlindKeyValue("missing", true), nullptr);
    EXPECT_EQ(bottom->GetKeyType("missing"), nullptr);
    EXPECT_TRUE(bottom->GetKeyOwnerHandle("missing", true).IsEmpty());
    EXPECT_TRUE(bottom->GetKeyOriginHandle("missing").IsEmpty());
    EXPECT_EQ(bottom->GetEmbeddedPropertySet("missing", true), nullptr);
    EXPECT_FALSE(bottom->HasParent(H(NewSet()), true));
    EXPECT_EQ(Value(bottom, "other top"), 8);
    EXPECT_EQ(bottom->GetKeyOriginHandle("top").GetObject(), top[0]);
    Set<Symbol> keys;
    bottom->GetKeys(keys, true);
    EXPECT_EQ(keys.size(), 2u);
    Set<Handle<PropertySet>> parents;
    bottom->GetParents(parents, true);
    EXPECT_EQ(parents.size(), size_t(2 * (kLevels - 1)));
    PropertySet* copy = NewSet();
    copy->ImportKeysValuesAndParents(*bottom, true, false, Handle<PropertySet>(), false);
    EXPECT_EQ(Value(copy, "top"), 7);
    for (PropertySet* set : all) set->mParentList.clear();
}

TEST_F(PropertySetParentsTest, AStoredCycleIsDroppedWhenLinking) {
    PropertySet* a = NewSet();
    PropertySet* b = NewSet();
    ASSERT_TRUE(Add(a, b));
    b->mParentList.push_back(H(a));
    ConsoleRecorder console;
    b->LinkToParents();
    EXPECT_TRUE(b->GetParentList().empty());
    EXPECT_FALSE(console.Lines().empty());
}

TEST_F(PropertySetParentsTest, ChildrenKeepTheirParentLocked) {
    PropertySet* parent = NewSet();
    PropertySet* first = NewSet();
    PropertySet* second = NewSet();
    H(parent);
    EXPECT_EQ(Locks(parent), 0);
    ASSERT_TRUE(Add(first, parent));
    EXPECT_EQ(Locks(parent), 1);
    parent->AddChild(first, H(parent), true);
    EXPECT_EQ(parent->GetChildren().size(), 1u);
    ASSERT_TRUE(Add(second, parent));
    EXPECT_EQ(Locks(parent), 1);
    first->RemoveParent(H(parent), PropertySet::eKeepKeys, false);
    EXPECT_EQ(Locks(parent), 1);
    second->ClearParents();
    EXPECT_EQ(Locks(parent), 0);
    EXPECT_TRUE(parent->GetChildren().empty());
}

TEST_F(PropertySetParentsTest, DestroyingAParentDetachesItsChildren) {
    PropertySet* parent = SetWith("k", 1);
    PropertySet* child = NewSet();
    ASSERT_TRUE(Add(child, parent));
    DeleteSet(parent);
    EXPECT_TRUE(child->GetParentList().empty());
    EXPECT_EQ(Value(child, "k"), -1);

    PropertySet* parent2 = SetWith("k", 2);
    PropertySet* child2 = NewSet();
    ASSERT_TRUE(Add(child2, parent2));
    DeleteSet(child2);
    EXPECT_TRUE(parent2->GetChildren().empty());
}

TEST_F(PropertySetParentsTest, RemovingAParentCanTakeItsOverridesAlong) {
    // Key mode 2 is taken as mode 1.
    for (int32_t mode : {int32_t(PropertySet::eRemoveKeysFromParent), 2}) {
        SCOPED_TRACE(mode);
        PropertySet* top = NewSet();
        top->SetKeyValue<int>("from top", 1, true);
        PropertySet* parent = NewSet();
        parent->SetKeyValue<int>("from parent", 1, true);
        ASSERT_TRUE(Add(parent, top));
        PropertySet* child = NewSet();
        ASSERT_TRUE(Add(child, parent));
        for (const char* key : {"from top", "from parent", "own"}) child->SetKeyValue<int>(key, 5, true);

        EXPECT_EQ(child->GetKeyOriginHandle("from parent").GetObject(), parent);
        EXPECT_EQ(child->GetKeyOriginHandle("from top").GetObject(), top);
        EXPECT_EQ(child->GetKeyOriginHandle("own").GetObject(), child);
        EXPECT_TRUE(child->GetKeyOriginHandle("none").IsEmpty());

        child->RemoveParent(H(parent), mode, false);
        EXPECT_FALSE(child->ExistKey("from parent", false));
        EXPECT_TRUE(child->ExistKey("from top", false));
        EXPECT_TRUE(child->ExistKey("own", false));
        EXPECT_TRUE(child->GetParentList().empty());
    }
}

TEST_F(PropertySetParentsTest, ImportsCopyKeysAndParents) {
    PropertySet* grandparent = NewSet();
    grandparent->SetKeyValue<int>("k", 1, true);
    grandparent->SetKeyValue<int>("g", 1, true);
    PropertySet* source = NewSet();
    source->SetKeyValue<int>("k", 2, true);
    ASSERT_TRUE(Add(source, grandparent));

    PropertySet* flat = NewSet();
    flat->ImportKeysValuesAndParents(*source, true, false, Handle<PropertySet>(), true);
    EXPECT_EQ(Value(flat, "k"), 2);
    EXPECT_EQ(Value(flat, "g"), 1);
    EXPECT_TRUE(flat->GetParentList().empty());

    PropertySet* linked = NewSet();
    linked->SetKeyValue<int>("k", 9, true);
    linked->ImportKeysValuesAndParents(*source, false, true, Handle<PropertySet>(), false);
    EXPECT_EQ(Value(linked, "k"), 9);
    EXPECT_TRUE(linked->HasParent(H(grandparent), false));

    // A generated set gives its parents but not its keys.
    PropertySet* generated = NewSet();
    generated->AddFlags(PropertySet::eGeneratedSet);
    generated->SetKeyValue<int>("hidden", 1, true);
    ASSERT_TRUE(Add(generated, grandparent));
    PropertySet* fromGenerated = NewSet();
    fromGenerated->ImportKeysValuesAndParents(*generated, false, true, Handle<PropertySet>(), true);
    EXPECT_FALSE(fromGenerated->ExistKey("hidden", false));
    EXPECT_TRUE(fromGenerated->HasParent(H(grandparent), false));
}

TEST_F(PropertySetParentsTest, MissingKeysArriveAndTypesFollowTheSource) {
    PropertySet* source = NewSet();
    source->SetKeyValue<float>("converted", 1.5f, true);
    source->SetKeyValue<int>("new", 8, true);
    source->SetKeyValue<int>("kept", 8, true);
    PropertySet* target = NewSet();
    target->SetKeyValue<int>("converted", 3, true);
    target->SetKeyValue<int>("kept", 4, true);

    EXPECT_TRUE(target->ImportMissingKeysAndTypes(*source));
    float converted = 0.0f;
    EXPECT_TRUE(target->GetKeyValue<float>("converted", converted, PropertySet::eOwnKeysOnly));
    EXPECT_EQ(converted, 3.0f);
    EXPECT_EQ(Value(target, "new"), 8);
    EXPECT_EQ(Value(target, "kept"), 4);
    EXPECT_FALSE(target->ImportMissingKeysAndTypes(*source));
}

TEST_F(PropertySetParentsTest, EmbeddedSetsFollowTheirOwnersParents) {
    PropertySet inner;
    inner.SetKeyValue<int>("deep", 1, true);
    PropertySet* parent = NewSet();
    parent->SetKeyValue<PropertySet>("nested", inner, true);
    PropertySet* child = NewSet();
    child->SetKeyValue<PropertySet>("nested", PropertySet(), true);
    ASSERT_TRUE(child->AddParent(H(parent), false, true, false, true));
    PropertySet* childNested = child->GetEmbeddedPropertySet("nested", false);
    EXPECT_EQ(Value(childNested, "deep"), 1);

    child->RemoveParent(H(parent), PropertySet::eKeepKeys, true);
    EXPECT_EQ(Value(childNested, "deep"), -1);
    EXPECT_TRUE(childNested->GetParentList().empty());
}

} // namespace

// Single-parent lines, short and longer than the sixteen sets a search keeps on its stack: the key is found
// in the set that holds it nearest the start, with that set as its owner, and a line that leads back into
// itself (a stored list) ends the search without a value.
TEST_F(PropertySetParentsTest, LinesOfSingleParentsAnswerFromTheNearestHolder) {
    for (const int length : {2, 4, 15, 16, 17, 40}) {
        std::vector<PropertySet*> line{NewSet()};
        for (int i = 1; i < length; ++i) {
            line.push_back(SetWith("k", i));
            ASSERT_TRUE(Add(line[size_t(i - 1)], line.back()));
        }
        EXPECT_EQ(Value(line[0], "k"), 1) << length;
        EXPECT_EQ(Value(line[size_t(length - 2)], "k"), length - 2 > 0 ? length - 2 : 1) << length;
        line.back()->SetKeyValue<int>("deep", 99, true);
        PropertySet* owner = nullptr;
        PropertySet::KeyInfo* key = nullptr;
        line[0]->FindKeyInfo("deep", &key, &owner, PropertySet::eSearchParents);
        EXPECT_EQ(owner, line.back()) << length;
        EXPECT_EQ(Value(line[0], "deep"), 99) << length;
        EXPECT_EQ(Value(line[0], "missing"), -1) << length;
        // The owner of a key: the nearest holder, past the set's own key when asked to.
        EXPECT_EQ(line[0]->GetKeyOwnerHandle("deep", true).GetObject(), line.back()) << length;
        EXPECT_EQ(line[0]->GetKeyOwnerHandle("k", true).GetObject(), line[1]) << length;
        EXPECT_EQ(line[1]->GetKeyOwnerHandle("k", true).GetObject(), line[1]) << length;
        EXPECT_EQ(line[1]->GetKeyOwnerHandle("k", false).GetObject(), length > 2 ? line[2] : nullptr) << length;
        EXPECT_TRUE(line[0]->GetKeyOwnerHandle("missing", true).IsEmpty()) << length;

        // The last set names the first one back, or one in the middle.
        for (const size_t back : {size_t(0), size_t(length / 2)}) {
            line.back()->mParentList.push_back(H(line[back]));
            ConsoleRecorder console;
            EXPECT_EQ(Value(line[0], "missing"), -1) << length << " " << back;
            EXPECT_EQ(Value(line[0], "deep"), 99) << length << " " << back;
            EXPECT_TRUE(line[0]->GetKeyOwnerHandle("missing", true).IsEmpty()) << length << " " << back;
            EXPECT_EQ(line[0]->GetKeyOwnerHandle("deep", true).GetObject(), line.back()) << length << " " << back;
            // Past its own key, the walk comes back to the last set, which it has entered already.
            EXPECT_TRUE(line.back()->GetKeyOwnerHandle("deep", false).IsEmpty()) << length << " " << back;
            line.back()->mParentList.clear();
        }
        for (PropertySet* set : line) set->mParentList.clear();
    }
}

// A line searched once, then changed where the search does not look unless it asks the handles again: the
// next search, and the next parent test, follow the line as it is now.
TEST_F(PropertySetParentsTest, ALineSearchedBeforeFollowsItsHandlesAsTheyAreNow) {
    struct Change {
        const char* name;
        // Changes the line child -> parent -> top (top holds k = 1); answers what undoes it.
        std::function<std::function<void()>(PropertySet* child, PropertySet* parent, PropertySet* other)> apply;
        int expected;
        bool topIsParent;   // whether the child then has top's handle among its parents
        bool otherIsParent; // and other's
    };
    const Change changes[] = {
        {"the parent's record holds another set",
         [](PropertySet*, PropertySet* parent, PropertySet* other) -> std::function<void()> {
             HandleObjectInfo* record = parent->GetHandleObjectInfo();
             record->mpObject.store(other);
             return [record, parent] { record->mpObject.store(parent); };
         },
         2, false, true},
        {"the top's record holds another set",
         [](PropertySet*, PropertySet* parent, PropertySet* other) -> std::function<void()> {
             HandleObjectInfo* record = parent->GetParentList().front().GetHandleObjectInfo();
             PropertySet* top = static_cast<PropertySet*>(record->GetObject());
             record->mpObject.store(other);
             return [record, top] { record->mpObject.store(top); };
         },
         2, true, true},
        {"the parent's record lost its set",
         [](PropertySet*, PropertySet* parent, PropertySet*) -> std::function<void()> {
             HandleObjectInfo* record = parent->GetHandleObjectInfo();
             record->mpObject.store(nullptr);
             record->AddFlags(HandleObjectInfo::eLoadFailed);
             return [record, parent] {
                 record->ClearFlags(HandleObjectInfo::eLoadFailed);
                 record->mpObject.store(parent);
             };
         },
         -1, false, false},
        {"the child's list names another set",
         [](PropertySet* child, PropertySet*, PropertySet* other) -> std::function<void()> {
             Handle<PropertySet> was = child->mParentList.front();
             child->mParentList.front() = H(other);
             return [child, was] { child->mParentList.front() = was; };
         },
         2, false, true},
        {"the child's list is empty",
         [](PropertySet* child, PropertySet*, PropertySet*) -> std::function<void()> {
             List<Handle<PropertySet>> was;
             was.swap(child->mParentList);
             return [child, was]() mutable { child->mParentList.swap(was); };
         },
         -1, false, false},
        {"the child's list names another set first",
         [](PropertySet* child, PropertySet*, PropertySet* other) -> std::function<void()> {
             child->mParentList.push_front(H(other));
             return [child] { child->mParentList.pop_front(); };
         },
         2, true, true},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        PropertySet* top = SetWith("k", 1);
        PropertySet* parent = NewSet();
        PropertySet* child = NewSet();
        PropertySet* other = SetWith("k", 2);
        ASSERT_TRUE(Add(parent, top));
        ASSERT_TRUE(Add(child, parent));
        EXPECT_EQ(Value(child, "k"), 1);

        const Handle<PropertySet> topHandle = H(top);
        const Handle<PropertySet> otherHandle = H(other);
        EXPECT_TRUE(child->HasParent(topHandle, true));
        EXPECT_FALSE(child->HasParent(otherHandle, true));

        ConsoleRecorder console("Cache");
        // The parent test first: the key search would note the changed line for it.
        std::function<void()> undo = change.apply(child, parent, other);
        EXPECT_EQ(child->HasParent(topHandle, true), change.topIsParent);
        EXPECT_EQ(child->HasParent(otherHandle, true), change.otherIsParent);
        EXPECT_EQ(Value(child, "k"), change.expected);
        EXPECT_EQ(Value(child, "k"), change.expected) << "asked twice";
        undo();
        EXPECT_TRUE(child->HasParent(topHandle, true)) << "back as it was";
        EXPECT_FALSE(child->HasParent(otherHandle, true)) << "back as it was";
        EXPECT_EQ(Value(child, "k"), 1) << "back as it was";
        child->ClearParents();
        parent->ClearParents();
    }
}

// A parent destroyed and another made in its place (the pool may give it the same memory): a search of a
// child that knew the old one answers from the set its handle holds now.
TEST_F(PropertySetParentsTest, ALineSearchedBeforeFindsTheSetThatReplacedAParent) {
    for (int round = 0; round < 3; ++round) {
        PropertySet* parent = SetWith("k", 10 + round);
        PropertySet* child = NewSet();
        ASSERT_TRUE(Add(child, parent));
        EXPECT_EQ(Value(child, "k"), 10 + round);
        DeleteSet(parent);
        EXPECT_EQ(Value(child, "k"), -1) << round;
        PropertySet* next = SetWith("k", 20 + round);
        ASSERT_TRUE(Add(child, next));
        EXPECT_EQ(Value(child, "k"), 20 + round) << round;
        DeleteSet(child);
    }
}

// The object cache keeps what was used lately: a search stamps the record of every parent it passes with the
// current frame, and only those, whether the key is found, found at the top or missing.
TEST_F(PropertySetParentsTest, ASearchStampsTheRecordsOfTheParentsItPasses) {
    struct Case {
        const char* key;
        int passed; // parents passed: the line is child -> 1 -> 2 -> 3, "mid" held by 2, "top" by 3
    } cases[] = {{"mid", 2}, {"top", 3}, {"missing", 3}};
    PropertySet* child = NewSet();
    std::vector<PropertySet*> parents{NewSet(), SetWith("mid", 2), SetWith("top", 3)};
    ASSERT_TRUE(Add(child, parents[0]));
    ASSERT_TRUE(Add(parents[0], parents[1]));
    ASSERT_TRUE(Add(parents[1], parents[2]));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EngineCounters::AdvanceFrameCounter(5);
        const int32_t frame = EngineCounters::FrameCounter();
        Value(child, c.key);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(parents[size_t(i)]->GetHandleObjectInfo()->GetFrameUsed() == frame, i < c.passed) << i;
    }
    child->ClearParents();
    parents[0]->ClearParents();
    parents[1]->ClearParents();
}

// A line searched once, then its parent list changed by any of the ways a list changes, at the first set or
// in the middle of the line: the next searches follow the list as it is now, and so do they once the change
// is undone.
TEST_F(PropertySetParentsTest, ALineSearchedBeforeFollowsItsParentListHoweverItChanges) {
    struct Change {
        const char* name;
        // Changes the parents of `target`, whose sole parent is `was`; `other` (k = 2) is named and loaded,
        // `spare` is an empty set. Answers what undoes it.
        std::function<std::function<void()>(PropertySet* target, PropertySet* was, PropertySet* other,
                                            PropertySet* spare)>
            apply;
        int expected;
    };
    // Most changes are undone by linking the old parent again.
    const auto relink = [](PropertySet* target, PropertySet* was) {
        return [target, was] {
            target->ClearParents();
            ASSERT_TRUE(Add(target, was));
        };
    };
    const Change changes[] = {
        {"removed, another added",
         [&](PropertySet* target, PropertySet* was, PropertySet* other, PropertySet*) {
             target->RemoveParent(H(was), PropertySet::eKeepKeys, false);
             EXPECT_TRUE(Add(target, other));
             return relink(target, was);
         },
         2},
        {"cleared",
         [&](PropertySet* target, PropertySet* was, PropertySet*, PropertySet*) {
             target->ClearParents();
             return relink(target, was);
         },
         -1},
        {"cleared, another added",
         [&](PropertySet* target, PropertySet* was, PropertySet* other, PropertySet*) {
             target->ClearParents();
             EXPECT_TRUE(Add(target, other));
             return relink(target, was);
         },
         2},
        {"another added at the front",
         [&](PropertySet* target, PropertySet* was, PropertySet* other, PropertySet*) {
             EXPECT_TRUE(Add(target, other, true));
             return relink(target, was);
         },
         2},
        {"another added at the back",
         [&](PropertySet* target, PropertySet* was, PropertySet* other, PropertySet*) {
             EXPECT_TRUE(Add(target, other));
             return relink(target, was);
         },
         1},
        {"another added at the back, then moved to the front",
         [&](PropertySet* target, PropertySet* was, PropertySet* other, PropertySet*) {
             EXPECT_TRUE(Add(target, other));
             EXPECT_TRUE(target->MoveParentToFront(H(other)));
             return relink(target, was);
         },
         2},
        {"an element set through the container interface",
         [&](PropertySet* target, PropertySet* was, PropertySet* other, PropertySet*) {
             const Handle<PropertySet> handle = H(other);
             EXPECT_TRUE(target->mParentList.SetElement(0, nullptr, &handle, nullptr));
             return [target, was] {
                 const Handle<PropertySet> back = H(was);
                 EXPECT_TRUE(target->mParentList.SetElement(0, nullptr, &back, nullptr));
             };
         },
         2},
        {"an element removed and another inserted through the container interface",
         [&](PropertySet* target, PropertySet* was, PropertySet* other, PropertySet*) {
             const Handle<PropertySet> handle = H(other);
             target->mParentList.RemoveElement(0);
             EXPECT_TRUE(target->mParentList.InsertElement(0, nullptr, &handle, nullptr));
             return [target, was] {
                 const Handle<PropertySet> back = H(was);
                 target->mParentList.RemoveElement(0);
                 EXPECT_TRUE(target->mParentList.InsertElement(0, nullptr, &back, nullptr));
             };
         },
         2},
        {"the list swapped with another set's",
         [&](PropertySet* target, PropertySet*, PropertySet* other, PropertySet* spare) -> std::function<void()> {
             spare->mParentList.push_back(H(other));
             target->mParentList.swap(spare->mParentList);
             return [target, spare] {
                 target->mParentList.swap(spare->mParentList);
                 spare->mParentList.clear();
             };
         },
         2},
        {"reloaded from a set naming another parent",
         [&](PropertySet* target, PropertySet* was, PropertySet* other, PropertySet* spare) {
             EXPECT_TRUE(Add(spare, other));
             EXPECT_TRUE(target->ReloadFromStream(spare->WriteToStream()));
             spare->ClearParents();
             return relink(target, was);
         },
         2},
        {"reloaded from a set without parents",
         [&](PropertySet* target, PropertySet* was, PropertySet*, PropertySet* spare) {
             EXPECT_TRUE(target->ReloadFromStream(spare->WriteToStream()));
             return relink(target, was);
         },
         -1},
    };
    int round = 0;
    for (const bool inTheMiddle : {false, true}) {
        for (const Change& change : changes) {
            SCOPED_TRACE(std::string(change.name) + (inTheMiddle ? ", in the middle" : ", at the first set"));
            // child -> mid -> top (k = 1)
            PropertySet* top = SetWith("k", 1);
            PropertySet* mid = NewSet();
            PropertySet* child = NewSet();
            const std::string name = "other parent " + std::to_string(round++) + ".prop";
            PropertySet* other = NewNamedSet(name.c_str());
            other->SetKeyValue<int>("k", 2, true);
            PropertySet* spare = NewSet();
            ASSERT_TRUE(Add(mid, top));
            ASSERT_TRUE(Add(child, mid));
            EXPECT_EQ(Value(child, "k"), 1);

            PropertySet* target = inTheMiddle ? mid : child;
            std::function<void()> undo = change.apply(target, inTheMiddle ? top : mid, other, spare);
            EXPECT_EQ(Value(child, "k"), change.expected);
            EXPECT_EQ(Value(child, "k"), change.expected) << "asked twice";
            undo();
            EXPECT_EQ(Value(child, "k"), 1) << "back as it was";
            EXPECT_EQ(Value(child, "k"), 1) << "back as it was, asked twice";

            // A copy names the same parents and answers the same.
            PropertySet copy(*child);
            EXPECT_EQ(Value(&copy, "k"), 1);
            copy.ClearParents();
            for (PropertySet* set : {child, mid, spare}) set->ClearParents();
            for (PropertySet* set : {child, mid, top, other, spare}) DeleteSet(set);
        }
    }
}
