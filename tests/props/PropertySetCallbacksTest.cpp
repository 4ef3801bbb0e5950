#include "props/PropsTestSupport.h"
#include "GameEngine/meta/CallbackEntries.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using propstest::PropsTest;

// Records the calls it gets, by name.
struct Recorder {
    std::vector<std::string>* mpLog;
    std::string mName;
    void OnInt(int value) { mpLog->push_back(mName + "=" + std::to_string(value)); }
};

// Stores value + 1 into its key every time it is called.
struct Incrementer {
    PropertySet* mpSet;
    int mCalls = 0;
    void OnInt(int value) {
        ++mCalls;
        mpSet->SetKeyValue<int>("k", value + 1, true);
    }
};

// Takes texts: called for a key that holds another type it would read that value as a String.
struct TextRecorder {
    std::vector<std::string>* mpLog;
    void OnText(const String& text) { mpLog->push_back("text=" + std::string(text.c_str())); }
};

class PropertySetCallbacksTest : public PropsTest {
protected:
    void SetUp() override {
        PropsTest::SetUp();
        mpSet = NewSet();
    }
    Recorder* Watch(PropertySet* set, const char* key, const char* name) {
        mRecorders.push_back(Recorder{&mLog, name});
        Recorder* recorder = &mRecorders.back();
        EXPECT_TRUE(set->AddKeyCallback(key, NewMethod(recorder, &Recorder::OnInt)));
        return recorder;
    }
    std::vector<std::string> Flush() {
        PropertySet::FlushPendingCallbacks();
        std::vector<std::string> log;
        log.swap(mLog);
        return log;
    }

    using Log = std::vector<std::string>;
    PropertySet* mpSet = nullptr;
    std::vector<std::string> mLog;
    std::deque<Recorder> mRecorders;
};

TEST_F(PropertySetCallbacksTest, ChangesAreCoalescedUntilTheFlush) {
    Watch(mpSet, "a", "a1");
    Watch(mpSet, "b", "b");
    Watch(mpSet, "a", "a2");
    mpSet->SetKeyValue<int>("b", 1, true);
    mpSet->SetKeyValue<int>("a", 1, true);
    mpSet->SetKeyValue<int>("a", 2, true);
    EXPECT_TRUE(mLog.empty());
    EXPECT_TRUE(mpSet->GetNotifyState() & PropertySet::eNotifyQueued);
    // Entries keep the order in which keys were first watched; callbacks of a key their registration order.
    EXPECT_EQ(Flush(), (Log{"a1=2", "a2=2", "b=1"}));
    EXPECT_EQ(Flush(), Log{});
    EXPECT_EQ(mpSet->GetNotifyState(), 0u);
}

// The notification state keeps the kind of the change that queued the set beside the queued and pending
// bits; later changes before the flush add no kind, and the flush clears them all.
TEST_F(PropertySetCallbacksTest, TheNotifyStateRecordsTheKindOfChangeThatQueuedTheSet) {
    constexpr uint32_t kQueuedAndPending = PropertySet::eNotifyQueued | PropertySet::eNotifyCallbacksPending;
    struct Case {
        const char* what;
        std::function<void(PropertySet&)> change;
        uint32_t kind;
    } cases[] = {
        {"value changed", [](PropertySet& set) { set.SetKeyValue<int>("k", 2, true); }, PropertySet::eKeyValueChanged},
        {"key added", [](PropertySet& set) { set.SetKeyValue<int>("new", 1, true); }, PropertySet::eKeyAdded},
        {"key added unforced", [](PropertySet& set) { set.SetKeyValue<int>("new", 1, false); }, PropertySet::eKeyAdded},
        {"key created", [](PropertySet& set) { set.CreateKey("new", TypeDescriptionOf<int>()); }, PropertySet::eKeyAdded},
        {"key removed", [](PropertySet& set) { set.RemoveKey("k"); }, PropertySet::eKeyRemoved},
        {"changed, then removed",
         [](PropertySet& set) {
             set.SetKeyValue<int>("k", 3, true);
             set.RemoveKey("k");
         },
         PropertySet::eKeyValueChanged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PropertySet* set = NewSet();
        set->SetKeyValue<int>("k", 1, true);
        Watch(set, "k", "k");
        Watch(set, "new", "new");
        Flush();
        ASSERT_EQ(set->GetNotifyState(), 0u);
        c.change(*set);
        EXPECT_EQ(set->GetNotifyState(), kQueuedAndPending | c.kind);
        Flush();
        EXPECT_EQ(set->GetNotifyState(), 0u);
    }
}

// A key made together with its first value is told as added and changed: callbacks of the set that gets it,
// of a set below that inherits it, and of the set a redirect leads to hear the value once, before the setter
// returns when the listener dispatches at once.
TEST_F(PropertySetCallbacksTest, AKeyMadeWithItsValueIsToldOnceWithThatValue) {
    enum class Where { kSelf, kChild, kRedirectTarget };
    struct Case {
        const char* name;
        Where where;
        bool atOnce;
        bool create; // CreateKey then a value, instead of SetKeyValue
    };
    const Case cases[] = {
        {"own set", Where::kSelf, false, false},
        {"own set, at once", Where::kSelf, true, false},
        {"child", Where::kChild, false, false},
        {"child, at once", Where::kChild, true, false},
        {"redirect target", Where::kRedirectTarget, false, false},
        {"redirect target, at once", Where::kRedirectTarget, true, false},
        {"created key, at once", Where::kSelf, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PropertySet* written = NewSet();
        PropertySet* listener = written;
        if (c.where == Where::kChild) {
            listener = NewSet();
            ASSERT_TRUE(listener->AddParent(H(written), false, true, false, false));
        } else if (c.where == Where::kRedirectTarget) {
            listener = NewSet();
            written->SetRedirect(H(listener));
        }
        if (c.atOnce) listener->AddFlags(PropertySet::eDispatchAtOnce);
        Watch(listener, "k", "k");
        Flush();
        if (c.create) {
            ASSERT_TRUE(written->CreateKey("k", TypeDescriptionOf<int>()));
            EXPECT_EQ(mLog, Log{"k=0"}) << "the default value, once";
            mLog.clear();
            written->SetKeyValue<int>("k", 4, true);
        } else {
            written->SetKeyValue<int>("k", 4, true);
        }
        if (c.atOnce) {
            EXPECT_EQ(mLog, Log{"k=4"});
            EXPECT_EQ(listener->GetNotifyState(), 0u);
            mLog.clear();
        } else {
            EXPECT_TRUE(mLog.empty());
            EXPECT_EQ(listener->GetNotifyState(),
                      PropertySet::eNotifyQueued | PropertySet::eNotifyCallbacksPending | PropertySet::eKeyAdded);
        }
        EXPECT_EQ(Flush(), c.atOnce ? Log{} : Log{"k=4"});
        int value = 0;
        EXPECT_TRUE(listener->GetKeyValue<int>("k", value, PropertySet::eWithParents));
        EXPECT_EQ(value, 4);
        if (c.where == Where::kRedirectTarget) written->SetRedirect(Handle<PropertySet>());
    }
}

TEST_F(PropertySetCallbacksTest, EqualValuesCallNobodyUnlessTheOptionIsOn) {
    Watch(mpSet, "k", "k");
    mpSet->SetKeyValue<int>("k", 1, true);
    Flush();
    mpSet->SetKeyValue<int>("k", 1, true);
    EXPECT_EQ(Flush(), Log{});
    PropertySet::SetCallbacksForUnchangedKeySets(true);
    mpSet->SetKeyValue<int>("k", 1, true);
    EXPECT_EQ(Flush(), Log{"k=1"});
}

// Loader threads read the option while the main thread changes it (ThreadSanitizer watches this one).
TEST_F(PropertySetCallbacksTest, TheOptionIsReadByOtherThreadsWhileItChanges) {
    std::atomic<bool> stop{false};
    std::atomic<int> seenOn{0};
    std::thread reader([&] {
        while (!stop.load()) seenOn += PropertySet::GetCallbacksForUnchangedKeySets() ? 1 : 0;
    });
    for (int i = 0; i < 20000; ++i) PropertySet::SetCallbacksForUnchangedKeySets(i % 2 == 0);
    stop = true;
    reader.join();
    PropertySet::SetCallbacksForUnchangedKeySets(false);
    EXPECT_FALSE(PropertySet::GetCallbacksForUnchangedKeySets());
}

TEST_F(PropertySetCallbacksTest, TheOptionFollowsItsPreference) {
    PropertySet* preferences = NewSet();
    PropertySet::BindUnchangedKeySetsPreference(*preferences);
    preferences->SetKeyValue<bool>("Enable Callbacks For Unchanged Key Sets", true, true);
    Flush();
    EXPECT_TRUE(PropertySet::GetCallbacksForUnchangedKeySets());
    preferences->SetKeyValue<bool>("Enable Callbacks For Unchanged Key Sets", false, true);
    Flush();
    EXPECT_FALSE(PropertySet::GetCallbacksForUnchangedKeySets());
    PropertySet::UnbindUnchangedKeySetsPreference(*preferences);
    EXPECT_EQ(preferences->GetNumKeyCallbackEntries(), 0);
}

TEST_F(PropertySetCallbacksTest, ChildrenSeeOnlyChangesOfTheKeysTheyInherit) {
    PropertySet* first = NewSet();
    PropertySet* parent = NewSet();
    ASSERT_TRUE(mpSet->AddParent(H(first), false, true, false, false));
    ASSERT_TRUE(mpSet->AddParent(H(parent), false, true, false, false));
    first->SetKeyValue<int>("shadowed", 0, true);
    mpSet->SetKeyValue<int>("own", 0, true);
    for (const char* key : {"inherited", "shadowed", "own"}) Watch(mpSet, key, key);
    Flush();

    for (const char* key : {"inherited", "shadowed", "own"}) parent->SetKeyValue<int>(key, 7, true);
    EXPECT_EQ(Flush(), Log{"inherited=7"});
}

TEST_F(PropertySetCallbacksTest, AParentAddedWithItsKeysCallsTheSetThatGainedIt) {
    // mpSet -> middle -> parent. The keys the parent brings are told as changes of the set that gains it:
    // its own callbacks hear them; a set below, which inherits them from the parent, does not.
    PropertySet* middle = NewSet();
    PropertySet* parent = NewSet();
    parent->SetKeyValue<int>("k", 5, true);
    ASSERT_TRUE(mpSet->AddParent(H(middle), false, true, false, false));
    Watch(mpSet, "k", "below");
    Watch(middle, "k", "self");
    Flush();

    ASSERT_TRUE(middle->AddParent(H(parent), true, true, false, false));
    EXPECT_EQ(Flush(), Log{"self=5"});

    // Without notifying keys only the parent's addition is told, which no callback watches.
    PropertySet* other = NewSet();
    other->SetKeyValue<int>("k", 6, true);
    middle->RemoveParent(H(parent), PropertySet::eKeepKeys, false);
    Flush();
    ASSERT_TRUE(middle->AddParent(H(other), false, true, false, false));
    EXPECT_EQ(Flush(), Log{});
}

TEST_F(PropertySetCallbacksTest, AParentAddedWithItsKeysReachesListenersWhereverTheyAre) {
    // The set that gains the parent may have a listener of its own, a child that listens, or neither (the
    // end of an agent's line of sets): each is told exactly the listeners' keys, and the last nothing.
    struct Case {
        const char* name;
        bool ownListener;
        bool listeningChild;
        Log expected;
    };
    const Case cases[] = {
        {"own listener, no children", true, false, Log{"self=5"}},
        {"listening child only", false, true, Log{}},
        {"both", true, true, Log{"self=5"}},
        {"neither", false, false, Log{}},
    };
    for (const Case& c : cases) {
        PropertySet* gaining = NewSet();
        PropertySet* parent = NewSet();
        parent->SetKeyValue<int>("k", 5, true);
        if (c.listeningChild) {
            PropertySet* child = NewSet();
            ASSERT_TRUE(child->AddParent(H(gaining), false, true, false, false)) << c.name;
            Watch(child, "k", "below");
        }
        if (c.ownListener) Watch(gaining, "k", "self");
        Flush();
        ASSERT_TRUE(gaining->AddParent(H(parent), true, true, false, false)) << c.name;
        EXPECT_EQ(Flush(), c.expected) << c.name;
        int value = 0;
        EXPECT_TRUE(gaining->GetKeyValue<int>("k", value, PropertySet::eWithParents)) << c.name;
        EXPECT_EQ(value, 5) << c.name;
    }
}

TEST_F(PropertySetCallbacksTest, RuntimeSetsBelowAChangedSetAreMarkedModified) {
    // parent <- runtime child <- plain grandchild: nobody has callbacks; the runtime set below still learns
    // of changes to keys it inherits, and not of keys it holds itself.
    PropertySet* parent = NewSet();
    PropertySet* runtime = NewSet();
    PropertySet* below = NewSet();
    runtime->AddFlags(PropertySet::eRuntimeSet);
    ASSERT_TRUE(runtime->AddParent(H(parent), false, true, false, false));
    ASSERT_TRUE(below->AddParent(H(runtime), false, true, false, false));
    runtime->SetKeyValue<int>("own", 1, true);
    runtime->ClearModifiedState();

    parent->SetKeyValue<int>("own", 2, true);
    EXPECT_EQ(runtime->GetNotifyState() & PropertySet::eNotifyModified, 0u) << "its own key hides the parent's";
    parent->SetKeyValue<int>("inherited", 2, true);
    EXPECT_NE(runtime->GetNotifyState() & PropertySet::eNotifyModified, 0u);

    runtime->ClearModifiedState();
    below->SetKeyValue<int>("inherited", 3, true);
    EXPECT_EQ(runtime->GetNotifyState() & PropertySet::eNotifyModified, 0u) << "changes below do not go up";
}

TEST_F(PropertySetCallbacksTest, AChangeReachesListenersAndRuntimeSetsDownEveryBranch) {
    // top has the children a and b (in that order); a1 inherits from a, b1 from b. A key written in top
    // reaches a listener two children down on either branch, unless a set between holds the key itself.
    struct Case {
        const char* name;
        const char* listener;
        const char* runtime;
        const char* shadow;
        Log expected;
    };
    const Case cases[] = {
        {"nobody", nullptr, nullptr, nullptr, Log{}},
        {"first branch", "a1", nullptr, nullptr, Log{"a1=4"}},
        {"last branch", "b1", nullptr, nullptr, Log{"b1=4"}},
        {"the set itself", "top", nullptr, nullptr, Log{"top=4"}},
        {"runtime set on the first branch", nullptr, "a", nullptr, Log{}},
        {"runtime set at the end of the last branch", nullptr, "b1", nullptr, Log{}},
        {"listener below a runtime set", "b1", "b", nullptr, Log{"b1=4"}},
        {"shadowed on the way", "a1", "a1", "a", Log{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<std::string, PropertySet*> sets;
        for (const char* name : {"top", "a", "b", "a1", "b1"}) sets[name] = NewSet();
        if (c.runtime) sets[c.runtime]->AddFlags(PropertySet::eRuntimeSet);
        ASSERT_TRUE(sets["a"]->AddParent(H(sets["top"]), false, true, false, false));
        ASSERT_TRUE(sets["b"]->AddParent(H(sets["top"]), false, true, false, false));
        ASSERT_TRUE(sets["a1"]->AddParent(H(sets["a"]), false, true, false, false));
        ASSERT_TRUE(sets["b1"]->AddParent(H(sets["b"]), false, true, false, false));
        if (c.shadow) sets[c.shadow]->SetKeyValue<int>("k", 1, true);
        if (c.listener) Watch(sets[c.listener], "k", c.listener);
        for (auto& [name, set] : sets) set->ClearModifiedState();
        Flush();

        sets["top"]->SetKeyValue<int>("k", 4, true);
        for (auto& [name, set] : sets) {
            const bool marked = (set->GetNotifyState() & PropertySet::eNotifyModified) != 0;
            EXPECT_EQ(marked, c.runtime && name == c.runtime && !c.shadow) << name;
        }
        EXPECT_EQ(Flush(), c.expected);
    }
}

TEST_F(PropertySetCallbacksTest, AnAgentsLineOfSetsIsLinkedAndToldAsAnyOther) {
    // own <- transient <- runtime <- record, linked from the bottom up as a scene open links them. The
    // record's keys are told to the runtime set's own listeners when it gains the record (with notifyKeys),
    // and to nobody below; its runtime sets are marked; later changes reach a listener three sets down.
    struct Case {
        const char* name;
        bool notifyKeys;
        bool runtimeListens;
        bool ownListens;
        bool transientIsRuntime;
        Log expectedOnLink;
    };
    const Case cases[] = {
        {"nobody listens", true, false, false, false, Log{}},
        {"nobody listens, transient runtime", true, false, false, true, Log{}},
        {"the runtime set listens", true, true, false, false, Log{"runtime=5"}},
        {"the runtime set listens, keys not told", false, true, false, false, Log{}},
        {"the own set listens", true, false, true, false, Log{}},
        {"both listen", true, true, true, true, Log{"runtime=5"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PropertySet* own = NewSet();
        PropertySet* transient = NewSet();
        PropertySet* runtime = NewSet();
        PropertySet* record = NewSet();
        runtime->AddFlags(PropertySet::eRuntimeSet);
        if (c.transientIsRuntime) transient->AddFlags(PropertySet::eRuntimeSet);
        record->SetKeyValue<int>("k", 5, true);
        if (c.runtimeListens) Watch(runtime, "k", "runtime");
        if (c.ownListens) {
            Watch(own, "k", "own");
            Watch(own, "r", "own r");
        }
        ASSERT_TRUE(own->AddParent(H(transient), c.notifyKeys, true, false, false));
        ASSERT_TRUE(transient->AddParent(H(runtime), c.notifyKeys, true, false, false));
        Flush();
        runtime->ClearModifiedState();
        transient->ClearModifiedState();

        ASSERT_TRUE(runtime->AddParent(H(record), c.notifyKeys, true, false, false));
        EXPECT_NE(runtime->GetNotifyState() & PropertySet::eNotifyModified, 0u);
        EXPECT_EQ((transient->GetNotifyState() & PropertySet::eNotifyModified) != 0, c.transientIsRuntime);
        EXPECT_EQ(Flush(), c.expectedOnLink);

        record->SetKeyValue<int>("k", 6, true);
        runtime->SetKeyValue<int>("r", 1, true);
        Log later;
        if (c.runtimeListens) later.push_back("runtime=6");
        if (c.ownListens) later.push_back("own=6");
        if (c.ownListens) later.push_back("own r=1");
        Log heard = Flush();
        std::sort(heard.begin(), heard.end());
        std::sort(later.begin(), later.end());
        EXPECT_EQ(heard, later);
    }
}

TEST_F(PropertySetCallbacksTest, ACallbackThatChangesItsOwnKeyRunsTenTimes) {
    Incrementer incrementer{mpSet};
    mpSet->AddKeyCallback("k", NewMethod(&incrementer, &Incrementer::OnInt));
    mpSet->SetKeyValue<int>("k", 0, true);
    PropertySet::FlushPendingCallbacks();
    EXPECT_EQ(incrementer.mCalls, PropertySet::kMaxDispatchPasses);
    int value = 0;
    mpSet->GetKeyValue<int>("k", value, PropertySet::eOwnKeysOnly);
    EXPECT_EQ(value, PropertySet::kMaxDispatchPasses);
    // The change made by the last call was dropped.
    PropertySet::FlushPendingCallbacks();
    EXPECT_EQ(incrementer.mCalls, PropertySet::kMaxDispatchPasses);
}

// One object watching two keys, whose call for the second changes the first.
struct Relay {
    PropertySet* mpSet;
    std::vector<std::string>* mpLog;
    void OnA(int value) { mpLog->push_back("a=" + std::to_string(value)); }
    void OnB(int value) { mpSet->SetKeyValue<int>("a", value + 10, true); }
};

// A call of one object's callbacks calls again those that its later calls change, whether or not other
// changes were waiting when it began; those stay for the next flush.
TEST_F(PropertySetCallbacksTest, ACallForATargetCallsAgainWhatItsLaterCallsChange) {
    for (const bool otherPending : {false, true}) {
        SCOPED_TRACE(otherPending ? "another change waiting" : "nothing waiting");
        PropertySet* set = NewSet();
        set->SetKeyValue<int>("a", 1, true);
        set->SetKeyValue<int>("b", 2, true);
        set->SetKeyValue<int>("other", 3, true);
        Flush();
        Relay relay{set, &mLog};
        ASSERT_TRUE(set->AddKeyCallback("a", NewMethod(&relay, &Relay::OnA)));
        ASSERT_TRUE(set->AddKeyCallback("b", NewMethod(&relay, &Relay::OnB)));
        Watch(set, "other", "other");
        if (otherPending) set->SetKeyValue<int>("other", 4, true);

        set->CallAllKeyCallbacks(&relay);
        EXPECT_EQ(mLog, (Log{"a=1", "a=12"}));
        mLog.clear();
        set->RemoveAllKeyCallbacks(&relay);
        EXPECT_EQ(Flush(), otherPending ? Log{"other=4"} : Log{});
    }
}

TEST_F(PropertySetCallbacksTest, ImmediateDispatchDoesNotNest) {
    mpSet->AddFlags(PropertySet::eDispatchAtOnce);
    Watch(mpSet, "seen", "seen");
    mpSet->SetKeyValue<int>("seen", 3, true);
    EXPECT_EQ(mLog, Log{"seen=3"});
    mLog.clear();

    Incrementer incrementer{mpSet};
    mpSet->AddKeyCallback("k", NewMethod(&incrementer, &Incrementer::OnInt));
    mpSet->SetKeyValue<int>("k", 0, true);
    // The nested changes are taken by the running dispatch, pass by pass, not by nested dispatches.
    EXPECT_EQ(incrementer.mCalls, PropertySet::kMaxDispatchPasses);
}

TEST_F(PropertySetCallbacksTest, RemovedKeysCallWithTheParentsValueOrNotAtAll) {
    PropertySet* parent = NewSet();
    parent->SetKeyValue<int>("both", 1, true);
    ASSERT_TRUE(mpSet->AddParent(H(parent), false, true, false, false));
    mpSet->SetKeyValue<int>("both", 2, true);
    mpSet->SetKeyValue<int>("alone", 2, true);
    Watch(mpSet, "both", "both");
    Watch(mpSet, "alone", "alone");
    Flush();
    mpSet->RemoveKey("both");
    mpSet->RemoveKey("alone");
    EXPECT_EQ(Flush(), Log{"both=1"});
}

TEST_F(PropertySetCallbacksTest, RegistryAddsFindsAndRemoves) {
    Recorder* a = Watch(mpSet, "k", "a");
    Recorder* b = Watch(mpSet, "j", "b");
    auto* probe = NewMethod(a, &Recorder::OnInt);
    EXPECT_TRUE(mpSet->HasKeyCallback("k", nullptr));
    EXPECT_TRUE(mpSet->HasKeyCallback("k", probe));
    EXPECT_FALSE(mpSet->HasKeyCallback("j", probe));
    EXPECT_EQ(mpSet->GetNumKeyCallbackEntries(), 2);
    EXPECT_TRUE(mpSet->RemoveKeyCallback("k", *probe));
    EXPECT_FALSE(mpSet->RemoveKeyCallback("k", *probe));
    EXPECT_EQ(mpSet->GetNumKeyCallbackEntries(), 1);
    EXPECT_TRUE(mpSet->RemoveAllKeyCallbacks(b));
    EXPECT_FALSE(mpSet->RemoveAllKeyCallbacks(b));
    EXPECT_EQ(mpSet->GetNumKeyCallbackEntries(), 0);
    DeleteCallbackEntry(probe);
}

// Runs an action when called: a callback that removes callbacks of its set.
struct Actor {
    std::function<void()> mAct;
    void OnInt(int) { mAct(); }
};

// However a callback goes (each way of removing, outside any walk or from inside a dispatch or a call of one
// object's callbacks), the entries left empty are gone once the walks end, and only those.
TEST_F(PropertySetCallbacksTest, EntriesLeftEmptyByAnyRemovalAreGoneOnceTheWalksEnd) {
    struct Road {
        const char* name;
        // Removes the one callback of "gone" (made for doomed), or every callback for "clear".
        std::function<void(PropertySet* set, Recorder* doomed, FunctionBase* entry)> remove;
        int entriesLeft; // of "gone", "kept" and "actor"
    };
    const Road roads[] = {
        {"remove an equal one",
         [](PropertySet* set, Recorder* doomed, FunctionBase*) {
             FunctionBase* probe = NewMethod(doomed, &Recorder::OnInt);
             EXPECT_TRUE(set->RemoveKeyCallback("gone", *probe));
             DeleteCallbackEntry(probe);
         },
         2},
        {"remove this very entry",
         [](PropertySet* set, Recorder*, FunctionBase* entry) {
             EXPECT_TRUE(set->RemoveKeyCallbackEntry("gone", entry));
         },
         2},
        {"remove by target",
         [](PropertySet* set, Recorder* doomed, FunctionBase*) { EXPECT_TRUE(set->RemoveAllKeyCallbacks(doomed)); },
         2},
        {"clear", [](PropertySet* set, Recorder*, FunctionBase*) { set->ClearKeyCallbacks(); }, 0},
    };
    enum When { eOutside, eInDispatch, eInCallForTarget };
    for (const Road& road : roads)
        for (When when : {eOutside, eInDispatch, eInCallForTarget}) {
            SCOPED_TRACE(std::string(road.name) + ", way " + std::to_string(int(when)));
            PropertySet* set = NewSet();
            set->SetKeyValue<int>("gone", 1, true);
            set->SetKeyValue<int>("kept", 2, true);
            set->SetKeyValue<int>("actor", 3, true);
            Flush();
            mRecorders.push_back(Recorder{&mLog, "doomed"});
            Recorder* doomed = &mRecorders.back();
            FunctionBase* entry = NewMethod(doomed, &Recorder::OnInt);
            ASSERT_TRUE(set->AddKeyCallback("gone", entry));
            Watch(set, "kept", "kept");
            Actor actor;
            bool acted = false;
            actor.mAct = [&] {
                if (acted) return;
                acted = true;
                road.remove(set, doomed, entry);
            };
            ASSERT_TRUE(set->AddKeyCallback("actor", NewMethod(&actor, &Actor::OnInt)));
            ASSERT_EQ(set->GetNumKeyCallbackEntries(), 3);
            if (when == eOutside) {
                actor.OnInt(0);
            } else if (when == eInDispatch) {
                set->SetKeyValue<int>("actor", 4, true);
                set->DispatchPendingCallbacks(true);
            } else {
                set->CallAllKeyCallbacks(&actor);
            }
            EXPECT_TRUE(acted);
            EXPECT_EQ(set->GetNumKeyCallbackEntries(), road.entriesLeft);
            EXPECT_FALSE(set->HasKeyCallback("gone", nullptr));
            EXPECT_EQ(set->HasKeyCallback("kept", nullptr), road.entriesLeft > 0);
            set->ClearKeyCallbacks();
            EXPECT_EQ(set->GetNumKeyCallbackEntries(), 0);
            Flush();
        }
}

// Removes its own entry while being called, then others are still called safely.
struct SelfRemover {
    PropertySet* mpSet;
    std::vector<std::string>* mpLog;
    void OnInt(int value) {
        mpLog->push_back("remover=" + std::to_string(value));
        mpSet->RemoveAllKeyCallbacks(this);
        mpSet->RemoveKey("k");
    }
};

TEST_F(PropertySetCallbacksTest, CallbacksMayRemoveThemselvesAndTheKey) {
    SelfRemover remover{mpSet, &mLog};
    mpSet->AddKeyCallback("k", NewMethod(&remover, &SelfRemover::OnInt));
    Watch(mpSet, "k", "after");
    mpSet->SetKeyValue<int>("k", 5, true);
    EXPECT_EQ(Flush(), (Log{"remover=5", "after=5"}));
    EXPECT_EQ(mpSet->GetNumKeyCallbackEntries(), 1);
}

TEST_F(PropertySetCallbacksTest, CallAllPrimesTheTargetsCallbacksAndLeavesTheOthers) {
    mpSet->SetKeyValue<int>("a", 1, true);
    mpSet->SetKeyValue<int>("b", 2, true);
    Recorder* target = Watch(mpSet, "a", "target a");
    mpSet->AddKeyCallback("b", NewMethod(target, &Recorder::OnInt));
    Watch(mpSet, "a", "other");
    mpSet->SetKeyValue<int>("a", 3, true);

    mpSet->CallAllKeyCallbacks(target);
    EXPECT_EQ(mLog, (Log{"target a=3", "target a=2"}));
    mLog.clear();
    // The other callback still sees the pending change of "a".
    EXPECT_EQ(Flush(), (Log{"target a=3", "other=3"}));

    Set<void*> targets;
    targets.insert(target);
    mpSet->CallAllKeyCallbacks(targets);
    EXPECT_EQ(mLog, (Log{"target a=3", "target a=2"}));
    mLog.clear();
    mpSet->CallAllKeyCallbacks();
    EXPECT_EQ(mLog, (Log{"target a=3", "other=3", "target a=2"}));
}

// A file decides what type a key holds, not the code that watches it: a callback is only ever handed a value
// of the type it takes, whichever road the call comes by; the others are skipped with a message.
TEST_F(PropertySetCallbacksTest, CallbacksAreHandedOnlyValuesOfTheirOwnType) {
    propstest::ConsoleRecorder console("Callbacks");
    TextRecorder text{&mLog};
    Recorder* ints = Watch(mpSet, "k", "int");
    ASSERT_TRUE(mpSet->AddKeyCallback("k", NewMethod(&text, &TextRecorder::OnText)));
    const struct {
        const char* mRoad;
        std::function<void()> mCall;
    } roads[] = {
        {"flush", [&] {
             mpSet->SetKeyValue<int>("k", 5, true);
             PropertySet::FlushPendingCallbacks();
         }},
        {"call all", [&] { mpSet->CallAllKeyCallbacks(); }},
        {"call for a target", [&] { mpSet->CallAllKeyCallbacks(&text); }},
        {"dispatch", [&] {
             mpSet->SetKeyValue<int>("k", 6, true);
             mpSet->DispatchPendingCallbacks(true);
         }},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.mRoad);
        mLog.clear();
        console.Clear();
        road.mCall();
        for (const std::string& entry : mLog) EXPECT_EQ(entry.rfind("text=", 0), std::string::npos) << entry;
        EXPECT_TRUE(console.Contains("String")) << "the skipped callback is reported";
    }
    (void)ints;
    mLog.clear();
    mpSet->SetKeyValue<String>("k", String("words"), true);
    PropertySet::FlushPendingCallbacks();
    EXPECT_EQ(mLog, Log{"text=words"}) << "the int callback is skipped now";
}

// Deletes a set from inside a callback, as scripts do when a change makes an object go away.
struct SetDeleter {
    std::function<void()> mDelete;
    std::vector<std::string>* mpLog;
    void OnInt(int value) {
        mpLog->push_back("deleter=" + std::to_string(value));
        if (mDelete) mDelete();
        mDelete = nullptr;
    }
};

TEST_F(PropertySetCallbacksTest, ACallbackMayDeleteItsOwnSetOrASibling) {
    const struct {
        const char* mRoad;
        bool mbOwnSet;    // the callback deletes the set it watches, else the sibling child
        bool mbAtOnce;    // the children dispatch at the change, else at the flush
        bool mbPropagate; // the parent's dispatch reaches the children
    } cases[] = {
        {"own set, flush", true, false, false},
        {"sibling, notification", false, true, false},
        {"sibling, flush", false, false, false},
        {"sibling, propagated dispatch", false, false, true},
        {"own set, propagated dispatch", true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mRoad);
        mLog.clear();
        PropertySet* parent = NewSet();
        parent->SetKeyValue<int>("k", 1, true);
        PropertySet* first = NewSet();
        PropertySet* second = NewSet();
        for (PropertySet* child : {first, second}) {
            ASSERT_TRUE(child->AddParent(H(parent), false, true, false, false));
            if (c.mbAtOnce) child->AddFlags(PropertySet::eDispatchAtOnce);
        }
        PropertySet* doomed = c.mbOwnSet ? first : second;
        SetDeleter deleter{[this, doomed] { DeleteSet(doomed); }, &mLog};
        ASSERT_TRUE(first->AddKeyCallback("k", NewMethod(&deleter, &SetDeleter::OnInt)));
        Watch(first, "k", "first after");
        Watch(second, "k", "second");
        parent->SetKeyValue<int>("k", 2, true);
        if (c.mbPropagate) parent->DispatchPendingCallbacks(true);
        PropertySet::FlushPendingCallbacks();
        ASSERT_FALSE(mLog.empty());
        EXPECT_EQ(mLog.front(), "deleter=2");
        for (const std::string& entry : mLog) {
            if (c.mbOwnSet) {
                EXPECT_NE(entry, "first after=2") << "the set is gone: its other callbacks are not called";
            }
            else EXPECT_NE(entry, "second=2") << "the sibling is gone";
        }
        DeleteSet(c.mbOwnSet ? second : first);
        DeleteSet(parent);
    }
}

// Takes the embedded set a key holds.
struct SetReader {
    std::vector<std::string>* mpLog;
    PropertySet* mpOwner = nullptr;
    bool mbReplace = false;
    void OnSet(const PropertySet& set) {
        int value = -1;
        const_cast<PropertySet&>(set).GetKeyValue<int>("x", value, PropertySet::eOwnKeysOnly);
        mpLog->push_back("x=" + std::to_string(value));
        if (mbReplace) {
            mbReplace = false;
            PropertySet other;
            other.SetKeyValue<int>("x", 99, true);
            mpOwner->SetKeyValue<PropertySet>("inner", other, true);
        }
    }
};

// A callback may replace the embedded set that the others are about to be handed: they get the set the key
// holds when each is called.
TEST_F(PropertySetCallbacksTest, CallbacksOfAnEmbeddedSetSeeTheSetTheKeyHoldsWhenCalled) {
    PropertySet inner;
    inner.SetKeyValue<int>("x", 1, true);
    mpSet->SetKeyValue<PropertySet>("inner", inner, true);
    SetReader replacer{&mLog, mpSet, true};
    SetReader reader{&mLog, mpSet, false};
    ASSERT_TRUE(mpSet->AddKeyCallback("inner", NewMethod(&replacer, &SetReader::OnSet)));
    ASSERT_TRUE(mpSet->AddKeyCallback("inner", NewMethod(&reader, &SetReader::OnSet)));
    mpSet->CallAllKeyCallbacks();
    EXPECT_EQ(mLog, (Log{"x=1", "x=99"}));
    mLog.clear();
    replacer.mbReplace = true;
    mpSet->NotifyKeyValueChanged("inner");
    PropertySet::FlushPendingCallbacks();
    ASSERT_GE(mLog.size(), 2u);
    EXPECT_EQ(mLog[0], "x=99");
    EXPECT_EQ(mLog[1], "x=99");
}

// Two sets whose callbacks change each other's key would call back without end: one flush makes at most 150
// dispatches for each set that was queued when it began, and what is left waits for the next flush.
struct PingPong {
    PropertySet* mpOther;
    int* mpCalls;
    void OnInt(int value) {
        ++*mpCalls;
        mpOther->SetKeyValue<int>("k", value + 1, true);
    }
};

TEST_F(PropertySetCallbacksTest, AFlushMakesAtMost150DispatchesPerQueuedSet) {
    PropertySet* other = NewSet();
    int calls = 0;
    PingPong toOther{other, &calls};
    PingPong toThis{mpSet, &calls};
    ASSERT_TRUE(mpSet->AddKeyCallback("k", NewMethod(&toOther, &PingPong::OnInt)));
    ASSERT_TRUE(other->AddKeyCallback("k", NewMethod(&toThis, &PingPong::OnInt)));
    mpSet->SetKeyValue<int>("k", 0, true); // one set queued
    PropertySet::FlushPendingCallbacks();
    EXPECT_EQ(calls, PropertySet::kFlushDispatchesPerQueuedSet);
    EXPECT_EQ(PropertySet::kFlushDispatchesPerQueuedSet, 150);
    calls = 0;
    PropertySet::FlushPendingCallbacks();
    EXPECT_EQ(calls, 150) << "the next flush goes on from there";
    mpSet->ClearKeyCallbacks();
    other->ClearKeyCallbacks();
    PropertySet::FlushPendingCallbacks();
}

// A runtime set remembers that it changed until its reader clears the mark; a dispatch keeps it.
TEST_F(PropertySetCallbacksTest, ADispatchKeepsTheModifiedMarkOfARuntimeSet) {
    mpSet->AddFlags(PropertySet::eRuntimeSet);
    Watch(mpSet, "k", "watcher");
    mpSet->SetKeyValue<int>("k", 1, true);
    EXPECT_TRUE(mpSet->mNotifyState & PropertySet::eNotifyModified);
    EXPECT_EQ(Flush(), Log{"watcher=1"});
    EXPECT_TRUE(mpSet->mNotifyState & PropertySet::eNotifyModified) << "kept through the dispatch";
    EXPECT_FALSE(mpSet->mNotifyState & PropertySet::eNotifyQueued);
    EXPECT_EQ(mpSet->mNotifyState & ~uint32_t(PropertySet::eNotifyModified), 0u) << "nothing else is left";

    PropertySet* plain = NewSet();
    Watch(plain, "k", "plain");
    plain->SetKeyValue<int>("k", 2, true);
    EXPECT_EQ(Flush(), Log{"plain=2"});
    EXPECT_EQ(plain->mNotifyState, 0u) << "a set that is no runtime set keeps no mark";
}

TEST_F(PropertySetCallbacksTest, KeyFunctionsRouteValuesIntoAnotherSet) {
    PropertySet* destination = NewSet();
    mpSet->AddKeyCallback("source", PropertySet::CreateKeyFunction(destination, "copy"));
    mpSet->SetKeyValue<String>("source", String("routed"), true);
    Flush();
    String copy;
    EXPECT_TRUE(destination->GetKeyValue<String>("copy", copy, PropertySet::eOwnKeysOnly));
    EXPECT_EQ(copy, "routed");
}

TEST_F(PropertySetCallbacksTest, DestroyedSetsLeaveThePendingList) {
    PropertySet* doomed = NewSet();
    Watch(doomed, "k", "doomed");
    Watch(mpSet, "k", "kept");
    doomed->SetKeyValue<int>("k", 1, true);
    mpSet->SetKeyValue<int>("k", 2, true);
    DeleteSet(doomed);
    EXPECT_EQ(Flush(), Log{"kept=2"});
}

TEST_F(PropertySetCallbacksTest, SeveralKeysFoundAtOnceAnswerAsEachAlone) {
    // own set -> p1 -> generated -> p2 -> fork (q1, q2), then a line of 20 sets: the own key, keys along the
    // line, one a nearer set hides, one a generated set holds, keys past a set of two parents and past the
    // longest line the shared walk follows, a missing one, and more keys than one batch takes.
    PropertySet* p1 = NewSet();
    PropertySet* generated = NewSet();
    generated->AddFlags(PropertySet::eGeneratedSet);
    PropertySet* p2 = NewSet();
    PropertySet* q1 = NewSet();
    PropertySet* q2 = NewSet();
    std::vector<PropertySet*> line{q2};
    for (int i = 0; i < 20; ++i) {
        line.push_back(NewSet());
        ASSERT_TRUE(line[line.size() - 2]->AddParent(H(line.back()), false, true, false, false));
    }
    ASSERT_TRUE(mpSet->AddParent(H(p1), false, true, false, false));
    ASSERT_TRUE(p1->AddParent(H(generated), false, true, false, false));
    ASSERT_TRUE(generated->AddParent(H(p2), false, true, false, false));
    ASSERT_TRUE(p2->AddParent(H(q1), false, true, false, false));
    ASSERT_TRUE(p2->AddParent(H(q2), false, true, false, false));
    mpSet->SetKeyValue<int>("own", 1, true);
    p1->SetKeyValue<int>("near", 2, true);
    p1->SetKeyValue<int>("hidden", 3, true);
    p2->SetKeyValue<int>("hidden", 4, true);
    generated->SetKeyValue<int>("generated", 5, true);
    p2->SetKeyValue<int>("generated", 6, true);
    p2->SetKeyValue<int>("far", 7, true);
    q1->SetKeyValue<int>("forked", 8, true);
    q2->SetKeyValue<int>("forked", 9, true);
    q2->SetKeyValue<int>("second fork", 10, true);
    line[3]->SetKeyValue<int>("in the line", 11, true);
    line.back()->SetKeyValue<int>("line's end", 12, true);
    std::vector<std::string> names{"own", "near", "hidden", "generated", "far", "forked", "second fork",
                                   "in the line", "line's end", "missing"};
    for (int i = 0; i < 70; ++i) {
        names.push_back("many " + std::to_string(i));
        (i % 2 ? p2 : line.back())->SetKeyValue<int>(names.back().c_str(), i, true);
    }

    int32_t answered = 0;
    for (PropertySet* from : {mpSet, p1, line[1]}) {
        std::vector<Symbol> keys(names.begin(), names.end());
        std::vector<PropertySet::KeyInfo*> found(keys.size(), nullptr);
        from->FindKeysForCallbacks(keys.data(), found.data(), int32_t(keys.size()));
        for (size_t i = 0; i < keys.size(); ++i) {
            SCOPED_TRACE(names[i]);
            // As the callbacks of one key see it: the first holder, refused when it is a generated set.
            PropertySet::KeyInfo* alone = nullptr;
            PropertySet* owner = nullptr;
            from->FindKeyInfo(keys[i], &alone, &owner, PropertySet::eSearchParents);
            EXPECT_EQ(found[i], alone && !owner->HasFlags(PropertySet::eGeneratedSet) ? alone : nullptr);
            answered += found[i] != nullptr;
        }
    }
    EXPECT_EQ(answered, 78 + 77 + 37);
    // What the table must show: the generated set's key is refused, not passed over.
    PropertySet::KeyInfo* generatedKey = nullptr;
    const Symbol generatedName("generated");
    mpSet->FindKeysForCallbacks(&generatedName, &generatedKey, 1);
    EXPECT_EQ(generatedKey, nullptr);
    const Symbol forkedName("forked");
    PropertySet::KeyInfo* forkedKey = nullptr;
    p1->FindKeysForCallbacks(&forkedName, &forkedKey, 1);
    ASSERT_NE(forkedKey, nullptr);
    EXPECT_EQ(*static_cast<int*>(forkedKey->GetValue()), 8);
}

TEST_F(PropertySetCallbacksTest, CallForTargetStopsAtGeneratedSets) {
    PropertySet* generated = NewSet();
    generated->AddFlags(PropertySet::eGeneratedSet);
    generated->SetKeyValue<int>("k", 1, true);
    ASSERT_TRUE(mpSet->AddParent(H(generated), false, true, false, false));
    Callbacks list;
    Recorder a{&mLog, "a"};
    Recorder b{&mLog, "b"};
    list.Add(NewMethod(&a, &Recorder::OnInt));
    list.Add(NewMethod(&b, &Recorder::OnInt));
    bool others = false;
    EXPECT_EQ(list.CallForTarget(&a, mpSet, "k", &others), 0);
    EXPECT_TRUE(mLog.empty());
    mpSet->SetKeyValue<int>("k", 4, true);
    EXPECT_EQ(list.CallForTarget(&a, mpSet, "k", &others), 1);
    EXPECT_TRUE(others);
    EXPECT_EQ(mLog, Log{"a=4"});

    // A set's own call of one target's callbacks (a module binding its keys) answers the same.
    PropertySet* child = NewSet();
    ASSERT_TRUE(child->AddParent(H(generated), false, true, false, false));
    child->AddKeyCallback("k", NewMethod(&a, &Recorder::OnInt));
    mLog.clear();
    child->CallAllKeyCallbacks(&a);
    EXPECT_TRUE(mLog.empty());
    child->SetKeyValue<int>("k", 7, true);
    child->CallAllKeyCallbacks(&a);
    EXPECT_EQ(mLog, Log{"a=7"});
    child->RemoveAllKeyCallbacks(&a);
}

} // namespace
