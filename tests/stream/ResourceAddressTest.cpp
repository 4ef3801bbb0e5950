/*
 * Checks how address text such as "oxarch:/g/a.oxarch!x" is parsed, compared, printed, extended
 * and resolved. An address is a kind, a name and a pointer to a parent address; parents are
 * interned, so the tests compare chains by pointer instead of walking them. Text is parsed either
 * into ResourceAddressString, which keeps names as text, or into ResourceAddress, which keeps them
 * as Symbol. Resolving depends on process-wide state, a lookup table that one fixture installs
 * before its tests and removes after them. The last test interns the same addresses from several
 * threads at once.
 */
#include <gtest/gtest.h>

#include <thread>
#include <utility>
#include <vector>

#include "GameEngine/stream/ResourceAddress.h"

namespace {

// One expected link of a parent chain: the scheme's number and the raw name as text, which
// InternChain turns into a Symbol.
struct Level {
    int32_t mKind;
    const char* mName;
};

// The interned address of a parent chain written from the nearest parent outwards.
const ResourceAddress* InternChain(const std::vector<Level>& chain) {
    const ResourceAddress* pParent = nullptr;
    // Walks from the outermost parent inwards, because each address needs the interned pointer of
    // its own parent first. For {{2, "a.oxarch"}, {2, "///C:/g/"}} the folder is interned first,
    // then the file with that folder as parent. An empty chain leaves the pointer null, which is
    // what an address without a parent must report.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        pParent = ResourceAddress::Intern(ResourceAddress(it->mKind, Symbol(it->mName), pParent));
    return pParent;
}

// One row of the parse table: the input text with its default kind, then the expected result. The
// rows tie the numbers to the schemes: 1 locator, 2 file paths, 3 http, 4 logical, 5 oxcache, 6
// oxarch, 7 bundle, 8 winexe, 9 ps3save and 10 memory.
struct ParseCase {
    const char* mText;
    // Applies to text whose scheme is not recognised, so "Locator:x" becomes kind 5 with default 5
    // and is rejected with default 0. A recognised scheme or an absolute path overrides it.
    int32_t mDefaultKind;
    int32_t mKind;
    const char* mName;
    std::vector<Level> mParents; // nearest first
};

// kind 0 with an empty name: rejected.
const ParseCase kParseCases[] = {
    // Bare names: no colon and no '!' take the default kind without any check of the characters.
    {"prefs.prop", 1, 1, "prefs.prop", {}},
    {"prefs.prop", 5, 5, "prefs.prop", {}},
    {"<User>/prefs.prop", 1, 1, "<User>/prefs.prop", {}},
    {"a?b", 1, 1, "a?b", {}},
    {"", 1, 0, "", {}},
    {"name!ignored", 1, 1, "name", {}},
    {"a?b!c", 1, 0, "", {}},
    {"!x", 1, 0, "", {}},
    // Plain-name schemes.
    {"locator:x.prop", 1, 1, "x.prop", {}},
    {"locator:/x.prop", 1, 1, "x.prop", {}},
    {"locator:///x.prop", 1, 1, "x.prop", {}},
    {"locator:a?b", 1, 0, "", {}},
    {"locator:/", 1, 0, "", {}},
    {"locator:", 1, 0, "", {}},
    {"oxcache:prefs.prop", 1, 5, "prefs.prop", {}},
    {"ps3save:slot1", 1, 9, "slot1", {}},
    {"memory:scratch", 1, 10, "scratch", {}},
    {"memory:a/b", 1, 0, "", {}},
    // Unknown schemes: letter case matters.
    {"Locator:x", 1, 1, "Locator:x", {}},
    {"Locator:x", 0, 0, "", {}},
    {"Locator:x", 5, 5, "Locator:x", {}},
    {":x", 1, 0, "", {}},
    {"x:", 1, 0, "", {}},
    // Absolute Linux paths, with and without the file scheme.
    {"/a//b/c.prop", 1, 2, "c.prop", {{2, "///a/b/"}}},
    {"/home/user/game/", 1, 2, "///home/user/game/", {}},
    {"//home//user/", 1, 2, "///home/user/", {}},
    {"/home/user/game/x.prop", 1, 2, "x.prop", {{2, "///home/user/game/"}}},
    {"/home/user/a*b", 1, 0, "", {}},
    {"\\home\\user\\x.prop", 1, 2, "x.prop", {{2, "///home/user/"}}},
    {"file:///home/user/game/x.prop", 1, 2, "x.prop", {{2, "///home/user/game/"}}},
    {"file:/home/user/", 1, 2, "///home/user/", {}},
    {"file:///", 1, 2, "///", {}},
    {"file:relative/x.prop", 1, 0, "", {}},
    {"file::/x", 1, 0, "", {}},
    // Drive letters and host shares.
    {"C:\\a\\b\\", 1, 2, "///C:/a/b/", {}},
    {"C:/Game/Pack/x.prop", 1, 2, "x.prop", {{2, "///C:/Game/Pack/"}}},
    {"C:\\Game\\Pack\\x.prop", 1, 2, "x.prop", {{2, "///C:/Game/Pack/"}}},
    {"file:///C:/Game/Pack/", 1, 2, "///C:/Game/Pack/", {}},
    {"file:///C:/Game//x.prop", 1, 0, "", {}},
    {"file://srv/share:/dir/f.txt", 1, 2, "f.txt", {{2, "//srv/share:/dir/"}}},
    {"file://srv/share/x:/dir/f.txt", 1, 0, "", {}},
    {"file://srv/:/dir/f.txt", 1, 0, "", {}},
    {"file:///:/x", 1, 0, "", {}},
    // Web addresses.
    {"http://h/p", 1, 3, "//h/p", {}},
    {"http:/x", 1, 0, "", {}},
    {"http://", 1, 0, "", {}},
    // Logical locations.
    {"logical:<User>/", 1, 4, "<User>/", {}},
    {"logical:///<User>/", 1, 4, "<User>/", {}},
    {"logical:<User>/a.prop", 1, 4, "a.prop", {{4, "<User>/"}}},
    {"logical:<User>/Saves/a.prop", 1, 4, "a.prop", {{4, "<User>/Saves/"}}},
    {"logical:<>/a", 1, 4, "a", {{4, "<>/"}}},
    {"logical:User/a.prop", 1, 0, "", {}},
    {"logical:<User>", 1, 0, "", {}},
    {"logical:<U/", 1, 0, "", {}},
    {"logical:<User>//a.prop", 1, 0, "", {}},
    {"logical:<User>/a?", 1, 0, "", {}},
    // Program files.
    {"winexe:/games/game.exe", 1, 8, "/games/game.exe", {}},
    {"winexe:/games/game.exe!icon.res", 1, 8, "icon.res", {{8, "/games/game.exe"}}},
    {"winexe:/games/game.exe!!icon.res", 1, 8, "", {{8, "/games/game.exe"}}},
    // Archives and bundles.
    {"oxarch:file:///C:/g/a.oxarch", 1, 6, "", {{2, "a.oxarch"}, {2, "///C:/g/"}}},
    {"oxarch:file:///C:/g/a.oxarch!x.prop", 1, 6, "x.prop", {{6, ""}, {2, "a.oxarch"}, {2, "///C:/g/"}}},
    {"oxarch:file:///C:/g/a.oxarch!!x", 1, 6, "", {{6, ""}, {2, "a.oxarch"}, {2, "///C:/g/"}}},
    {"oxarch:/home/g/a.oxarch!x.prop", 1, 6, "x.prop", {{6, ""}, {2, "a.oxarch"}, {2, "///home/g/"}}},
    {"bundle:/home/u/save1.bundle!default.save", 1, 7, "default.save",
     {{7, ""}, {2, "save1.bundle"}, {2, "///home/u/"}}},
    {"bundle:locator:pack.bundle", 1, 7, "", {{1, "pack.bundle"}}},
    {"oxarch:oxarch:file:///home/a.oxarch!b.oxarch!c.prop", 1, 6, "c.prop",
     {{6, ""}, {6, "b.oxarch"}, {6, ""}, {2, "a.oxarch"}, {2, "///home/"}}},
    {"oxarch:locator:a?b!x", 1, 0, "", {}},
    {"oxarch:", 1, 0, "", {}},
};

class ResourceAddressParse : public ::testing::TestWithParam<ParseCase> {};

// Runs once per table row. For "/a//b/c.prop" the slash run collapses and the text splits after
// the last slash, giving the name "c.prop" under the interned folder "///a/b/".
TEST_P(ResourceAddressParse, GivesKindNameAndParentChain) {
    const ParseCase& c = GetParam();
    const ResourceAddressString parsed(String(c.mText), c.mDefaultKind);
    EXPECT_EQ(parsed.GetKind(), c.mKind);
    // The raw name is compared because GetName() answers an empty name for folders and web
    // addresses, which would hide what was parsed.
    EXPECT_EQ(parsed.GetRawName(), String(c.mName));
    // Interning gives one element per address, so this single pointer comparison covers the kinds,
    // names and length of the whole chain.
    EXPECT_EQ(parsed.GetParent(), InternChain(c.mParents));
}

INSTANTIATE_TEST_SUITE_P(Table, ResourceAddressParse, ::testing::ValuesIn(kParseCases));

// ParseFirst consumes one address from the front and returns the text after the '!' that ends it.
// A plain name or path ends at its first '!', so "name!a!b" leaves "a!b". A container scheme uses
// the first '!' to introduce the name inside it, so "oxarch:/home/a.oxarch!b.oxarch!c.prop" leaves
// only "c.prop".
TEST(ResourceAddressString, ParseFirstAnswersTheDeeperLevels) {
    const struct {
        const char* mText;
        const char* mRest;
    } cases[] = {
        {"prefs.prop", ""},
        {"name!a!b", "a!b"},
        {"/home/a.oxarch!x.prop", "x.prop"},
        {"oxarch:/home/a.oxarch!b.oxarch!c.prop", "c.prop"},
        {"oxarch:/home/a.oxarch", ""},
        {"winexe:/g.exe!res!more", "more"},
        {"locator:x!y", "y"},
    };
    for (const auto& c : cases) {
        ResourceAddressString parsed;
        EXPECT_EQ(parsed.ParseFirst(String(c.mText), eResourceScheme_Locator), String(c.mRest)) << c.mText;
    }
}

// Every result here starts with three slashes, even for empty input. A trailing slash is kept but
// not added: "a" becomes "///a", while "/a//b/" stays a folder as "///a/b/".
TEST(ResourceAddressString, NormalizePathCollapsesSlashRuns) {
    const std::pair<const char*, const char*> cases[] = {
        {"/a//b/", "///a/b/"}, {"//a/b", "///a/b"}, {"/", "///"}, {"a", "///a"}, {"", "///"}, {"///x///y", "///x/y"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(ResourceAddressString::NormalizePath(String(in)), String(out)) << in;
}

TEST(ResourceAddressString, EqualityComparesNameTexts) {
    // Symbols fold letter case; the texts do not.
    EXPECT_NE(ResourceAddressString("locator:Prefs.prop"), ResourceAddressString("locator:prefs.prop"));
    // ResourceAddress holds the name as a Symbol, so the two spellings that differ as text above
    // are one address here.
    EXPECT_EQ(ResourceAddress("locator:Prefs.prop"), ResourceAddress("locator:prefs.prop"));
    // Text without a scheme takes the locator kind by default.
    EXPECT_EQ(ResourceAddressString("locator:a"), ResourceAddressString("a"));
}

TEST(ResourceAddress, SameTextGivesEqualAddressesWithIdenticalParents) {
    const char* texts[] = {"/home/u/x.prop", "oxarch:/home/g/a.oxarch!x.prop", "logical:<User>/a.prop",
                           "C:\\Game\\x.prop"};
    for (const char* text : texts) {
        // Two separate parses, so equal parent pointers can come only from interning, not from
        // copying one object.
        const ResourceAddress a(text), b(text);
        EXPECT_EQ(a, b) << text;
        // Two null parents would also compare equal below, so this check comes first and stops the
        // test if a text yields no parent.
        ASSERT_NE(a.GetParent(), nullptr) << text;
        EXPECT_EQ(a.GetParent(), b.GetParent()) << text;
    }
    // Separators do not matter once parsed.
    EXPECT_EQ(ResourceAddress("/home/u/x.prop"), ResourceAddress("file:///home//u/x.prop"));
}

TEST(ResourceAddress, ConstructionForms) {
    EXPECT_EQ(ResourceAddress().GetKind(), eResourceScheme_None);
    // The cast makes the argument a text pointer, so the text constructor is chosen. Null text
    // gives the empty address.
    EXPECT_EQ(ResourceAddress(static_cast<const char*>(nullptr)).GetKind(), eResourceScheme_None);
    EXPECT_EQ(ResourceAddress(Symbol("x")), ResourceAddress("locator:x"));
    EXPECT_EQ(ResourceAddress(Symbol("x"), eResourceScheme_Memory), ResourceAddress("memory:x"));
    EXPECT_EQ(ResourceAddress("x", eResourceScheme_OxCache), ResourceAddress("oxcache:x"));
    EXPECT_EQ(ResourceAddress(ResourceAddressString("/a/b.c")), ResourceAddress("/a/b.c"));
}

// GetName() answers only names that denote a resource. A folder such as "/home/u/" and an http
// address answer an empty name, while GetRawName() still returns the stored one.
TEST(ResourceAddress, GetNameFollowsTheScheme) {
    EXPECT_EQ(ResourceAddress("/home/u/").GetName(), Symbol());
    EXPECT_EQ(ResourceAddress("/home/u/").GetRawName(), Symbol("///home/u/"));
    EXPECT_EQ(ResourceAddress("locator:x").GetName(), Symbol("x"));
    EXPECT_EQ(ResourceAddress("/home/u/x.prop").GetName(), Symbol("x.prop"));
    EXPECT_EQ(ResourceAddress("http://h/p").GetName(), Symbol());
    EXPECT_EQ(ResourceAddressString("/home/u/").GetName(), String());
    EXPECT_EQ(ResourceAddressString("memory:m").GetName(), String("m"));
}

TEST(ResourceAddress, OrderIsKindThenNameThenParent) {
    const ResourceAddress folderA("/a/"), folderB("/b/");
    const ResourceAddress inA(eResourceScheme_File, Symbol("x"), ResourceAddress::Intern(folderA));
    const ResourceAddress inB(eResourceScheme_File, Symbol("x"), ResourceAddress::Intern(folderB));
    // Kind decides first: locator is 1 and file is 2, so the names "z" and "/a/" play no part.
    EXPECT_TRUE(ResourceAddress("locator:z") < ResourceAddress("/a/"));
    EXPECT_FALSE(ResourceAddress("/a/") < ResourceAddress("locator:z"));
    // Kind and name are equal, so only the parents differ. Which folder sorts first is left open;
    // the test needs just one of the two directions to hold.
    EXPECT_NE(inA < inB, inB < inA);
    EXPECT_FALSE(inA < inA);
    // Read as signed numbers, the second value would be -1 and sort below 1, so this pair tells
    // the two readings apart.
    const ResourceAddress low(Symbol(uint64_t(1)), 1), high(Symbol(~uint64_t(0)), 1);
    EXPECT_TRUE(low < high); // names compare as unsigned 64-bit numbers
    EXPECT_TRUE(ResourceAddress(eResourceScheme_File, Symbol("x"), nullptr) < inA); // no parent first
}

// Takes the printed form of a name from Symbol itself, so the expected strings below need no
// literal numbers.
String Dec(const char* text) { return Symbol(text).AsString(); }

// Printing starts with the scheme and goes from the outermost parent inwards. Folder and file
// names are joined with nothing between them, and '!' appears only before a name inside a
// container or program file. A container prints its own scheme before that of the file it wraps,
// as in "oxarch:file:".
TEST(ResourceAddress, ToStringPrintsSchemesAndNameNumbers) {
    const struct {
        const char* mText;
        String mExpected;
    } cases[] = {
        {"locator:x", "locator:" + Dec("x")},
        {"memory:m", "memory:" + Dec("m")},
        {"/home/u/", "file:" + Dec("///home/u/")},
        {"/home/u/x.prop", "file:" + Dec("///home/u/") + Dec("x.prop")},
        {"http://h/p", "http:" + Dec("//h/p")},
        {"logical:<User>/a.prop", "logical:" + Dec("<User>/") + Dec("a.prop")},
        {"oxarch:/g/a.oxarch", "oxarch:file:" + Dec("///g/") + Dec("a.oxarch")},
        {"oxarch:/g/a.oxarch!x", "oxarch:file:" + Dec("///g/") + Dec("a.oxarch") + "!" + Dec("x")},
        {"winexe:/g.exe!r", "winexe:" + Dec("/g.exe") + "!" + Dec("r")},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ResourceAddress(c.mText).ToString(), c.mExpected) << c.mText;
    // A logical name under a location of another kind is joined with '!'.
    const ResourceAddress inArchive(eResourceScheme_Logical, Symbol("n"),
                                    ResourceAddress::Intern(ResourceAddress("oxarch:/g/a.oxarch")));
    EXPECT_EQ(inArchive.ToString(), "oxarch:file:" + Dec("///g/") + Dec("a.oxarch") + "!" + Dec("n"));
    // Kind 11 is one past the highest scheme number in the parse table, and prints as empty text.
    EXPECT_EQ(ResourceAddress(Symbol("x"), 11).ToString(), String());
}

// An address is concrete when nothing in its chain still needs a lookup: the bundle row fails
// because its file lies under a logical location. A location is a concrete address that can hold
// names, such as a folder, an archive without an inner name or a program file without a resource.
TEST(ResourceAddress, ConcreteAndLocationAddresses) {
    const struct {
        const char* mText;
        bool mConcrete;
        bool mLocation;
    } cases[] = {
        {"locator:x", false, false},
        {"logical:<User>/", false, false},
        {"logical:<User>/a.prop", false, false},
        {"bundle:logical:<User>/s.bundle!a", false, false},
        {"/home/u/", true, true},
        {"/home/u/x.prop", true, false},
        {"winexe:/g.exe", true, true},
        {"winexe:/g.exe!r", true, false},
        {"ps3save:slot", true, true},
        {"oxarch:/g/a.oxarch", true, true},
        {"oxarch:/g/a.oxarch!x", true, false},
        {"memory:m", true, false},
        {"http://h/p", true, false},
    };
    for (const auto& c : cases) {
        const ResourceAddress address(c.mText);
        EXPECT_EQ(address.IsConcrete(), c.mConcrete) << c.mText;
        EXPECT_EQ(address.IsLocationAddress(), c.mLocation) << c.mText;
    }
}

// Assign makes a new address with the receiver as parent, and works only if the receiver is a
// location. A file inside a folder or an unresolved locator name yields the empty address.
TEST(ResourceAddress, AssignNamesAResourceInsideALocation) {
    EXPECT_EQ(ResourceAddress("/home/u/").Assign(Symbol("x.prop")), ResourceAddress("/home/u/x.prop"));
    EXPECT_EQ(ResourceAddress("oxarch:/g/a.oxarch").Assign(Symbol("x")), ResourceAddress("oxarch:/g/a.oxarch!x"));
    EXPECT_EQ(ResourceAddress("/home/u/x.prop").Assign(Symbol("y")), ResourceAddress());
    EXPECT_EQ(ResourceAddress("locator:x").Assign(Symbol("y")), ResourceAddress());
    EXPECT_EQ(ResourceAddressString("/home/u/").Assign(String("x.prop")), ResourceAddressString("/home/u/x.prop"));
    EXPECT_EQ(ResourceAddressString("locator:x").Assign(String("y")), ResourceAddressString());
}

// The file becomes the parent of a new address of the container kind with an empty name, the same
// shape the parser builds for "oxarch:/g/a.oxarch".
TEST(ResourceAddress, MakeContainerAddressWrapsAFile) {
    EXPECT_EQ(ResourceAddress("/g/a.oxarch").MakeContainerAddress(eResourceScheme_OxArch),
              ResourceAddress("oxarch:/g/a.oxarch"));
    EXPECT_EQ(ResourceAddress("/g/s.bundle").MakeContainerAddress(eResourceScheme_Bundle),
              ResourceAddress("bundle:file:///g/s.bundle"));
    EXPECT_EQ(ResourceAddress().MakeContainerAddress(eResourceScheme_OxArch), ResourceAddress());
    // A file kind alone is not enough: with an empty name there is nothing to wrap.
    EXPECT_EQ(ResourceAddress(Symbol(), eResourceScheme_File).MakeContainerAddress(eResourceScheme_OxArch),
              ResourceAddress());
}

// A location tree of two places: names ending in ".held" live in the folder /data/, and the logical
// location "<User>/" is the folder /home/u/.
bool TestLocateConcrete(const Symbol& name, ResourceAddress& location) {
    // Only these two exact names are found, so a test that needs another held name must add it
    // here. On failure the output argument is left untouched.
    if (name != Symbol("x.held") && name != Symbol("a.oxarch.held")) return false;
    location = ResourceAddress("/data/");
    return true;
}

bool TestFindConcreteByName(const Symbol& name, ResourceAddress& location) {
    // The trailing slash is part of the location's name, so a deeper location such as
    // "<User>/Saves/" would not match.
    if (name != Symbol("<User>/")) return false;
    location = ResourceAddress("/home/u/");
    return true;
}

// Installs the two lookup functions above for each test that resolves abstract addresses.
class ResourceAddressResolve : public ::testing::Test {
protected:
    void SetUp() override {
        // Static because SetLocationLookup receives a pointer, and the table must outlive this
        // function while the test body runs.
        static const ResourceLocationLookup lookup{&TestLocateConcrete, &TestFindConcreteByName};
        ResourceAddress::SetLocationLookup(&lookup);
    }
    // The lookup is shared by the whole process. Leaving it installed would let
    // ResolveWithoutLocationsFindsNothing find "/data/" and fail.
    void TearDown() override { ResourceAddress::SetLocationLookup(nullptr); }
};

// For "locator:x.held" the lookup answers "/data/" and the name is placed under it. In the bundle
// row the inner logical file is resolved first, then wrapped again with its inner name "a".
// Addresses that are already concrete come back equal.
TEST_F(ResourceAddressResolve, TurnsAbstractAddressesIntoConcreteOnes) {
    const std::pair<const char*, const char*> cases[] = {
        {"locator:x.held", "/data/x.held"},
        {"logical:<User>/prefs.prop", "/home/u/prefs.prop"},
        {"logical:<User>/", "/home/u/"},
        {"bundle:logical:<User>/s.bundle!a", "bundle:/home/u/s.bundle!a"},
        {"/home/u/x.prop", "/home/u/x.prop"},
        {"memory:m", "memory:m"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(ResourceAddress(text).Resolve(), ResourceAddress(expected)) << text;
}

// Each text is resolved twice, so an answer that changes after a first failed lookup is caught. In
// the last text the archive file itself is not found, and that failure empties the whole address.
TEST_F(ResourceAddressResolve, UnheldNamesResolveToTheEmptyAddressEveryTime) {
    const char* texts[] = {"locator:missing", "logical:<Nowhere>/a", "logical:<Nowhere>/",
                           "oxarch:locator:missing!x"};
    for (const char* text : texts) {
        EXPECT_EQ(ResourceAddress(text).Resolve(), ResourceAddress()) << text;
        EXPECT_EQ(ResourceAddress(text).Resolve(), ResourceAddress()) << text;
    }
}

TEST_F(ResourceAddressResolve, GetLocationAddressGivesTheHoldingPlace) {
    EXPECT_EQ(*ResourceAddress("locator:x.held").GetLocationAddress(), ResourceAddress("/data/"));
    // Compares pointers, not values: the location returned is the interned element itself.
    EXPECT_EQ(ResourceAddress("/home/u/a.prop").GetLocationAddress(), ResourceAddress::Intern(ResourceAddress("/home/u/")));
    EXPECT_EQ(*ResourceAddress("oxarch:/g/a.oxarch!x").GetLocationAddress(), ResourceAddress("oxarch:/g/a.oxarch"));
    EXPECT_EQ(*ResourceAddress("oxarch:locator:a.oxarch.held!x").GetLocationAddress(),
              ResourceAddress("oxarch:/data/a.oxarch.held"));
    // With no location the answer is the shared Empty() element, not null. This holds both for a
    // concrete address without a holding place and, below, for a failed lookup.
    EXPECT_EQ(ResourceAddress("memory:m").GetLocationAddress(), &ResourceAddress::Empty());
    EXPECT_EQ(ResourceAddress("locator:missing").GetLocationAddress(), &ResourceAddress::Empty());
    EXPECT_EQ(*ResourceAddressString("logical:<User>/p").GetLocationAddress(), ResourceAddress("/home/u/"));
}

// Kind 0 is treated as locator, while -1 and 11 lie outside the known schemes and give the empty
// address. The last argument asks for resolving too, so "<User>/p.prop" ends as a logical address
// without it and as "/home/u/p.prop" with it.
TEST_F(ResourceAddressResolve, FromKindAndText) {
    const struct {
        int32_t mKind;
        const char* mText;
        bool mResolve;
        const char* mExpected;
    } cases[] = {
        {0, "a.prop", false, "locator:a.prop"},
        {1, "a.prop", false, "locator:a.prop"},
        {10, "m", false, "memory:m"},
        {2, "/home/u/a.prop", false, "/home/u/a.prop"},
        {4, "<User>/p.prop", false, "logical:<User>/p.prop"},
        {4, "<User>/p.prop", true, "/home/u/p.prop"},
        {1, "x.held", true, "/data/x.held"},
        {2, "a.prop", false, ""}, // not a path: rejected
        {11, "a.prop", false, ""},
        {-1, "a.prop", false, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ResourceAddress::FromKindAndText(c.mKind, String(c.mText), c.mResolve), ResourceAddress(c.mExpected))
            << c.mKind << " " << c.mText;
}

// Uses plain TEST, not the fixture, so no lookup is installed, and even "x.held" resolves to the
// empty address.
TEST(ResourceAddress, ResolveWithoutLocationsFindsNothing) {
    EXPECT_EQ(ResourceAddress("locator:x.held").Resolve(), ResourceAddress());
    EXPECT_EQ(ResourceAddress("logical:<User>/").Resolve(), ResourceAddress());
}

TEST(ResourceAddress, InterningFromManyThreadsGivesOneElementPerAddress) {
    const char* texts[] = {"/mt/a/x.prop", "/mt/b/", "oxarch:/mt/c.oxarch!y", "logical:<MT>/z"};
    constexpr int kThreads = 6;
    // Sized before any thread starts, so the outer vector never reallocates. Each thread appends
    // only to its own entry, which is why no lock is needed.
    std::vector<std::vector<const ResourceAddress*>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Each thread records 200 x 4 = 800 pointers in the same text order, so position i
            // means the same address in every list.
            for (int round = 0; round < 200; ++round)
                for (const char* text : texts) seen[t].push_back(ResourceAddress::Intern(ResourceAddress(text)));
        });
    // All threads must finish before their lists are read.
    for (std::thread& thread : threads) thread.join();
    for (int t = 1; t < kThreads; ++t) EXPECT_EQ(seen[t], seen[0]);
    // Matching pointers could still point to wrong content, so the four elements of the first
    // round are also compared by value with fresh parses.
    for (size_t i = 0; i < std::size(texts); ++i) EXPECT_EQ(*seen[0][i], ResourceAddress(texts[i]));
}

} // namespace
