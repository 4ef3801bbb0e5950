/*
 * Builds small trees of resource locations out of in-memory fakes and checks how a name is
 * searched for, collected and turned into an address. The fixture starts the location system with
 * a fresh root before a test and shuts it down afterwards, so a test may leave its locations
 * undeleted. The helpers register a location without hanging it anywhere; it takes part in a
 * search from the root once AddChild has linked it to something below the root. Tear-down then
 * demands that both the logical and the concrete registry are empty. The last test runs searches
 * on several threads while the main thread changes the tree.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <initializer_list>
#include <map>
#include <thread>
#include <vector>

#include "GameEngine/resource/ResourceConcreteLocation.h"
#include "GameEngine/resource/ResourceDirectory.h"
#include "GameEngine/resource/ResourceLogicalLocation.h"
#include "GameEngine/stream/DataStreamMemory.h"

namespace resourcelocationtest {

// A concrete location over a fixed set of names, standing in for a folder or an archive.
class FakeLocation final : public ResourceConcreteLocation {
public:
    // The folder text becomes the location's own address, so two fakes made with the same text
    // have equal addresses even though they are different objects. The lookup by address in the
    // registry test depends on that.
    FakeLocation(const Symbol& name, const char* folder, bool canCreate)
        : ResourceConcreteLocation(name), mAddress(folder, eResourceScheme_File), mbCanCreate(canCreate) {}

    // Adds to the set without clearing it, as a walk over several locations needs. An empty
    // pattern lets each name through. The return value is mbAnswer and says nothing about matches:
    // a location can add names and still report failure, which is what the collecting test uses.
    bool GetResourceSymbols(ResourceSymbolSet& names, const String& pattern) override {
        for (const auto& [symbol, text] : mNames)
            if (pattern.empty() || WildcardMatch(pattern.c_str(), text.c_str())) names.insert(symbol);
        return mbAnswer;
    }
    ResourceAddress GetAddress() override { return mAddress; }
    bool HasResource(const Symbol& name) override { return mNames.count(name) != 0; }
    uint32_t GetAccess(const Symbol& name) override { return HasResource(name) ? 1 : 0; }
    bool SetAccess(const Symbol&, uint32_t) override { return false; }
    bool MakeWritable(const Symbol&) override { return false; }
    bool ReservedTest(const Symbol&) override { return false; }
    // There is no stored content, so the length of the name's text serves as the size: "a.prop"
    // gives 6. The early return leaves info untouched for an unknown name and also keeps
    // mNames[name] from inserting an empty entry.
    bool GetResourceInfo(const Symbol& name, ResourceLocationInfo& info) override {
        if (!HasResource(name)) return false;
        info.mSize = mNames[name].size();
        return true;
    }
    // Gives the spelling the name was stored with, or an empty text when it is not held. It uses
    // find because operator[] would add the name and make HasResource true from then on.
    String GetResourceName(const Symbol& name) override {
        const auto found = mNames.find(name);
        return found == mNames.end() ? String() : found->second;
    }
    // A held name gets a new stream with no content on each call. The fake keeps no reference to
    // it, so bytes written to one stream are not seen through the next.
    Ptr<DataStream> OpenResource(const Symbol& name, uint32_t, int32_t) override {
        if (!HasResource(name)) return nullptr;
        return CreateMemoryStream(name, 0, eMemoryStreamAlloc_EngineHeap);
    }
    bool DeleteResource(const Symbol& name) override { return mNames.erase(name) != 0; }
    // A refusal is a null stream with nothing recorded. On success the name is entered before the
    // stream is made, so HasResource already answers true when the caller gets it. Since the map
    // is keyed by Symbol, creating a held name again in other letter case replaces its spelling
    // and adds no second entry.
    Ptr<DataStream> CreateResource(const String& name, uint32_t) override {
        if (!mbCanCreate) return nullptr;
        mNames[Symbol(name)] = name;
        return CreateMemoryStream(Symbol(name), 0, eMemoryStreamAlloc_EngineHeap);
    }

    // The key serves lookups, which ignore letter case; the value keeps the spelling, which the
    // wildcard match and GetResourceName need.
    std::map<Symbol, String> mNames;
    ResourceAddress mAddress;
    // When false, CreateResource answers null, as a location that cannot be written to would.
    bool mbCanCreate;
    // The answer of GetResourceSymbols. Setting it to false does not stop the names from being
    // collected.
    bool mbAnswer = true;
};

class ResourceLocationTest : public ::testing::Test {
protected:
    // A fatal failure here makes the test framework skip the test body, so the tests can use
    // mpRoot without checking it.
    void SetUp() override {
        mpRoot = ResourceLocations::Initialize();
        ASSERT_NE(mpRoot, nullptr);
    }
    // The hook goes first, so one set by a test cannot carry over into the next. Some tests have
    // already shut the system down or deleted the root by now, so Shutdown has to accept being
    // called in that state. The two counts catch a location left in either registry.
    void TearDown() override {
        ResourceConcreteLocation::SetResourceCreatedHook(nullptr);
        ResourceLocations::Shutdown();
        EXPECT_EQ(ResourceLogicalLocation::GetCount(), 0u);
        EXPECT_EQ(ResourceConcreteLocation::GetRegisteredCount(), 0u);
    }

    // Makes a registered fake with the address folder "/fake/<name>/", so Fake("A", ...) lives in
    // "/fake/A/". It is not part of the tree until a test adds it as a child. The pointer is valid
    // until Delete or the shutdown; the caller does not free it in any other way.
    FakeLocation* Fake(const char* name, std::initializer_list<const char*> names, bool canCreate = false) {
        const String folder = String("/fake/") + name + "/";
        FakeLocation* location =
            ResourceLogicalLocation::New<FakeLocation>(Symbol(name), folder.c_str(), canCreate);
        for (const char* n : names) location->mNames[Symbol(n)] = n;
        return location;
    }
    // A plain node that holds no names of its own and can only answer through its children. Like a
    // fake, it starts outside the tree.
    ResourceLogicalLocation* Logical(const char* name) {
        return ResourceLogicalLocation::New<ResourceLogicalLocation>(Symbol(name));
    }

    // Borrowed from the location system. It dangles once a test has called Shutdown, ShutdownAll
    // or Delete on it, so it must not be used after that.
    ResourceLogicalLocation* mpRoot = nullptr;
};

// The key for children in tests that do not care about keys. Removing a child takes the same key
// and the same child that were given when it was added.
const Symbol kKey("Set");


// The greater number is searched first, and between equals the child added first wins. So 10 and
// 20 give the second, 10 and 10 the first, and -5 against -10 the first, because signs count as
// usual.
TEST_F(ResourceLocationTest, PriorityDecidesWhichLocationHoldsAName) {
    struct Case {
        int32_t first;
        int32_t second;
        bool secondWins;
    } cases[] = {{10, 20, true}, {20, 10, false}, {10, 10, false}, {5, 10000, true}, {-5, -10, false}, {-10, 0, true}};
    for (const Case& c : cases) {
        // This parent is not hung below the root: Locate starts at the node it is called on, so a
        // detached subtree can be searched by itself.
        ResourceLogicalLocation* parent = Logical("parent");
        FakeLocation* a = Fake("A", {"a.prop"});
        FakeLocation* b = Fake("B", {"a.prop"});
        ASSERT_TRUE(parent->AddChild(kKey, c.first, a));
        ASSERT_TRUE(parent->AddChild(kKey, c.second, b));
        EXPECT_EQ(parent->Locate(Symbol("a.prop")).Get(), c.secondWins ? b : a) << c.first << " " << c.second;
        // Each case builds its own three locations. Deleting them here keeps the registries from
        // filling up with further locations named "A" and "B" from earlier rounds.
        ResourceLogicalLocation::Delete(parent);
        ResourceLogicalLocation::Delete(a);
        ResourceLogicalLocation::Delete(b);
    }
}

// The list is kept in falling priority, with later equals behind earlier ones. A enters at 5, B at
// 7 goes ahead of it, C at 5 goes behind A, and A under the second key goes behind C: B, A, C, A.
// The key plays no part in the order.
TEST_F(ResourceLocationTest, ChildrenKeepTheirOrderAndAreRemovedByKeyAndChild) {
    FakeLocation* a = Fake("A", {});
    FakeLocation* b = Fake("B", {});
    FakeLocation* c = Fake("C", {});
    const Symbol other("Other");
    mpRoot->AddChild(kKey, 5, a);
    mpRoot->AddChild(kKey, 7, b);
    mpRoot->AddChild(other, 5, c);
    mpRoot->AddChild(other, 5, a); // the same child under a second key

    std::vector<Symbol> names, keys;
    std::vector<int32_t> priorities;
    // The three lists are parallel: the same index in each describes one child entry, so A appears
    // twice, once for each key it hangs under.
    mpRoot->GetChildren(names, keys, priorities);
    EXPECT_EQ(names, (std::vector<Symbol>{Symbol("B"), Symbol("A"), Symbol("C"), Symbol("A")}));
    EXPECT_EQ(keys, (std::vector<Symbol>{kKey, kKey, other, other}));
    EXPECT_EQ(priorities, (std::vector<int32_t>{7, 5, 5, 5}));

    mpRoot->RemoveChild(Symbol("Nope"), a); // right child, wrong key
    mpRoot->RemoveChild(kKey, c);           // right key, wrong child
    EXPECT_EQ(mpRoot->GetChildCount(), 4u);
    // Takes out just the entry of A under this key. A stays in the list under the other one, as
    // the shorter list below shows.
    mpRoot->RemoveChild(other, a);
    // Emptied first, so that the next comparison sees the second answer alone.
    names.clear();
    keys.clear();
    priorities.clear();
    mpRoot->GetChildren(names, keys, priorities);
    EXPECT_EQ(names, (std::vector<Symbol>{Symbol("B"), Symbol("A"), Symbol("C")}));
    mpRoot->RemoveAllChildren();
    EXPECT_EQ(mpRoot->GetChildCount(), 0u);
}

// True from a collecting call means that no location reported a failure, not that something was
// found. Finding nothing shows in the untouched containers, and for a single name in a null
// pointer or an empty address.
TEST_F(ResourceLocationTest, ALocationWithoutChildrenFindsNothing) {
    ResourceLogicalLocation* empty = Logical("empty");
    ResourceSymbolSet symbols;
    ResourceNameSet names;
    ResourceAddressMap addresses;
    ResourceLocationMap locations;
    EXPECT_TRUE(empty->GetResourceSymbols(symbols));
    EXPECT_TRUE(empty->GetResourceNames(names));
    EXPECT_TRUE(empty->GetResourceAddresses(addresses));
    EXPECT_TRUE(empty->GetResourceLocations(locations));
    EXPECT_TRUE(symbols.empty() && names.empty() && addresses.empty() && locations.empty());
    EXPECT_FALSE(empty->Locate(Symbol("a.prop")));
    EXPECT_TRUE(empty->AddressOf(Symbol("a.prop")).IsEmpty());
}

// The failing child has the higher priority and is visited first. A walk that stopped at its false
// would miss "g.prop", so both names must be there while the combined answer is still false.
TEST_F(ResourceLocationTest, CollectingVisitsEveryChildAndAndsTheAnswers) {
    FakeLocation* failing = Fake("F", {"f.prop"});
    FakeLocation* fine = Fake("G", {"g.prop"});
    failing->mbAnswer = false;
    ResourceLogicalLocation* parent = Logical("parent");
    parent->AddChild(kKey, 10, failing);
    parent->AddChild(kKey, 5, fine);
    ResourceSymbolSet symbols;
    EXPECT_FALSE(parent->GetResourceSymbols(symbols));
    EXPECT_EQ(symbols, (ResourceSymbolSet{Symbol("f.prop"), Symbol("g.prop")}));
}

// A concrete location can have children as well as names of its own. Its children are asked before
// its own names, even at priority -100: "a.prop" comes from the inner one, while "b.prop", which
// the inner one lacks, falls back to the outer.
TEST_F(ResourceLocationTest, AConcreteLocationsChildrenComeBeforeItself) {
    FakeLocation* outer = Fake("Outer", {"a.prop", "b.prop"});
    FakeLocation* inner = Fake("Inner", {"a.prop"});
    mpRoot->AddChild(kKey, 0, outer);
    outer->AddChild(kKey, -100, inner);
    EXPECT_EQ(ResourceLogicalLocation::LocateConcrete(Symbol("a.prop")).Get(), inner);
    EXPECT_EQ(ResourceLogicalLocation::LocateConcrete(Symbol("b.prop")).Get(), outer);
    EXPECT_FALSE(ResourceLogicalLocation::LocateConcrete(Symbol("c.prop")));
}

// Priorities are compared between the children of one parent and not across the tree. At the root
// 100 beats 1, so the whole high branch is searched first, and the -1000 of Deep is not weighed
// against the 1000 of Shallow.
TEST_F(ResourceLocationTest, AHighPrioritySubtreeIsSearchedWholeFirst) {
    ResourceLogicalLocation* high = Logical("high");
    ResourceLogicalLocation* low = Logical("low");
    FakeLocation* deep = Fake("Deep", {"a.prop"});
    FakeLocation* shallow = Fake("Shallow", {"a.prop"});
    mpRoot->AddChild(kKey, 100, high);
    mpRoot->AddChild(kKey, 1, low);
    high->AddChild(kKey, -1000, deep); // a low priority inside the high subtree
    low->AddChild(kKey, 1000, shallow);
    EXPECT_EQ(ResourceLogicalLocation::LocateConcrete(Symbol("a.prop")).Get(), deep);
}

// First, at priority 2, is visited before Second, at 1. Both hold "a.prop", so the maps get three
// entries and not four, and the shared name keeps the address and location of First.
TEST_F(ResourceLocationTest, TheFirstHolderVisitedKeepsItsAddress) {
    FakeLocation* first = Fake("First", {"a.prop", "x.prop"});
    FakeLocation* second = Fake("Second", {"a.prop", "b.prop"});
    mpRoot->AddChild(kKey, 2, first);
    mpRoot->AddChild(kKey, 1, second);

    ResourceAddressMap addresses;
    EXPECT_TRUE(ResourceLocations::GetAddressMap(addresses));
    ASSERT_EQ(addresses.size(), 3u);
    EXPECT_EQ(addresses[Symbol("a.prop")], first->GetAddress().Assign(Symbol("a.prop")));
    EXPECT_EQ(addresses[Symbol("b.prop")], second->GetAddress().Assign(Symbol("b.prop")));

    ResourceLocationMap locations;
    // The question mark stands for one character, so this pattern fits all three names and the
    // result has the same size as the search without a pattern.
    EXPECT_TRUE(ResourceLocations::GetLocationMap(locations, String("?.prop")));
    ASSERT_EQ(locations.size(), 3u);
    EXPECT_EQ(locations[Symbol("a.prop")].Get(), first);
    EXPECT_EQ(locations[Symbol("b.prop")].Get(), second);

    // Maps are added to, never cleared: a later search keeps what an earlier one found.
    ResourceAddressMap seeded{{Symbol("a.prop"), ResourceAddress(Symbol("kept"))}};
    // The pattern shuts out "b.prop" and "x.prop", and "a.prop" is already in the map, so nothing
    // is added and nothing is replaced.
    ResourceLocations::GetAddressMap(seeded, String("a*"));
    EXPECT_EQ(seeded.size(), 1u);
    EXPECT_EQ(seeded[Symbol("a.prop")], ResourceAddress(Symbol("kept")));

    ResourceNameSet names;
    // Patterns ignore letter case, and the names come back as they were stored, not as the pattern
    // spells them. The set also reduces the two holders of "a.prop" to one entry.
    ResourceLocations::GetNames(names, String("*.PROP"));
    EXPECT_EQ(names, (ResourceNameSet{String("a.prop"), String("b.prop"), String("x.prop")}));
    ResourceSymbolSet symbols;
    ResourceLocations::GetSymbols(symbols, String("x*"));
    EXPECT_EQ(symbols, (ResourceSymbolSet{Symbol("x.prop")}));

    EXPECT_TRUE(ResourceLocations::Contains(Symbol("B.PROP")));
    EXPECT_FALSE(ResourceLocations::Contains(Symbol("c.prop")));
    EXPECT_EQ(ResourceLocations::AddressOf(Symbol("a.prop")), first->GetAddress().Assign(Symbol("a.prop")));
    EXPECT_TRUE(ResourceLocations::AddressOf(Symbol("c.prop")).IsEmpty());
}

// An address starting with "locator:" is resolved by searching the tree for the resource name, one
// starting with "logical:" by finding the location of that name. Both end at the same file
// address, whose parent is the folder's own address. An unknown resource or location gives an
// empty address.
TEST_F(ResourceLocationTest, AddressesResolveThroughTheTree) {
    // The brackets and the slash belong to the location's name, because the "logical:" texts below
    // refer to it with them.
    FakeLocation* folder = Fake("<Fake>/", {"a.prop"});
    mpRoot->AddChild(kKey, 0, folder);
    const ResourceAddress located = ResourceAddress("locator:a.prop").Resolve();
    EXPECT_EQ(located.GetKind(), eResourceScheme_File);
    EXPECT_EQ(located.GetName(), Symbol("a.prop"));
    ASSERT_NE(located.GetParent(), nullptr);
    EXPECT_EQ(*located.GetParent(), folder->GetAddress());
    EXPECT_EQ(ResourceAddress("logical:<Fake>/").Resolve(), folder->GetAddress());
    const ResourceAddress inLogical = ResourceAddress("logical:<Fake>/a.prop").Resolve();
    EXPECT_EQ(inLogical, located);
    EXPECT_TRUE(ResourceAddress("locator:b.prop").Resolve().IsEmpty());
    EXPECT_TRUE(ResourceAddress("logical:<None>/").Resolve().IsEmpty());

    // With no tree left, resolving must answer an empty address and not reach for a deleted root.
    // Tear-down then shuts the system down a second time.
    ResourceLocations::Shutdown();
    EXPECT_TRUE(ResourceAddress("locator:a.prop").Resolve().IsEmpty());
}

// Two locations may share a name, and a lookup answers the one made last. Both fakes also have the
// folder "/fake/Same/", so even a search by the older one's address finds the newer.
TEST_F(ResourceLocationTest, TheRegistryFindsTheNewestAndCountsWithoutOwning) {
    FakeLocation* older = Fake("Same", {});
    FakeLocation* newer = Fake("Same", {});
    EXPECT_EQ(ResourceConcreteLocation::FindByName(Symbol("Same")).Get(), newer);
    EXPECT_EQ(ResourceLogicalLocation::Find(Symbol("Same")).Get(), newer);
    EXPECT_EQ(ResourceConcreteLocation::FindByAddress(older->GetAddress()).Get(), newer); // same folder text
    EXPECT_FALSE(ResourceConcreteLocation::FindByName(Symbol("Other")));

    {
        // The concrete and the logical class count their references separately. One pointer of
        // each kind gives 1 and 1; with a shared counter both would read 2.
        Ptr<ResourceConcreteLocation> held(older);
        Ptr<ResourceLogicalLocation> heldLogical(older);
        EXPECT_EQ(older->GetRefCount(), 1);
        EXPECT_EQ(static_cast<ResourceLogicalLocation*>(older)->GetRefCount(), 1);
    }
    // Counts reaching zero delete nothing.
    EXPECT_EQ(older->GetRefCount(), 0);
    EXPECT_EQ(ResourceConcreteLocation::GetRegisteredCount(), 2u);

    ResourceSymbolSet names;
    ResourceConcreteLocation::GetAllNames(names);
    EXPECT_EQ(names, ResourceSymbolSet{Symbol("Same")});
    names.clear();
    ResourceLogicalLocation::GetAllNames(names);
    // The root is a logical location named "<>" and shows up here, but not in the concrete list
    // above. The two locations called "Same" are one entry in a set of names.
    EXPECT_EQ(names, (ResourceSymbolSet{Symbol("Same"), Symbol("<>")}));

    // Once the newest is gone, the older one with the same name is found again, so it was hidden
    // and not replaced.
    ResourceLogicalLocation::Delete(newer);
    EXPECT_EQ(ResourceConcreteLocation::FindByName(Symbol("Same")).Get(), older);

    // The pattern is the symbol's own text form, not a literal written here. One match means the
    // root did not fit it.
    const ResourceLogicalLocationSet matching = ResourceLogicalLocation::FindMatching(Symbol("Same").AsString());
    ASSERT_EQ(matching.size(), 1u);
    EXPECT_EQ(matching.begin()->Get(), older);
}

// The chain is root, a, b, c. Adding the root below c, a below b, or a below itself would close a
// ring, and a walk down the children would have no end. A null child is refused too. Each refusal
// answers false and must leave the tree searchable, as the last line checks.
TEST_F(ResourceLocationTest, LoopsAreRefused) {
    ResourceLogicalLocation* a = Logical("a");
    ResourceLogicalLocation* b = Logical("b");
    FakeLocation* c = Fake("c", {"x"});
    ASSERT_TRUE(mpRoot->AddChild(kKey, 0, a));
    ASSERT_TRUE(a->AddChild(kKey, 0, b));
    ASSERT_TRUE(b->AddChild(kKey, 0, c));
    EXPECT_FALSE(c->AddChild(kKey, 0, mpRoot));
    EXPECT_FALSE(b->AddChild(kKey, 0, a));
    EXPECT_FALSE(a->AddChild(kKey, 0, a));
    EXPECT_FALSE(a->AddChild(kKey, 0, nullptr));
    EXPECT_TRUE(mpRoot->AddChild(kKey, 0, c)); // a second path to c is no loop
    EXPECT_EQ(ResourceLogicalLocation::LocateConcrete(Symbol("x")).Get(), c);
}

// Doomed hangs both below the root and below the set. Deleting it removes both entries, so each
// parent drops from two children to one, and "a.prop" is then found in Backup through the set.
TEST_F(ResourceLocationTest, DeletingALocationTakesItOutOfEveryChildList) {
    FakeLocation* doomed = Fake("Doomed", {"a.prop"});
    FakeLocation* backup = Fake("Backup", {"a.prop"});
    ResourceLogicalLocation* set = Logical("set");
    mpRoot->AddChild(kKey, 10, doomed);
    mpRoot->AddChild(kKey, 5, set);
    set->AddChild(kKey, 0, doomed);
    set->AddChild(kKey, 0, backup);
    ResourceLogicalLocation::Delete(doomed);
    EXPECT_EQ(mpRoot->GetChildCount(), 1u);
    EXPECT_EQ(set->GetChildCount(), 1u);
    EXPECT_EQ(ResourceLogicalLocation::LocateConcrete(Symbol("a.prop")).Get(), backup);
    EXPECT_FALSE(ResourceConcreteLocation::FindByName(Symbol("Doomed")));

    // The root can be deleted like any other location. Searches then find nothing, but collecting
    // still answers true, as it does for a location without children.
    ResourceLogicalLocation::Delete(mpRoot);
    EXPECT_FALSE(ResourceLocations::GetRoot());
    EXPECT_FALSE(ResourceLogicalLocation::LocateConcrete(Symbol("a.prop")));
    ResourceNameSet names;
    EXPECT_TRUE(ResourceLocations::GetNames(names));
    EXPECT_TRUE(names.empty());
}

TEST_F(ResourceLocationTest, CreatingAResourceTellsTheHook) {
    // Static so that the hook, a lambda that captures nothing, can reach it. It therefore outlives
    // the test body and is emptied before use, in case the test is run more than once in a
    // process.
    static std::vector<ResourceAddress> sCreated;
    sCreated.clear();
    ResourceConcreteLocation::SetResourceCreatedHook(
        [](const ResourceAddress& address) { sCreated.push_back(address); });
    FakeLocation* writable = Fake("W", {}, true);
    FakeLocation* readOnly = Fake("R", {}, false);
    // Of the three calls only the first creates something. A refused creation and a null location
    // both give a null stream, and neither may reach the hook, so exactly one address is recorded.
    EXPECT_TRUE(ResourceConcreteLocation::OpenResourceStream(writable, String("new.prop"), 2));
    EXPECT_FALSE(ResourceConcreteLocation::OpenResourceStream(readOnly, String("new.prop"), 2));
    EXPECT_FALSE(ResourceConcreteLocation::OpenResourceStream(nullptr, String("new.prop"), 2));
    ASSERT_EQ(sCreated.size(), 1u);
    EXPECT_EQ(sCreated[0], writable->GetAddress().Assign(Symbol("new.prop")));
    EXPECT_TRUE(writable->HasResource(Symbol("NEW.prop")));
}

// Four locations are counted: the root, L, A and "below", which hangs under a concrete location.
// All of them go, whatever their depth and kind, and the root pointer is cleared along with them.
TEST_F(ResourceLocationTest, ShutdownDeletesEveryLocation) {
    FakeLocation* a = Fake("A", {"a"});
    ResourceLogicalLocation* l = Logical("L");
    mpRoot->AddChild(kKey, 0, l);
    l->AddChild(kKey, 0, a);
    a->AddChild(kKey, 0, Logical("below"));
    EXPECT_EQ(ResourceLogicalLocation::GetCount(), 4u);
    ResourceLogicalLocation::ShutdownAll();
    EXPECT_EQ(ResourceLogicalLocation::GetCount(), 0u);
    EXPECT_EQ(ResourceConcreteLocation::GetRegisteredCount(), 0u);
    EXPECT_FALSE(ResourceLocations::GetRoot());
}

// Loader threads search while the main thread hangs locations in and out of the tree.
TEST_F(ResourceLocationTest, SearchesRunSafelyWhileChildrenChange) {
    // Base is linked below the root for the whole run, while Patch comes and goes. So "a.prop" may
    // be found in either, "b.prop" only in Base, and the tree holds two distinct names at each
    // moment. The loaders' checks rest on these three facts.
    FakeLocation* base = Fake("Base", {"a.prop", "b.prop"});
    FakeLocation* patch = Fake("Patch", {"a.prop"});
    ResourceLogicalLocation* set = Logical("set");
    mpRoot->AddChild(kKey, 10, base);
    set->AddChild(kKey, 0, patch);

    // The loaders only count wrong answers; the number is checked once, after they have been
    // joined.
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::atomic<int> searches{0};
    std::vector<std::thread> loaders;
    for (int t = 0; t < 4; ++t) {
        // The thread number is captured by value because the loop variable changes and ends. The
        // rest is taken by reference, which holds because the threads are joined before these
        // locals go away.
        loaders.emplace_back([&, t] {
            while (!stop.load(std::memory_order_acquire)) {
                switch (t) {
                case 0: {
                    const Ptr<ResourceConcreteLocation> found =
                        ResourceLogicalLocation::LocateConcrete(Symbol("a.prop"));
                    if (found.Get() != base && found.Get() != patch) wrong.fetch_add(1);
                    break;
                }
                case 1: {
                    const ResourceAddress resolved = ResourceAddress("locator:b.prop").Resolve();
                    if (resolved != base->GetAddress().Assign(Symbol("b.prop"))) wrong.fetch_add(1);
                    break;
                }
                case 2: {
                    ResourceSymbolSet symbols;
                    ResourceLocations::GetSymbols(symbols);
                    // Patch adds no name that Base lacks, so a set of names has two entries
                    // whichever links exist at that moment.
                    if (symbols.size() != 2) wrong.fetch_add(1);
                    break;
                }
                default: {
                    ResourceAddressMap addresses;
                    ResourceLocations::GetAddressMap(addresses);
                    const auto a = addresses.find(Symbol("a.prop"));
                    if (a == addresses.end() || (a->second != base->GetAddress().Assign(Symbol("a.prop")) &&
                                                 a->second != patch->GetAddress().Assign(Symbol("a.prop"))))
                        wrong.fetch_add(1);
                    break;
                }
                }
                // Relaxed order is enough, since this number only shows progress and guards no
                // other data.
                searches.fetch_add(1, std::memory_order_relaxed);
            }
        });
    }
    // Each round puts the set, with Patch inside, ahead of Base (20 against 10), and also hangs
    // Patch directly below Base at a priority from 0 to 7. Both links are then removed, so a round
    // ends with the tree it began with. A yield every 64 rounds gives the loaders a chance to run
    // in between.
    for (int i = 0; i < 2000; ++i) {
        mpRoot->AddChild(kKey, 20, set);
        base->AddChild(kKey, i & 7, patch);
        mpRoot->RemoveChild(kKey, set);
        base->RemoveChild(kKey, patch);
        if ((i & 63) == 0) std::this_thread::yield();
    }
    // Let every loader finish at least a few searches against the settled tree.
    const int seen = searches.load();
    while (searches.load() < seen + 8) std::this_thread::yield();
    // Pairs with the acquiring load at the top of the loaders' loop.
    stop.store(true, std::memory_order_release);
    // Must come before the count is read and before tear-down deletes the locations that the
    // loaders use through plain pointers.
    for (std::thread& loader : loaders) loader.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(ResourceLogicalLocation::LocateConcrete(Symbol("a.prop")).Get(), base);
}

} // namespace resourcelocationtest
