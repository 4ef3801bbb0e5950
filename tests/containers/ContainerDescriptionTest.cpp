/*
 * Checks the descriptions of the container families: their names and hashes, flags, members,
 * publication order, lifetime functions and operations. Most tests get a description with
 * TypeDescriptionOf, run an operation through MetaPerformOperation and compare the numeric result,
 * where 0 is a failure, 1 a success and 2 means that nothing applied. Probe elements count the
 * calls that reach them in static counters, so the fixture resets these along with the
 * descriptions. Expected checksums are built by chaining the Fold helpers in the order in which a
 * container should visit its elements.
 */
#include "GameEngine/containers/ContainerDescriptions.h"
#include "GameEngine/containers/ContainerMeta.h"

#include "ContainerProbe.h"
#include "meta/MetaStreamTestSupport.h"
#include "support/ReferenceCrc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using metatest::MetaRegistered;

using testsupport::ReferenceNameHash;

// Each Fold takes the checksum so far and returns the next, so nested calls read from the inside
// out: Fold(Fold(0, 1), 2) covers 1 and then 2.
uint32_t Fold(uint32_t crc, int32_t value) { return CRC32(crc, &value, 4); }
// The terminating zero is left out, so a text contributes its characters alone and an empty text
// leaves the checksum unchanged.
uint32_t Fold(uint32_t crc, const char* text) { return CRC32(crc, text, std::strlen(text)); }

using Getter = MetaClassDescription* (*)();

std::vector<std::string> MemberNames(const MetaClassDescription* d) {
    std::vector<std::string> names;
    // Follows the links from the first member, so the names come out in list order and a
    // comparison with them checks the order as well.
    for (const MetaMemberEntry* m = d->mpFirstMember; m; m = m->mpNextMember) names.push_back(m->mName);
    return names;
}

// An object on an intrusive list, for the list header's description.
struct ProbeNode : ListNode<ProbeNode> {
    int32_t mValue = 0;
    // The value is folded before the result is chosen, so a negative one changes the checksum and
    // still reports a failure. ChecksumFailuresDoNotStopTheWalk relies on both.
    static int32_t Checksum(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
        const int32_t value = static_cast<ProbeNode*>(object)->mValue;
        auto& data = *static_cast<MetaStateChecksumData*>(userData);
        data.mCrc = CRC32(data.mCrc, &value, 4);
        return value < 0 ? eMetaOp_Fail : eMetaOp_Succeed;
    }
};

// The start-up registration of the meta core, from unbuilt descriptions (earlier tests may have built
// some without this fixture).
class ContainerDescriptionTest : public MetaRegistered {
protected:
    // The order matters: the base set-up registers anew, so freeing after it would throw that work
    // away. The counters are cleared last, so a test starts from zero whatever ran before.
    void SetUp() override {
        MetaFreeAllDescriptions();
        MetaRegistered::SetUp();
        Probe::Reset();
    }
};

} // namespace

// This specialization and the next must stand before the first use of ProbeNode's description, or
// the compiler would already have instantiated the general templates. The registered name differs
// from the C++ name, and the list's own name is built from the registered one.
template <>
struct MetaTypeName<ProbeNode> {
    static constexpr auto kName = MetaName("ContainerProbeNode");
};
template <>
struct MetaTypeSetUp<ProbeNode> {
    static void Describe(MetaTypeBuilder<ProbeNode>& b) {
        // The state checksum is enough here, because it is the one operation that the list of
        // these nodes is expected to offer among those tested below.
        b.Operation(MetaOperation_StateChecksum, &ProbeNode::Checksum);
    }
};

TEST_F(ContainerDescriptionTest, DescriptionsCarryTheirCleanedNamesAndTheirHashes) {
    // A row holds the getter rather than the description, so a description is asked for inside the
    // loop, under the trace that names it.
    struct Case {
        Getter get;
        const char* name;
    } cases[] = {
        {&TypeDescriptionOf<DCArray<unsigned char>>, "DCArray<unsignedchar>"},
        {&TypeDescriptionOf<DCArray<DCArray<String>>>, "DCArray<DCArray<String>>"},
        {&TypeDescriptionOf<DCArray<Map<String, String>>>, "DCArray<Map<String,String,less<String>>>"},
        {&TypeDescriptionOf<DCArray<Symbol>>, "DCArray<Symbol>"},
        {&TypeDescriptionOf<List<unsigned int>>, "List<unsignedint>"},
        {&TypeDescriptionOf<List<Map<String, String>>>, "List<Map<String,String,less<String>>>"},
        {&TypeDescriptionOf<Map<Symbol, int>>, "Map<Symbol,int,less<Symbol>>"},
        {&TypeDescriptionOf<Map<String, Map<String, DCArray<String>>>>,
         "Map<String,Map<String,DCArray<String>,less<String>>,less<String>>"},
        {&TypeDescriptionOf<Map<String, DCArray<unsigned char>>>, "Map<String,DCArray<unsignedchar>,less<String>>"},
        {&TypeDescriptionOf<Set<Symbol>>, "Set<Symbol,less<Symbol>>"},
        {&TypeDescriptionOf<Set<unsigned int>>, "Set<unsignedint,less<unsignedint>>"},
        {&TypeDescriptionOf<DArray<unsigned int>>, "DArray<unsignedint>"},
        {&TypeDescriptionOf<SArray<int, 3>>, "SArray<int,3>"},
        {&TypeDescriptionOf<SArray<unsigned short, 4>>, "SArray<unsignedshort,4>"},
        {&TypeDescriptionOf<LinkedList<ProbeNode, 0>>, "LinkedList<ContainerProbeNode,0>"},
    };
    for (const Case& c : cases) {
        MetaClassDescription* d = c.get();
        SCOPED_TRACE(c.name);
        EXPECT_EQ(std::string(d->GetTypeName().c_str()), c.name);
        // The hash covers the cleaned name, in which spaces are gone and a map's or set's default
        // comparison is spelled out. One extra space, as in "unsigned char", would give another
        // hash.
        EXPECT_EQ(d->mHash, ReferenceNameHash(c.name));
        EXPECT_EQ(d->GetTypeSymbol(), Symbol(c.name));
        // The lookup must return the very same object: asking for a description also makes it
        // findable by its hash.
        EXPECT_EQ(MetaClassDescription::FindByHash(ReferenceNameHash(c.name)), d);
    }
    // The catalogue's check value of this CRC, so that the test's own hash cannot drift.
    EXPECT_EQ(ReferenceNameHash("123456789"), 0x6C40DF5F0B497347ull);
    EXPECT_NE(ReferenceNameHash("List<unsignedint>"), ReferenceNameHash("List<unsignedlong>"));
}

TEST_F(ContainerDescriptionTest, EachFamilyHasItsFlagsMembersAndOperations) {
    MetaClassDescription* base = TypeDescriptionOf<ContainerInterface>();
    MetaClassDescription* int32 = TypeDescriptionOf<int>();
    // These are the operations looked up for each family. The rows below give the expected ones as
    // plain numbers, so a changed value of one of these constants is noticed too.
    const std::vector<int32_t> ids = {MetaOperation_StreamMembers, MetaOperation_StreamFinish,
                                      MetaOperation_StateChecksum, MetaOperation_Equals,
                                      MetaOperation_ParseText,     MetaOperation_FormatText,
                                      MetaOperation_VisitHandles,  MetaOperation_BuildVersionInfo};
    struct Case {
        const char* family;
        Getter get;
        uint32_t size;
        uint32_t flags;
        std::vector<std::string> members;
        std::set<int32_t> operations;
    } cases[] = {
        {"DCArray", &TypeDescriptionOf<DCArray<int>>, sizeof(DCArray<int>), MetaFlag_Container,
         {"Baseclass_ContainerInterface", "mSize", "mCapacity"},
         {74, 75, 15, 9, 10, 23, 54}},
        {"List", &TypeDescriptionOf<List<String>>, sizeof(List<String>), MetaFlag_Container,
         {"Baseclass_ContainerInterface"}, {74, 75, 15, 9}},
        {"Map", &TypeDescriptionOf<Map<String, int>>, sizeof(Map<String, int>), MetaFlag_Container,
         {"Baseclass_ContainerInterface"}, {74, 75, 15, 9}},
        {"Set", &TypeDescriptionOf<Set<Symbol>>, sizeof(Set<Symbol>), MetaFlag_Container,
         {"Baseclass_ContainerInterface"}, {74, 75, 15, 9}},
        {"DArray", &TypeDescriptionOf<DArray<int>>, sizeof(DArray<int>), 0, {"mSize", "mCapacity"}, {74, 75, 15, 9}},
        {"SArray", &TypeDescriptionOf<SArray<int, 3>>, sizeof(SArray<int, 3>), 0, {}, {74, 75, 21, 9}},
        {"LinkedList", &TypeDescriptionOf<LinkedList<ProbeNode, 0>>, sizeof(LinkedList<ProbeNode, 0>),
         MetaFlag_NotSerialized, {}, {15}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.family);
        MetaClassDescription* d = c.get();
        EXPECT_EQ(d->mSize, c.size);
        // The flags are compared whole, so an extra flag fails as well. The initialized flag is
        // expected in every row because the getter has just built the description.
        EXPECT_EQ(d->mFlags.load(), c.flags | MetaFlag_Initialized);
        EXPECT_EQ(MemberNames(d), c.members);
        // Checks both directions: an operation in the row must be present, and one of the listed
        // ids that the row leaves out must be absent.
        for (int32_t id : ids) EXPECT_EQ(d->GetOperation(id) != nullptr, c.operations.count(id) == 1) << id;
        for (const MetaMemberEntry* m = d->mpFirstMember; m; m = m->mpNextMember) {
            EXPECT_EQ(m->mpHost, d);
            const bool isBase = std::string(m->mName) == "Baseclass_ContainerInterface";
            // The runtime-allocated flag is masked out, so it may be set or not; any other flag
            // beyond the base-class one fails.
            EXPECT_EQ(m->mFlags & ~MetaFlag_RuntimeAllocated, isBase ? MetaMemberFlag_BaseClass : 0u);
            EXPECT_EQ(m->mpType, isBase ? base : int32);
        }
        EXPECT_EQ(d->mpLifetime->mCastToConcrete, nullptr);
    }

    // Members point where the array keeps its count and capacity; the base member reaches the interface.
    DCArray<int> array;
    array.Push(1);
    MetaClassDescription* d = TypeDescriptionOf<DCArray<int>>();
    // Reads the count through the described offset in a live object, so a wrong offset gives a
    // wrong number. After one Push the count is 1 and the capacity 4, which also fixes the size of
    // the first growth.
    EXPECT_EQ(*reinterpret_cast<int32_t*>(reinterpret_cast<char*>(&array) + d->FindMember("mSize")->mOffset), 1);
    EXPECT_EQ(*reinterpret_cast<int32_t*>(reinterpret_cast<char*>(&array) + d->FindMember("mCapacity")->mOffset), 4);
    List<String> list;
    // The static_cast yields the address of the interface inside the list, wherever the layout
    // puts it, and CastToBase must arrive at the same address using the base member alone.
    EXPECT_EQ(TypeDescriptionOf<List<String>>()->CastToBase(&list, base), static_cast<ContainerInterface*>(&list));
    using StringIntMap = Map<String, int>;
    StringIntMap map;
    // The alias is needed because a comma between template arguments, outside parentheses, would
    // split the macro's argument in two.
    EXPECT_EQ(TypeDescriptionOf<StringIntMap>()->CastToBase(&map, base), static_cast<ContainerInterface*>(&map));
}

TEST_F(ContainerDescriptionTest, RegistrationPublishesTheDescribedContainersInItsFixedOrder) {
    RegisterContainerTypeDescriptions();
    std::vector<std::string> published;
    // The callback is a plain function with a user pointer, so the lambda captures nothing and
    // receives the vector through that pointer.
    MetaForEachDescription(
        [](MetaClassDescription* d, void* out) {
            static_cast<std::vector<std::string>*>(out)->push_back(d->GetTypeName().c_str());
        },
        &published);
    std::reverse(published.begin(), published.end()); // the list holds the newest first
    // The registration order, except that a listed container another one holds is published just ahead of
    // it: a container's set-up builds its element's description first.
    const std::vector<std::string> expected = {
        "DCArray<bool>",
        "DCArray<Color>",
        "List<Handle<PropertySet>>",
        "DCArray<PropertySet>",
        "DCArray<DCArray<PropertySet>>",
        "DCArray<String>",
        "DCArray<DCArray<String>>",
        "DCArray<DlgNodeInstanceSequence::ElemInstanceData>",
        "DCArray<DlgNodeInstanceParallel::ElemInstanceData>",
        "DCArray<float>",
        "DCArray<FileName<SoundEventBankDummy>>",
        "DCArray<Handle<AnimOrChore>>",
        "DCArray<Handle<AudioData>>",
        "DCArray<Handle<SoundData>>",
        "DCArray<Handle<Chore>>",
        "DCArray<Handle<D3DMesh>>",
        "DCArray<Handle<PropertySet>>",
        "DCArray<Handle<Rules>>",
        "DCArray<Handle<Scene>>",
        "DCArray<Handle<RxTexture>>",
        "DCArray<HandleLock<Scene>>",
        "Map<String,String,less<String>>",
        "DCArray<Map<String,String,less<String>>>",
        "DCArray<int>",
        "DCArray<Symbol>",
        "DCArray<RxToonGradientRegion>",
        "DCArray<unsignedchar>",
        "DCArray<Vector3>",
        "Set<Symbol,less<Symbol>>",
        "DCArray<PreloadPackage::RuntimeDataDialog::DialogResourceInfo>",
        "List<bool>",
        "List<Color>",
        "List<DCArray<String>>",
        "List<float>",
        "List<Handle<AnimOrChore>>",
        "List<Handle<AudioData>>",
        "List<Handle<SoundData>>",
        "List<Handle<Chore>>",
        "List<Handle<D3DMesh>>",
        "List<Handle<Rules>>",
        "List<Handle<Scene>>",
        "List<Handle<RxTexture>>",
        "List<HandleLock<Scene>>",
        "List<PropertySet>",
        "List<List<PropertySet>>",
        "List<Map<String,String,less<String>>>",
        "List<int>",
        "List<String>",
        "List<RxToonGradientRegion>",
        "List<unsignedint>",
        "List<Vector3>",
        "Map<String,DCArray<unsignedchar>,less<String>>",
        "Map<DlgObjID,int,DlgObjIDLess>",
        "Map<int,int,less<int>>",
        "Map<int,LanguageResource,less<int>>",
        "Map<int,String,less<int>>",
        "Map<int,Symbol,less<int>>",
        "Map<int,PropertySet,less<int>>",
        "Map<String,bool,less<String>>",
        "Map<String,float,less<String>>",
        "Map<String,int,less<String>>",
        "Map<String,DCArray<String>,less<String>>",
        "Map<String,Map<String,DCArray<String>,less<String>>,less<String>>",
        "Map<String,PhonemeTable::PhonemeEntry,less<String>>",
        "Map<String,StyleGuideRef,less<String>>",
        "Map<Symbol,bool,less<Symbol>>",
        "Map<Symbol,int,less<Symbol>>",
        "Map<Symbol,PhonemeTable::PhonemeEntry,less<Symbol>>",
        "Map<Symbol,Symbol,less<Symbol>>",
        "Map<Symbol,String,less<Symbol>>",
        "Map<String,Vector3,less<String>>",
        "Map<String,PropertySet,less<String>>",
        "Map<SoundFootsteps::EnumMaterial,DCArray<Handle<SoundData>>,less<SoundFootsteps::EnumMaterial>>",
        "Map<Symbol,FootSteps::FootstepBank,less<Symbol>>",
        "Map<Symbol,Footsteps2::FootstepBank,less<Symbol>>",
        "Map<Symbol,WalkPath,less<Symbol>>",
        "Map<Symbol,SoundBankWaveMapEntry,less<Symbol>>",
        "Map<PreloadPackage::ResourceKey,PreloadPackage::ResourceSeenTimes,less<PreloadPackage::ResourceKey>>",
        "Map<Symbol,PreloadPackage::ResourceSeenTimes,less<Symbol>>",
        "Set<FileName<SoundEventBankDummy>,less<FileName<SoundEventBankDummy>>>",
        "Set<int,less<int>>",
        "Set<String,less<String>>",
    };
    // Registration also publishes descriptions that are not in this list, such as those of element
    // types. They are filtered out, and the order of the rest is kept.
    const std::set<std::string> listed(expected.begin(), expected.end());
    std::vector<std::string> containers;
    for (const std::string& name : published)
        if (listed.count(name)) containers.push_back(name);
    // Comparing vectors and not sets makes a missing name, a repeated name and a changed order
    // fail alike.
    EXPECT_EQ(containers, expected);
    for (const std::string& name : expected)
        EXPECT_NE(MetaClassDescription::FindByHash(ReferenceNameHash(name.c_str())), nullptr) << name;

    // Once published, a second registration publishes nothing more.
    size_t count = 0;
    RegisterContainerTypeDescriptions();
    MetaForEachDescription([](MetaClassDescription*, void* n) { ++*static_cast<size_t*>(n); }, &count);
    // The walk counts everything published, not just the listed containers, so a repeated element
    // description would show here as well.
    EXPECT_EQ(count, published.size());
}

TEST_F(ContainerDescriptionTest, RegistrationsRacingOnManyThreadsPublishEachDescriptionOnce) {
    std::vector<std::thread> threads;
    // Each thread runs the whole registration, so the threads compete for the same descriptions,
    // including the nested ones that a container's set-up builds.
    for (int i = 0; i < 8; ++i) threads.emplace_back([] { RegisterContainerTypeDescriptions(); });
    // The threads must be joined before the list is walked, so that nothing is being published
    // during the walk.
    for (std::thread& t : threads) t.join();
    std::vector<std::string> published;
    MetaForEachDescription(
        [](MetaClassDescription* d, void* out) {
            static_cast<std::vector<std::string>*>(out)->push_back(d->GetTypeName().c_str());
        },
        &published);
    std::set<std::string> distinct(published.begin(), published.end());
    // A name published twice makes the set smaller than the list.
    EXPECT_EQ(distinct.size(), published.size());
    // An empty list would pass the comparison above, so one deeply nested map is looked for by
    // name.
    EXPECT_EQ(distinct.count("Map<String,Map<String,DCArray<String>,less<String>>,less<String>>"), 1u);
}

TEST_F(ContainerDescriptionTest, LifetimeFunctionsMakeCopyAndDestroyContainers) {
    MetaClassDescription* d = TypeDescriptionOf<Map<String, DCArray<String>>>();
    auto* made = static_cast<Map<String, DCArray<String>>*>(d->New());
    ASSERT_NE(made, nullptr);
    // New must take its memory from the engine's heap, which is where Delete has to return it.
    EXPECT_TRUE(EngineHeap::Owns(made));
    (*made)["k"].Push(String("a text long enough to have its own buffer"));

    // Raw storage of the right size and alignment: CopyConstruct builds the copy here and
    // allocates no memory for the object itself.
    alignas(Map<String, DCArray<String>>) unsigned char place[sizeof(Map<String, DCArray<String>>)];
    auto* copy = static_cast<Map<String, DCArray<String>>*>(d->CopyConstruct(place, made));
    ASSERT_EQ(copy, reinterpret_cast<void*>(place));
    // The source goes away before the copy is read, so a copy that still depended on the source's
    // elements would fail the checks that follow.
    d->Delete(made);
    ASSERT_EQ(copy->size(), 1u);
    EXPECT_EQ((*copy)["k"][0], "a text long enough to have its own buffer");
    // Destroy ends the object's life without freeing its memory. Delete would be wrong here, since
    // the storage is a local array.
    d->Destroy(copy);

    MetaClassDescription* s = TypeDescriptionOf<SArray<int, 3>>();
    auto* array = static_cast<SArray<int, 3>*>(s->New());
    ASSERT_NE(array, nullptr);
    // New has to give zeroed numbers, not leftover heap contents.
    EXPECT_EQ((*array)[0] + (*array)[1] + (*array)[2], 0);
    s->Delete(array);
    // Both functions must accept null and do nothing.
    d->Delete(nullptr);
    d->Destroy(nullptr);
}

TEST_F(ContainerDescriptionTest, StateChecksumsFoldTheElementsInOrder) {
    DCArray<int> array;
    for (int v : {1, 2}) array.Push(v);
    DCArray<int> emptyArray;
    List<int> list;
    for (int v : {1, 2}) list.push_back(v);
    Map<String, int> map;
    // Inserted in reverse on purpose: the map visits keys in sorted order, so the expected
    // checksum runs "a", 1, "b", 2.
    map["b"] = 2;
    map["a"] = 1;
    DArray<int> darray;
    darray.Push(3);
    SArray<int, 3> sarray{{4, 5, 6}};
    // Equal sets whose texts live in other buffers fold alike: each element's own checksum, not its bytes.
    Set<String> set, sameSet;
    set.insert("a text long enough to need its own buffer");
    set.insert("b");
    sameSet.insert("b");
    sameSet.insert(String("a text long enough to need its own buffer"));

    // Starting values other than zero, 7 and 9, are for the rows that expect no change, so a
    // checksum reset to zero would be noticed.
    struct Case {
        const char* what;
        void* object;
        MetaClassDescription* type;
        uint32_t start;
        uint32_t expected;
    } cases[] = {
        {"DCArray adds 1 after each element", &array, TypeDescriptionOf<DCArray<int>>(), 0,
         Fold(Fold(0, 1) + 1, 2) + 1},
        {"empty DCArray", &emptyArray, TypeDescriptionOf<DCArray<int>>(), 7, 7},
        {"List adds nothing", &list, TypeDescriptionOf<List<int>>(), 0, Fold(Fold(0, 1), 2)},
        {"Map folds key then value", &map, TypeDescriptionOf<Map<String, int>>(), 0,
         Fold(Fold(Fold(Fold(0, "a"), 1), "b"), 2)},
        {"DArray", &darray, TypeDescriptionOf<DArray<int>>(), 0, Fold(0, 3)},
        {"SArray is not covered", &sarray, TypeDescriptionOf<SArray<int, 3>>(), 9, 9},
        {"Set folds its elements", &set, TypeDescriptionOf<Set<String>>(), 0,
         Fold(Fold(0, "a text long enough to need its own buffer"), "b")},
        {"equal Set", &sameSet, TypeDescriptionOf<Set<String>>(), 0,
         Fold(Fold(0, "a text long enough to need its own buffer"), "b")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MetaStateChecksumData data{c.start, false};
        // The result is 1 even for the fixed array, whose elements are not folded: its checksum
        // stays at 9.
        EXPECT_EQ(MetaPerformOperation(c.object, c.type, nullptr, MetaOperation_StateChecksum, &data), 1);
        EXPECT_EQ(data.mCrc, c.expected);
    }
}

TEST_F(ContainerDescriptionTest, ChecksumFailuresDoNotStopTheWalk) {
    DCArray<Probe> array;
    List<Probe> list;
    // The failing element sits in the middle, so a walk that stopped at it would miss the last
    // one.
    for (int v : {1, Probe::kFails, 3}) array.Push(Probe(v));
    for (int v : {1, Probe::kNotApplicable, 3}) list.push_back(Probe(v));

    MetaStateChecksumData data;
    EXPECT_EQ(MetaPerformOperation(&array, TypeDescriptionOf<DCArray<Probe>>(), nullptr,
                                   MetaOperation_StateChecksum, &data),
              0);
    EXPECT_EQ(Probe::sChecksums, 3);
    // The failing element folds nothing but still gets the array's increment. The steps are: fold
    // 1, add 1, add 1 for the failure, fold 3, add 1.
    EXPECT_EQ(data.mCrc, Fold(Fold(0, 1) + 1 + 1, 3) + 1);

    // For a List an element that does not apply is no failure.
    MetaStateChecksumData listData;
    EXPECT_EQ(MetaPerformOperation(&list, TypeDescriptionOf<List<Probe>>(), nullptr, MetaOperation_StateChecksum,
                                   &listData),
              1);
    // The element that does not apply leaves no trace, as a List adds no increment between
    // elements.
    EXPECT_EQ(listData.mCrc, Fold(Fold(0, 1), 3));

    ProbeNode a, b;
    a.mValue = 5;
    b.mValue = -6;
    LinkedList<ProbeNode> objects;
    objects.PushBack(&a);
    objects.PushBack(&b);
    MetaStateChecksumData objectData;
    EXPECT_EQ(MetaPerformOperation(&objects, TypeDescriptionOf<LinkedList<ProbeNode>>(), nullptr,
                                   MetaOperation_StateChecksum, &objectData),
              0);
    // The second node fails, yet its -6 is part of the checksum, because ProbeNode folds before it
    // reports.
    EXPECT_EQ(objectData.mCrc, Fold(Fold(0, 5), -6));
    // The list links the nodes themselves, which are local variables, so they are taken out before
    // either the list or a node is destroyed.
    objects.Remove(&a);
    objects.Remove(&b);
}

namespace {

// Compares two containers of one type through their description.
template <class C>
bool DescribedEqual(const C& a, const C& b) {
    MetaEqualsData data{true, &b}; // the operation must write its verdict
    // The operation must return 1 for unequal containers too: the return value tells that the
    // comparison ran, and mbResult holds its outcome. The const_cast is needed because objects are
    // passed as plain void pointers.
    EXPECT_EQ(MetaPerformOperation(const_cast<C*>(&a), TypeDescriptionOf<C>(), nullptr, MetaOperation_Equals, &data),
              1);
    return data.mbResult;
}

// Inserting at the end is a call that List and Set share. A List keeps the given order, while a
// Set treats the position as a hint and places the value by its own ordering.
template <class C>
C Of(std::initializer_list<typename C::value_type> values) {
    C c;
    for (const auto& v : values) c.insert(c.end(), v);
    return c;
}

} // namespace

TEST_F(ContainerDescriptionTest, EqualityComparesCountsThenElements) {
    DCArray<Probe> two, three;
    for (int v : {1, 2}) two.Push(Probe(v));
    for (int v : {1, 2, 3}) three.Push(Probe(v));
    EXPECT_FALSE(DescribedEqual(two, three));
    EXPECT_EQ(Probe::sEquals, 0); // different sizes: no element compared
    DCArray<Probe> other = two;
    other[1].mValue = 5;
    EXPECT_FALSE(DescribedEqual(two, other));
    // The first pair is equal and the second differs, so both are compared.
    EXPECT_EQ(Probe::sEquals, 2);
    Probe::Reset();
    other[0].mValue = 9;
    EXPECT_FALSE(DescribedEqual(two, other));
    EXPECT_EQ(Probe::sEquals, 1); // the first difference ends the comparison
    EXPECT_TRUE(DescribedEqual(two, DCArray<Probe>(two)));

    // Maps: keys, then values.
    EXPECT_TRUE(DescribedEqual(Map<String, int>(), Map<String, int>()));
    // The first two maps differ in the value alone, and the first and third in the key alone, so a
    // comparison that skipped either half would fail one of the checks.
    Map<String, int> m1, m2, m3;
    m1["a"] = 1;
    m2["a"] = 2;
    m3["b"] = 1;
    EXPECT_FALSE(DescribedEqual(m1, m2));
    EXPECT_FALSE(DescribedEqual(m1, m3));
    EXPECT_TRUE(DescribedEqual(m1, Map<String, int>(m1)));

    // The other families compare their elements too.
    EXPECT_TRUE(DescribedEqual(Of<List<int>>({1, 2}), Of<List<int>>({1, 2})));
    EXPECT_FALSE(DescribedEqual(Of<List<int>>({1, 2}), Of<List<int>>({1, 3})));
    EXPECT_FALSE(DescribedEqual(Of<List<int>>({1, 2}), Of<List<int>>({1})));
    // The insertion order differs, but a set holds its elements sorted, so comparing them in
    // sequence still finds the sets equal.
    EXPECT_TRUE(DescribedEqual(Of<Set<String>>({"x", "y"}), Of<Set<String>>({"y", "x"})));
    EXPECT_FALSE(DescribedEqual(Of<Set<String>>({"x", "y"}), Of<Set<String>>({"x", "z"})));
    DArray<int> d1, d2;
    d1.Push(1);
    // Growing first gives the second array another capacity with the same single element.
    d2.Grow(20);
    d2.Push(1);
    EXPECT_TRUE(DescribedEqual(d1, d2)); // capacities differ, elements do not
    d2.Push(2);
    EXPECT_FALSE(DescribedEqual(d1, d2));
    SArray<String, 2> s1{{String("p"), String("q")}}, s2{{String("p"), String("q")}};
    EXPECT_TRUE(DescribedEqual(s1, s2));
    s2[1] = "r";
    EXPECT_FALSE(DescribedEqual(s1, s2));
}

TEST_F(ContainerDescriptionTest, OnlyArraysVisitTheHandlesOfTheirElements) {
    DCArray<Probe> array;
    for (int v : {1, Probe::kFails, 3}) array.Push(Probe(v));
    // Its address merely serves as the user data; the calls are counted by Probe itself.
    int visitor = 0;
    EXPECT_EQ(MetaPerformOperation(&array, TypeDescriptionOf<DCArray<Probe>>(), nullptr, MetaOperation_VisitHandles,
                                   &visitor),
              1);
    // All three elements are reached and the result is 1, although the middle one is the failing
    // kind.
    EXPECT_EQ(Probe::sVisits, 3);

    List<Probe> list;
    list.push_back(Probe(1));
    EXPECT_EQ(MetaPerformOperation(&list, TypeDescriptionOf<List<Probe>>(), nullptr, MetaOperation_VisitHandles,
                                   &visitor),
              2);
    // The counter was not reset, so 3 means that the list's element was not visited. The result 2
    // above says that the operation does not apply to a List.
    EXPECT_EQ(Probe::sVisits, 3);
}

TEST_F(ContainerDescriptionTest, ArrayTextOperationsEmptyAndFormatNothing) {
    DCArray<int> array;
    for (int v : {1, 2}) array.Push(v);
    String text("3, 4");
    EXPECT_EQ(MetaPerformOperation(&array, TypeDescriptionOf<DCArray<int>>(), nullptr, MetaOperation_ParseText, &text),
              1);
    // The text names two numbers, but parsing adds none of them: the array is simply emptied, and
    // the result is still a success.
    EXPECT_EQ(array.GetSize(), 0);
    // With an element to show, the empty output proves that formatting writes nothing, rather than
    // that there was nothing to write.
    array.Push(5);
    String out("unchanged");
    out.clear();
    EXPECT_EQ(MetaPerformOperation(&array, TypeDescriptionOf<DCArray<int>>(), nullptr, MetaOperation_FormatText, &out),
              1);
    EXPECT_TRUE(out.empty());
    // Other families have no text operations: the defaults answer 0.
    Map<String, int> map;
    MetaClassDescription* mapType = TypeDescriptionOf<Map<String, int>>();
    // Without a text operation the answer is 0, unlike handle visiting on a List, where it is 2.
    EXPECT_EQ(MetaPerformOperation(&map, mapType, nullptr, MetaOperation_ParseText, &text), 0);
}

TEST_F(ContainerDescriptionTest, FixedArrayVersionFollowsItsElementTypeAndCount) {
    const SerializedVersionInfo* three = MetaGetVersionInfo(TypeDescriptionOf<SArray<int, 3>>());
    const SerializedVersionInfo* four = MetaGetVersionInfo(TypeDescriptionOf<SArray<int, 4>>());
    const SerializedVersionInfo* floats = MetaGetVersionInfo(TypeDescriptionOf<SArray<float, 3>>());
    // The pointers are followed below, so a missing version has to end the test here.
    ASSERT_TRUE(three && four && floats);
    // The version is the CRC32 of the type's name, started at zero. The name contains the element
    // type and the count, so changing either gives another version, as the next two checks show.
    EXPECT_EQ(three->mVersionCrc, Fold(0, "SArray<int,3>"));
    EXPECT_NE(three->mVersionCrc, four->mVersionCrc);
    EXPECT_NE(three->mVersionCrc, floats->mVersionCrc);
    // The same name is hashed a second time with the 64-bit name hash, which identifies the type
    // and is separate from the version.
    EXPECT_EQ(three->mTypeSymbolCrc, ReferenceNameHash("SArray<int,3>"));
    EXPECT_EQ(three->mSize, sizeof(SArray<int, 3>));
    EXPECT_TRUE(three->mbBlocked);
    // The elements are not listed as members, so the name alone tells one fixed array's version
    // from another's.
    EXPECT_TRUE(three->mMembers.empty());

    // Reached through a member that is not serialized: nothing applies and nothing is filled.
    MetaMemberEntry member;
    member.mFlags = MetaFlag_NotSerialized;
    SerializedVersionInfo info;
    MetaOperationFn build = TypeDescriptionOf<SArray<int, 3>>()->GetOperation(MetaOperation_BuildVersionInfo);
    // The function is called directly so that it gets this member entry and this empty record. The
    // object may be null, as the result depends on the type and the member.
    EXPECT_EQ(build(nullptr, TypeDescriptionOf<SArray<int, 3>>(), &member, &info), 2);
    EXPECT_EQ(info.mTypeSymbolCrc, 0u);
    EXPECT_EQ(info.mVersionCrc, 0u);
}

TEST_F(ContainerDescriptionTest, SecondPassReachesEveryElementAndReportsFailures) {
    DCArray<Probe> array;
    for (int v : {1, Probe::kFails, 3}) array.Push(Probe(v));
    EXPECT_EQ(MetaPerformOperation(&array, TypeDescriptionOf<DCArray<Probe>>(), nullptr, MetaOperation_StreamFinish,
                                   nullptr),
              0);
    // The failure in the middle makes the result 0 but does not keep the last element from its
    // second pass.
    EXPECT_EQ(Probe::sFinishes, 3);

    Map<int, Probe> map;
    map[1] = Probe(1);
    map[2] = Probe(2);
    // Reset after the map is filled, so the count below covers the second pass alone.
    Probe::Reset();
    EXPECT_EQ(MetaPerformOperation(&map, TypeDescriptionOf<Map<int, Probe>>(), nullptr, MetaOperation_StreamFinish,
                                   nullptr),
              1);
    // Two calls for two pairs: the keys are plain ints, so the counter sees just the values.
    EXPECT_EQ(Probe::sFinishes, 2);

    DCArray<Probe> empty;
    Set<Probe> emptySet;
    // With no elements there is nothing that could fail, so an empty container must report
    // success.
    EXPECT_EQ(MetaPerformOperation(&empty, TypeDescriptionOf<DCArray<Probe>>(), nullptr, MetaOperation_StreamFinish,
                                   nullptr),
              1);
    EXPECT_EQ(MetaPerformOperation(&emptySet, TypeDescriptionOf<Set<Probe>>(), nullptr, MetaOperation_StreamFinish,
                                   nullptr),
              1);
}
