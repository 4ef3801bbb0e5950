/*
 * Stores property sets through the engine's writer or through a hand-built one, reads them back
 * with PropertySet::ReadFromStream, and compares the result or expects null. The stored form that
 * the tests rely on is the set's described members first, then one block of keys grouped by value
 * type. Hand-built streams come from WriteCustom, whose callback fills only that key block, so a
 * test can produce old layouts and corrupt counts. Later tests cover truncated and damaged bytes,
 * reloading, saving to a file, containers of sets, and handing over a set's content.
 * ConsoleRecorder is in place where a failure is expected, and some tests also check that
 * something was reported.
 */
#include "props/PropsTestSupport.h"

#include "GameEngine/meta/MetaFlags.h"

#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/props/PropertySetContainers.h"
#include "resource/TestFolder.h"

#include <functional>

namespace {

// Ignores its arguments and reports failure. Reading and writing go through the same operation, so
// a value handled here can be neither saved nor loaded.
int32_t FailToStream(void*, MetaClassDescription*, MetaMemberEntry*, void*) { return eMetaOp_Fail; }

// A value type that can be held in a set but not streamed. It makes a save fail halfway in one
// test and a read fail in another.
struct Unwritable {
    int32_t mValue = 0;
};

} // namespace

template <>
struct MetaTypeName<Unwritable> {
    static constexpr auto kName = MetaName("PropsTestUnwritable");
};
template <>
struct MetaTypeSetUp<Unwritable> {
    // Only the member streaming operation is replaced, so the type still has a description that
    // can be looked up by hash. The failure therefore comes at the value itself and not at the
    // type lookup.
    static void Describe(MetaTypeBuilder<Unwritable>& b) { b.Operation(MetaOperation_StreamMembers, &FailToStream); }
};

namespace {

using propstest::Bytes;
using propstest::ConsoleRecorder;
using propstest::PropsTest;
using propstest::ReadAll;
using propstest::StreamOf;

using KeyWriter = std::function<void(MetaStream&)>;

class PropertySetStreamTest : public PropsTest {
protected:
    // A stored set with the members of `members` and a key block written by `keys`: a test-only writer of
    // files that the engine's own writer would never make.
    static Ptr<DataStream> WriteCustom(PropertySet& members, const KeyWriter& keys) {
        // The stream is opened, filled and closed in that order; CloseToStream is what hands the
        // finished data over to `out`. The name "custom.prop" is only the address of a memory
        // stream.
        MetaStream stream;
        EXPECT_TRUE(stream.OpenForWrite(ResourceAddress(Symbol("custom.prop"), eResourceScheme_Memory), nullptr));
        WriteCustomSet(stream, members, keys);
        Ptr<DataStream> out;
        stream.CloseToStream(&out);
        return out;
    }
    static void WriteCustomSet(MetaStream& stream, PropertySet& members, const KeyWriter& keys) {
        // Calls the default member streaming directly, which writes the described members, such as
        // the version and the flags, but no keys. The caller's key block then takes the place of
        // the one a normal write would add.
        EXPECT_EQ(MetaDefaultStreamMembers(&members, TypeDescriptionOf<PropertySet>(), nullptr, &stream),
                  eMetaOp_Succeed);
        // The block must enclose everything `keys` writes, because the reader enters a block right
        // after the members. Nested calls of this function give nested blocks.
        stream.EnterBlock();
        keys(stream);
        stream.LeaveBlock();
    }
    static void U32(MetaStream& stream, uint32_t value) { stream.ValueU32(&value); }
    // The stream's value calls take a non-const pointer, as the same call either reads or writes.
    // Constant input is therefore copied first, here and in Text; U32 and Int use their by-value
    // parameter as the copy.
    static void Sym(MetaStream& stream, const Symbol& value) {
        Symbol copy = value;
        stream.ValueSymbol(&copy);
    }
    static void Text(MetaStream& stream, const char* text) {
        String copy(text);
        stream.ValueString(&copy);
    }
    static void Int(MetaStream& stream, int32_t value) { stream.Value32(&value); }
    static uint64_t Hash(MetaClassDescription* type) { return type->mHash; }

    // Writes the set and reads it back as a second, independent set. The result can be null, so
    // callers check it before use. Writing also updates mPropVersion in `set` itself.
    PropertySet* RoundTrip(PropertySet& set) {
        Ptr<DataStream> stored = set.WriteToStream();
        EXPECT_TRUE(stored);
        return Own(PropertySet::ReadFromStream(stored));
    }
};

// One key for each of sixteen value types. The numbers are picked so that a wrong width or sign
// would show: 250 read as a signed byte would be -6, and 60000 read as a signed 16-bit value would
// be -5536.
TEST_F(PropertySetStreamTest, KeysOfEveryTypeComeBack) {
    PropertySet* set = NewSet();
    PropertySet* parent = NewNamedSet("parent.prop");
    set->SetKeyValue<bool>("bool", true, true);
    set->SetKeyValue<signed char>("int8", -3, true);
    set->SetKeyValue<unsigned char>("uint8", 250, true);
    set->SetKeyValue<short>("int16", -300, true);
    set->SetKeyValue<unsigned short>("uint16", 60000, true);
    set->SetKeyValue<int>("int32", -70000, true);
    set->SetKeyValue<unsigned int>("uint32", 0xDEADBEEFu, true);
    // Needs more than 32 bits, as does the next value, whose only set bit is the top one of 64. A
    // path that cut either to 32 bits would give 0.
    set->SetKeyValue<long>("int64", -(1L << 50), true);
    set->SetKeyValue<unsigned long>("uint64", 1UL << 63, true);
    set->SetKeyValue<float>("float", 0.125f, true);
    // Far below the smallest float, so a detour through float would turn it into 0.
    set->SetKeyValue<double>("double", 1.0e-300, true);
    set->SetKeyValue<String>("String", String("stored text"), true);
    set->SetKeyValue<Symbol>("Symbol", Symbol("some name"), true);
    set->SetKeyValue<Handle<PropertySet>>("Handle", H(parent), true);
    List<Handle<PropertySet>> list;
    list.push_back(H(parent));
    set->SetKeyValue<List<Handle<PropertySet>>>("List", list, true);
    PropertySet inner;
    inner.SetKeyValue<int>("deep", 11, true);
    set->SetKeyValue<PropertySet>("PropertySet", inner, true);
    EXPECT_EQ(set->mPropVersion, 0);

    PropertySet* read = RoundTrip(*set);
    ASSERT_NE(read, nullptr);
    // The write stamps the source set as well as the stored copy: it was 0 before the round trip
    // and is 1 now.
    EXPECT_EQ(set->mPropVersion, 1);
    EXPECT_EQ(read->mPropVersion, 1);
    EXPECT_TRUE(read->IsEquivalent(*set));
    // Compares object pointers: the handle that was read must lead to the very same parent, not to
    // a copy of it.
    EXPECT_EQ(read->GetKeyValuePtr<Handle<PropertySet>>("Handle", false)->GetObject(), parent);
    int deep = 0;
    EXPECT_TRUE(read->GetEmbeddedPropertySet("PropertySet", false)->GetKeyValue<int>("deep", deep, 0));
    EXPECT_EQ(deep, 11);
}

// The flag word is described as "Flags" (one int32 member, no block): stored sets list that type in their
// version table, and the bytes stay the 32-bit word.
TEST_F(PropertySetStreamTest, TheFlagWordIsStoredAsFlags) {
    MetaClassDescription* flags = TypeDescriptionOf<Flags>();
    EXPECT_STREQ(flags->mTypeName, "Flags");
    EXPECT_TRUE(flags->HasFlags(MetaFlag_NoBlock));
    ASSERT_NE(flags->mpFirstMember, nullptr);
    EXPECT_STREQ(flags->mpFirstMember->mName, "mFlags");
    EXPECT_EQ(flags->mpFirstMember->mpType, TypeDescriptionOf<int>());
    EXPECT_EQ(flags->mpFirstMember->mpNextMember, nullptr);
    EXPECT_EQ(TypeDescriptionOf<PropertySet>()->FindMember("mPropertyFlags")->mpType, flags);

    // Operation 6 takes an int32 only.
    Flags word;
    int32_t from = 0x1234;
    MetaConvertData fromInt{&from, TypeDescriptionOf<int>()};
    EXPECT_EQ(MetaPerformOperation(&word, flags, nullptr, MetaOperation_Convert, &fromInt), eMetaOp_Succeed);
    EXPECT_EQ(word.mFlags, 0x1234);
    float real = 2.0f;
    MetaConvertData fromFloat{&real, TypeDescriptionOf<float>()};
    // The refused conversion prints its message to stderr, so the capture has to start before the
    // call and be collected after it.
    testing::internal::CaptureStderr();
    EXPECT_EQ(MetaPerformOperation(&word, flags, nullptr, MetaOperation_Convert, &fromFloat), eMetaOp_Fail);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Don't know how to convert from \"float\" to \"Flags\""),
              std::string::npos);
    EXPECT_EQ(MetaPerformOperation(&word, flags, nullptr, MetaOperation_Reserved4, nullptr), eMetaOp_Succeed);

    PropertySet* set = NewSet();
    set->AddFlags(0x200);
    Ptr<DataStream> stored = set->WriteToStream();
    // Opened only to look at the version table in the header. The set itself is read from the same
    // stored data afterwards.
    MetaStream stream;
    ASSERT_TRUE(stream.Open(stored, eMetaStream_Read, nullptr));
    EXPECT_NE(stream.VersionEntryForType(flags), nullptr) << "the version table names Flags";
    PropertySet* read = Own(PropertySet::ReadFromStream(stored));
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(read->HasFlags(0x200));
}

// Walks the stored bytes by hand to pin the layout: a group count, then for each group a type
// symbol and a key count, then name and value pairs. Four keys of three types must give three
// groups with 2 + 1 + 1 keys.
TEST_F(PropertySetStreamTest, KeysAreGroupedByValueType) {
    PropertySet* set = NewSet();
    set->SetKeyValue<int>("a", 1, true);
    set->SetKeyValue<int>("b", 2, true);
    set->SetKeyValue<String>("c", String("x"), true);
    set->SetKeyValue<float>("d", 1.0f, true);
    Ptr<DataStream> stored = set->WriteToStream();

    MetaStream stream;
    ASSERT_TRUE(stream.Open(stored, eMetaStream_Read, nullptr));
    PropertySet members;
    // The members come before the key block and must be consumed first, otherwise the group count
    // would be read from the wrong place.
    ASSERT_EQ(MetaDefaultStreamMembers(&members, TypeDescriptionOf<PropertySet>(), nullptr, &stream), eMetaOp_Succeed);
    stream.EnterBlock();
    uint32_t groups = 0;
    ASSERT_TRUE(stream.ValueU32(&groups));
    EXPECT_EQ(groups, 3u);
    uint32_t keys = 0;
    for (uint32_t g = 0; g < groups; ++g) {
        Symbol type;
        uint32_t count = 0;
        ASSERT_TRUE(stream.ValueSymbol(&type));
        ASSERT_TRUE(stream.ValueU32(&count));
        keys += count;
        // The symbol that stands for the type carries the type's hash, so its CRC is the lookup
        // key for the description.
        MetaClassDescription* description = MetaClassDescription::FindByHash(type.GetCRC());
        ASSERT_NE(description, nullptr);
        PropertySet::KeyInfo scratch;
        for (uint32_t k = 0; k < count; ++k) {
            Symbol name;
            ASSERT_TRUE(stream.ValueSymbol(&name));
            // One scratch key serves the whole group. It is given a value of the group's type
            // before each read, so that the streaming operation has an object to fill.
            scratch.mValue.SetData(nullptr, description);
            // The value has to be read even though it is not compared, since the next key name
            // starts right after it.
            ASSERT_EQ(MetaPerformOperation(scratch.GetValue(), description, nullptr, MetaOperation_StreamMembers, &stream),
                      eMetaOp_Succeed);
        }
    }
    EXPECT_EQ(keys, 4u);
    stream.LeaveBlock();
}

// Four parents go in and two come back: the named set and the handle that has a name but no loaded
// object. The set without a name and the one flagged as generated are left out of the stored form.
TEST_F(PropertySetStreamTest, OnlyParentsThatCanBeFoundByNameAreStored) {
    PropertySet* named = NewNamedSet("named parent.prop");
    PropertySet* anonymous = NewSet();
    PropertySet* generated = NewSet();
    generated->AddFlags(PropertySet::eGeneratedSet);
    PropertySet* set = NewSet();
    ASSERT_TRUE(set->AddParent(H(anonymous), false, true, false, false));
    ASSERT_TRUE(set->AddParent(H(named), false, true, false, false));
    ASSERT_TRUE(set->AddParent(H(generated), false, true, false, false));
    // A parent that does not load is not linked, but a stored one that does not load is kept.
    set->mParentList.push_back(Handle<PropertySet>(Symbol("not loaded.prop")));

    PropertySet* read = RoundTrip(*set);
    ASSERT_NE(read, nullptr);
    // The filter applies to what is written only; the source keeps its four parents.
    EXPECT_EQ(set->GetParentList().size(), 4u);
    ASSERT_EQ(read->GetParentList().size(), 2u);
    EXPECT_EQ(read->GetParentList().front().GetObject(), named);
    EXPECT_EQ(read->GetParentList().back().GetObjectName(), Symbol("not loaded.prop"));
    // The read set registered with the parent it found.
    EXPECT_EQ(named->GetChildren().size(), 2u);

    // With this flag the write leaves out the parents altogether, including the two stored a
    // moment ago. The list in memory again stays at four.
    set->AddFlags(PropertySet::eRuntimeSet);
    PropertySet* runtime = RoundTrip(*set);
    ASSERT_NE(runtime, nullptr);
    EXPECT_TRUE(runtime->GetParentList().empty());
    EXPECT_EQ(set->GetParentList().size(), 4u);
    set->mParentList.pop_back();
}

// Version 0 stores type and key names as strings where version 1 stores symbols. The key is
// written as "Old Key" and found as "old key", so the lookup by symbol does not depend on case.
TEST_F(PropertySetStreamTest, OldSetsNameTypesAndKeysAsText) {
    PropertySet members;
    // The version is one of the streamed members, so the reader knows it before it reaches the key
    // block and can choose the text form.
    members.mPropVersion = 0;
    Ptr<DataStream> stored = WriteCustom(members, [](MetaStream& s) {
        U32(s, 1);
        Text(s, "int32");
        U32(s, 1);
        Text(s, "Old Key");
        Int(s, 77);
    });
    PropertySet* read = Own(PropertySet::ReadFromStream(stored));
    ASSERT_NE(read, nullptr);
    int value = 0;
    EXPECT_TRUE(read->GetKeyValue<int>("old key", value, 0));
    EXPECT_EQ(value, 77);
}

// With the legacy flag set, one more complete set follows the keys, inside the outer key block.
// The reader has to consume it, but its keys must not end up in the result.
TEST_F(PropertySetStreamTest, ALegacyNestedSetIsReadAndDropped) {
    PropertySet members;
    members.mPropVersion = 1;
    members.mPropertyFlags = PropertySet::eHasLegacyNestedSet;
    PropertySet nestedMembers;
    nestedMembers.mPropVersion = 1;
    Ptr<DataStream> stored = WriteCustom(members, [&](MetaStream& s) {
        U32(s, 1);
        Sym(s, Symbol(Hash(TypeDescriptionOf<int>())));
        U32(s, 1);
        Sym(s, "kept");
        Int(s, 1);
        // Called from within the outer callback, so the nested members and their block lie inside
        // the outer block, right after the last key.
        WriteCustomSet(s, nestedMembers, [](MetaStream& n) {
            U32(n, 1);
            Sym(n, Symbol(Hash(TypeDescriptionOf<int>())));
            U32(n, 1);
            Sym(n, "dropped");
            Int(n, 2);
        });
    });
    PropertySet* read = Own(PropertySet::ReadFromStream(stored));
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(read->ExistKey("kept", false));
    EXPECT_FALSE(read->ExistKey("dropped", false));
    // The flag describes the stored layout. If it stayed on after the tail was dropped, a later
    // read would look for a nested set that is no longer written.
    EXPECT_FALSE(read->HasFlags(PropertySet::eHasLegacyNestedSet));
    // Written again and read again, the set does not expect the tail any more.
    EXPECT_NE(RoundTrip(*read), nullptr);
}

// Each case is a key block that is wrong in one way, with members that are valid. The read must
// return null and leave at least one line on the console.
TEST_F(PropertySetStreamTest, CorruptKeyBlocksFailTheRead) {
    const uint64_t int32Hash = Hash(TypeDescriptionOf<int>());
    struct Case {
        const char* name;
        KeyWriter keys;
    } cases[] = {
        {"group count beyond the data", [](MetaStream& s) { U32(s, 0xFFFFFFFFu); }},
        {"key count beyond the data",
         [&](MetaStream& s) {
             // The count 0x7FFFFFFF is still positive as a signed 32-bit number, so a check for
             // negative counts would not catch it. It has to be refused by comparison with the
             // data that is there.
             U32(s, 1);
             Sym(s, Symbol(int32Hash));
             U32(s, 0x7FFFFFFFu);
         }},
        {"unknown type",
         [](MetaStream& s) {
             U32(s, 1);
             // The case depends on no described type having this hash.
             Sym(s, Symbol(0x1234567890ABCDEFull));
             U32(s, 1);
             Sym(s, "k");
             Int(s, 1);
         }},
        {"a type that cannot be made",
         [](MetaStream& s) {
             U32(s, 1);
             // The type has a description and is found by its hash, yet no value of it can be
             // created. No value follows the key name.
             Sym(s, Symbol(Hash(TypeDescriptionOf<ContainerInterface>())));
             U32(s, 1);
             Sym(s, "k");
         }},
        {"a type that is never stored",
         [](MetaStream& s) {
             U32(s, 1);
             // Here too the lookup by hash succeeds; the refusal comes from the type being one
             // that is not stored as a value.
             Sym(s, Symbol(Hash(TypeDescriptionOf<PropertySet::KeyMap>())));
             U32(s, 1);
             Sym(s, "k");
         }},
        {"values cut short",
         [&](MetaStream& s) {
             // Two keys are promised, but the block ends after the name of the second, so its int
             // is missing.
             U32(s, 1);
             Sym(s, Symbol(int32Hash));
             U32(s, 2);
             Sym(s, "a");
             Int(s, 1);
             Sym(s, "b");
         }},
        {"a value that fails",
         [](MetaStream& s) {
             U32(s, 1);
             // The block is well formed and even holds an int for the value. The failure comes
             // from FailToStream alone.
             Sym(s, Symbol(Hash(TypeDescriptionOf<Unwritable>())));
             U32(s, 1);
             Sym(s, "k");
             Int(s, 1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PropertySet members;
        members.mPropVersion = 1;
        Ptr<DataStream> stored = WriteCustom(members, c.keys);
        // Created after the stored data is written, so the recorded lines come from the read.
        ConsoleRecorder console;
        EXPECT_EQ(PropertySet::ReadFromStream(stored), nullptr);
        EXPECT_FALSE(console.Lines().empty());
    }
}

TEST_F(PropertySetStreamTest, SetsNestedTooDeeplyAreRefused) {
    const uint64_t setHash = Hash(TypeDescriptionOf<PropertySet>());
    PropertySet members;
    members.mPropVersion = 1;
    // Writes the key block of a set with `depth` sets inside one another. Depth 0 writes zero
    // groups; any other depth writes one key, "inner", whose value is a set of depth - 1. With
    // depth 2, the outer set holds an inner set, which holds an empty one. It is a std::function
    // because a lambda cannot name itself when its type is deduced.
    std::function<void(MetaStream&, int)> level = [&](MetaStream& s, int depth) {
        if (depth == 0) {
            U32(s, 0);
            return;
        }
        U32(s, 1);
        Sym(s, Symbol(setHash));
        U32(s, 1);
        Sym(s, "inner");
        WriteCustomSet(s, members, [&](MetaStream& n) { level(n, depth - 1); });
    };
    ConsoleRecorder console;
    // Twenty levels must still load and two hundred must not, so the reader's limit lies somewhere
    // between. Changing that limit within this range does not affect the test.
    PropertySet* fine = Own(PropertySet::ReadFromStream(WriteCustom(members, [&](MetaStream& s) { level(s, 20); })));
    ASSERT_NE(fine, nullptr);
    EXPECT_EQ(PropertySet::ReadFromStream(WriteCustom(members, [&](MetaStream& s) { level(s, 200); })), nullptr);
    EXPECT_TRUE(console.Contains("nested too deeply"));
}

// Tries each shorter length and each single damaged byte of one good file. The set has a parent,
// an int, a string and an embedded set, so the damage reaches several kinds of content.
TEST_F(PropertySetStreamTest, DamagedFilesNeverCrashTheReader) {
    PropertySet* set = NewSet();
    PropertySet* parent = NewNamedSet("damaged parent.prop");
    ASSERT_TRUE(set->AddParent(H(parent), false, true, false, false));
    set->SetKeyValue<int>("int", 5, true);
    set->SetKeyValue<String>("text", String("some text"), true);
    PropertySet inner;
    inner.SetKeyValue<float>("f", 1.0f, true);
    set->SetKeyValue<PropertySet>("inner", inner, true);
    const Bytes good = ReadAll(set->WriteToStream());
    ASSERT_FALSE(good.empty());

    ConsoleRecorder console;
    // Runs from the empty file to one byte short of the whole. The full length is left out because
    // it would load.
    for (size_t length = 0; length < good.size(); ++length) {
        PropertySet* read = PropertySet::ReadFromStream(StreamOf(Bytes(good.begin(), good.begin() + length)));
        EXPECT_EQ(read, nullptr) << "cut at " << length;
        // The pointer is expected to be null, for which delete does nothing. If a cut file did
        // load, the set is freed and the loop goes on to the next length.
        delete read;
    }
    // Any single damaged byte: the read fails, or gives a set that writes itself again and reads back with
    // the same keys (a damaged value can still be a value); never anything half-read.
    int refused = 0;
    for (size_t at = 0; at < good.size(); ++at) {
        Bytes damaged = good;
        // Flips all eight bits, so the byte is certain to change: 0x00 becomes 0xFF and 0x41
        // becomes 0xBE.
        damaged[at] ^= 0xFF;
        PropertySet* read = PropertySet::ReadFromStream(StreamOf(damaged));
        if (!read) {
            ++refused;
            continue;
        }
        // Only a consistent set can be written and read again, so this second trip exposes a
        // half-read one. Names alone are compared below.
        PropertySet* again = PropertySet::ReadFromStream(read->WriteToStream());
        EXPECT_NE(again, nullptr) << "damaged at " << at;
        if (again) {
            Set<Symbol> keys, keysAgain;
            read->GetKeys(keys, false);
            again->GetKeys(keysAgain, false);
            EXPECT_EQ(keys, keysAgain) << "damaged at " << at;
        }
        delete again;
        delete read;
    }
    // Guards against a reader that accepts everything, for which the loop above might otherwise
    // pass.
    EXPECT_GT(refused, 0) << "damage to the header and the sizes is refused";
}

TEST_F(PropertySetStreamTest, AFailedReloadLeavesTheSetAsItWas) {
    PropertySet* source = NewSet();
    source->SetKeyValue<int>("new", 2, true);
    PropertySet* set = NewSet();
    set->SetKeyValue<int>("old", 1, true);

    ConsoleRecorder console;
    Bytes bad = ReadAll(source->WriteToStream());
    // Cutting three bytes off the end leaves the start intact, so the reload fails only after it
    // has begun. The old key must survive even so.
    bad.resize(bad.size() - 3);
    EXPECT_FALSE(set->ReloadFromStream(StreamOf(bad)));
    EXPECT_TRUE(set->ExistKey("old", false));
    EXPECT_FALSE(set->ExistKey("new", false));
    EXPECT_FALSE(console.Lines().empty());

    // A successful reload replaces the content and does not merge it: "old" goes and "new"
    // arrives.
    EXPECT_TRUE(set->ReloadFromStream(source->WriteToStream()));
    EXPECT_FALSE(set->ExistKey("old", false));
    EXPECT_TRUE(set->ExistKey("new", false));
}

// A save that fails must leave the previous file byte for byte as it was, with nothing else left
// in the folder.
TEST_F(PropertySetStreamTest, FilesAreReplacedOnlyByCompleteWrites) {
    TestFolder folder;
    ASSERT_TRUE(folder.Ok());
    const String path(folder.Join("saved.prop"));
    PropertySet* set = NewSet();
    set->SetKeyValue<int>("k", 1, true);
    ASSERT_TRUE(set->SaveToFile(path));
    // Kept as the reference for the comparison after the failed save.
    const std::string first = folder.Read("saved.prop");
    EXPECT_FALSE(first.empty());

    PropertySet* loaded = Own(PropertySet::LoadFromFile(path));
    ASSERT_NE(loaded, nullptr);
    EXPECT_TRUE(loaded->IsEquivalent(*set));

    ConsoleRecorder console;
    // One value that cannot be streamed is enough to make the whole save fail, though the key "k"
    // could be written.
    set->SetKeyValue<Unwritable>("bad", Unwritable{}, true);
    EXPECT_FALSE(set->SaveToFile(path));
    EXPECT_EQ(folder.Read("saved.prop"), first);
    // The folder is listed to show that the failed save left no partial or temporary file behind.
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"saved.prop"});

    EXPECT_EQ(PropertySet::LoadFromFile(String(folder.Join("missing.prop"))), nullptr);
}

} // namespace

// Sets used as elements of an array and as values of a map must keep their own keys through the
// round trip. Each element stores its index, so a swapped or repeated element would be noticed.
TEST_F(PropertySetStreamTest, ContainersOfSetsComeBack) {
    PropertySet* set = NewSet();
    DCArray<PropertySet> array;
    Map<String, PropertySet> named;
    for (int i = 0; i < 3; ++i) {
        PropertySet element;
        element.SetKeyValue<int>("index", i, true);
        ASSERT_TRUE(array.Push(element));
        named[String(i)] = element;
    }
    set->SetKeyValue<DCArray<PropertySet>>("array", array, true);
    using NamedSets = Map<String, PropertySet>;
    set->SetKeyValue<NamedSets>("named", named, true);

    PropertySet* read = RoundTrip(*set);
    ASSERT_NE(read, nullptr);
    DCArray<PropertySet> arrayRead;
    Map<String, PropertySet> namedRead;
    ASSERT_TRUE(read->GetKeyValue<DCArray<PropertySet>>("array", arrayRead, 0));
    // The extra parentheses are needed: the preprocessor does not treat angle brackets as
    // grouping, so the comma in Map<String, PropertySet> would otherwise split the macro's
    // argument.
    ASSERT_TRUE((read->GetKeyValue<Map<String, PropertySet>>("named", namedRead, 0)));
    ASSERT_EQ(arrayRead.GetNumElements(), 3);
    ASSERT_EQ(namedRead.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        int value = -1;
        EXPECT_TRUE(arrayRead[i].GetKeyValue<int>("index", value, 0));
        EXPECT_EQ(value, i);
        // Reset so that the number left from the array check cannot make the map check pass.
        value = -1;
        EXPECT_TRUE(namedRead[String(i)].GetKeyValue<int>("index", value, 0));
        EXPECT_EQ(value, i);
    }
}

// Fills one target by assignment and the other by TakeContentOf from equal sources, then requires
// the same outcome. The one intended difference is that the source of TakeContentOf ends up with
// no keys.
TEST_F(PropertySetStreamTest, TakingTheContentOfAReadSetMatchesAnAssignment) {
    PropertySet inner;
    inner.SetKeyValue<int>("depth", 2, true);
    PropertySet* stored = NewSet();
    stored->SetKeyValue<int>("Mood", 7, true);
    stored->SetKeyValue<String>("Last Line", String("hello"), true);
    stored->SetKeyValue<PropertySet>("nested", inner, true);

    // Two reads of the same stored form: one is assigned, the other handed over.
    PropertySet* assignedFrom = Own(PropertySet::ReadFromStream(stored->WriteToStream()));
    PropertySet* movedFrom = Own(PropertySet::ReadFromStream(stored->WriteToStream()));
    ASSERT_NE(assignedFrom, nullptr);
    ASSERT_NE(movedFrom, nullptr);
    // Named like the runtime sets a load fills, whose embedded sets get records of their own.
    PropertySet* assigned = NewNamedSet("assigned.prop");
    PropertySet* moved = NewNamedSet("moved.prop");
    // Both targets are prepared in the same way, so any difference found later comes from how they
    // were filled. Each has held a key and been cleared, as a reused set would be.
    for (PropertySet* target : {assigned, moved}) {
        target->AddFlags(PropertySet::eRuntimeSet);
        target->SetKeyValue<int>("old", 1, true);
        target->ClearKeys(true);
    }
    *assigned = *assignedFrom;
    moved->TakeContentOf(*movedFrom);

    EXPECT_TRUE(moved->IsEquivalent(*assigned));
    EXPECT_TRUE(moved->IsEquivalent(*stored));
    EXPECT_EQ(moved->mPropertyFlags, assigned->mPropertyFlags);
    // The stored set was not given this flag here, so it is the target's own flag that has to
    // survive the transfer.
    EXPECT_TRUE(moved->HasFlags(PropertySet::eRuntimeSet));
    EXPECT_EQ(movedFrom->GetNumKeys(false), 0);
    EXPECT_FALSE(moved->ExistKey("old", false));
    PropertySet* nested = moved->GetKeyValuePtr<PropertySet>("nested", false);
    ASSERT_NE(nested, nullptr);
    int depth = 0;
    // Restricted to the nested set's own keys, so the value must have moved with it and cannot be
    // supplied by a parent.
    EXPECT_TRUE(nested->GetKeyValue<int>("depth", depth, PropertySet::eOwnKeysOnly));
    EXPECT_EQ(depth, 2);
}
