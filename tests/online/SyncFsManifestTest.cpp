#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../resource/TestFolder.h"
#include "GameEngine/online/SyncFsManifest.h"
#include "GameEngine/resource/ResourceConcreteLocation_Directory.h"
#include "GameEngine/resource/ResourceDirectory.h"
#include "GameEngine/resource/ResourceLogicalLocation.h"

namespace syncfsmanifesttest {

using SyncFs::FileInfo;
using SyncFs::Manifest;

const char* const kAbc = "900150983cd24fb0d6963f7d28e17f72";
const char* const kEmpty = "d41d8cd98f00b204e9800998ecf8427e";

std::string Entry(const std::string& name, const std::string& md5, const std::string& length = "3",
                  const std::string& url = "https://h/f", const std::string& extra = "") {
    return "{\"name\":\"" + name + "\",\"url\":\"" + url + "\",\"md5\":\"" + md5 + "\",\"content-length\":" + length +
           extra + "}";
}

std::string Objects(const std::vector<std::string>& entries, const std::string& before = "") {
    std::string list;
    for (const std::string& entry : entries) list += (list.empty() ? "" : ",") + entry;
    return "{" + before + "\"objects\":[" + list + "]}";
}

// Manifests kept as files in a folder, as "Meta/" keeps them.
class SyncFsManifestTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(ResourceLocations::Initialize(), nullptr);
        ASSERT_TRUE(mFolder.Ok());
        mMeta = ResourceConcreteLocation_Directory::FindOrCreate(Symbol("<SyncFsMeta>/"), String(mFolder.Path().c_str()),
                                                                 false);
        ASSERT_TRUE(mMeta);
    }
    void TearDown() override {
        mMeta = nullptr;
        ResourceLocations::Shutdown();
        ResourceDirectory::ShutdownAll();
    }
    bool Parse(Manifest& manifest, const std::string& text) {
        const std::string name = "m" + std::to_string(mCount++) + ".json";
        mFolder.Write(name, text);
        static_cast<ResourceConcreteLocation_Directory*>(mMeta.Get())->GetDirectory()->Refresh();
        return manifest.ParseFile(mMeta.Get(), Symbol(name.c_str()));
    }

    TestFolder mFolder;
    Ptr<ResourceConcreteLocation> mMeta;
    int mCount = 0;
};

TEST_F(SyncFsManifestTest, OnlyWholeManifestsOfPlainSafeEntriesAreValid) {
    std::string many;
    for (int i = 0; i < 200; ++i) many += std::string(i ? "," : "") + Entry("f" + std::to_string(i) + ".bin", kAbc);
    const struct {
        const char* what;
        std::string text;
        bool valid;
        size_t entries;
        int64_t total;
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
        {"not JSON", "{\"objects\":[}", false, 0, 0, ""},
        {"invalid UTF-8", "{\"fsk\":\"\xff\",\"objects\":[]}", false, 0, 0, ""},
        {"nesting beyond any manifest", std::string(100, '[') + std::string(100, ']'), false, 0, 0, ""},
    };
    for (const auto& c : cases) {
        Manifest manifest;
        EXPECT_EQ(Parse(manifest, c.text), c.valid) << c.what;
        EXPECT_EQ(manifest.mbValid, c.valid) << c.what;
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
    const FileInfo& first = *manifest.mEntries.front();
    EXPECT_EQ(std::string(first.mName), "a.txt");
    EXPECT_EQ(std::string(first.mUrl), "https://h/a");
    EXPECT_EQ(std::string(first.mMd5), kAbc);
    EXPECT_EQ(first.mContentLength, 3);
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
    copy.mEntityTag = "old";
    manifest.mEntityTag = "\"t1\"";
    copy = manifest;
    EXPECT_TRUE(copy.Equals(manifest));
    EXPECT_EQ(copy.mTotalLength, 6);
    EXPECT_EQ(std::string(copy.mEntityTag.c_str()), "\"t1\"");
    ASSERT_NE(copy.FindByMd5(kAbc), nullptr);
    EXPECT_NE(copy.FindByMd5(kAbc), head);
    ASSERT_NE(copy.FindByMd5(kAbc)->mpNext, nullptr);
    EXPECT_EQ(std::string(copy.FindByMd5(kAbc)->mpNext->mName), "a.txt");

    // An entry added later heads its digest's chain; a new digest is found wherever it sorts.
    manifest.Add("c.txt", "https://h/c", kAbc, 4);
    manifest.Add("z.txt", "https://h/z", "00000000000000000000000000000000", 1);
    EXPECT_EQ(manifest.mTotalLength, 11);
    ASSERT_NE(manifest.FindByMd5(kAbc), nullptr);
    EXPECT_EQ(std::string(manifest.FindByMd5(kAbc)->mName), "c.txt");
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
        char md5[33];
        std::snprintf(md5, sizeof(md5), "%08x%08x%08x%08x", i * 2654435761u, i, 7u * i, 0xabcdefu ^ i);
        digests.push_back(md5);
        entries.push_back(Entry("file-" + std::to_string(i) + ".bin", md5, std::to_string(i),
                                i == 1500 ? longUrl : "https://h/" + std::to_string(i)));
    }
    Manifest manifest;
    ASSERT_TRUE(Parse(manifest, Objects(entries)));
    ASSERT_EQ(manifest.mEntries.size(), 3000u);
    ASSERT_EQ(manifest.mDigestIndex.size(), 3000u);
    for (int i = 0; i < 3000; ++i) {
        const FileInfo* entry = manifest.mEntries[size_t(i)];
        EXPECT_EQ(std::string(entry->mName), "file-" + std::to_string(i) + ".bin");
        EXPECT_EQ(std::string(entry->mUrl), i == 1500 ? longUrl : "https://h/" + std::to_string(i));
        EXPECT_EQ(manifest.FindByMd5(digests[size_t(i)]), entry);
        EXPECT_EQ(entry->mpNext, nullptr);
    }
    EXPECT_EQ(manifest.mTotalLength, int64_t(2999) * 3000 / 2);
}

TEST_F(SyncFsManifestTest, ManifestsAreEqualOnlyWithTheSameEntriesInOrder) {
    const std::string a = Entry("a.txt", kAbc, "3", "https://h/a"), b = Entry("b.txt", kEmpty, "0", "https://h/b");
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
        Parse(other, c.other);
        EXPECT_EQ(mine.Equals(other), c.equal) << c.what;
        EXPECT_EQ(other.Equals(mine), c.equal) << c.what;
    }
    Manifest broken, alsoBroken;
    Parse(broken, "{");
    EXPECT_TRUE(broken.Equals(alsoBroken)) << "two invalid manifests are equal";
}

TEST_F(SyncFsManifestTest, AFileThatDoesNotOpenLeavesTheManifestAsItWas) {
    Manifest manifest;
    ASSERT_TRUE(Parse(manifest, Objects({Entry("a.txt", kAbc)})));
    EXPECT_TRUE(manifest.ParseFile(mMeta.Get(), Symbol("missing.json")));
    EXPECT_EQ(manifest.mEntries.size(), 1u);
    EXPECT_FALSE(Parse(manifest, "{\"objects\":[" + Entry("b.txt", kAbc) + "," + Entry("c.txt", kAbc)));
    EXPECT_EQ(manifest.mEntries.size(), 2u) << "an invalid manifest keeps the entries read before the error";
    EXPECT_FALSE(manifest.ParseFile(mMeta.Get(), Symbol("missing.json")));
}

} // namespace syncfsmanifesttest

namespace syncfsmanifesttest {

// A digest names a file in "Temp/": 32 lower-case hexadecimal digits and nothing else.
TEST(SyncFsManifestDigestTest, OnlyLowerCaseHexadecimalDigestsAreTaken) {
    const struct {
        std::string text;
        bool taken;
    } cases[] = {{"900150983cd24fb0d6963f7d28e17f72", true}, {"0123456789abcdef0123456789abcdef", true},
                 {"900150983CD24FB0D6963F7D28E17F72", false}, {"900150983cd24fb0d6963f7d28e17f7g", false},
                 {"z00150983cd24fb0d6963f7d28e17f72", false}, {"900150983cd24fb0d6963f7d28e17f7", false},
                 {"900150983cd24fb0d6963f7d28e17f720", false}, {"900150983cd24fb0d6963f7d28e17f.-", false}};
    for (const auto& c : cases) EXPECT_EQ(SyncFs::Manifest::IsMd5Text(c.text), c.taken) << c.text;
}

} // namespace syncfsmanifesttest
