/*
 * Exercises the keys of a property set: typed storage, lookup through parents, copying, removal
 * and redirection, and the state that must follow each change, such as handle records, checksums
 * and layout stamps. Tests start from the fixture's new set, link further sets to it with
 * AddParent where inheritance matters, and then check both the set and its parents. The last
 * argument of SetKeyValue decides whether a key that is only inherited gets a copy in the set
 * itself. Lookups either stay with the set's own keys or go on through the parents in the order
 * they were added.
 */
#include "props/PropsTestSupport.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

namespace {

using propstest::ConsoleRecorder;
using propstest::PropsTest;

class PropertySetKeysTest : public PropsTest {
protected:
    // Stores a, reads it back every way, then replaces it by b.
    template <class T, class Equal>
    void RoundTrip(const char* key, const T& a, const T& b, Equal equal) {
        // Many types run through this helper in one test, so the key name in the trace tells which
        // of them failed.
        SCOPED_TRACE(key);
        PropertySet& set = *mpSet;
        EXPECT_TRUE(set.SetKeyValue<T>(key, a, true));
        EXPECT_EQ(set.GetKeyType(key), TypeDescriptionOf<T>());
        {
            T out{};
            ASSERT_TRUE(set.GetKeyValue<T>(key, out, PropertySet::eOwnKeysOnly));
            EXPECT_TRUE(equal(out, a));
        }
        T* stored = set.GetKeyValuePtr<T>(key, false);
        ASSERT_NE(stored, nullptr);
        EXPECT_TRUE(equal(*stored, a));
        // The typed and the untyped getter must answer the same address, that of the stored value
        // and not of a copy.
        EXPECT_EQ(stored, set.GetBlindKeyValue(key, false));
        // The second value has the same type and key, so it replaces the first and adds no key. It
        // is read back in the mode that also searches parents, where the set's own key must win.
        EXPECT_TRUE(set.SetKeyValue<T>(key, b, true));
        T out{};
        ASSERT_TRUE(set.GetKeyValue<T>(key, out, PropertySet::eWithParents));
        EXPECT_TRUE(equal(out, b));
    }
    template <class T>
    void RoundTrip(const char* key, const T& a, const T& b) {
        // Types with an equality operator use this shorter form; the others pass their own
        // comparison.
        RoundTrip(key, a, b, [](const T& x, const T& y) { return x == y; });
    }

    void SetUp() override {
        PropsTest::SetUp();
        mpSet = NewSet();
    }
    PropertySet* mpSet = nullptr;
};

TEST_F(PropertySetKeysTest, EveryDescribedValueTypeRoundTrips) {
    RoundTrip<bool>("bool", true, false);
    RoundTrip<signed char>("int8", -5, 100);
    // 200 does not fit a signed char, so a mix-up of the two 8-bit types would show up as -56.
    RoundTrip<unsigned char>("uint8", 200, 1);
    RoundTrip<short>("int16", -30000, 12);
    RoundTrip<unsigned short>("uint16", 65000, 3);
    RoundTrip<int>("int32", -123456, 0x7FFFFFFF);
    RoundTrip<unsigned int>("uint32", 0xFFFFFFFFu, 42u);
    // The low 32 bits of both numbers are zero, so a key that kept only half of the value would
    // read back 0. The shifts need a long of 64 bits.
    RoundTrip<long>("int64", -(1L << 40), 1L << 62);
    RoundTrip<unsigned long>("uint64", ~0UL, 9UL);
    RoundTrip<float>("float", 1.25f, -0.5f);
    RoundTrip<double>("double", 3.0e100, -2.5);
    RoundTrip<String>("String", String("a text too long for the short-string buffer"), String());
    RoundTrip<Symbol>("Symbol", Symbol("name"), Symbol());

    PropertySet* target = NewNamedSet("target.prop");
    RoundTrip<Handle<PropertySet>>("Handle", H(target), Handle<PropertySet>());

    List<Handle<PropertySet>> list;
    list.push_back(H(target));
    RoundTrip<List<Handle<PropertySet>>>("List", list, List<Handle<PropertySet>>());

    PropertySet inner;
    inner.SetKeyValue<int>("x", 5, true);
    // The stored set has its own address, so it is compared by content through IsEquivalent.
    RoundTrip<PropertySet>("PropertySet", inner, PropertySet(),
                           [](const PropertySet& x, const PropertySet& y) {
                               return const_cast<PropertySet&>(x).IsEquivalent(const_cast<PropertySet&>(y));
                           });
    // One key for each RoundTrip call above: eleven arithmetic types, String, Symbol, Handle, List
    // and PropertySet.
    EXPECT_EQ(mpSet->GetNumKeys(false), 16);
}

TEST_F(PropertySetKeysTest, GettersNeverConvert) {
    mpSet->SetKeyValue<int>("k", 3, true);
    // A forced set may change the type of an existing key: the int record now holds a float, and
    // the key count stays 1.
    ASSERT_TRUE(mpSet->SetKeyValue<float>("k", 2.5f, true));
    int asInt = -1;
    EXPECT_FALSE(mpSet->GetKeyValue<int>("k", asInt, PropertySet::eWithParents));
    // A getter that fails on the type leaves the caller's variable as it was.
    EXPECT_EQ(asInt, -1);
    EXPECT_EQ(mpSet->GetKeyValuePtr<int>("k", true), nullptr);
    float asFloat = 0.0f;
    EXPECT_TRUE(mpSet->GetKeyValue<float>("k", asFloat, PropertySet::eOwnKeysOnly));
    EXPECT_EQ(asFloat, 2.5f);
    EXPECT_EQ(mpSet->GetNumKeys(false), 1);
}

TEST_F(PropertySetKeysTest, UnforcedSetsLeaveInheritedKeysAlone) {
    PropertySet* grandparent = NewSet();
    PropertySet* parent = NewSet();
    grandparent->SetKeyValue<int>("k", 1, true);
    ASSERT_TRUE(parent->AddParent(H(grandparent), false, true, false, false));
    ASSERT_TRUE(mpSet->AddParent(H(parent), false, true, false, false));

    // The key is found two levels up, so the call reports success although it stores nothing here
    // and leaves the inherited 1 in place.
    EXPECT_TRUE(mpSet->SetKeyValue<int>("k", 2, false));
    EXPECT_FALSE(mpSet->ExistKey("k", false));
    int value = 0;
    EXPECT_TRUE(mpSet->GetKeyValue<int>("k", value, PropertySet::eWithParents));
    EXPECT_EQ(value, 1);

    // Forcing creates an own key that hides the inherited one; the grandparent's value must not
    // change with it.
    EXPECT_TRUE(mpSet->SetKeyValue<int>("k", 2, true));
    EXPECT_TRUE(mpSet->ExistKey("k", false));
    EXPECT_TRUE(grandparent->GetKeyValue<int>("k", value, PropertySet::eOwnKeysOnly));
    EXPECT_EQ(value, 1);

    // An unforced set of a key nobody has creates it.
    EXPECT_TRUE(mpSet->SetKeyValue<int>("fresh", 7, false));
    EXPECT_TRUE(mpSet->ExistKey("fresh", false));
}

TEST_F(PropertySetKeysTest, LookupModesAndTheFirstKeyFound) {
    PropertySet* a = NewSet();
    PropertySet* b = NewSet();
    a->SetKeyValue<int>("k", 1, true);
    b->SetKeyValue<float>("k", 2.0f, true);
    b->SetKeyValue<float>("only b", 3.0f, true);
    // The order of these two calls matters: parents are searched in the order they were added, so
    // the int in a is met before the float in b.
    ASSERT_TRUE(mpSet->AddParent(H(a), false, true, false, false));
    ASSERT_TRUE(mpSet->AddParent(H(b), false, true, false, false));

    float f = 0.0f;
    // The int of the first parent ends the search: the float behind it is not read.
    EXPECT_FALSE(mpSet->GetKeyValue<float>("k", f, PropertySet::eWithParents));
    // The address getter goes on to the next parent instead.
    EXPECT_EQ(mpSet->GetKeyValuePtr<float>("k", true), b->GetKeyValuePtr<float>("k", false));
    // No earlier parent has this name, so the search reaches b.
    EXPECT_TRUE(mpSet->GetKeyValue<float>("only b", f, PropertySet::eWithParents));
    // Neither of these modes looks into the parents, so a key that only b holds is not found.
    for (int32_t mode : {0, 2}) EXPECT_FALSE(mpSet->GetKeyValue<float>("only b", f, mode));
    // The type query also goes through the parents and answers with the first key found, here the
    // int of a.
    EXPECT_EQ(mpSet->GetKeyType("k"), TypeDescriptionOf<int>());
    EXPECT_EQ(mpSet->GetBlindKeyValue("k", false), nullptr);
    EXPECT_EQ(mpSet->GetBlindKeyValue("k", true), a->GetBlindKeyValue("k", false));
}

TEST_F(PropertySetKeysTest, CreateKeyKeepsOneRecordAndResetsTheValue) {
    mpSet->SetKeyValue<int>("k", 9, true);
    PropertySet::KeyInfo* before = mpSet->FindKeyInfo("k", PropertySet::eSearchOwnKeys);
    ASSERT_TRUE(mpSet->CreateKey("k", TypeDescriptionOf<String>()));
    // CreateKey on an existing name reuses its record, so a KeyInfo pointer taken earlier still
    // leads to the key. Only the type and value are new: the int 9 gives way to an empty String.
    EXPECT_EQ(mpSet->FindKeyInfo("k", PropertySet::eSearchOwnKeys), before);
    EXPECT_EQ(mpSet->GetNumKeys(false), 1);
    String* text = mpSet->GetKeyValuePtr<String>("k", false);
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->empty());
}

TEST_F(PropertySetKeysTest, RemovingAndListingKeys) {
    for (const char* name : {"c", "a", "b"}) mpSet->SetKeyValue<int>(name, 1, true);
    PropertySet* parent = NewSet();
    parent->SetKeyValue<int>("a", 2, true);
    parent->SetKeyValue<int>("p", 2, true);
    ASSERT_TRUE(mpSet->AddParent(H(parent), false, true, false, false));

    Set<Symbol> keys;
    mpSet->GetKeys(keys, false);
    EXPECT_EQ(keys.size(), 3u);
    // Names are added to the same container, where duplicates collapse: own a, b, c and the
    // parent's a, p give four names.
    mpSet->GetKeys(keys, true);
    EXPECT_EQ(keys, (Set<Symbol>{"a", "b", "c", "p"}));
    // The count adds up keys set by set, 3 + 2, so "a" counts twice here although GetKeys lists it
    // once.
    EXPECT_EQ(mpSet->GetNumKeys(true), 5);

    EXPECT_TRUE(mpSet->RemoveKey("a"));
    // After the first removal "a" is only inherited. RemoveKey looks at own keys and does not
    // touch the parent's, so it answers false both here and for "p".
    EXPECT_FALSE(mpSet->RemoveKey("a"));
    EXPECT_FALSE(mpSet->RemoveKey("p"));
    EXPECT_TRUE(mpSet->ExistKey("a", true));
    EXPECT_TRUE(mpSet->ExistKeyInParents("a"));
    EXPECT_TRUE(mpSet->IsKeyLocal("b"));

    // Clearing empties this set only; the two keys left in the second count are the parent's.
    mpSet->ClearKeys(false);
    EXPECT_EQ(mpSet->GetNumKeys(false), 0);
    EXPECT_EQ(mpSet->GetNumKeys(true), 2);
}

TEST_F(PropertySetKeysTest, SharedGrandparentsAreCountedOnce) {
    PropertySet* grandparent = NewSet();
    PropertySet* left = NewSet();
    PropertySet* right = NewSet();
    grandparent->SetKeyValue<int>("g1", 1, true);
    grandparent->SetKeyValue<int>("g2", 1, true);
    left->SetKeyValue<int>("l", 1, true);
    right->SetKeyValue<int>("r", 1, true);
    ASSERT_TRUE(left->AddParent(H(grandparent), false, true, false, false));
    ASSERT_TRUE(right->AddParent(H(grandparent), false, true, false, false));
    ASSERT_TRUE(mpSet->AddParent(H(left), false, true, false, false));
    ASSERT_TRUE(mpSet->AddParent(H(right), false, true, false, false));
    mpSet->SetKeyValue<int>("own", 1, true);
    // One key each from the set, left and right, plus the grandparent's two counted once: 5.
    // Counting the grandparent through both paths would give 7.
    EXPECT_EQ(mpSet->GetNumKeys(true), 1 + 1 + 1 + 2);
}

TEST_F(PropertySetKeysTest, MakeKeysLocalCopiesInheritedValues) {
    PropertySet* parent = NewSet();
    parent->SetKeyValue<String>("text", String("inherited"), true);
    PropertySet embedded;
    embedded.SetKeyValue<int>("deep", 4, true);
    parent->SetKeyValue<PropertySet>("nested", embedded, true);
    ASSERT_TRUE(mpSet->AddParent(H(parent), false, true, false, false));

    EXPECT_EQ(mpSet->MakeKeysLocal("missing"), nullptr);
    // The answer is the record now held by the set itself, with a copy of the inherited value.
    // Asking again finds that own key and returns the same record.
    PropertySet::KeyInfo* text = mpSet->MakeKeysLocal("text");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(mpSet->FindKeyInfo("text", PropertySet::eSearchOwnKeys), text);
    EXPECT_EQ(*static_cast<String*>(text->GetValue()), "inherited");
    EXPECT_EQ(mpSet->MakeKeysLocal("text"), text);

    // An embedded set is not copied key by key. The local one starts with no keys and inherits
    // from the parent's embedded set, so "deep" reads 4 through the parents while the own count
    // stays 0.
    ASSERT_NE(mpSet->MakeKeysLocal("nested"), nullptr);
    PropertySet* local = mpSet->GetEmbeddedPropertySet("nested", false);
    ASSERT_NE(local, nullptr);
    EXPECT_NE(local, parent->GetEmbeddedPropertySet("nested", false));
    EXPECT_EQ(local->GetNumKeys(false), 0);
    int deep = 0;
    EXPECT_TRUE(local->GetKeyValue<int>("deep", deep, PropertySet::eWithParents));
    EXPECT_EQ(deep, 4);
}

TEST_F(PropertySetKeysTest, RedundantKeysAreDroppedUnlessTypedDifferentlyOrHeldByScripts) {
    PropertySet* parent = NewSet();
    parent->SetKeyValue<int>("same", 1, true);
    parent->SetKeyValue<int>("other value", 1, true);
    parent->SetKeyValue<int>("other type", 1, true);
    // An int 1 and an unsigned 1 have the same bytes, so comparing bytes alone would wrongly drop
    // this key. The types have to match too.
    parent->SetKeyValue<unsigned int>("same bytes, other type", 1u, true);
    parent->SetKeyValue<int>("script", 1, true);
    ASSERT_TRUE(mpSet->AddParent(H(parent), false, true, false, false));
    // These sets must be forced: unforced ones would find each name in the parent and store
    // nothing.
    mpSet->SetKeyValue<int>("same", 1, true);
    mpSet->SetKeyValue<int>("other value", 2, true);
    mpSet->SetKeyValue<float>("other type", 1.0f, true);
    mpSet->SetKeyValue<int>("same bytes, other type", 1, true);
    mpSet->SetKeyValue<int>("script", 1, true);
    // This key equals the parent's in type and value, so the flag is the only thing that keeps it.
    mpSet->FindKeyInfo("script", PropertySet::eSearchOwnKeys)->mFlags |= PropertySet::eKeyScriptReference;

    // The result is the number of keys removed, here only "same".
    EXPECT_EQ(mpSet->RemoveKeysMatchingParents(), 1);
    EXPECT_FALSE(mpSet->ExistKey("same", false));
    for (const char* kept : {"other value", "other type", "same bytes, other type", "script"})
        EXPECT_TRUE(mpSet->ExistKey(kept, false)) << kept;
}

TEST_F(PropertySetKeysTest, CopiesTakeKeysParentsAndTwoFlags) {
    PropertySet* parent = NewSet();
    parent->SetKeyValue<int>("p", 1, true);
    ASSERT_TRUE(mpSet->AddParent(H(parent), false, true, false, false));
    mpSet->SetKeyValue<String>("s", String("text"), true);
    // Of these two flags a copy takes only eDispatchAtOnce. The version set below is not taken
    // either, and the copy starts at 0.
    mpSet->AddFlags(PropertySet::eDispatchAtOnce | PropertySet::eRuntimeSet);
    mpSet->mPropVersion = 3;

    PropertySet copy(*mpSet);
    EXPECT_TRUE(copy.IsEquivalent(*mpSet));
    EXPECT_TRUE(copy.HasAllKeysOf(*mpSet));
    EXPECT_TRUE(copy.HasFlags(PropertySet::eDispatchAtOnce));
    EXPECT_FALSE(copy.HasFlags(PropertySet::eRuntimeSet));
    EXPECT_EQ(copy.mPropVersion, 0);
    EXPECT_TRUE(copy.HasParent(H(parent), false));

    PropertySet assigned;
    assigned.SetKeyValue<int>("kept", 1, true);
    // Assignment merges into the set: "kept" survives beside the keys taken over. That is why
    // assigned has all keys of the source and yet is not equivalent to it.
    assigned = *mpSet;
    EXPECT_TRUE(assigned.ExistKey("kept", false));
    EXPECT_TRUE(assigned.HasAllKeysOf(*mpSet));
    EXPECT_FALSE(assigned.IsEquivalent(*mpSet));

    // The copy owns its values, so changing its text leaves the source as it was and the two stop
    // being equivalent.
    copy.SetKeyValue<String>("s", String("changed"), true);
    EXPECT_FALSE(copy.IsEquivalent(*mpSet));
}

TEST_F(PropertySetKeysTest, RedirectedSetsCreateChangeAndRemoveInTheTarget) {
    PropertySet* target = NewSet();
    mpSet->SetRedirect(H(target));
    // The redirect holds one lock on the target's record, which is given back when the redirect is
    // cleared at the end.
    EXPECT_EQ(target->GetHandleObjectInfo()->GetLockCount(), 1);

    mpSet->SetKeyValue<int>("k", 1, true);
    // ExistKey does not follow the redirect. It looks at the set's own keys, which stay empty
    // while the changes go to the target.
    EXPECT_FALSE(mpSet->ExistKey("k", false));
    EXPECT_TRUE(target->ExistKey("k", false));
    EXPECT_TRUE(mpSet->CreateKey("c", TypeDescriptionOf<int>()));
    EXPECT_TRUE(target->ExistKey("c", false));
    EXPECT_TRUE(mpSet->RemoveKey("k"));
    EXPECT_FALSE(target->ExistKey("k", false));
    // Clearing follows the redirect as well and takes away "c", the key still left in the target.
    mpSet->ClearKeys(false);
    EXPECT_EQ(target->GetNumKeys(false), 0);

    mpSet->SetRedirect(Handle<PropertySet>());
    EXPECT_EQ(target->GetHandleObjectInfo()->GetLockCount(), 0);
}

TEST_F(PropertySetKeysTest, ChangesToANamedSetPinItsRecord) {
    PropertySet* named = NewNamedSet("named.prop");
    HandleObjectInfo* record = named->GetHandleObjectInfo();
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(named->IsNamed());
    EXPECT_FALSE(record->HasFlags(HandleObjectInfo::eNonPurgable));
    // One change has two effects: the record can no longer be purged, and the set is marked as
    // modified since it was written.
    named->SetKeyValue<int>("k", 1, true);
    EXPECT_TRUE(record->HasFlags(HandleObjectInfo::eNonPurgable));
    EXPECT_TRUE(named->HasFlags(PropertySet::eModifiedSinceWrite));

    // An in-memory set's generated record is not pinned.
    PropertySet* anonymous = NewSet();
    // The returned handle is dropped at once. The call is here because it gives the set its
    // generated record, which the check below reads.
    H(anonymous);
    anonymous->SetKeyValue<int>("k", 1, true);
    EXPECT_FALSE(anonymous->GetHandleObjectInfo()->HasFlags(HandleObjectInfo::eNonPurgable));
}

TEST_F(PropertySetKeysTest, EmbeddedSetsOfNamedSetsAreResources) {
    PropertySet* named = NewNamedSet("S");
    PropertySet inner;
    inner.SetKeyValue<int>("x", 1, true);
    named->SetKeyValue<PropertySet>("K", inner, true);
    PropertySet* embedded = named->GetEmbeddedPropertySet("K", false);
    ASSERT_NE(embedded, nullptr);
    EXPECT_TRUE(embedded->HasFlags(PropertySet::eEmbeddedSet));

    // An embedded set's resource name is made from the CRCs of the owner's name and of the key, in
    // decimal and joined by a hyphen. Both parts are needed, since different sets may use the same
    // key.
    const String name = String::Format("%llu-%llu Embedded Properties", (unsigned long long)Symbol("S").GetCRC(),
                                       (unsigned long long)Symbol("K").GetCRC());
    EXPECT_EQ(PropertySet::GetEmbeddedName(named->GetHandleObjectInfo(), "K"), name);
    // A handle made from nothing but the name must lead to the very object stored in the key.
    Handle<PropertySet> byName{Symbol(name)};
    EXPECT_EQ(byName.GetObject(), embedded);
    HandleObjectInfo* record = embedded->GetHandleObjectInfo();
    // While the value is stored, its record is pinned and holds one lock.
    EXPECT_TRUE(record->HasFlags(HandleObjectInfo::eNonPurgable));
    EXPECT_EQ(record->GetLockCount(), 1);

    // Replacing the value gives the record back: it no longer leads to the old set.
    named->SetKeyValue<int>("K", 2, true);
    EXPECT_EQ(record->GetLockCount(), 0);
    EXPECT_EQ(record->GetObject(), nullptr);
}

TEST_F(PropertySetKeysTest, ClearingANamedSetGivesBackItsEmbeddedSetsRecords) {
    // Each way of emptying a named set must leave no record leading to a freed embedded set.
    const struct {
        const char* mName;
        void (*mClear)(PropertySet&);
    } cases[] = {
        {"ClearKeys", [](PropertySet& set) { set.ClearKeys(false); }},
        {"ClearKeys dropping callbacks", [](PropertySet& set) { set.ClearKeys(true); }},
        {"Clear", [](PropertySet& set) { set.Clear(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mName);
        // Each case gets a name of its own, so no case meets records left by the one before.
        PropertySet* named = NewNamedSet(String::Format("Cleared %s", c.mName).c_str());
        PropertySet inner;
        inner.SetKeyValue<int>("x", 1, true);
        named->SetKeyValue<PropertySet>("K", inner, true);
        PropertySet* embedded = named->GetEmbeddedPropertySet("K", false);
        ASSERT_NE(embedded, nullptr);
        // The record is fetched before clearing because the embedded set is gone afterwards; the
        // record itself can still be examined.
        HandleObjectInfo* record = embedded->GetHandleObjectInfo();
        ASSERT_EQ(record->GetObject(), embedded);

        c.mClear(*named);
        EXPECT_FALSE(named->ExistKey("K", false));
        EXPECT_EQ(record->GetLockCount(), 0);
        EXPECT_EQ(record->GetObject(), nullptr);
    }
}

TEST_F(PropertySetKeysTest, AGeneratedRecordStillNamedByHandlesIsRetired) {
    PropertySet* set = NewSet();
    // This handle outlives the set on purpose: its reference keeps the record alive after the
    // deletion.
    const Handle<PropertySet> handle = H(set);
    HandleObjectInfo* record = handle.GetHandleObjectInfo();
    // The name is saved first because retiring the record changes it.
    const Symbol oldName = record->GetObjectName();
    EXPECT_TRUE(set->HasFlags(PropertySet::eGeneratedRecord));
    EXPECT_EQ(handle.GetObject(), set);

    // The record cannot go while the handle refers to it, so it is renamed, emptied and marked as
    // failed to load. The handle then answers null, and nothing is left in the table under the old
    // address.
    DeleteSet(set);
    EXPECT_NE(record->GetObjectName(), oldName);
    EXPECT_EQ(record->GetObject(), nullptr);
    EXPECT_TRUE(record->HasFlags(HandleObjectInfo::eLoadFailed));
    EXPECT_EQ(handle.GetObject(), nullptr);
    EXPECT_FALSE(HandleObjectInfoTable::Contains(ResourceAddress(oldName, eResourceScheme_OxCache)));
}

TEST_F(PropertySetKeysTest, AGeneratedRecordCountsTheTableTheSetAndEachHandle) {
    PropertySet* set = NewSet();
    Handle<PropertySet> first = set->GetHandleToSelf();
    HandleObjectInfo* record = first.GetHandleObjectInfo();
    ASSERT_NE(record, nullptr);
    const Symbol name = record->GetObjectName();
    // The three references are the table's, the set's own and that of first.
    EXPECT_EQ(record->GetRefCount(), 3);

    // A second call answers the same record with one more reference.
    Handle<PropertySet> second = set->GetHandleToSelf();
    EXPECT_EQ(second.GetHandleObjectInfo(), record);
    EXPECT_EQ(record->GetRefCount(), 4);
    second.Clear();
    first.Clear();
    // Both handles are gone, so 4 - 2 leaves the references of the table and of the set. That is
    // enough to keep the record in the table.
    EXPECT_EQ(record->GetRefCount(), 2);
    EXPECT_TRUE(HandleObjectInfoTable::Contains(ResourceAddress(name, eResourceScheme_OxCache)));

    // Without handles the set's own reference goes with it, and the transient record leaves the table.
    DeleteSet(set);
    EXPECT_FALSE(HandleObjectInfoTable::Contains(ResourceAddress(name, eResourceScheme_OxCache)));
}

TEST_F(PropertySetKeysTest, ChildrenOfARemovedEmbeddedSetMoveToTheOneItInherited) {
    // parent.K = inherited; set.K = removed, which inherits from inherited; child.K inherits from removed.
    PropertySet* parent = NewSet();
    parent->SetKeyValue<PropertySet>("K", PropertySet(), true);
    PropertySet* inherited = parent->GetEmbeddedPropertySet("K", false);
    inherited->AddFlags(PropertySet::eEmbeddedSet);
    inherited->SetKeyValue<int>("deep", 3, true);
    mpSet->SetKeyValue<PropertySet>("K", PropertySet(), true);
    // With the last argument true, AddParent also links embedded sets under the same key: this
    // set's K gains the parent's K as its own parent.
    ASSERT_TRUE(mpSet->AddParent(H(parent), false, true, false, true));
    PropertySet* removed = mpSet->GetEmbeddedPropertySet("K", false);
    ASSERT_TRUE(removed->HasParent(H(inherited), false));

    PropertySet* child = NewSet();
    child->SetKeyValue<PropertySet>("K", PropertySet(), true);
    PropertySet* childK = child->GetEmbeddedPropertySet("K", false);
    childK->AddFlags(PropertySet::eEmbeddedSet);
    ASSERT_TRUE(child->AddParent(H(mpSet), false, true, false, true));
    ASSERT_TRUE(childK->HasParent(H(removed), false));

    // The removed set is still listed as a parent of childK, so removal has to relink childK
    // first. It goes to the set that the removed one inherited from, and values such as "deep"
    // stay reachable.
    ASSERT_TRUE(mpSet->RemoveKey("K"));
    EXPECT_TRUE(childK->HasParent(H(inherited), false));
    // Exactly one parent means that the link was replaced: the removed set is out of the list and
    // the inherited one is there once.
    EXPECT_EQ(childK->GetParentList().size(), 1u);
    int deep = 0;
    EXPECT_TRUE(childK->GetKeyValue<int>("deep", deep, PropertySet::eWithParents));
    EXPECT_EQ(deep, 3);
}

TEST_F(PropertySetKeysTest, OnlyValuesFoldIntoTheStateChecksum) {
    PropertySet* other = NewSet();
    mpSet->SetKeyValue<int>("a", 1, true);
    other->SetKeyValue<int>("a", 1, true);
    // The two keys now hold the same value under different flags, and their checksums must still
    // agree.
    other->FindKeyInfo("a", PropertySet::eSearchOwnKeys)->mFlags = PropertySet::eKeyScriptReference;
    MetaClassDescription* keyType = TypeDescriptionOf<PropertySet::KeyInfo>();
    const uint32_t one = 1;
    // The expected result is the CRC of the value's four bytes alone, started from 0. Folding in
    // the flags or the type would change it.
    EXPECT_EQ(MetaComputeStateChecksum(mpSet->FindKeyInfo("a", 1), keyType), CRC32(0, &one, 4));
    EXPECT_EQ(MetaComputeStateChecksum(other->FindKeyInfo("a", 1), keyType), CRC32(0, &one, 4));

    MetaClassDescription* mapType = TypeDescriptionOf<PropertySet::KeyMap>();
    mpSet->SetKeyValue<String>("b", String("text"), true);
    // The checksum of the whole map reaches into the values, so changing only the text of "b" must
    // change it.
    const uint32_t before = MetaComputeStateChecksum(&mpSet->mKeyMap, mapType);
    mpSet->SetKeyValue<String>("b", String("other"), true);
    EXPECT_NE(MetaComputeStateChecksum(&mpSet->mKeyMap, mapType), before);
    // A record with no type or value has nothing to fold in, and the operation says so instead of
    // giving a checksum.
    PropertySet::KeyInfo empty;
    MetaStateChecksumData data;
    EXPECT_EQ(MetaPerformOperation(&empty, keyType, nullptr, MetaOperation_StateChecksum, &data),
              eMetaOp_NotApplicable);
}

TEST_F(PropertySetKeysTest, EqualValuesChangeNothingUnlessTheOptionIsOn) {
    PropertySet* named = NewNamedSet("equal.prop");
    named->SetKeyValue<String>("k", String("v"), true);
    HandleObjectInfo* record = named->GetHandleObjectInfo();
    // Creating the key pinned the record and marked the set. Both marks are removed so that the
    // next checks see only what the repeated set does.
    record->SetNonPurgable(false);
    named->ClearFlags(PropertySet::eModifiedSinceWrite);

    named->SetKeyValue<String>("k", String("v"), true);
    EXPECT_FALSE(named->HasFlags(PropertySet::eModifiedSinceWrite));
    // The option is switched on for the class, not for one set. From here on, storing an equal
    // value counts as a change and marks the set again.
    PropertySet::SetCallbacksForUnchangedKeySets(true);
    named->SetKeyValue<String>("k", String("v"), true);
    EXPECT_TRUE(named->HasFlags(PropertySet::eModifiedSinceWrite));
}

} // namespace

namespace {
// Caches of value addresses trust them while the stamp stays: it must move whenever an address could go stale.
TEST_F(PropertySetKeysTest, TheLayoutStampMovesWhenValueAddressesMayGoStale) {
    PropertySet& set = *mpSet;
    set.SetKeyValue<int32_t>("n", 1, true);
    set.SetKeyValue<String>("text", String("a"), true);
    set.SetKeyValue<PropertySet>("nested", PropertySet(), true);
    // The cases run in this order on one set and build on each other: the third stores the 2 that
    // the first left behind, and "m" has to be made before it can be removed.
    const struct {
        const char* what;
        std::function<void()> change;
        bool moves;
    } cases[] = {
        {"a value of the same type", [&] { set.SetKeyValue<int32_t>("n", 2, true); }, false},
        {"a text in place", [&] { set.SetKeyValue<String>("text", String("b"), true); }, false},
        {"the same value again", [&] { set.SetKeyValue<int32_t>("n", 2, true); }, false},
        {"a key made", [&] { set.SetKeyValue<int32_t>("m", 1, true); }, true},
        {"a key removed", [&] { set.RemoveKey("m"); }, true},
        {"a value of another type", [&] { set.SetKeyValue<float>("n", 1.0f, true); }, true},
        {"a value kept in a block replaced", [&] {
             PropertySet nested;
             nested.SetKeyValue<int32_t>("inner", 1, true);
             set.SetKeyValue<PropertySet>("nested", nested, true);
         }, true},
        {"every key cleared", [&] { set.ClearKeys(false); }, true},
    };
    for (const auto& c : cases) {
        // The stamp is read again before every change, so a case is judged only by its own effect.
        const uint64_t before = set.GetLayoutStamp();
        c.change();
        EXPECT_EQ(set.GetLayoutStamp() != before, c.moves) << c.what;
    }
    PropertySet other;
    EXPECT_NE(other.GetLayoutStamp(), set.GetLayoutStamp()) << "stamps are never shared";
}

// Stamps are handed out on every thread that makes or changes sets (loaders read sets too): however the
// threads interleave, and past any block of stamps one thread may take at once, no two are equal.
TEST_F(PropertySetKeysTest, StampsMadeOnSeveralThreadsAreNeverShared) {
    constexpr int32_t kThreads = 4;
    constexpr int32_t kChanges = 6000;
    // The outer vector gets its full size before any thread starts, and each thread appends only
    // to its own element. That is why no lock is needed here.
    std::vector<std::vector<uint64_t>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int32_t t = 0; t < kThreads; ++t)
        threads.emplace_back([&seen, t] {
            PropertySet set;
            seen[t].push_back(set.GetLayoutStamp());
            // Every pass starts without "n", so storing it makes a key and removing it takes one
            // away, and both move the stamp. Changing the value in place would leave the stamp
            // alone and record the same number twice.
            for (int32_t i = 0; i < kChanges; ++i) {
                set.SetKeyValue<int32_t>("n", i, true);
                seen[t].push_back(set.GetLayoutStamp());
                set.RemoveKey("n");
                seen[t].push_back(set.GetLayoutStamp());
            }
        });
    for (std::thread& thread : threads) thread.join();
    std::vector<uint64_t> all;
    for (const std::vector<uint64_t>& stamps : seen) all.insert(all.end(), stamps.begin(), stamps.end());
    // Each thread records one stamp for the new set and two for each pass: 4 * (2 * 6000 + 1) =
    // 48004.
    ASSERT_EQ(all.size(), size_t(kThreads) * (2 * kChanges + 1));
    std::sort(all.begin(), all.end());
    // Sorting puts equal stamps next to each other, so comparing neighbours is enough. It also
    // puts the smallest first, which lets the check below show that no stamp is 0.
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
    EXPECT_NE(all.front(), 0u);
}
} // namespace

namespace {
// Lookups skip a set's tree for names it cannot hold: whatever the number of keys (beyond one per bit of the
// summary too), every key made is found, in its set and through a child, and a removed or cleared one is not.
TEST_F(PropertySetKeysTest, EveryKeyMadeIsFoundAndEveryRemovedOneIsNot) {
    for (int32_t count : {1, 5, 64, 300}) {
        SCOPED_TRACE(count);
        PropertySet* parent = NewSet();
        PropertySet* child = NewSet();
        ASSERT_TRUE(child->AddParent(H(parent), false, true, false, false));
        auto name = [](int32_t i) { return Symbol(("key " + std::to_string(i)).c_str()); };
        for (int32_t i = 0; i < count; ++i) ASSERT_TRUE(parent->SetKeyValue<int32_t>(name(i), i, true));
        // Checks the whole range at one moment: keys below removedBelow must be missing and the
        // rest present, both in the parent and through the child. With count 5 and removedBelow 2,
        // keys 0 and 1 are missing and 2 to 4 are found.
        auto expectKeys = [&](int32_t removedBelow, const char* when) {
            SCOPED_TRACE(when);
            for (int32_t i = 0; i < count; ++i) {
                const bool present = i >= removedBelow;
                int32_t value = -1;
                EXPECT_EQ(parent->GetKeyValue<int32_t>(name(i), value, PropertySet::eOwnKeysOnly), present) << i;
                EXPECT_EQ(child->GetKeyValue<int32_t>(name(i), value, PropertySet::eWithParents), present) << i;
                if (present) {
                    EXPECT_EQ(value, i);
                }
                // Reading through the child must not leave a copy of the key there.
                EXPECT_EQ(child->FindKeyInfo(name(i), PropertySet::eSearchOwnKeys), nullptr) << i;
            }
            // These fifty names were not stored in either set. A summary may fail to rule such a
            // name out, but the lookup must still end without finding it.
            for (int32_t i = count; i < count + 50; ++i)
                EXPECT_FALSE(child->ExistKey(name(i), true)) << "never made: " << i;
        };
        expectKeys(0, "made");
        // Integer division: a count of 1 removes nothing, 5 removes two keys and 300 removes 150.
        for (int32_t i = 0; i < count / 2; ++i) ASSERT_TRUE(parent->RemoveKey(name(i)));
        expectKeys(count / 2, "half removed");
        parent->ClearKeys(false);
        // Passing count as the limit means that every key is expected to be missing.
        expectKeys(count, "cleared");
        // The same names are made again after clearing, so a summary that was not brought up to
        // date would hide them.
        for (int32_t i = 0; i < count; ++i) ASSERT_TRUE(parent->SetKeyValue<int32_t>(name(i), i, true));
        expectKeys(0, "made again");
        // Keys the child holds itself answer before the parent's, and only in the child.
        for (int32_t i = 0; i < count; i += 2) ASSERT_TRUE(child->SetKeyValue<int32_t>(name(i), i + 1000, true));
        for (int32_t i = 0; i < count; ++i) {
            int32_t value = -1;
            EXPECT_TRUE(child->GetKeyValue<int32_t>(name(i), value, PropertySet::eWithParents)) << i;
            EXPECT_EQ(value, i % 2 == 0 ? i + 1000 : i) << i;
            EXPECT_EQ(child->GetKeyValue<int32_t>(name(i), value, PropertySet::eOwnKeysOnly), i % 2 == 0) << i;
            EXPECT_TRUE(parent->GetKeyValue<int32_t>(name(i), value, PropertySet::eOwnKeysOnly)) << i;
            EXPECT_EQ(value, i) << i;
        }
        // A copy holds the same names.
        PropertySet copy(*parent);
        // Only own keys are asked for, so the copy must find each name in itself.
        for (int32_t i = 0; i < count; ++i) EXPECT_TRUE(copy.ExistKey(name(i), false)) << i;
    }
}
} // namespace
