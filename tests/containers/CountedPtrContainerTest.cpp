/*
 * Checks containers of counted pointers: the one description their elements share, what streaming
 * them yields, and the references that described copies hold. The pointees are mostly local
 * Counted objects whose hook writes to a plain field, so a test reads the count directly.
 * StreamResult hands back both the result code and the default section's bytes, which lets a test
 * see that a failing walk has still stored its count.
 */
#include "GameEngine/animation/AnimationContainers.h"
#include "GameEngine/containers/ContainerMeta.h"

#include "ContainerProbe.h"
#include "meta/MetaStreamTestSupport.h"
#include "support/ReferenceCrc.h"

#include <gtest/gtest.h>

#include <string>

using namespace metatest;
using testsupport::ReferenceNameHash;

namespace {

// A pointee that counts the references the counted pointers hold on it.
struct Counted {
    int32_t mRefs = 0;
    // Only adds the delta and never deletes the target, so pointers may refer to objects on the
    // stack. Such an object must outlive every pointer to it.
    static void RefCountHook(Counted* target, int delta) { target->mRefs += delta; }
};

// A described record with a counted pointer beside a plain value: only the value is stored.
struct PointerHolder {
    int32_t mValue = 0;
    Ptr<Counted> mpCounted;
};

} // namespace

// This name also becomes part of container names: List<Ptr<Counted>> is described as
// "List<Ptr<ContainerCounted>>".
template <>
struct MetaTypeName<Counted> {
    static constexpr auto kName = MetaName("ContainerCounted");
};
template <>
struct MetaTypeName<PointerHolder> {
    static constexpr auto kName = MetaName("ContainerPointerHolder");
};
template <>
struct MetaTypeSetUp<PointerHolder> {
    static void Describe(MetaTypeBuilder<PointerHolder>& b) {
        b.Member("mValue", &PointerHolder::mValue);
        // Passed as an offset with the shared description, so the member is described without its
        // pointee type.
        b.Member("mpCounted", MetaFieldOffset(&PointerHolder::mpCounted), MetaCountedPtrDescription());
    }
};

namespace {

class CountedPtrContainerTest : public MetaRegistered {
protected:
    // Freeing comes first; after the base set-up it would discard any description made there.
    void SetUp() override {
        MetaFreeAllDescriptions();
        MetaRegistered::SetUp();
        Probe::Reset();
    }
};

// The operation's code leaves the lambda through the captured result, since WriteFile's return
// value is the file itself. The section is overwritten on each call, so one buffer serves several
// containers.
template <class C>
int32_t StreamResult(C& container, Bytes& section) {
    int32_t result = -1;
    section = DefaultSectionOf(WriteFile([&](MetaStream& s) {
        result = MetaPerformOperation(&container, TypeDescriptionOf<C>(), nullptr, MetaOperation_StreamMembers, &s);
    }));
    return result;
}

} // namespace

TEST_F(CountedPtrContainerTest, EveryCountedPointerStandsUnderTheOneSharedDescription) {
    MetaClassDescription* shared = MetaCountedPtrDescription();
    EXPECT_EQ(shared, TypeDescriptionOf<Ptr<PtrBase>>());
    EXPECT_EQ(std::string(shared->GetTypeName().c_str()), "Ptr<PtrBase>");
    EXPECT_EQ(shared->mHash, ReferenceNameHash("Ptr<PtrBase>"));
    EXPECT_EQ(shared->mFlags.load(), MetaFlag_NotSerialized | MetaFlag_Initialized);
    EXPECT_EQ(shared->mSize, sizeof(void*));
    EXPECT_EQ(shared->mpFirstMember, nullptr);
    for (int32_t id = 0; id < 80; ++id) EXPECT_EQ(shared->GetOperation(id), nullptr) << id;

    DCArray<Ptr<AnimationValueInterfaceBase>> values;
    Set<Ptr<PlaybackController>> controllers;
    Map<int, Ptr<Counted>> byNumber;
    List<Ptr<Counted>> list;
    // Set and Map names spell out the less<> argument that the C++ types here leave defaulted. The
    // hash is checked over the same spelling.
    struct Case {
        const char* name;
        MetaClassDescription* description;
        ContainerInterface* container;
    } cases[] = {
        {"DCArray<Ptr<AnimationValueInterfaceBase>>", TypeDescriptionOf<DCArray<Ptr<AnimationValueInterfaceBase>>>(),
         &values},
        {"Set<Ptr<PlaybackController>,less<Ptr<PlaybackController>>>",
         TypeDescriptionOf<Set<Ptr<PlaybackController>>>(), &controllers},
        {"Map<int,Ptr<ContainerCounted>,less<int>>", TypeDescriptionOf<Map<int, Ptr<Counted>>>(), &byNumber},
        {"List<Ptr<ContainerCounted>>", TypeDescriptionOf<List<Ptr<Counted>>>(), &list},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(std::string(c.description->GetTypeName().c_str()), c.name);
        EXPECT_EQ(c.description->mHash, ReferenceNameHash(c.name));
        EXPECT_TRUE(c.description->HasFlags(MetaFlag_Container));
        // The containers are empty, so the answer must come from their type and not from a stored
        // element. Three different pointee types give the same description address.
        EXPECT_EQ(c.container->GetElementType(), shared);
    }
}

// The elements answer "not applicable" to the stream: an array stops at its first element and hands the 2
// on; the node families finish the walk and fail. The count is stored either way, and nothing of the
// pointers.
TEST_F(CountedPtrContainerTest, StreamingPointersStoresTheCountAndAnswersWhatTheElementsAnswer) {
    // Declared before the containers so that they are destroyed after them, when the last
    // references are released.
    Counted a, b;
    DCArray<Ptr<Counted>> array;
    array.Push(Ptr<Counted>(&a));
    array.Push(Ptr<Counted>(&b));
    List<Ptr<Counted>> list;
    list.push_back(Ptr<Counted>(&a));
    list.push_back(Ptr<Counted>(&b));
    Set<Ptr<Counted>> set{Ptr<Counted>(&a)};
    DCArray<Ptr<Counted>> emptyArray;

    Bytes section;
    EXPECT_EQ(StreamResult(array, section), eMetaOp_NotApplicable);
    // The count is the whole section: two elements add no bytes after it.
    EXPECT_EQ(section, LE32(2));
    EXPECT_EQ(StreamResult(list, section), eMetaOp_Fail);
    EXPECT_EQ(section, LE32(2));
    EXPECT_EQ(StreamResult(set, section), eMetaOp_Fail);
    EXPECT_EQ(section, LE32(1));
    // With no element to answer "not applicable", the walk succeeds and stores a count of 0.
    EXPECT_EQ(StreamResult(emptyArray, section), eMetaOp_Succeed);
    EXPECT_EQ(section, LE32(0));

    // Reading a stored count of pointers fails the same way and leaves the container as it was.
    DCArray<Ptr<Counted>> target;
    target.Push(Ptr<Counted>(&a));
    EXPECT_EQ(ReadObject(FileOf(LE32(1)), &target, TypeDescriptionOf<DCArray<Ptr<Counted>>>()),
              eMetaOp_NotApplicable);
    ASSERT_EQ(target.GetSize(), 1);
    EXPECT_EQ(target[0].Get(), &a);
    // A stored count of 0 succeeds but does not empty the target: its earlier element stays.
    EXPECT_EQ(ReadObject(FileOf(LE32(0)), &target, TypeDescriptionOf<DCArray<Ptr<Counted>>>()), eMetaOp_Succeed);
    EXPECT_EQ(target.GetSize(), 1);
}

TEST_F(CountedPtrContainerTest, DescribedCopiesTakeTheirOwnReferences) {
    Counted a, b;
    {
        Set<Ptr<Counted>> set{Ptr<Counted>(&a), Ptr<Counted>(&b)};
        // The temporaries of the initializer list are gone by now, so only the set's own reference
        // is left.
        EXPECT_EQ(a.mRefs, 1);
        MetaClassDescription* d = TypeDescriptionOf<Set<Ptr<Counted>>>();
        // Raw storage gets no automatic destructor call, so the copy must be ended through
        // mDestroy. Without that, a.mRefs would still be 1 after the block.
        alignas(Set<Ptr<Counted>>) unsigned char copy[sizeof(Set<Ptr<Counted>>)];
        d->mpLifetime->mCopyConstruct(copy, &set);
        EXPECT_EQ(a.mRefs, 2);
        EXPECT_EQ(b.mRefs, 2);
        d->mpLifetime->mDestroy(copy);
        EXPECT_EQ(a.mRefs, 1);
    }
    EXPECT_EQ(a.mRefs, 0);
    EXPECT_EQ(b.mRefs, 0);
}

TEST_F(CountedPtrContainerTest, ACountedPointerMemberIsSkippedByTheStream) {
    Counted target;
    PointerHolder holder;
    holder.mValue = 0x0A0B0C0D;
    holder.mpCounted = &target;
    const Bytes file = WriteObject(&holder, TypeDescriptionOf<PointerHolder>());
    EXPECT_EQ(DefaultSectionOf(file), LE32(0x0A0B0C0D));

    PointerHolder read;
    // Unlike an array of pointers, a record with a pointer member still reads successfully.
    EXPECT_EQ(ReadObject(file, &read, TypeDescriptionOf<PointerHolder>()), eMetaOp_Succeed);
    EXPECT_EQ(read.mValue, 0x0A0B0C0D);
    EXPECT_EQ(read.mpCounted.Get(), nullptr);
    // The one reference is holder's; a pointer restored by the read would have made it 2.
    EXPECT_EQ(target.mRefs, 1);
}
