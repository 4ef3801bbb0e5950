/*
 * Exercises the engine's run-time type descriptions, from naming and hashing through lookup,
 * members, casts, operations and lifetime to shutdown. Small test types get a MetaTypeName
 * specialisation for their name and a MetaTypeSetUp specialisation whose Describe fills the
 * record. The first TypeDescriptionOf call for a type runs that set-up, publishes the record and
 * pulls in the types of its members on the way. Other tests build records by hand with NewRuntime,
 * a builder and Publish. Both kinds land in one global list that a successful lookup reorders, so
 * the Meta fixture empties it after each of its tests.
 */
#include "GameEngine/meta/Meta.h"
#include "GameEngine/meta/MetaRegistration.h"

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Symbol.h"
#include "support/ReferenceCrc.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstring>
#include <latch>
#include <random>
#include <string>
#include <thread>
#include <vector>

// ---- Test types --------------------------------------------------------------------------------------
// Every test type is named "MetaTest..." so that none can be mistaken for an engine type.

namespace metatest {

// Stand-ins for engine templates: only their names matter here.
template <class T>
struct TestArray {
    // Holding the elements by pointer lets the element type be incomplete here, which is what
    // allows Node to have a TestArray<Node> member.
    T* mpData = nullptr;
    int32_t mSize = 0;
};
template <class K, class V, class Less>
struct TestMap {};
template <class T>
struct TestList {};
template <class T, int N>
struct TestSArray {};
struct Rule {};

// The member type used nearly everywhere below. It is the only test type whose set-up installs an
// operation (CountVisit), so a changed mValue shows exactly which sub-object a walk reached.
struct Counter {
    int32_t mValue = 0;
};
// Described without flags, members or operations, so a walk over Leaf also meets a member type
// that has nothing to call.
struct Tally {
    int32_t mCount = 0;
};

struct BaseA {
    Counter mA;
};
struct BaseB {
    Counter mB;
};
// Two non-empty bases put BaseB at a non-zero offset. Code that forgot to add a base's offset
// would reach mA where mB is meant.
struct Leaf : BaseA, BaseB {
    Counter mC;
    Tally mD;
};
struct Unrelated {
    Counter mU;
};
// Unrelated comes first so that Leaf itself starts at a non-zero offset. Reaching BaseB then needs
// two offsets added together, one per level.
struct Grand : Unrelated, Leaf {
    Counter mG;
};

struct PolyA {
    virtual ~PolyA() = default;
    Counter mPa;
};
struct PolyB {
    virtual ~PolyB() = default;
    Counter mPb;
};
// Both bases have a virtual destructor, so each sub-object brings its own hidden pointer and PolyB
// cannot share the address of PolyLeaf.
struct PolyLeaf : PolyA, PolyB {
    Counter mPc;
};

// Contains itself through a container of itself.
struct Node {
    Counter mValue;
    // Closes a cycle between two descriptions: the set-up of Node asks for TestArray<Node>, and
    // the set-up of that asks for Node again.
    TestArray<Node> mChildren;
};
// Names itself directly as a member type.
struct SelfRef {
    SelfRef* mpParent = nullptr;
};

// Its set-up counts its runs and sleeps, which widens the window in which several threads ask for
// a description that is still being built.
struct SlowToDescribe {
    Counter mValue;
};

// Counts constructions, copies and destructions separately, so a test can tell which lifetime
// function ran. The counters are static and outlive a test, so whoever uses them resets them
// first.
struct Tracked {
    static inline int sConstructed = 0;
    static inline int sCopied = 0;
    static inline int sDestroyed = 0;
    Tracked() : mValue(7) { ++sConstructed; }
    Tracked(const Tracked& other) : mValue(other.mValue) { ++sCopied; }
    ~Tracked() { ++sDestroyed; }
    int32_t mValue;
};

// The pure virtual Run makes it impossible to create an object of exactly this type, while the
// virtual destructor still allows deleting one through it.
struct Abstract {
    virtual ~Abstract() = default;
    virtual void Run() = 0;
};

// The object is cast without a check, so this may be installed only on the description of Counter,
// and userData must point to an int. The object's own count tells where the walk arrived, the
// shared one how often.
int32_t CountVisit(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    static_cast<Counter*>(object)->mValue += 1;
    *static_cast<int*>(userData) += 1;
    return eMetaOp_Succeed;
}

// Atomic because the set-up that increments it can run on any of the threads of the concurrency
// test.
std::atomic<int> gSlowSetUps{0};
// Written by the set-up of SelfRef with whatever the getter answered in the middle of that set-up,
// so that the test can compare it with the finished record.
MetaClassDescription* gSelfRefSeenDuringSetUp = nullptr;

} // namespace metatest

using namespace metatest;

// The MetaTypeName and MetaTypeSetUp specialisations stand at global scope because the primary
// templates do; they could not be declared inside metatest. Each composes its name from the names
// of its arguments, so nesting works by recursion: TestArray<TestArray<String>> gives
// DCArray<DCArray<String>>.
template <class T>
struct MetaTypeName<TestArray<T>> {
    static constexpr auto kName = MetaTemplateName("DCArray", MetaTypeName<T>::kName);
};
template <class K, class V, class Less>
struct MetaTypeName<TestMap<K, V, Less>> {
    static constexpr auto kName =
        MetaTemplateName("Map", MetaTypeName<K>::kName, MetaTypeName<V>::kName, MetaTypeName<Less>::kName);
};
template <class T>
struct MetaTypeName<TestList<T>> {
    static constexpr auto kName = MetaTemplateName("List", MetaTypeName<T>::kName);
};
// N is a value and not a type, so its text comes from MetaNumberName; TestSArray<int, 3> becomes
// SArray<int,3>.
template <class T, int N>
struct MetaTypeName<TestSArray<T, N>> {
    static constexpr auto kName = MetaTemplateName("SArray", MetaTypeName<T>::kName, MetaNumberName<N>());
};

// Type is a single macro argument, so a type with a comma in its template arguments cannot be
// named this way; the templates above have their own specialisations.
#define METATEST_NAME(Type, Text)                                   \
    template <>                                                     \
    struct MetaTypeName<Type> {                                     \
        static constexpr auto kName = MetaName(Text);               \
    }
// An explicit specialisation must be declared before the first use that would instantiate the
// primary template, so these names precede all set-ups and tests. A new test type needs its line
// here as well.
METATEST_NAME(Rule, "Rule");
METATEST_NAME(Counter, "MetaTestCounter");
METATEST_NAME(Tally, "MetaTestTally");
METATEST_NAME(BaseA, "MetaTestBaseA");
METATEST_NAME(BaseB, "MetaTestBaseB");
METATEST_NAME(Leaf, "MetaTestLeaf");
METATEST_NAME(Unrelated, "MetaTestUnrelated");
METATEST_NAME(Grand, "MetaTestGrand");
METATEST_NAME(PolyA, "MetaTestPolyA");
METATEST_NAME(PolyB, "MetaTestPolyB");
METATEST_NAME(PolyLeaf, "MetaTestPolyLeaf");
METATEST_NAME(Node, "MetaTestNode");
METATEST_NAME(SelfRef, "MetaTestSelfRef");
METATEST_NAME(SlowToDescribe, "MetaTestSlowToDescribe");
METATEST_NAME(Tracked, "MetaTestTracked");
#undef METATEST_NAME

// The VisitHandles operation belongs to the type, not to a member: wherever a Counter is a member,
// MetaForEachMember finds CountVisit through the member's type.
template <>
struct MetaTypeSetUp<Counter> {
    static void Describe(MetaTypeBuilder<Counter>& b) {
        b.AddFlags(MetaFlag_NoBlock).Operation(MetaOperation_VisitHandles, &CountVisit);
    }
};
// Deliberately empty: the member walk test relies on this type having no operation of its own.
template <>
struct MetaTypeSetUp<Tally> {
    static void Describe(MetaTypeBuilder<Tally>&) {}
};
template <>
struct MetaTypeSetUp<BaseA> {
    static void Describe(MetaTypeBuilder<BaseA>& b) { b.Member("mA", &BaseA::mA); }
};
template <>
struct MetaTypeSetUp<BaseB> {
    static void Describe(MetaTypeBuilder<BaseB>& b) { b.Member("mB", &BaseB::mB); }
};
template <>
struct MetaTypeSetUp<Leaf> {
    // The order of these calls is the order of the member list, bases included. The tests expect
    // exactly four entries: BaseA, BaseB, mC, mD.
    static void Describe(MetaTypeBuilder<Leaf>& b) {
        b.Base<BaseA>();
        b.Base<BaseB>();
        b.Member("mC", &Leaf::mC);
        // The only entry of Leaf with an extra flag, so the member test can see that flags given
        // here reach the entry and do not spread to its neighbours.
        b.Member("mD", &Leaf::mD, MetaFlag_NotSerialized);
    }
};
template <>
struct MetaTypeSetUp<Unrelated> {
    static void Describe(MetaTypeBuilder<Unrelated>& b) { b.Member("mU", &Unrelated::mU); }
};
template <>
struct MetaTypeSetUp<Grand> {
    static void Describe(MetaTypeBuilder<Grand>& b) {
        // The bases are listed in the order of the class declaration, so a depth-first search for
        // BaseB passes Unrelated, enters Leaf, passes BaseA and then finds it.
        b.Base<Unrelated>();
        b.Base<Leaf>();
        b.Member("mG", &Grand::mG);
    }
};
template <>
struct MetaTypeSetUp<PolyA> {
    static void Describe(MetaTypeBuilder<PolyA>& b) { b.Member("mPa", &PolyA::mPa); }
};
template <>
struct MetaTypeSetUp<PolyB> {
    static void Describe(MetaTypeBuilder<PolyB>& b) { b.Member("mPb", &PolyB::mPb); }
};
template <>
struct MetaTypeSetUp<PolyLeaf> {
    static void Describe(MetaTypeBuilder<PolyLeaf>& b) {
        b.Base<PolyA>();
        b.Base<PolyB>();
        b.Member("mPc", &PolyLeaf::mPc);
        // The expression &PolyLeaf::mPb has the type Counter PolyB::*, since the member belongs to
        // the base. An offset taken relative to PolyB alone would lack the distance from PolyLeaf
        // to PolyB.
        b.Member("mPbAgain", &PolyLeaf::mPb); // inherited: the offset is that of the PolyB sub-object's member
    }
};
template <class T>
struct MetaTypeSetUp<TestArray<T>> {
    static void Describe(MetaTypeBuilder<TestArray<T>>& b) {
        b.AddFlags(MetaFlag_Container);
        // An element has no place of its own in the object, so the entry is added with the
        // explicit offset 0 and exists to carry the element type. Asking for the description of T
        // here is the step that leads back to Node when T is Node.
        b.Member("Element", 0, TypeDescriptionOf<T>(), MetaFlag_NotSerialized);
    }
};
template <>
struct MetaTypeSetUp<Node> {
    static void Describe(MetaTypeBuilder<Node>& b) {
        b.Member("mValue", &Node::mValue);
        b.Member("mChildren", &Node::mChildren);
    }
};
template <>
struct MetaTypeSetUp<SelfRef> {
    static void Describe(MetaTypeBuilder<SelfRef>& b) {
        // Asks for the description that this very call is filling. It must answer at once with the
        // unfinished record; waiting for it to be finished would block the thread on itself.
        gSelfRefSeenDuringSetUp = TypeDescriptionOf<SelfRef>();
        // The field is a pointer, so the offset and the description of the pointed-to type are
        // passed separately instead of letting a member pointer supply both.
        b.Member("mpParent", MetaFieldOffset(&SelfRef::mpParent), gSelfRefSeenDuringSetUp, MetaFlag_NotSerialized);
    }
};
template <>
struct MetaTypeSetUp<SlowToDescribe> {
    static void Describe(MetaTypeBuilder<SlowToDescribe>& b) {
        // Counted before the sleep, so a second thread that wrongly entered the set-up would raise
        // the count even while the first is still asleep.
        gSlowSetUps.fetch_add(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        b.Member("mValue", &SlowToDescribe::mValue);
    }
};
template <>
struct MetaTypeSetUp<Tracked> {
    static void Describe(MetaTypeBuilder<Tracked>&) {}
};

// ---- Helpers -------------------------------------------------------------------------------------------

namespace {

using testsupport::ReferenceNameHash;

// Answers the list head first. The lambda captures nothing and gets the vector through the user
// pointer. Taking this snapshot leaves the order as it is, which the tests of the list order
// depend on.
std::vector<MetaClassDescription*> PublishedDescriptions() {
    std::vector<MetaClassDescription*> list;
    MetaForEachDescription([](MetaClassDescription* d, void* out) {
        static_cast<std::vector<MetaClassDescription*>*>(out)->push_back(d);
    }, &list);
    return list;
}

// Compares addresses, not names: a record linked into the list twice gives 2, while another record
// with the same name does not count.
int TimesPublished(const MetaClassDescription* description) {
    int n = 0;
    for (MetaClassDescription* d : PublishedDescriptions()) n += d == description;
    return n;
}

// The extension is set before Publish, so the record is complete when lookups can first see it. No
// test has to delete the result, since the fixture frees published records; the size of 4 matters
// to none of them.
MetaClassDescription* PublishRuntime(const char* name, const char* extension = nullptr) {
    MetaClassDescription* d = MetaClassDescription::NewRuntime(name, 4);
    if (!d) return nullptr;
    if (extension) {
        MetaDescriptionBuilder b(*d);
        b.Extension(extension);
    }
    d->Publish();
    return d;
}

// Counts the entries of this record only. A base is one entry however many members it has, so Leaf
// gives 4.
int MemberCount(const MetaClassDescription* d) {
    int n = 0;
    for (MetaMemberEntry* m = d->mpFirstMember; m; m = m->mpNextMember) ++n;
    return n;
}

// Both pointers must lie in the same object. Measuring a real object yields the layout the
// compiler chose, so expected offsets need no fixed numbers.
ptrdiff_t OffsetIn(const void* object, const void* part) {
    return static_cast<const char*>(part) - static_cast<const char*>(object);
}

// Every test starts from an empty registry.
class Meta : public ::testing::Test {
protected:
    // Clearing afterwards also covers a test that a failed assertion left early. Descriptions
    // obtained in a test must not be kept for the next one: run-time records are freed here and
    // compiled ones are reset.
    void TearDown() override { MetaFreeAllDescriptions(); }
};

} // namespace

// ---- Names and hashes ----------------------------------------------------------------------------------

TEST(MetaNames, ReferenceHashMatchesKnownValues) {
    // Most tests below take their expected hashes from ReferenceNameHash, so it is tied to literal
    // values here. The equal results for abc and ABC show that case does not count, and the empty
    // name gives 0.
    EXPECT_EQ(ReferenceNameHash(""), 0u);
    EXPECT_EQ(ReferenceNameHash("abc"), 0x66501A349A0E0855ull);
    EXPECT_EQ(ReferenceNameHash("ABC"), 0x66501A349A0E0855ull);
    EXPECT_EQ(ReferenceNameHash("123456789"), 0x6C40DF5F0B497347ull);
}

// Composed names contain no blanks, not even inside a fundamental type: unsigned int becomes
// unsignedint. The number names are static, so the pointers taken from them with c_str stay valid
// in the table.
TEST(MetaNames, TemplateNamesComposeAsTheCompilerSpelledThemCleaned) {
    static constexpr auto kZero = MetaNumberName<0>();
    static constexpr auto kFiftyNine = MetaNumberName<59>();
    static constexpr auto kNegative = MetaNumberName<-120>();
    struct Case {
        const char* composed;
        const char* expected;
    } cases[] = {
        {MetaTypeNameOf<TestArray<String>>(), "DCArray<String>"},
        {MetaTypeNameOf<TestArray<TestArray<String>>>(), "DCArray<DCArray<String>>"},
        {MetaTypeNameOf<TestMap<Symbol, int, std::less<Symbol>>>(), "Map<Symbol,int,less<Symbol>>"},
        {MetaTypeNameOf<TestMap<String, TestArray<String>, std::less<String>>>(),
         "Map<String,DCArray<String>,less<String>>"},
        {MetaTypeNameOf<TestList<unsigned int>>(), "List<unsignedint>"},
        {MetaTypeNameOf<TestArray<unsigned char>>(), "DCArray<unsignedchar>"},
        {MetaTypeNameOf<std::pair<String, int>>(), "pair<String,int>"},
        {MetaTypeNameOf<TestSArray<unsigned int, 2>>(), "SArray<unsignedint,2>"},
        {MetaTypeNameOf<TestSArray<int, 3>>(), "SArray<int,3>"},
        {MetaTypeNameOf<TestMap<String, Rule*, std::less<String>>>(), "Map<String,Rule*,less<String>>"},
        {kZero.c_str(), "0"},
        {kFiftyNine.c_str(), "59"},
        {kNegative.c_str(), "-120"},
    };
    for (const Case& c : cases) EXPECT_STREQ(c.composed, c.expected);
}

// These names differ from those used inside a composed template name: a description of int is
// called int32, but an int argument is still spelled int, as in Map<Symbol,int,less<Symbol>>.
// Hashes depend on the spelling, so the two must not be mixed up.
TEST(MetaNames, DescriptionNamesOfFundamentalsAreTheEngineNames) {
    struct Case {
        const char* name;
        const char* expected;
    } cases[] = {
        {MetaDescriptionNameOf<bool>(), "bool"},         {MetaDescriptionNameOf<signed char>(), "int8"},
        {MetaDescriptionNameOf<unsigned char>(), "uint8"}, {MetaDescriptionNameOf<short>(), "int16"},
        {MetaDescriptionNameOf<unsigned short>(), "uint16"}, {MetaDescriptionNameOf<int>(), "int32"},
        {MetaDescriptionNameOf<unsigned int>(), "uint32"}, {MetaDescriptionNameOf<int64_t>(), "int64"},
        {MetaDescriptionNameOf<uint64_t>(), "uint64"},     {MetaDescriptionNameOf<float>(), "float"},
        {MetaDescriptionNameOf<double>(), "double"},       {MetaDescriptionNameOf<String>(), "String"},
        {MetaDescriptionNameOf<Symbol>(), "Symbol"},       {MetaDescriptionNameOf<Leaf>(), "MetaTestLeaf"},
    };
    for (const Case& c : cases) EXPECT_STREQ(c.name, c.expected);
}

// A null name cleans to the empty string. In the last row class is followed by a letter and not by
// a blank, so it stays and only the blank between the words goes.
TEST(MetaNames, CleaningRemovesKeywordsNamespaceAndBlanks) {
    struct Case {
        const char* raw;
        const char* clean;
    } cases[] = {
        {"class DCArray<class String>", "DCArray<String>"},
        {"struct std::pair<class String,int>", "pair<String,int>"},
        {"class Map<class Symbol,int,struct std::less<class Symbol> >", "Map<Symbol,int,less<Symbol>>"},
        {"class List<unsigned int>", "List<unsignedint>"},
        {"enum TextAlignmentType", "TextAlignmentType"},
        {"int32", "int32"},
        {"", ""},
        {nullptr, ""},
        // Removals run one word after another: removing "class " here leaves "struct ", removed next.
        {"stclass ruct Thing", "Thing"},
        // Only the words with their blank are removed.
        {"classy structure", "classystructure"},
    };
    for (const Case& c : cases) EXPECT_EQ(MetaCleanTypeName(c.raw), c.clean) << (c.raw ? c.raw : "null");
}

TEST_F(Meta, DescriptionsAreHashedAndFoundByTheirCleanedNames) {
    const char* names[] = {"int32", "uint64", "bool", "float", "String", "Symbol", "DCArray<String>",
                           "Map<Symbol,int,less<Symbol>>", "List<unsignedint>", "pair<String,int>"};
    std::vector<MetaClassDescription*> published;
    // All names are published before the first lookup, so each search has to pick its record from
    // among the others while earlier hits keep changing the order.
    for (const char* name : names) published.push_back(PublishRuntime(name));
    for (size_t i = 0; i < std::size(names); ++i) {
        SCOPED_TRACE(names[i]);
        MetaClassDescription* d = published[i];
        ASSERT_NE(d, nullptr);
        const uint64_t expected = ReferenceNameHash(names[i]);
        EXPECT_EQ(d->mHash, expected);
        EXPECT_TRUE(d->MatchesHash(expected));
        EXPECT_FALSE(d->MatchesHash(expected + 1));
        EXPECT_EQ(d->GetTypeSymbol(), Symbol(names[i]));
        EXPECT_EQ(d->GetTypeName(), names[i]);
        EXPECT_EQ(MetaClassDescription::FindByHash(expected), d);
        EXPECT_EQ(MetaClassDescription::FindBySymbol(Symbol(names[i])), d);
    }
    // A near relative of a published name must miss; only the template argument differs from
    // DCArray<String>.
    EXPECT_EQ(MetaClassDescription::FindByHash(ReferenceNameHash("DCArray<int>")), nullptr);
}

// mTypeName keeps the text as given, while the hash and GetTypeName use the cleaned form. A lookup
// therefore has to start from the cleaned name.
TEST_F(Meta, RawNamesAreKeptButHashedCleaned) {
    MetaClassDescription* d = PublishRuntime("class DCArray<class String>");
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->mTypeName, "class DCArray<class String>");
    EXPECT_EQ(d->GetTypeName(), "DCArray<String>");
    EXPECT_EQ(d->mHash, ReferenceNameHash("DCArray<String>"));
    EXPECT_EQ(MetaClassDescription::FindBySymbol(Symbol("DCArray<String>")), d);
}

TEST_F(Meta, CompiledGettersUseTheComposedName) {
    MetaClassDescription* d = TypeDescriptionOf<TestArray<Counter>>();
    EXPECT_STREQ(d->mTypeName, "DCArray<MetaTestCounter>");
    EXPECT_EQ(d->mHash, ReferenceNameHash("DCArray<MetaTestCounter>"));
    EXPECT_EQ(d->mSize, sizeof(TestArray<Counter>));
    EXPECT_TRUE(d->HasFlags(MetaFlag_Container | MetaFlag_Initialized));
    EXPECT_EQ(MetaClassDescription::FindByHash(d->mHash), d);
    // A second call answers the same address, which is what allows descriptions to be compared by
    // pointer.
    EXPECT_EQ(TypeDescriptionOf<TestArray<Counter>>(), d);
}

// ---- The global list -------------------------------------------------------------------------------------

TEST_F(Meta, LookupsMoveTheHitToTheHead) {
    // Publishing puts a record at the head, so a, b, c are listed as c, b, a. Finding a gives a,
    // c, b, and finding BBB then gives b, a, c. A miss changes nothing.
    MetaClassDescription* a = PublishRuntime("MetaTestA", "aaa");
    MetaClassDescription* b = PublishRuntime("MetaTestB", "bbb");
    MetaClassDescription* c = PublishRuntime("MetaTestC", "ccc");
    EXPECT_EQ(PublishedDescriptions(), (std::vector<MetaClassDescription*>{c, b, a}));
    EXPECT_EQ(MetaClassDescription::FindByHash(a->mHash), a);
    EXPECT_EQ(PublishedDescriptions(), (std::vector<MetaClassDescription*>{a, c, b}));
    EXPECT_EQ(MetaClassDescription::FindByExtension("BBB"), b);
    EXPECT_EQ(PublishedDescriptions(), (std::vector<MetaClassDescription*>{b, a, c}));
    EXPECT_EQ(MetaClassDescription::FindByHash(ReferenceNameHash("MetaTestMissing")), nullptr);
    EXPECT_EQ(PublishedDescriptions(), (std::vector<MetaClassDescription*>{b, a, c}));
}

// Both records have the same hash, so looking up the hash of the first answers the second, which
// was published later and stands nearer the head.
TEST_F(Meta, OfTwoDescriptionsWithOneNameTheLaterPublishedIsFound) {
    MetaClassDescription* first = PublishRuntime("MetaTestTwice", "twc");
    MetaClassDescription* second = PublishRuntime("MetaTestTwice", "twc");
    EXPECT_EQ(MetaClassDescription::FindByHash(first->mHash), second);
    EXPECT_EQ(MetaClassDescription::FindByExtension("twc"), second);
    // Asked again because the hits in between moved records: the second one was moved to the head
    // and must still come before the first.
    EXPECT_EQ(MetaClassDescription::FindByHash(first->mHash), second);
}

TEST_F(Meta, LookupsAnswerAsAWalkFromTheHeadWould) {
    // A model of the list: head first; a hit moves to the front. Names and extensions repeat on purpose.
    std::vector<MetaClassDescription*> model;
    const char* names[] = {"MetaTestN0", "MetaTestN1", "MetaTestN2", "MetaTestN3"};
    const char* extensions[] = {nullptr, "ea", "EB", "ec"};
    const char* queries[] = {"ea", "EA", "eb", "Ec", "ed"};
    // The plain definition of a lookup: the first match from the head wins and moves to the front,
    // the others keep their order. A miss answers null and leaves the model alone.
    auto walk = [&](auto matches) -> MetaClassDescription* {
        for (size_t i = 0; i < model.size(); ++i) {
            if (!matches(model[i])) continue;
            MetaClassDescription* hit = model[i];
            model.erase(model.begin() + static_cast<ptrdiff_t>(i));
            model.insert(model.begin(), hit);
            return hit;
        }
        return nullptr;
    };
    // The fixed seed makes every run take the same steps, so the step number printed on a failure
    // can be reached again.
    std::mt19937 random(7);
    for (int step = 0; step < 3000; ++step) {
        // One draw supplies all choices: the lowest two bits pick the action, and the bits from
        // the fourth and eighth up pick names and extensions. Two of the four actions are hash
        // lookups.
        const uint32_t pick = random();
        switch (pick % 4) {
        case 0: {
            // Keeps the list short. The break leaves only the switch, so a full list is still
            // compared at the end of the step.
            if (model.size() >= 24) break;
            MetaClassDescription* d = PublishRuntime(names[(pick >> 4) % 4], extensions[(pick >> 8) % 4]);
            ASSERT_NE(d, nullptr);
            model.insert(model.begin(), d);
            break;
        }
        case 1:
        case 2: {
            // Five outcomes over four names: the fifth is a name that was not published, and the
            // test for 4 keeps the index within the array. With pick 0x41 the action is 1 and 0x41
            // >> 4 is 4, so MetaTestMissing is looked up.
            const uint64_t hash = ReferenceNameHash((pick >> 4) % 5 == 4 ? "MetaTestMissing" : names[(pick >> 4) % 5]);
            MetaClassDescription* expected = walk([&](MetaClassDescription* d) { return d->mHash == hash; });
            ASSERT_EQ(MetaClassDescription::FindByHash(hash), expected) << "step " << step;
            break;
        }
        case 3: {
            const std::string query = queries[(pick >> 4) % 5];
            MetaClassDescription* expected = walk([&](MetaClassDescription* d) {
                // Records without an extension can never match. Equal length is required first, so
                // a prefix does not count and the loop below stays within both strings.
                if (!d->mExtension || std::strlen(d->mExtension) != query.size()) return false;
                for (size_t i = 0; i < query.size(); ++i)
                    if (std::tolower(d->mExtension[i]) != std::tolower(query[i])) return false;
                return true;
            });
            ASSERT_EQ(MetaClassDescription::FindByExtension(query.c_str()), expected) << "step " << step;
            break;
        }
        }
        // Compares the whole order and not just the answer, so a lookup that finds the right
        // record but moves the wrong one shows up in the same step. The assertion stops there, as
        // later steps would only repeat the mismatch.
        ASSERT_EQ(PublishedDescriptions(), model) << "step " << step;
    }
}

TEST_F(Meta, AliasHashFindsThePhonemeMapOnlyWhenItExists) {
    const char* mapName = "Map<Symbol,PhonemeTable::PhonemeEntry,less<Symbol>>";
    // Makes sure that the alias is not simply the hash of the map's name; otherwise the lookups
    // below would succeed without any alias handling.
    EXPECT_NE(ReferenceNameHash(mapName), kMetaPhonemeMapAliasHash);
    // The alias leads to a published record, so it answers null while the map is not in the list.
    EXPECT_EQ(MetaClassDescription::FindByHash(kMetaPhonemeMapAliasHash), nullptr);
    MetaClassDescription* map = PublishRuntime(mapName);
    EXPECT_EQ(MetaClassDescription::FindByHash(kMetaPhonemeMapAliasHash), map);
    EXPECT_EQ(MetaClassDescription::FindByHash(ReferenceNameHash(mapName)), map);
}

TEST_F(Meta, ExtensionLookupIgnoresCaseAndFallsBackToSoundData) {
    MetaClassDescription* prop = PublishRuntime("MetaTestProp", "prop");
    MetaClassDescription* upper = PublishRuntime("MetaTestUpperOgg", "OGG");
    MetaClassDescription* sound = nullptr;
    struct Case {
        // The second field points at a local variable and not at a description, so a table row can
        // name a variable, and null stands for an expected miss.
        const char* query;
        MetaClassDescription** expected; // null: no description
    };
    // Case is ignored but the whole extension must match: neither pro nor props finds prop. Sound
    // extensions find nothing yet, because no SoundData description exists.
    const Case withoutSoundData[] = {
        {"prop", &prop}, {"PROP", &prop}, {"pRoP", &prop}, {"pro", nullptr}, {"props", nullptr},
        {"", nullptr},   {nullptr, nullptr}, {"mp3", nullptr}, {"MP3", nullptr}, {"ogg", &upper},
    };
    for (const Case& c : withoutSoundData)
        EXPECT_EQ(MetaClassDescription::FindByExtension(c.query), c.expected ? *c.expected : nullptr)
            << (c.query ? c.query : "null");

    // Published without an extension of its own, so every hit on it below comes from the fallback.
    // The fallback, unlike the normal match, respects case: mp3 finds it and MP3 does not. An
    // extension that a record claims itself, such as ogg, goes to that record.
    sound = PublishRuntime("SoundData");
    const Case withSoundData[] = {
        {"mp3", &sound}, {"wav", &sound}, {"vox", &sound},  {"aud", &sound},   {"aif", &sound},
        {"wma", &sound}, {"wmv", &sound}, {"mid", &sound},  {"mod", &sound},   {"MP3", nullptr},
        {"Wav", nullptr}, {"mp4", nullptr}, {"ogg", &upper}, {"OGG", &upper}, {"prop", &prop},
    };
    for (const Case& c : withSoundData)
        EXPECT_EQ(MetaClassDescription::FindByExtension(c.query), c.expected ? *c.expected : nullptr) << c.query;
}

TEST_F(Meta, TwoThreadsCallingOneGetterBuildOneRecord) {
    // The counter is global and would keep the runs of an earlier pass through this test.
    gSlowSetUps = 0;
    constexpr int kThreads = 8;
    // No thread gets past the latch before all eight have arrived, so the getters are called at
    // nearly the same moment and not one after another as the threads start.
    std::latch start(kThreads);
    // Sized before the threads start. Each thread writes only the elements at its own index, so
    // the vectors need no lock; the joins make the results visible to the main thread.
    std::vector<MetaClassDescription*> slow(kThreads), node(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            slow[i] = TypeDescriptionOf<SlowToDescribe>();
            // Adds the harder case: the descriptions of Node and TestArray<Node> need each other
            // while several threads ask for one of them.
            node[i] = TypeDescriptionOf<Node>();
        });
    }
    for (std::thread& t : threads) t.join();

    EXPECT_EQ(gSlowSetUps.load(), 1);
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(slow[i], TypeDescriptionOf<SlowToDescribe>());
        EXPECT_EQ(node[i], TypeDescriptionOf<Node>());
    }
    EXPECT_TRUE(slow[0]->IsInitialized());
    EXPECT_EQ(MemberCount(slow[0]), 1);
    EXPECT_EQ(TimesPublished(slow[0]), 1);
    // Several set-ups ask for the same member types, so the records reached indirectly are checked
    // too: each must be in the list exactly once.
    EXPECT_EQ(TimesPublished(node[0]), 1);
    EXPECT_EQ(TimesPublished(TypeDescriptionOf<TestArray<Node>>()), 1);
    EXPECT_EQ(TimesPublished(TypeDescriptionOf<Counter>()), 1);
}

TEST_F(Meta, TypeContainingItselfDoesNotDeadlock) {
    // The outer call sets up Node, which sets up the array, which asks for Node again. The inner
    // request gets the unfinished record, so both member types end up pointing at the final
    // addresses.
    MetaClassDescription* node = TypeDescriptionOf<Node>();
    MetaClassDescription* array = TypeDescriptionOf<TestArray<Node>>();
    ASSERT_TRUE(node->IsInitialized());
    ASSERT_TRUE(array->IsInitialized());
    EXPECT_EQ(node->FindMember("mChildren")->mpType, array);
    EXPECT_EQ(array->FindMember("Element")->mpType, node);
    EXPECT_EQ(TimesPublished(node), 1);
    EXPECT_EQ(TimesPublished(array), 1);

    // The set-up that asks for its own description gets the record it is filling, already named and sized.
    gSelfRefSeenDuringSetUp = nullptr;
    MetaClassDescription* self = TypeDescriptionOf<SelfRef>();
    EXPECT_EQ(gSelfRefSeenDuringSetUp, self);
    EXPECT_EQ(self->FindMember("mpParent")->mpType, self);
    EXPECT_EQ(self->mHash, ReferenceNameHash("MetaTestSelfRef"));
    EXPECT_EQ(TimesPublished(self), 1);
}

// ---- Members, bases and casts -----------------------------------------------------------------------------

TEST_F(Meta, MembersKeepDeclarationOrderAndOffsets) {
    // A real object supplies the expected offsets, so the check holds for whatever layout the
    // compiler uses.
    Leaf leaf;
    MetaClassDescription* d = TypeDescriptionOf<Leaf>();
    struct Expected {
        const char* name;
        ptrdiff_t offset;
        uint32_t flags;
        MetaClassDescription* type;
    } expected[] = {
        {"Baseclass_MetaTestBaseA", OffsetIn(&leaf, static_cast<BaseA*>(&leaf)), MetaMemberFlag_BaseClass,
         TypeDescriptionOf<BaseA>()},
        {"Baseclass_MetaTestBaseB", OffsetIn(&leaf, static_cast<BaseB*>(&leaf)), MetaMemberFlag_BaseClass,
         TypeDescriptionOf<BaseB>()},
        {"mC", OffsetIn(&leaf, &leaf.mC), 0, TypeDescriptionOf<Counter>()},
        {"mD", OffsetIn(&leaf, &leaf.mD), MetaFlag_NotSerialized, TypeDescriptionOf<Tally>()},
    };
    MetaMemberEntry* m = d->mpFirstMember;
    for (const Expected& e : expected) {
        // Must stop the test when the list is too short, because the entry is dereferenced right
        // after.
        ASSERT_NE(m, nullptr);
        EXPECT_STREQ(m->mName, e.name);
        EXPECT_EQ(m->mOffset, e.offset) << e.name;
        // The run-time allocation bit tells how the entry was made, not what the set-up asked for,
        // so it is left out of the comparison.
        EXPECT_EQ(m->mFlags & ~MetaFlag_RuntimeAllocated, e.flags) << e.name;
        EXPECT_EQ(m->mpType, e.type) << e.name;
        EXPECT_EQ(m->mpHost, d);
        EXPECT_EQ(d->FindMember(e.name), m);
        m = m->mpNextMember;
    }
    // After the four expected entries the list must end; an extra member would be caught here.
    EXPECT_EQ(m, nullptr);
    // Member names respect case, unlike hashes and extensions: mc does not find mC.
    EXPECT_EQ(d->FindMember("mc"), nullptr);
    EXPECT_EQ(d->FindMember(String("mC")), d->FindMember("mC"));
    // The cast selects the overload for plain strings, since FindMember also accepts a String.
    EXPECT_EQ(d->FindMember(static_cast<const char*>(nullptr)), nullptr);
}

TEST_F(Meta, PolymorphicBasesAndInheritedMembersHaveTheirLayoutOffsets) {
    PolyLeaf leaf;
    MetaClassDescription* d = TypeDescriptionOf<PolyLeaf>();
    EXPECT_EQ(d->FindMember("Baseclass_MetaTestPolyA")->mOffset, OffsetIn(&leaf, static_cast<PolyA*>(&leaf)));
    EXPECT_EQ(d->FindMember("Baseclass_MetaTestPolyB")->mOffset, OffsetIn(&leaf, static_cast<PolyB*>(&leaf)));
    // Guards the test itself: were this offset 0, a description that ignored base offsets would
    // pass the comparison above.
    EXPECT_NE(d->FindMember("Baseclass_MetaTestPolyB")->mOffset, 0);
    EXPECT_EQ(d->FindMember("mPc")->mOffset, OffsetIn(&leaf, &leaf.mPc));
    EXPECT_EQ(d->FindMember("mPbAgain")->mOffset, OffsetIn(&leaf, &leaf.mPb));
    EXPECT_EQ(d->CastToBase(&leaf, TypeDescriptionOf<PolyB>()), static_cast<PolyB*>(&leaf));
}

// With four-byte Counters, Unrelated lies at 0 and Leaf at 4, and BaseB lies 4 into Leaf. The cast
// to BaseB therefore adds 4 and 4 and answers the address 8 bytes into grand. The expected
// addresses come from static_cast, which the compiler adjusts by itself.
TEST_F(Meta, CastToBaseFollowsEveryBaseDepthFirst) {
    Grand grand;
    MetaClassDescription* g = TypeDescriptionOf<Grand>();
    MetaClassDescription* leaf = TypeDescriptionOf<Leaf>();
    MetaClassDescription* a = TypeDescriptionOf<BaseA>();
    MetaClassDescription* b = TypeDescriptionOf<BaseB>();
    MetaClassDescription* unrelated = TypeDescriptionOf<Unrelated>();
    MetaClassDescription* poly = TypeDescriptionOf<PolyA>();

    struct Case {
        MetaClassDescription* base;
        void* expected;
    } cases[] = {
        {g, &grand},
        {leaf, static_cast<Leaf*>(&grand)},
        {a, static_cast<BaseA*>(&grand)},
        {b, static_cast<BaseB*>(&grand)},
        {unrelated, static_cast<Unrelated*>(&grand)},
        {poly, nullptr},
        {nullptr, nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(g->CastToBase(&grand, c.base), c.expected) << (c.base ? c.base->mTypeName : "null");
        // The same table serves both functions: a type counts as derived from itself, and an
        // unrelated or null base gives false wherever the cast gives null.
        EXPECT_EQ(g->IsDerivedFrom(c.base), c.expected != nullptr) << (c.base ? c.base->mTypeName : "null");
    }
    EXPECT_EQ(g->CastToBase(nullptr, g), nullptr);
    // Derivation runs one way only: asking the base for its derived type fails, and so does the
    // cast.
    EXPECT_FALSE(a->IsDerivedFrom(leaf));
    EXPECT_EQ(a->CastToBase(&grand, leaf), nullptr);
}

// ---- Operations ---------------------------------------------------------------------------------------

namespace {
// Three functions with different answers show which one is installed. In the member walk, 0 counts
// as a failure while 1 and 2 count as success.
int32_t AnswerOne(void*, MetaClassDescription*, MetaMemberEntry*, void*) { return 1; }
int32_t AnswerTwo(void*, MetaClassDescription*, MetaMemberEntry*, void*) { return 2; }
int32_t AnswerZero(void*, MetaClassDescription*, MetaMemberEntry*, void*) { return 0; }
} // namespace

TEST_F(Meta, FirstInstalledOperationWins) {
    MetaClassDescription* d = PublishRuntime("MetaTestOps");
    // The entries are static because the description stays listed until TearDown, which runs after
    // the locals of the test body are gone.
    static MetaOperationEntry first{MetaOperation_Equals, &AnswerOne, nullptr};
    static MetaOperationEntry second{MetaOperation_Equals, &AnswerTwo, nullptr};
    static MetaOperationEntry other{MetaOperation_FormatText, &AnswerZero, nullptr};
    EXPECT_TRUE(d->InstallOperation(&first));
    // The return value tells the caller whether its entry was taken. A second entry for the same
    // operation and a null entry are both refused, and the first function stays.
    EXPECT_FALSE(d->InstallOperation(&second));
    EXPECT_TRUE(d->InstallOperation(&other));
    EXPECT_FALSE(d->InstallOperation(nullptr));
    EXPECT_EQ(d->GetOperation(MetaOperation_Equals), &AnswerOne);
    EXPECT_EQ(d->GetOperation(MetaOperation_FormatText), &AnswerZero);
    EXPECT_EQ(d->GetOperation(MetaOperation_ParseText), nullptr);

    // The builder's own records: a refused duplicate is freed (the leak checker would see it otherwise).
    MetaDescriptionBuilder b(*d);
    b.Operation(MetaOperation_Equals, &AnswerTwo).Operation(MetaOperation_ParseText, &AnswerTwo);
    // A refused duplicate is not an error for the builder: Ok stays true and the next Operation
    // call in the chain still takes effect.
    EXPECT_TRUE(b.Ok());
    EXPECT_EQ(d->GetOperation(MetaOperation_Equals), &AnswerOne);
    EXPECT_EQ(d->GetOperation(MetaOperation_ParseText), &AnswerTwo);
}

TEST_F(Meta, ForEachMemberCallsEachMemberTypesOperationOrTheFallback) {
    struct Case {
        MetaOperationFn fallback;
        bool expected;
        int visits;
    } cases[] = {
        {nullptr, true, 4},      // mD's type has no operation: counted as not applicable
        {&AnswerOne, true, 4},
        {&AnswerTwo, true, 4},
        {&AnswerZero, false, 4}, // a failure does not stop the walk
    };
    MetaClassDescription* leafType = TypeDescriptionOf<Leaf>();
    for (const Case& c : cases) {
        // A fresh object and count for each case, so every expectation starts from zero.
        Leaf leaf;
        int visits = 0;
        // The bases' types have no operation 54 either: the fallback serves them with the base sub-object.
        EXPECT_EQ(MetaForEachMember(&leaf, leafType, nullptr, MetaOperation_VisitHandles, c.fallback, &visits),
                  c.expected);
        // This holds for the failing fallback as well: the entries for the two bases come before
        // mC and both answer 0, yet mC is still visited.
        EXPECT_EQ(visits, 1); // only mC's type carries the counting operation
        EXPECT_EQ(leaf.mC.mValue, 1);
        // The walk does not go into a base by itself. BaseA has no such operation, so the fallback
        // gets the base as a whole and mA remains untouched.
        EXPECT_EQ(leaf.mA.mValue, 0);
    }
    // Walking a base's members reaches the sub-object at its offset.
    Leaf leaf;
    int visits = 0;
    // The address and the description must belong together: the cast moves the pointer to the
    // BaseB part, and the offset of mB is counted from there.
    EXPECT_TRUE(MetaForEachMember(static_cast<BaseB*>(&leaf), TypeDescriptionOf<BaseB>(), nullptr,
                                  MetaOperation_VisitHandles, nullptr, &visits));
    EXPECT_EQ(leaf.mB.mValue, 1);
    EXPECT_EQ(visits, 1);
}

// ---- Named values and run-time descriptions ---------------------------------------------------------------

TEST_F(Meta, RuntimeDescriptionsOwnTheirNamesAndListValuesNewestFirst) {
    // A writable array instead of a literal, so that the test can overwrite it later and show that
    // the description made its own copy.
    char name[] = "ScriptEnum:Alignment";
    MetaClassDescription* d = MetaClassDescription::NewRuntime(name, 4);
    ASSERT_NE(d, nullptr);
    {
        char member[] = "mCurValue";
        char flags[] = "mFlags";
        MetaDescriptionBuilder b(*d);
        b.AddFlags(0x200 | 0x800).Extension("senum");
        // The EnumValue calls in the chain apply to the member just added, so values must follow
        // their Member call directly.
        b.Member(member, 0, TypeDescriptionOf<Counter>(), MetaMemberFlag_StringValues)
            .EnumValue("Left", 0)
            .EnumValue("Centered", 1)
            .EnumValue("Right", 2);
        b.Member(flags, 0, TypeDescriptionOf<Tally>()).FlagValue("Hidden", 0x1).FlagValue("Voiced", 0x4);
        b.Operation(MetaOperation_Equals, &AnswerOne);
        ASSERT_TRUE(b.Ok());
        // Spoils the callers' buffers but keeps their terminating zero. The names looked up later
        // can then be found only if the builder copied them.
        std::memset(member, 'x', sizeof(member) - 1);
        std::memset(flags, 'x', sizeof(flags) - 1);
    }
    // The type name is overwritten before Publish, so the lookup by hash below cannot depend on
    // the caller's buffer either.
    std::memset(name, 'x', sizeof(name) - 1);
    d->Publish();

    EXPECT_STREQ(d->mTypeName, "ScriptEnum:Alignment");
    EXPECT_TRUE(d->HasFlags(MetaFlag_RuntimeAllocated | MetaFlag_Initialized | 0x200 | 0x800));
    EXPECT_EQ(MetaClassDescription::FindByHash(ReferenceNameHash("scriptenum:alignment")), d);
    EXPECT_EQ(MetaClassDescription::FindByExtension("SENUM"), d);

    MetaMemberEntry* values = d->FindMember("mCurValue");
    ASSERT_NE(values, nullptr);
    // An exact comparison: adding named values to a member already marked for string values sets
    // no further flag on it.
    EXPECT_EQ(values->mFlags, MetaMemberFlag_StringValues | MetaFlag_RuntimeAllocated);
    std::vector<std::string> seen;
    for (MetaEnumValueEntry* v = values->FirstEnumValue(); v; v = v->mpNext)
        seen.push_back(std::string(v->mName) + "=" + std::to_string(v->mValue));
    // Each new value goes to the front of the list, so Left, Centered, Right come back reversed.
    // Code that shows them in declaration order has to turn them round.
    EXPECT_EQ(seen, (std::vector<std::string>{"Right=2", "Centered=1", "Left=0"}));
    EXPECT_EQ(values->FirstFlagValue(), nullptr);

    MetaMemberEntry* bits = d->FindMember("mFlags");
    ASSERT_NE(bits, nullptr);
    // The member was added without flags; the first FlagValue call marks it. Enum and flag values
    // are asked for separately, and each getter answers null for a member of the other kind.
    EXPECT_TRUE(bits->mFlags & MetaMemberFlag_FlagNames);
    ASSERT_NE(bits->FirstFlagValue(), nullptr);
    EXPECT_STREQ(bits->FirstFlagValue()->mName, "Voiced");
    EXPECT_EQ(bits->FirstFlagValue()->mMask, 0x4u);
    EXPECT_EQ(bits->FirstEnumValue(), nullptr);
}

TEST_F(Meta, NamedValuesMarkTheirMember) {
    MetaClassDescription* d = MetaClassDescription::NewRuntime("MetaTestEnumHost", 4);
    MetaDescriptionBuilder b(*d);
    MetaMemberEntry* m = b.Member("mVal", 0, TypeDescriptionOf<Counter>()).EnumValue("None", 0).Entry();
    ASSERT_NE(m, nullptr);
    // The member was added without flags, so this mark comes from the EnumValue call.
    EXPECT_TRUE(m->mFlags & MetaMemberFlag_EnumValue);
    EXPECT_STREQ(m->FirstEnumValue()->mName, "None");
    // The record was not published, so the test drops it itself.
    MetaClassDescription::DeleteUnpublishedRuntime(d);
}

TEST_F(Meta, UnpublishedRuntimeDescriptionCanBeDropped) {
    MetaClassDescription* d = MetaClassDescription::NewRuntime("MetaTestDropped", 8);
    ASSERT_NE(d, nullptr);
    MetaDescriptionBuilder b(*d);
    // Gives the record a member, a named value and an operation, so that dropping it has to
    // release each kind of attached entry and not just the bare record.
    b.Member("mA", 0, TypeDescriptionOf<Counter>()).EnumValue("One", 1);
    b.Operation(MetaOperation_Equals, &AnswerOne);
    MetaClassDescription::DeleteUnpublishedRuntime(d);
    EXPECT_EQ(MetaClassDescription::FindByHash(ReferenceNameHash("MetaTestDropped")), nullptr);
    // Null is accepted, so a caller may pass on the result of a failed NewRuntime.
    MetaClassDescription::DeleteUnpublishedRuntime(nullptr);
}

// ---- Lifetime ------------------------------------------------------------------------------------------

TEST_F(Meta, LifetimeFunctionsWorkThroughTheDescription) {
    // The counters may hold values from an earlier run, and the checks below compare totals.
    Tracked::sConstructed = Tracked::sCopied = Tracked::sDestroyed = 0;
    MetaClassDescription* d = TypeDescriptionOf<Tracked>();

    void* made = d->New();
    ASSERT_NE(made, nullptr);
    // New takes its memory from the engine heap, so the object has to go back through Delete of
    // the same description.
    EXPECT_TRUE(EngineHeap::Owns(made));
    EXPECT_EQ(static_cast<Tracked*>(made)->mValue, 7);
    EXPECT_EQ(Tracked::sConstructed, 1);

    // Raw storage with the right alignment. Construct, CopyConstruct and Destroy work in place and
    // neither allocate nor free, so the buffer can be used twice as long as each object is
    // destroyed before the next is made.
    alignas(Tracked) unsigned char place[sizeof(Tracked)];
    EXPECT_EQ(d->CopyConstruct(place, made), place);
    EXPECT_EQ(Tracked::sCopied, 1);
    d->Destroy(place);
    EXPECT_EQ(d->Construct(place), place);
    EXPECT_EQ(Tracked::sConstructed, 2);
    d->Destroy(place);
    d->Delete(made);
    // Two Destroy calls on the buffer and one Delete make 3, matching the two constructions and
    // one copy.
    EXPECT_EQ(Tracked::sDestroyed, 3);

    // Null addresses are ignored.
    EXPECT_EQ(d->Construct(nullptr), nullptr);
    // The source holds no living object at this point, so a null destination has to be noticed
    // before the source is read.
    EXPECT_EQ(d->CopyConstruct(nullptr, place), nullptr);
    d->Delete(nullptr);
    d->Destroy(nullptr);
    // Two constructions and one copy as before: the calls with null addresses must not have run
    // any constructor.
    EXPECT_EQ(Tracked::sConstructed + Tracked::sCopied, 3);
    EXPECT_EQ(Tracked::sDestroyed, 3);

    // Without a table nothing happens.
    MetaClassDescription* bare = PublishRuntime("MetaTestBare");
    EXPECT_EQ(bare->New(), nullptr);
    EXPECT_EQ(bare->Construct(place), nullptr);
    EXPECT_EQ(bare->CopyConstruct(place, place), nullptr);
    // Place is a stack buffer, so this call is harmless only because a description without a
    // lifetime table frees nothing.
    bare->Delete(place);
    bare->Destroy(place);
    void* object = place;
    MetaClassDescription* type = bare;
    // Takes the object and its type by address so that it can replace them. Without a table it
    // answers null and leaves the object pointer unchanged.
    EXPECT_EQ(bare->CastToConcrete(&object, &type), nullptr);
    EXPECT_EQ(object, place);
}

// The three functions that would have to create an object are null, so callers must check them
// before use. Deleting and destroying remain possible, as they work on an existing object of a
// derived type.
TEST(MetaLifetime, AbstractTypesCannotBeMade) {
    const MetaLifetimeTable* t = MetaLifetimeOf<Abstract>();
    EXPECT_EQ(t->mNew, nullptr);
    EXPECT_EQ(t->mConstruct, nullptr);
    EXPECT_EQ(t->mCopyConstruct, nullptr);
    EXPECT_NE(t->mDelete, nullptr);
    EXPECT_NE(t->mDestroy, nullptr);
    EXPECT_EQ(t->mCastToConcrete, nullptr);
}

// ---- Shutdown -------------------------------------------------------------------------------------------

TEST_F(Meta, FreeAllForgetsEverythingAndGettersRebuild) {
    MetaClassDescription* leaf = TypeDescriptionOf<Leaf>();
    MetaClassDescription* counter = TypeDescriptionOf<Counter>();
    // Saved beforehand because the reset sets the hash in the record to 0, and the lookups after
    // it still need the old value.
    const uint64_t leafHash = leaf->mHash;
    static MetaOperationEntry installed{MetaOperation_Equals, &AnswerOne, nullptr};
    ASSERT_TRUE(counter->InstallOperation(&installed));
    MetaClassDescription* runtime = MetaClassDescription::NewRuntime("MetaTestScriptType", 4);
    {
        MetaDescriptionBuilder b(*runtime);
        b.Extension("stt").Member("mVal", 0, counter).EnumValue("A", 1);
        b.Operation(MetaOperation_FormatText, &AnswerOne);
    }
    runtime->Publish();
    EXPECT_EQ(PublishedDescriptions().size(), 6u); // Counter, Tally, BaseA, BaseB, Leaf and the script type

    MetaFreeAllDescriptions();
    EXPECT_TRUE(PublishedDescriptions().empty());
    // The records of compiled types can still be read after the reset; they are only emptied. The
    // run-time record is freed, so it is not touched again and is looked for only through its
    // extension.
    EXPECT_FALSE(leaf->IsInitialized());
    EXPECT_EQ(leaf->mHash, 0u);
    EXPECT_EQ(leaf->mTypeName, nullptr);
    EXPECT_EQ(leaf->mpFirstMember, nullptr);
    EXPECT_EQ(counter->mpFirstOperation.load(), nullptr);
    EXPECT_EQ(MetaClassDescription::FindByHash(leafHash), nullptr);
    EXPECT_EQ(MetaClassDescription::FindByExtension("stt"), nullptr);

    // The getter fills the same record again, so its address stays the same across a reset.
    EXPECT_EQ(TypeDescriptionOf<Leaf>(), leaf);
    EXPECT_TRUE(leaf->IsInitialized());
    EXPECT_EQ(leaf->mHash, leafHash);
    EXPECT_EQ(MemberCount(leaf), 4);
    EXPECT_EQ(MetaClassDescription::FindByHash(leafHash), leaf);
    EXPECT_EQ(counter->GetOperation(MetaOperation_VisitHandles), &CountVisit);
    // Only what Describe installs comes back. An operation added by hand from outside is gone and
    // has to be installed again by whoever needs it.
    EXPECT_EQ(counter->GetOperation(MetaOperation_Equals), nullptr);
    EXPECT_TRUE(counter->InstallOperation(&installed)); // a static entry can be installed again
    // The rebuilt record must be linked into the list once, with no trace of its earlier entry.
    EXPECT_EQ(TimesPublished(leaf), 1);
}

// ---- Legacy names -------------------------------------------------------------------------------------

TEST(MetaNames, LegacyNamesAreRenamedOncePerPair) {
    // Each pair replaces only the first occurrence of its old name, so in
    // Map<D3DTexture,D3DTexture> the second one stays. Different pairs can both apply to one name,
    // as in D3DIndexBufferD3DPixelShader. A name without a match, the empty one included, comes
    // back unchanged.
    struct Case {
        const char* old;
        const char* renamed;
    } cases[] = {
        {"D3DTexture", "RxTexture"},
        {"Handle<D3DTexture>", "Handle<RxTexture>"},
        {"Map<D3DTexture,D3DTexture>", "Map<RxTexture,D3DTexture>"},
        {"D3DIndexBufferD3DPixelShader", "RxIndexBufferRxPixelShader"},
        {"D3DVertexBuffer", "RxVertexBuffer"},
        {"RxVertexBufferSample<RxPositionSampleData>", "RxVertexBufferSample<RxPositionSampleData,RxHeapAllocator>"},
        {"RxVertexBufferSample<RxNormalSampleData>", "RxVertexBufferSample<RxNormalSampleData,RxHeapAllocator>"},
        {"Scene", "Scene"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(MetaMapLegacyTypeName(String(c.old)), c.renamed) << c.old;
}
