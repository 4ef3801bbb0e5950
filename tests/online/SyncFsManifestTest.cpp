/*
 * Checks how SyncFs::Manifest reads a JSON list of files and what it answers afterwards: validity,
 * entry count, total length, lookup by digest, copying and equality. Entry() and Objects() compose
 * the text; the fixture's Parse() writes it to a new file and has ParseFile read it back through a
 * resource location, so file reading is covered along with the grammar. The tests then look at the
 * manifest's public fields, for invalid input as well. The last two tests call the static checks
 * for digests and names directly and need neither folder nor fixture.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/SymbolAlias.h"
#include "../resource/TestFolder.h"
#include "GameEngine/online/SyncFsManifest.h"
#include "GameEngine/resource/ResourceConcreteLocation_Directory.h"
#include "GameEngine/resource/ResourceDirectory.h"
#include "GameEngine/resource/ResourceLogicalLocation.h"

namespace syncfsmanifesttest {

using SyncFs::FileInfo;
using SyncFs::Manifest;

// Two different digests of valid form. No content is hashed in these tests, so only their form and
// their being different matter.
const char* const kAbc = "900150983cd24fb0d6963f7d28e17f72";
const char* const kEmpty = "d41d8cd98f00b204e9800998ecf8427e";

// The length is passed as text so that a case can write "3.0", "-3" or a number too large for an
// int. Nothing is escaped: a name must already be JSON text, and extra must begin with its own
// comma.
std::string Entry(const std::string& name, const std::string& md5, const std::string& length = "3",
                  const std::string& url = "https://h/f", const std::string& extra = "") {
    return "{\"name\":\"" + name + "\",\"url\":\"" + url + "\",\"md5\":\"" + md5 + "\",\"content-length\":" + length +
           extra + "}";
}

// Text in before is placed ahead of the "objects" key and must end with a comma, as in
// "fsk":"key", with the comma included.
std::string Objects(const std::vector<std::string>& entries, const std::string& before = "") {
    std::string list;
    for (const std::string& entry : entries) list += (list.empty() ? "" : ",") + entry;
    return "{" + before + "\"objects\":[" + list + "]}";
}

// Manifests kept as files in a folder, as "Meta/" keeps them.
class SyncFsManifestTest : public ::testing::Test {
protected:
    // The location is laid over the test's own folder, so a file written there can be opened by
    // its bare name.
    void SetUp() override {
        ASSERT_NE(ResourceLocations::Initialize(), nullptr);
        ASSERT_TRUE(mFolder.Ok());
        mMeta = ResourceConcreteLocation_Directory::FindOrCreate(Symbol("<SyncFsMeta>/"), String(mFolder.Path().c_str()),
                                                                 false);
        ASSERT_TRUE(mMeta);
    }
    void TearDown() override {
        // The reference is dropped before the shutdown, so that the fixture does not hold a
        // location past the end of the system it belongs to.
        mMeta = nullptr;
        ResourceLocations::Shutdown();
        ResourceDirectory::ShutdownAll();
    }
    // Writes the text to a file of its own, m0.json, m1.json and so on, and returns what ParseFile
    // returns. The directory is refreshed in between because the file was written behind its back.
    bool Parse(Manifest& manifest, const std::string& text) {
        const std::string name = "m" + std::to_string(mCount++) + ".json";
        mFolder.Write(name, text);
        static_cast<ResourceConcreteLocation_Directory*>(mMeta.Get())->GetDirectory()->Refresh();
        return manifest.ParseFile(mMeta.Get(), Symbol(name.c_str()));
    }

    TestFolder mFolder;
    Ptr<ResourceConcreteLocation> mMeta;
    // Never reset within a test, so no text is written over a file that an earlier parse has read.
    int mCount = 0;
};

TEST_F(SyncFsManifestTest, OnlyWholeManifestsOfPlainSafeEntriesAreValid) {
    std::string many;
    // 200 entries of length 3 each, hence the total of 600 in the table.
    for (int i = 0; i < 200; ++i) many += std::string(i ? "," : "") + Entry("f" + std::to_string(i) + ".bin", kAbc);
    // Invalid input fails at two different points. A length of 2147483648, one more than a signed
    // 32-bit number holds, stops the parser before the entry is added, so 0 entries remain. A bad
    // name, digest or address is judged on an entry already stored, so the count is 1 and the
    // total 3 although the manifest is invalid.
    const struct {
        const char* what;
        std::string text;
        // Validity does not require entries: a document without a top-level "objects" array is
        // valid and empty. Names are compared as Symbols, so two different texts of one Symbol
        // make the manifest invalid, while a.txt and A.TXT may stand side by side.
        bool valid;
        // Only direct elements of a top-level "objects" array count. If the key occurs twice, both
        // arrays contribute, while entries in other arrays or deeper inside an entry do not.
        size_t entries;
        // Signed, because a negative length is added before the manifest is found invalid: -3
        // gives a total of -3. A fractional length is ignored and adds 0. In the case with two
        // arrays the lengths 3 and 4 make 7, and the 5 from the other array is left out.
        int64_t total;
        // Taken only from a string at the top level; a number there, or a string of that key
        // inside an entry, leaves it empty.
        const char* fsk;
    } cases[] = {
        {"no objects", "{\"objects\":[]}", true, 0, 0, ""},
        {"two entries and an fsk", Objects({Entry("a.txt", kAbc), Entry("b.txt", kEmpty, "0")}, "\"fsk\":\"key\","), true, 2,
         3, "key"},
        {"many entries over many reads", "{\"objects\":[" + many + "]}", true, 200, 600, ""},
        {"comments", "/* made */ {\"objects\":[ // one\n" + Entry("a.txt", kAbc) + "]}", true, 1, 3, ""},
        {"objects one level deeper", "{\"x\":" + Objects({Entry("a.txt", kAbc)}) + "}", true, 0, 0, ""},
        {"an fsk number and an fsk inside an entry", Objects({Entry("a.txt", kAbc, "3", "https://h/f", ",\"fsk\":\"no\"")},
                                                             "\"fsk\":7,"),
         true, 1, 3, ""},
        {"a nested name and a fractional length are ignored",
         Objects({Entry("a.txt", kAbc, "3.0", "https://h/f", ",\"x\":{\"name\":\"../y\",\"content-length\":9}")}), true, 1, 0,
         ""},
        {"a repeated key: the last wins", Objects({Entry("../x", kAbc, "3", "https://h/f", ",\"name\":\"a.txt\"")}), true, 1,
         3, ""},
        {"entries of two objects arrays, not of another array",
         "{\"other\":[" + Entry("x.txt", kAbc, "5") + "],\"objects\":[" + Entry("a.txt", kAbc) +
             "],\"fsk\":\"k\",\"objects\":[" + Entry("b.txt", kAbc, "4") + "]}",
         true, 2, 7, "k"},
        {"objects as an object", "{\"objects\":{\"a\":" + Entry("a.txt", kAbc) + "}}", true, 0, 0, ""},
        {"a top-level array", "[" + Objects({Entry("a.txt", kAbc)}, "\"fsk\":\"k\",") + "]", true, 0, 0, ""},
        {"containers inside an entry before its fields",
         Objects({"{\"x\":[[{}],{\"objects\":[" + Entry("y.txt", kAbc) + "]}]," + Entry("a.txt", kAbc).substr(1),
                  Entry("b.txt", kAbc)}),
         true, 2, 6, ""},
        {"an unclosed object", "{\"objects\":[" + Entry("a.txt", kAbc), false, 1, 3, ""},
        {"a length above 32 bits", Objects({Entry("a.txt", kAbc, "2147483648")}), false, 0, 0, ""},
        {"a name that climbs", Objects({Entry("../x", kAbc)}), false, 1, 3, ""},
        {"a name with a separator", Objects({Entry("d\\\\x", kAbc)}), false, 1, 3, ""},
        {"a name with a zero byte", Objects({Entry("a\\u0000b", kAbc)}), false, 1, 3, ""},
        {"a name too long", Objects({Entry(std::string(256, 'n'), kAbc)}), false, 1, 3, ""},
        {"an entry without a name", Objects({"{\"url\":\"https://h/f\",\"md5\":\"" + std::string(kAbc) + "\"}"}), false, 1,
         0, ""},
        {"an upper-case digest", Objects({Entry("a.txt", "900150983CD24FB0D6963F7D28E17F72")}), false, 1, 3, ""},
        {"a short digest", Objects({Entry("a.txt", "90015098")}), false, 1, 3, ""},
        {"a plain http address", Objects({Entry("a.txt", kAbc, "3", "http://h/f")}), false, 1, 3, ""},
        {"a negative length", Objects({Entry("a.txt", kAbc, "-3")}), false, 1, -3, ""},
        {"a length of -1", Objects({Entry("a.txt", kAbc, "-1")}), false, 1, -1, ""},
        {"two names of one Symbol", Objects({Entry("a.txt", kAbc), Entry(*symbolalias::SymbolAlias("a.txt", "b", ".txt"), kAbc)}),
         false, 2, 6, ""},
        {"one name in two letter cases", Objects({Entry("a.txt", kAbc), Entry("A.TXT", kAbc)}), true, 2, 6, ""},
        {"not JSON", "{\"objects\":[}", false, 0, 0, ""},
        {"invalid UTF-8", "{\"fsk\":\"\xff\",\"objects\":[]}", false, 0, 0, ""},
        {"nesting beyond any manifest", std::string(100, '[') + std::string(100, ']'), false, 0, 0, ""},
    };
    for (const auto& c : cases) {
        Manifest manifest;
        EXPECT_EQ(Parse(manifest, c.text), c.valid) << c.what;
        // The return value and the field must agree, since later code may look at either.
        EXPECT_EQ(manifest.mbValid, c.valid) << c.what;
        // Checked for invalid manifests too: what was read before the failure stays in the object.
        EXPECT_EQ(manifest.mEntries.size(), c.entries) << c.what;
        EXPECT_EQ(manifest.mTotalLength, c.total) << c.what;
        EXPECT_EQ(std::string(manifest.mFsk.c_str()), c.fsk) << c.what;
    }
}

TEST_F(SyncFsManifestTest, EntriesKeepTheirFieldsAndOneDigestChainsNewestFirst) {
    Manifest manifest;
    ASSERT_TRUE(Parse(manifest, Objects({Entry("a.txt", kAbc, "3", "https://h/a"), Entry("e.txt", kEmpty, "0"),
                                         Entry("b.txt", kAbc, "3", "https://h/b")})));
    ASSERT_EQ(manifest.mEntries.size(), 3u);
    // The entries stay in the order of the file, unlike the digest chains below, which run from
    // the newest to the oldest.
    const FileInfo& first = *manifest.mEntries.front();
    EXPECT_EQ(std::string(first.mName), "a.txt");
    EXPECT_EQ(std::string(first.mUrl), "https://h/a");
    EXPECT_EQ(std::string(first.mMd5), kAbc);
    EXPECT_EQ(first.mContentLength, 3);
    // a.txt and b.txt share this digest. The later one, b.txt, is the head, its mpNext is a.txt,
    // and the chain ends there; e.txt has another digest and is not part of it.
    const FileInfo* head = manifest.FindByMd5(kAbc);
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(std::string(head->mName), "b.txt");
    ASSERT_NE(head->mpNext, nullptr);
    EXPECT_EQ(std::string(head->mpNext->mName), "a.txt");
    EXPECT_EQ(head->mpNext->mpNext, nullptr);
    EXPECT_TRUE(manifest.ContainsMd5(kEmpty));
    EXPECT_FALSE(manifest.ContainsMd5("00000000000000000000000000000000"));

    // A copy rebuilds its own chains.
    Manifest copy;
    // Given a tag beforehand to show that the assignment replaces it.
    copy.mEntityTag = "old";
    manifest.mEntityTag = "\"t1\"";
    copy = manifest;
    EXPECT_TRUE(copy.Equals(manifest));
    EXPECT_EQ(copy.mTotalLength, 6);
    EXPECT_EQ(std::string(copy.mEntityTag.c_str()), "\"t1\"");
    ASSERT_NE(copy.FindByMd5(kAbc), nullptr);
    // A different address means that the copy's chain is made of the copy's own entries. If it
    // pointed into the source, it would dangle once the source was gone.
    EXPECT_NE(copy.FindByMd5(kAbc), head);
    ASSERT_NE(copy.FindByMd5(kAbc)->mpNext, nullptr);
    EXPECT_EQ(std::string(copy.FindByMd5(kAbc)->mpNext->mName), "a.txt");

    // An entry added later heads its digest's chain; a new digest is found wherever it sorts.
    manifest.Add("c.txt", "https://h/c", kAbc, 4);
    manifest.Add("z.txt", "https://h/z", "00000000000000000000000000000000", 1);
    // 6 from the three parsed entries, plus 4 and 1.
    EXPECT_EQ(manifest.mTotalLength, 11);
    ASSERT_NE(manifest.FindByMd5(kAbc), nullptr);
    EXPECT_EQ(std::string(manifest.FindByMd5(kAbc)->mName), "c.txt");
    // The old head is the very same object as before: adding entries must not move existing ones,
    // because chains and callers hold plain pointers to them.
    EXPECT_EQ(manifest.FindByMd5(kAbc)->mpNext, head);
    ASSERT_TRUE(manifest.ContainsMd5("00000000000000000000000000000000"));
    EXPECT_TRUE(manifest.ContainsMd5(kEmpty));
    EXPECT_FALSE(copy.ContainsMd5("00000000000000000000000000000000")) << "a copy keeps its own entries";
}

TEST_F(SyncFsManifestTest, ThousandsOfEntriesKeepTheirTextsAndDigests) {
    // Far more text than one block of the store holds, and one address longer than a block.
    const std::string longUrl = "https://h/" + std::string(70000, 'u');
    std::vector<std::string> entries;
    std::vector<std::string> digests;
    for (int i = 0; i < 3000; ++i) {
        // 32 digits and the closing zero byte.
        char md5[33];
        // The first product wraps at 32 bits and scatters the leading digits, so the digests do
        // not arrive in sorted order; the second group is i itself and keeps every digest unique.
        // For i = 1 the text is 9e3779b1000000010000000700abcdee.
        std::snprintf(md5, sizeof(md5), "%08x%08x%08x%08x", i * 2654435761u, i, 7u * i, 0xabcdefu ^ i);
        digests.push_back(md5);
        entries.push_back(Entry("file-" + std::to_string(i) + ".bin", md5, std::to_string(i),
                                i == 1500 ? longUrl : "https://h/" + std::to_string(i)));
    }
    Manifest manifest;
    ASSERT_TRUE(Parse(manifest, Objects(entries)));
    ASSERT_EQ(manifest.mEntries.size(), 3000u);
    // All digests differ, so the index has one item for each entry and every chain below has
    // length one.
    ASSERT_EQ(manifest.mDigestIndex.size(), 3000u);
    for (int i = 0; i < 3000; ++i) {
        const FileInfo* entry = manifest.mEntries[size_t(i)];
        EXPECT_EQ(std::string(entry->mName), "file-" + std::to_string(i) + ".bin");
        EXPECT_EQ(std::string(entry->mUrl), i == 1500 ? longUrl : "https://h/" + std::to_string(i));
        // Compares pointers: the lookup must give the entry at this position, not merely one with
        // equal texts.
        EXPECT_EQ(manifest.FindByMd5(digests[size_t(i)]), entry);
        EXPECT_EQ(entry->mpNext, nullptr);
    }
    // The lengths run from 0 to 2999 and add up to 4498500.
    EXPECT_EQ(manifest.mTotalLength, int64_t(2999) * 3000 / 2);
}

TEST_F(SyncFsManifestTest, DigestsSharingTheirFirstBytesStaySeparate) {
    // The first eight digits agree; the chains must still follow the whole digest. Short digests (an invalid
    // manifest) are indexed too.
    const std::string a = "0123456789abcdef0123456789abcdef", b = "0123456700000000000000000000000f",
                      c = "01234567ffffffffffffffffffffffff";
    Manifest manifest;
    ASSERT_TRUE(Parse(manifest, Objects({Entry("c1", c), Entry("a1", a), Entry("b1", b), Entry("a2", a),
                                         Entry("c2", c), Entry("b2", b), Entry("a3", a)})));
    // Seven entries but three digests: the index has one item per digest, and repeats go into its
    // chain.
    ASSERT_EQ(manifest.mDigestIndex.size(), 3u);
    // The index is sorted by the whole digest, not by order of arrival. After the common 01234567
    // come 0 for b, 8 for a and f for c.
    EXPECT_EQ(manifest.mDigestIndex[0].first, b);
    EXPECT_EQ(manifest.mDigestIndex[1].first, a);
    EXPECT_EQ(manifest.mDigestIndex[2].first, c);
    const struct {
        const std::string& md5;
        std::vector<std::string> chain;
    } cases[] = {{a, {"a3", "a2", "a1"}}, {b, {"b2", "b1"}}, {c, {"c2", "c1"}}};
    // The entries of the three digests were interleaved in the text, so a chain linked by the
    // first eight digits alone would pick up names of the others.
    for (const auto& item : cases) {
        std::vector<std::string> chain;
        for (const FileInfo* entry = manifest.FindByMd5(item.md5); entry; entry = entry->mpNext)
            chain.emplace_back(entry->mName);
        EXPECT_EQ(chain, item.chain) << item.md5;
    }

    Manifest shortDigests;
    // Digests that are not 32 digits long make the manifest invalid, but its entries are indexed
    // all the same.
    EXPECT_FALSE(Parse(shortDigests, Objects({Entry("x", "0123"), Entry("y", "01234567"), Entry("z", "0123")})));
    // "0123" is a prefix of "01234567" and still gets its own item, so length counts in the
    // comparison. "x" and "z" share one item, with the later "z" at its head.
    ASSERT_EQ(shortDigests.mDigestIndex.size(), 2u);
    ASSERT_NE(shortDigests.FindByMd5("0123"), nullptr);
    EXPECT_EQ(std::string(shortDigests.FindByMd5("0123")->mName), "z");
    ASSERT_NE(shortDigests.FindByMd5("0123")->mpNext, nullptr);
    EXPECT_EQ(std::string(shortDigests.FindByMd5("0123")->mpNext->mName), "x");
    ASSERT_NE(shortDigests.FindByMd5("01234567"), nullptr);
    EXPECT_EQ(std::string(shortDigests.FindByMd5("01234567")->mName), "y");
    // The beginning of a stored digest is not a match.
    EXPECT_EQ(shortDigests.FindByMd5("012"), nullptr);
}

TEST_F(SyncFsManifestTest, LongAndNestedKeysDoNotDisturbThePath) {
    // Keys far longer than usual, open under one another, then closed: the keys read after them still match.
    const std::string longKey(700, 'k');
    // Four keys of 701 characters each are open at the deepest point, 2804 in all. The text ends
    // with a comma, so it can stand in front of any other member.
    const std::string nested = "\"" + longKey + "1\":{\"" + longKey + "2\":{\"" + longKey + "3\":[{\"" + longKey +
                               "4\":\"" + longKey + "\"}]}},";
    // substr(1) drops the opening brace of an entry so that other members can be put ahead of its
    // fields. In the last case near misses such as "names", "md", "content-lengths" and "url2"
    // must not be taken: the total is 5 rather than 9, and the plain http address under "url2"
    // does not spoil the manifest.
    const struct {
        const char* what;
        std::string text;
        size_t entries;
        int64_t total;
        const char* fsk;
    } cases[] = {
        {"long keys before objects and fsk", "{" + nested + "\"fsk\":\"k\"," + nested +
                                                 "\"objects\":[" + Entry("a.txt", kAbc) + "]}",
         1, 3, "k"},
        {"long keys inside an entry", Objects({"{" + nested + Entry("a.txt", kAbc, "4").substr(1)}), 1, 4, ""},
        {"keys that only start or end like the fields",
         Objects({"{\"names\":\"x\",\"nam\":\"y\",\"md\":\"" + std::string(kEmpty) +
                  "\",\"content-lengths\":9,\"url2\":\"http://x\"," + Entry("a.txt", kAbc, "5").substr(1)},
                 "\"fs\":\"no\",\"fskey\":\"no\","),
         1, 5, ""},
    };
    for (const auto& c : cases) {
        Manifest manifest;
        const bool valid = Parse(manifest, c.text);
        EXPECT_EQ(manifest.mEntries.size(), c.entries) << c.what;
        EXPECT_EQ(manifest.mTotalLength, c.total) << c.what;
        EXPECT_EQ(std::string(manifest.mFsk.c_str()), c.fsk) << c.what;
        if (c.entries == 0) continue;
        EXPECT_TRUE(valid) << c.what;
        // The right name, digest and address show that the path was restored after the long keys
        // closed, and not merely that something was counted.
        EXPECT_EQ(std::string(manifest.mEntries[0]->mName), "a.txt") << c.what;
        EXPECT_EQ(std::string(manifest.mEntries[0]->mMd5), kAbc) << c.what;
        EXPECT_EQ(std::string(manifest.mEntries[0]->mUrl), "https://h/f") << c.what;
    }
}

TEST_F(SyncFsManifestTest, ManifestsAreEqualOnlyWithTheSameEntriesInOrder) {
    const std::string a = Entry("a.txt", kAbc, "3", "https://h/a"), b = Entry("b.txt", kEmpty, "0", "https://h/b");
    // Each case changes one thing against the manifest below. The first shows that the fsk takes
    // no part in the comparison. The last adds a stray brace after a full text, so the entries may
    // agree while validity does not.
    const struct {
        const char* what;
        std::string other;
        bool equal;
    } cases[] = {
        {"the same entries", Objects({a, b}, "\"fsk\":\"other\","), true},
        {"reordered", Objects({b, a}), false},
        {"one fewer", Objects({a}), false},
        {"another address", Objects({a, Entry("b.txt", kEmpty, "0", "https://h/c")}), false},
        {"another length", Objects({a, Entry("b.txt", kEmpty, "1", "https://h/b")}), false},
        {"an invalid one", Objects({a, b}) + "{", false},
    };
    Manifest mine;
    ASSERT_TRUE(Parse(mine, Objects({a, b})));
    for (const auto& c : cases) {
        Manifest other;
        // The result is ignored on purpose, as one of the texts is meant to be invalid.
        Parse(other, c.other);
        EXPECT_EQ(mine.Equals(other), c.equal) << c.what;
        // Asked from both sides, since a check that only walks its own entries could miss that the
        // other manifest has more.
        EXPECT_EQ(other.Equals(mine), c.equal) << c.what;
    }
    // alsoBroken is never parsed: a manifest starts out invalid, and that is enough to equal one
    // whose text failed.
    Manifest broken, alsoBroken;
    Parse(broken, "{");
    EXPECT_TRUE(broken.Equals(alsoBroken)) << "two invalid manifests are equal";
}

TEST_F(SyncFsManifestTest, AFileThatDoesNotOpenLeavesTheManifestAsItWas) {
    Manifest manifest;
    ASSERT_TRUE(Parse(manifest, Objects({Entry("a.txt", kAbc)})));
    // If the file cannot be opened, the result is the validity the manifest already had. True
    // therefore does not prove that anything was read.
    EXPECT_TRUE(manifest.ParseFile(mMeta.Get(), Symbol("missing.json")));
    EXPECT_EQ(manifest.mEntries.size(), 1u);
    // A text that does open replaces the earlier content even if it turns out invalid: two entries
    // remain, not three.
    EXPECT_FALSE(Parse(manifest, "{\"objects\":[" + Entry("b.txt", kAbc) + "," + Entry("c.txt", kAbc)));
    EXPECT_EQ(manifest.mEntries.size(), 2u) << "an invalid manifest keeps the entries read before the error";
    // The same missing file now gives false, because the manifest was left invalid by the parse
    // before.
    EXPECT_FALSE(manifest.ParseFile(mMeta.Get(), Symbol("missing.json")));
}

} // namespace syncfsmanifesttest

namespace syncfsmanifesttest {

// A digest names a file in "Temp/": 32 lower-case hexadecimal digits and nothing else.
TEST(SyncFsManifestDigestTest, OnlyLowerCaseHexadecimalDigestsAreTaken) {
    // Besides letter case, the table tries 31 and 33 digits and a wrong character at the first and
    // at the last place.
    const struct {
        std::string text;
        bool taken;
    } cases[] = {{"900150983cd24fb0d6963f7d28e17f72", true}, {"0123456789abcdef0123456789abcdef", true},
                 {"900150983CD24FB0D6963F7D28E17F72", false}, {"900150983cd24fb0d6963f7d28e17f7g", false},
                 {"z00150983cd24fb0d6963f7d28e17f72", false}, {"900150983cd24fb0d6963f7d28e17f7", false},
                 {"900150983cd24fb0d6963f7d28e17f720", false}, {"900150983cd24fb0d6963f7d28e17f.-", false}};
    for (const auto& c : cases) EXPECT_EQ(SyncFs::Manifest::IsMd5Text(c.text), c.taken) << c.text;
    // Every position is checked, with the bytes just outside each digit range and bytes above 127.
    for (size_t at = 0; at < 32; ++at) {
        // '/' and ':' are the neighbours of '0' and '9', '`' and 'g' those of 'a' and 'f'. The
        // last two are '0' and 'a' with the top bit set (0x30 becomes 0xb0, 0x61 becomes 0xe1),
        // which a check that drops that bit would accept.
        for (char wrong : {'/', ':', '`', 'g', 'A', 'F', ' ', '\0', char(0xb0), char(0xe1)}) {
            std::string text(32, 'a');
            text[at] = wrong;
            // The character is printed as a number, since several of these bytes would not be
            // readable in a message.
            EXPECT_FALSE(SyncFs::Manifest::IsMd5Text(text)) << at << " " << int(wrong);
        }
        // Both ends of both ranges must be accepted at every position, so a limit set one too
        // tight is noticed as well.
        for (char right : {'0', '9', 'a', 'f'}) {
            std::string text(32, '5');
            text[at] = right;
            EXPECT_TRUE(SyncFs::Manifest::IsMd5Text(text)) << at << " " << right;
        }
    }
}

// A name stays inside its folder: no separators, no zero byte, no "..", 1 to 255 bytes.
TEST(SyncFsManifestDigestTest, OnlyPlainNamesAreTaken) {
    // Two dots in a row are refused wherever they stand, even in "a..b", while single dots may
    // open, divide or close a name; "." alone is refused. Names with a zero byte are built with an
    // explicit length, because a plain literal would end at that byte.
    const struct {
        std::string name;
        bool taken;
    } cases[] = {{"a.txt", true},         {".hidden", true},     {"a.b.c", true},      {"x.", true},
                 {"-", true},             {std::string(255, 'n'), true},               {"", false},
                 {".", false},            {"..", false},         {"...", false},       {"..x", false},
                 {"x..", false},          {"a..b", false},       {"/a", false},        {"a/", false},
                 {"\\a", false},          {"a\\b", false},       {std::string(1, '\0'), false},
                 {std::string("a\0", 2), false},                  {std::string(256, 'n'), false}};
    for (const auto& c : cases) EXPECT_EQ(SyncFs::Manifest::IsPlainName(c.name), c.taken) << c.name;
    // Each refused byte, and "..", at every position of names long enough to take several vector steps.
    for (size_t length : {2u, 15u, 16u, 17u, 33u, 64u, 255u}) {
        for (size_t at = 0; at < length; ++at) {
            for (char wrong : {'/', '\\', '\0'}) {
                std::string name(length, 'n');
                // An assignment by index keeps the length, so the zero byte stays inside the name
                // instead of ending it.
                name[at] = wrong;
                EXPECT_FALSE(SyncFs::Manifest::IsPlainName(name)) << length << " " << at << " " << int(wrong);
            }
            std::string dots(length, 'n');
            dots[at] = '.';
            // A single dot must pass at every position, so the refusal below is due to the second
            // dot only.
            EXPECT_TRUE(SyncFs::Manifest::IsPlainName(dots)) << length << " " << at;
            // The last byte has no neighbour to hold a second dot.
            if (at + 1 == length) continue;
            dots[at + 1] = '.';
            // In a name of 17 bytes, the pair at positions 15 and 16 lies across a 16-byte
            // boundary, where a check done block by block could miss it.
            EXPECT_FALSE(SyncFs::Manifest::IsPlainName(dots)) << length << " " << at;
        }
    }
}

} // namespace syncfsmanifesttest
