/*
 * Checks the type descriptions of resource records against reference layouts, then exercises what
 * is reached through them: casting, construction, copying, storing and reading. The generator
 * tests compare ids before and after a copy. The dependency tests build a heap list with NewList,
 * hand it to a DependencyLoader<1>, pass that through WriteObject and ReadObject, and compare the
 * outcome by Names. A loader owns its list alone, so several tests put an old list in place first
 * to show that it is replaced or dropped.
 */
#include "meta/MetaStreamTestSupport.h"

#include "GameEngine/containers/ContainerDescribedTypes.h"
#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/resource/DependencyLoader.h"
#include "GameEngine/resource/UID.h"
#include "GameEngine/script/ScriptPointerTypes.h"
#include "GameEngine/stream/ResourceAddress.h"
#include "support/DescriptionExpect.h"

#include <gtest/gtest.h>

using namespace metatest;
using namespace testsupport;

namespace recorddesctest {

class RecordDescriptionsTest : public MetaRegistered {};

const RefLayout kAddress{"ResourceAddress", false};
const RefLayout kGenerator{"UID::Generator", false, {{"miNextUniqueID", &kRefInt32}}};
const RefLayout kLoader{"DependencyLoader<1>", false};
const RefLayout kVoidPointer{"void*", false};
const RefLayout kLuaCallbackPointer{"LuaCallback*", false};
const RefLayout kScriptObjectPointer{"ScriptObject*", false};

TEST_F(RecordDescriptionsTest, DescriptionsMatchTheirStoredForm) {
    // The 59 in the loader's row is also the operation that ACopiedLoaderOwnsItsOwnCopyOfTheList
    // performs directly, after which the held list is gone.
    const ExpectedDescription cases[] = {
        {TypeDescriptionOf<ResourceAddress>(), &kAddress, nullptr, 0, {}, {}},
        {TypeDescriptionOf<UID::Generator>(), &kGenerator, nullptr, 0, {{"miNextUniqueID", "int32"}}, {}},
        {TypeDescriptionOf<DependencyLoader<1>>(), &kLoader, nullptr, 0x100000, {}, {74, 59}},
        {TypeDescriptionOf<void*>(), &kVoidPointer, nullptr, 0, {}, {}},
        {TypeDescriptionOf<LuaCallback*>(), &kLuaCallbackPointer, nullptr, 0, {}, {}},
        {TypeDescriptionOf<ScriptObject*>(), &kScriptObjectPointer, nullptr, 0, {}, {}},
    };
    for (const ExpectedDescription& c : cases) ExpectDescription(c);
    // Each description is of the pointer, not of what it points to, so the size is the same
    // whatever the pointee.
    for (MetaClassDescription* pointer :
         {TypeDescriptionOf<void*>(), TypeDescriptionOf<LuaCallback*>(), TypeDescriptionOf<ScriptObject*>()})
        EXPECT_EQ(pointer->mSize, sizeof(void*)) << pointer->mTypeName;
}

// A mail box and a manager of system messages hand out ids through their generator base; they keep the
// generator's answer to GetMetaClassDescription.
struct MailBox : UID::Generator {
    String mAccount;
};
struct Prefix {
    virtual ~Prefix() = default;
    int32_t mWord = 0;
};
// Prefix comes first and holds data of its own, so in the usual layouts the generator base starts
// at a non-zero offset in a Manager, and a cast that confused the two addresses would show.
struct Manager : Prefix, UID::Generator {};

TEST_F(RecordDescriptionsTest, ObjectsDerivedFromAGeneratorReportTheGenerator) {
    MetaClassDescription* type = TypeDescriptionOf<UID::Generator>();
    MailBox mail;
    UID::Generator* asGenerator = &mail;
    EXPECT_EQ(asGenerator->GetMetaClassDescription(), type);

    Manager manager;
    // Convert to UID::Generator* before the type is lost to void*: the description works on the
    // address of the generator part, while &manager taken straight to void* would give the address
    // of the whole Manager.
    void* object = static_cast<UID::Generator*>(&manager);
    MetaClassDescription* described = nullptr;
    EXPECT_EQ(type->CastToConcrete(&object, &described), type);
    EXPECT_EQ(described, type);
    EXPECT_EQ(object, static_cast<void*>(static_cast<UID::Generator*>(&manager)))
        << "the generator part is the object it reports";

    UID::Generator source;
    // A new generator answers 1, as checked on `made` below, so two ids taken leave 3 as the next.
    // The copy has to carry that counter instead of starting over.
    source.GetNextId(true);
    source.GetNextId(true);
    // Raw aligned storage on the stack: CopyConstruct builds in it, and Destroy has to end the
    // object without freeing the memory. The object from New below goes back through Delete
    // instead.
    alignas(UID::Generator) unsigned char place[sizeof(UID::Generator)];
    auto* copy = static_cast<UID::Generator*>(type->CopyConstruct(place, &source));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetNextId(false), 3);
    EXPECT_EQ(copy->GetMetaClassDescription(), type);
    type->Destroy(copy);

    auto* made = static_cast<UID::Generator*>(type->New());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetNextId(false), 1);
    type->Delete(made);
}

// ---- Dependency lists -----------------------------------------------------------------------------------

DCArray<String>* NewList(std::initializer_list<const char*> names) {
    // The caller owns the new list; the tests pass it straight to mpResNames.Reset, which takes it
    // over.
    auto* list = new DCArray<String>();
    for (const char* name : names) list->Push(String(name));
    return list;
}

std::vector<std::string> Names(const DependencyLoader<1>& loader) {
    std::vector<std::string> names;
    // No list and a list without names both give an empty vector, so tests of absence look at
    // mpResNames itself.
    if (DCArray<String>* list = loader.mpResNames.Get())
        for (int32_t i = 0; i < list->GetSize(); ++i) names.push_back((*list)[i].c_str());
    return names;
}

TEST_F(RecordDescriptionsTest, DependencyListsStoreAPresenceFlagTheListTypeAndTheNames) {
    MetaClassDescription* type = TypeDescriptionOf<DependencyLoader<1>>();
    DependencyLoader<1> absent;
    // Without a list the flag is all that is stored: no type hash and no count follow it.
    EXPECT_EQ(DefaultSectionOf(WriteObject(&absent, type)), Text("0"));

    DependencyLoader<1> loader;
    loader.mpResNames.Reset(NewList({"x.chore", "y.chore"}));
    const Bytes file = WriteObject(&loader, type);
    // A 32-bit count, here 2, then the names in list order. The flag and the 64-bit hash of the
    // list's type name go before it.
    const Bytes list = LE32(2) + StoredString("x.chore") + StoredString("y.chore");
    EXPECT_EQ(DefaultSectionOf(file), Text("1") + LE64(ReferenceNameHash("DCArray<String>")) + list);

    DependencyLoader<1> read;
    // Reading into a loader that already holds a name tells replacing from appending: appending
    // would give three names.
    read.mpResNames.Reset(NewList({"old"}));
    ASSERT_EQ(ReadObject(file, &read, type), eMetaOp_Succeed);
    EXPECT_EQ(Names(read), (std::vector<std::string>{"x.chore", "y.chore"})) << "the list read replaces the old one";

    ASSERT_EQ(ReadObject(WriteObject(&absent, type), &read, type), eMetaOp_Succeed);
    EXPECT_FALSE(read.mpResNames) << "an absent list lets the held one go";
}

TEST_F(RecordDescriptionsTest, AStoredListOfAnotherTypeReadsAsNoList) {
    MetaClassDescription* type = TypeDescriptionOf<DependencyLoader<1>>();
    // A bad list does not fail the whole object: the read still succeeds, but the list held before
    // is dropped, neither surviving nor left half filled. The last section promises three names
    // and holds only one.
    const struct Case {
        const char* what;
        Bytes section;
    } cases[] = {
        {"a type that is no list of names", Text("1") + LE64(ReferenceNameHash("DCArray<int>")) + LE32(1) + LE32(5)},
        {"a type nobody knows", Text("1") + LE64(ReferenceNameHash("NoSuchList")) + LE32(0)},
        {"a list cut short", Text("1") + LE64(ReferenceNameHash("DCArray<String>")) + LE32(3) + StoredString("a")},
    };
    // Published as start-up registration publishes them, so that their stored names are found.
    TypeDescriptionOf<DCArray<int>>();
    // With this type published too, the cut list is turned down for its missing names and not
    // because its type is unknown.
    TypeDescriptionOf<DCArray<String>>();
    for (const Case& c : cases) {
        DependencyLoader<1> loader;
        loader.mpResNames.Reset(NewList({"kept?"}));
        EXPECT_EQ(ReadObject(FileOf(c.section), &loader, type), eMetaOp_Succeed) << c.what;
        EXPECT_FALSE(loader.mpResNames) << c.what;
    }
}

// A copy holds its own list of the same names, so a copied owner saved again keeps its dependencies, and
// each list is deleted once.
TEST_F(RecordDescriptionsTest, ACopiedLoaderOwnsItsOwnCopyOfTheList) {
    MetaClassDescription* type = TypeDescriptionOf<DependencyLoader<1>>();
    auto* loader = static_cast<DependencyLoader<1>*>(type->New());
    ASSERT_NE(loader, nullptr);
    EXPECT_FALSE(loader->mpResNames);
    loader->mpResNames.Reset(NewList({"a", "b"}));

    alignas(DependencyLoader<1>) unsigned char place[sizeof(DependencyLoader<1>)];
    auto* copy = static_cast<DependencyLoader<1>*>(type->CopyConstruct(place, loader));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(Names(*copy), (std::vector<std::string>{"a", "b"}));
    // Equal names alone would also pass if both loaders shared one list, which would then have two
    // owners.
    EXPECT_NE(copy->mpResNames.Get(), loader->mpResNames.Get());
    EXPECT_EQ(DefaultSectionOf(WriteObject(copy, type)), DefaultSectionOf(WriteObject(loader, type)))
        << "the copy is saved with the same list";
    DependencyLoader<1> assigned;
    assigned.mpResNames.Reset(NewList({"old"}));
    assigned = *loader;
    EXPECT_EQ(Names(assigned), (std::vector<std::string>{"a", "b"})) << "assignment replaces the old list";
    DependencyLoader<1> empty;
    assigned = empty;
    EXPECT_FALSE(assigned.mpResNames);

    // Both holders go; the sanitizer build sees a second delete of a shared list.
    type->Destroy(copy);
    // The copy has been destroyed by now, so intact names show that its end left this list alone.
    EXPECT_EQ(Names(*loader), (std::vector<std::string>{"a", "b"}));
    // Operation 59 empties the loader without ending it, so the Delete that follows meets a loader
    // that holds no list.
    EXPECT_EQ(MetaPerformOperation(loader, type, nullptr, 59, nullptr), eMetaOp_Succeed);
    EXPECT_FALSE(loader->mpResNames);
    type->Delete(loader);
}

} // namespace recorddesctest
