/*
 * Checks how named documents are joined into one request text and how an answer is split back into
 * parts and statuses. The text starts as "{", each addition appends a member, and Close ends it.
 * ParseAnswer gets the item key that begins each part name, stores the parts as "IN_" files in the
 * temporary location or, for a secret set, in memory, and marks documents by the manifest;
 * ReadDocument relies on that. The fixture puts the location over its own folder, so files can be
 * compared on disk. The last test covers the depth count for JSON text.
 */
#include "GameEngine/online/NetworkDocumentSet.h"

#include "../resource/TestFolder.h"
#include "GameEngine/resource/ResourceConcreteLocation_Directory.h"
#include "GameEngine/resource/ResourceDirectory.h"
#include "GameEngine/resource/ResourceLogicalLocation.h"
#include "support/SymbolAlias.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace documentsettest {

// The temporary location over a folder of the test's own.
class NetworkDocumentSetTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(ResourceLocations::Initialize(), nullptr);
        ASSERT_TRUE(mFolder.Ok());
        std::filesystem::create_directories(mFolder.Join("temp"));
        // Registered under the name the set itself uses, so its files land in this folder.
        mTemp = ResourceConcreteLocation_Directory::FindOrCreate(Symbol(NetworkDocumentSet::kTempLocationName),
                                                                 String(mFolder.Join("temp").c_str()), false);
        ASSERT_TRUE(mTemp);
    }
    void TearDown() override {
        // The reference is given up before the locations are shut down.
        mTemp = nullptr;
        ResourceLocations::Shutdown();
        ResourceDirectory::ShutdownAll();
    }
    std::string TempFile(const char* name) const {
        std::ifstream in(mFolder.Join("temp") + "/" + name, std::ios::binary);
        if (!in) return "<none>";
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The item key is passed to ParseAnswer as an argument, so the answer needs no headers.
    static HttpResponse Answer(const std::string& body) {
        HttpResponse response;
        response.mBody = String(body);
        response.mResponseCode = 200;
        return response;
    }

    TestFolder mFolder;
    Ptr<ResourceConcreteLocation> mTemp;
};

// A key has 1 to 255 bytes: 255 are taken and 256 refused. Spaces and colons may appear; path
// separators, "..", even in the middle, wildcards, quotes, angle brackets, "!" and control bytes
// including 0x7f may not. The key with a zero byte is built with its length of 3, since it would
// otherwise end after "a" and be a good key.
TEST(NetworkDocumentSetKeys, OnlyKeysThatCanNameAFileAreTaken) {
    const struct {
        std::string key;
        bool taken;
    } cases[] = {
        {"profile", true},  {"save:1", true},   {"a b", true},           {std::string(255, 'k'), true},
        {"", false},        {"a/b", false},     {"a\\b", false},         {"..", false},
        {"x..y", false},    {"a?", false},      {"<Temp>", false},       {"a!", false},
        {"a*", false},      {"q\"uote", false}, {std::string(256, 'k'), false}, {std::string("a\0b", 3), false},
        {"tab\there", false}, {"del\x7f", false},     {"unit\x1fsep", false},
    };
    for (const auto& c : cases) {
        NetworkDocumentSet set;
        EXPECT_EQ(set.AddText(String(c.key), "1"), c.taken) << c.key;
        // A refused key leaves no trace, neither in the text nor among the documents. A taken one
        // gives {"profile":1 with the brace still open.
        EXPECT_STREQ(set.GetText().c_str(), c.taken ? ("{\"" + c.key + "\":1").c_str() : "{") << c.key;
        EXPECT_EQ(set.mDocuments.size(), c.taken ? 1u : 0u) << c.key;
    }
}

TEST(NetworkDocumentSetKeys, MembersAreJoinedByOneCommaAndClosedOnlyByClose) {
    NetworkDocumentSet set;
    EXPECT_TRUE(set.AddText("a", "{\"x\":1}"));
    EXPECT_TRUE(set.AddText("b", "[2]"));
    // Still without its last brace: the text is complete JSON only after Close. Clear goes back to
    // the lone opening brace and forgets the documents.
    EXPECT_STREQ(set.GetText().c_str(), "{\"a\":{\"x\":1},\"b\":[2]");
    set.Close();
    EXPECT_STREQ(set.GetText().c_str(), "{\"a\":{\"x\":1},\"b\":[2]}");
    set.Clear();
    EXPECT_STREQ(set.GetText().c_str(), "{");
    EXPECT_TRUE(set.mDocuments.empty());
}

TEST_F(NetworkDocumentSetTest, AnswersAreParsedIntoFilesAndStatuses) {
    // Begins without the opening quote of its name, which each case supplies, so the same manifest
    // can stand first or last in a body.
    const std::string manifest = R"(K7manifest":{"doclist":[{"key":"profile","status":"success"},)"
                                 R"({"key":"notes","status":"quota exceeded"}]})";
    // A body must start with a brace and a quote, or it counts as missing. Parts are stored even
    // if the manifest is missing, and a fault inside the manifest does not take back a part before
    // it: the cut manifests still leave "1" in the file. A manifest without a doclist is no error.
    const struct Case {
        const char* what;
        std::string key;
        std::string body;
        const char* result;
        const char* profileFile; // "<none>": not written
    } cases[] = {
        {"good", "K7", "{\"" + manifest + R"(,"K7profile":{"x":1}})", "", R"({"x":1})"},
        {"manifest last", "K7", R"({"K7profile":[1,2],")" + manifest + "}", "", "[1,2]"},
        {"empty answer", "K7", "", "Missing Body", "<none>"},
        {"no brace and quote", "K7", "[\"K7profile\":1]", "Missing Body", "<none>"},
        {"no manifest", "K7", R"({"K7profile":{"x":1}})", "Missing Manifest", R"({"x":1})"},
        {"empty part", "K7", R"({"K7profile":,")" + manifest + "}", "Parse Error", "<none>"},
        {"empty last part", "K7", "{\"" + manifest + R"(,"K7profile":})", "Parse Error", "<none>"},
        {"part climbing out", "K7", R"({"K7../x":{"y":1},")" + manifest + "}", "Parse Error", "<none>"},
        {"part named ..", "K7", R"({"K7..":{"y":1},")" + manifest + "}", "Parse Error", "<none>"},
        {"control byte in a part name", "K7", "{\"K7a\x01\":1,\"" + manifest + "}", "Parse Error", "<none>"},
        {"part into a folder", "K7", R"({"K7a/b":{"y":1},")" + manifest + "}", "Parse Error", "<none>"},
        {"no item key", "", "{\"" + manifest + R"(,"K7profile":{"x":1}})", "Parse Error", "<none>"},
        {"no part name", "K7", R"({"K7":1})", "Parse Error", "<none>"},
        {"name never closed", "K7", R"({"K7profile)", "Parse Error", "<none>"},
        {"manifest entry cut", "K7", R"({"K7profile":1,"K7manifest":{"doclist":[{"key":"prof}})", "Parse Error", "1"},
        {"manifest status cut", "K7", R"({"K7profile":1,"K7manifest":{"doclist":[{"key":"profile","status":"succ}})",
         "Parse Error", "1"},
        {"manifest of another form", "K7", R"({"K7profile":1,"K7manifest":{"other":[]}})", "", "1"},
    };
    for (const Case& c : cases) {
        // Otherwise the file of an earlier case could pass for one written by this case.
        std::filesystem::remove(mFolder.Join("temp") + "/IN_profile");
        NetworkDocumentSet set;
        // The manifest reports "quota exceeded" for this document, yet the good case returns an
        // empty result: a failed document is not a failed answer.
        set.AddText("notes", "{}");
        EXPECT_STREQ(set.ParseAnswer(String(c.key), Answer(c.body)).c_str(), c.result) << c.what;
        EXPECT_EQ(TempFile("IN_profile"), c.profileFile) << c.what;
        // This is where "../x" would land if it climbed out of the temporary folder; IN_a, checked
        // next, is the folder that "a/b" would need.
        EXPECT_FALSE(std::filesystem::exists(mFolder.Join("x"))) << c.what;
        EXPECT_FALSE(std::filesystem::exists(mFolder.Join("temp") + "/IN_a")) << c.what;
    }
}

// An answer's part lands as "IN_" + its name in the temporary folder, which finds files by their names'
// Symbols: a part named so that its file shares the Symbol of an upload's cache file never replaces it.
TEST_F(NetworkDocumentSetTest, APartNamedAsAnotherFilesSymbolIsRefused) {
    ASSERT_TRUE(NetworkWriteWholeFile(mTemp.Get(), "OUT_save", "{\"slot\":1}", 10));
    // Finds another name that begins with "IN_" and has the same Symbol as "OUT_save". Cutting off
    // those three characters gives the part name, because ParseAnswer puts them back in front.
    const std::optional<std::string> alias = symbolalias::SymbolAlias("OUT_save", "IN_", "");
    ASSERT_TRUE(alias);
    const std::string part = alias->substr(3);
    NetworkDocumentSet set;
    set.AddText(String(part.c_str()), "{}");
    // The part is well formed and the manifest lists it as a success, so its name alone is the
    // reason for the refusal.
    const std::string body = "{\"K7" + part + "\":{\"x\":1},\"K7manifest\":{\"doclist\":[{\"key\":\"" + part +
                             "\",\"status\":\"success\"}]}}";
    EXPECT_STREQ(set.ParseAnswer("K7", Answer(body)).c_str(), "Parse Error");
    EXPECT_EQ(TempFile("OUT_save"), "{\"slot\":1}");
    EXPECT_FALSE(std::filesystem::exists(mFolder.Join("temp") + "/" + *alias));
}

TEST_F(NetworkDocumentSetTest, TheManifestMarksDocumentsAndReceivedOnesCanBeRead) {
    NetworkDocumentSet set;
    set.AddText("notes", "{}");
    set.AddText("stray", "{}");
    const std::string body = R"({"P1manifest":{"doclist":[{"key":"profile","status":"success"},)"
                             R"({"key":"notes","status":"quota exceeded"},{"key":"ghost","status":"success"}]},)"
                             R"("P1profile":{"name":"Ada"}})";
    EXPECT_STREQ(set.ParseAnswer("P1", Answer(body)).c_str(), "");
    // The documents are profile, which came with the answer, and the two added before. The
    // manifest's ghost has no part and was not added, so it makes no entry.
    ASSERT_EQ(set.mDocuments.size(), 3u);
    EXPECT_EQ(set.mDocuments["profile"]->mFlags, uint32_t(NetworkDocument::eReceived));
    EXPECT_EQ(set.mDocuments["notes"]->mFlags, uint32_t(NetworkDocument::eFailed));
    EXPECT_STREQ(set.mDocuments["notes"]->mStatusText.c_str(), "quota exceeded");
    EXPECT_EQ(set.mDocuments["stray"]->mFlags, 0u) << "a document the manifest leaves out is not marked";
    // A marker text: the reads of notes and ghost further down fail and must leave it as it is.
    String text = "untouched";
    EXPECT_STREQ(set.ReadDocument("profile", text).c_str(), "");
    EXPECT_STREQ(text.c_str(), R"({"name":"Ada"})");
    text = "untouched";
    EXPECT_STREQ(set.ReadDocument("notes", text).c_str(), "Missing");
    EXPECT_STREQ(set.ReadDocument("ghost", text).c_str(), "Missing");
    EXPECT_STREQ(text.c_str(), "untouched");
    Ptr<ResourceConcreteLocation> location;
    String fileName;
    EXPECT_STREQ(set.GetDocumentAddress("profile", location, fileName).c_str(), "");
    EXPECT_EQ(location.Get(), mTemp.Get());
    EXPECT_STREQ(fileName.c_str(), "IN_profile");
    EXPECT_EQ(std::filesystem::status(mFolder.Join("temp") + "/IN_profile").permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
        << "an answer file is the user's alone";
    set.Clear();
    EXPECT_EQ(TempFile("IN_profile"), R"({"name":"Ada"})") << "received files outlive the set";

    // A set made for secrets keeps what it receives in memory.
    std::filesystem::remove(mFolder.Join("temp") + "/IN_profile");
    // The file of the first set was just removed, so one found after this parse could only come
    // from the secret set.
    NetworkDocumentSet secret(true);
    EXPECT_STREQ(secret.ParseAnswer("P1", Answer(body)).c_str(), "");
    EXPECT_STREQ(secret.ReadDocument("profile", text).c_str(), "");
    EXPECT_STREQ(text.c_str(), R"({"name":"Ada"})");
    EXPECT_FALSE(std::filesystem::exists(mFolder.Join("temp") + "/IN_profile"));

    // Without a manifest every document of the set fails.
    NetworkDocumentSet again;
    again.AddText("notes", "{}");
    EXPECT_STREQ(again.ParseAnswer("P1", Answer(R"({"P1profile":{"a":1}})")).c_str(), "Missing Manifest");
    // Tested as a bit, so a document may carry other flags as well.
    for (auto& [name, document] : again.mDocuments) EXPECT_TRUE(document->mFlags & NetworkDocument::eFailed) << name;
}

// Answer files written behind the folder's back are known to it at once, whether new or written again.
TEST_F(NetworkDocumentSetTest, TheFolderKnowsEachAnswerFileOnceWhetherNewOrWrittenAgain) {
    // Writes the parts in order and the manifest last, so a comma can follow each part. For a=1
    // the body is {"Q1a":1,"Q1manifest":{"doclist":[{"key":"a","status":"success"}]}}.
    const auto answer = [](const std::vector<std::pair<std::string, std::string>>& parts) {
        std::string body = "{", manifest;
        for (const auto& [name, content] : parts) {
            body += "\"Q1" + name + "\":" + content + ",";
            manifest += std::string(manifest.empty() ? "" : ",") + "{\"key\":\"" + name + "\",\"status\":\"success\"}";
        }
        return body + "\"Q1manifest\":{\"doclist\":[" + manifest + "]}}";
    };
    // A file the folder already lists under another letter case is the one written.
    { std::ofstream(mFolder.Join("temp") + "/IN_B") << "old"; }
    auto* folder = dynamic_cast<ResourceConcreteLocation_Directory*>(mTemp.Get());
    ASSERT_TRUE(folder != nullptr && folder->GetDirectory() != nullptr);
    // IN_B was made outside the location, so the folder has to look again to list it. The rounds
    // below do without a refresh: the answer files must be known through the parsing alone.
    folder->GetDirectory()->Refresh();
    // Symbols ignore letter case, so the name IN_b finds IN_B.
    ASSERT_TRUE(mTemp->HasResource(Symbol("IN_b")));
    // The folder is kept between rounds, so each list also holds what earlier rounds left: round 1
    // brings only a and c, and IN_B keeps its [2] from round 0. Capitals sort first, which puts
    // IN_B before IN_a.
    const struct Round {
        std::vector<std::pair<std::string, std::string>> parts;
        std::vector<std::string> files; // name=content, in name order
    } rounds[] = {
        {{{"a", "1"}, {"b", "[2]"}}, {"IN_B=[2]", "IN_a=1"}},
        {{{"a", "{\"x\":3}"}, {"c", "4"}}, {"IN_B=[2]", "IN_a={\"x\":3}", "IN_c=4"}},
        {{{"c", "5"}, {"b", "6"}, {"d", "7"}}, {"IN_B=6", "IN_a={\"x\":3}", "IN_c=5", "IN_d=7"}},
    };
    for (size_t round = 0; round < std::size(rounds); ++round) {
        NetworkDocumentSet set;
        ASSERT_STREQ(set.ParseAnswer("Q1", Answer(answer(rounds[round].parts))).c_str(), "") << round;
        ResourceNameSet listed;
        ASSERT_TRUE(mTemp->GetResourceNames(listed, "IN_*"));
        std::vector<std::string> files;
        for (const String& name : listed) files.push_back(std::string(name.c_str()) + "=" + TempFile(name.c_str()));
        EXPECT_EQ(files, rounds[round].files) << round;
        // The part is asked for as b although its file is IN_B.
        for (const auto& [name, content] : rounds[round].parts) {
            String text;
            EXPECT_STREQ(set.ReadDocument(String(name), text).c_str(), "") << round << name;
            EXPECT_EQ(std::string(text.c_str()), content) << round << name;
        }
    }
}

TEST_F(NetworkDocumentSetTest, EveryCutOfAnAnswerParsesWithinItsBytes) {
    const std::string body = R"({"P1manifest":{"doclist":[{"key":"profile","status":"success"}]},)"
                             R"("P1profile":{"name":"Ada"},"P1notes":[1]})";
    // The last step, with cut equal to the size, is the whole answer.
    for (size_t cut = 0; cut <= body.size(); ++cut) {
        NetworkDocumentSet set;
        // A cut answer may still parse (its last part is then shorter); it must never read past its end.
        const String result = set.ParseAnswer("P1", Answer(body.substr(0, cut)));
        // Cuts 0 and 1 give "" and "{", too short for the brace and quote an answer must begin
        // with. For longer cuts the result is left open, and the parse just has to come through.
        if (cut < 2) {
            EXPECT_STREQ(result.c_str(), "Missing Body") << cut;
        }
    }
}

TEST_F(NetworkDocumentSetTest, FilesAreAddedWholeOrNotAtAll) {
    ASSERT_TRUE(NetworkWriteWholeFile(mTemp.Get(), "OUT_save", "{\"slot\":1}", 10));
    ASSERT_TRUE(NetworkWriteWholeFile(mTemp.Get(), "OUT_empty", "", 0));
    NetworkDocumentSet set;
    EXPECT_TRUE(set.AddFile("save:0", mTemp, "OUT_save"));
    EXPECT_TRUE(set.AddFile("empty", mTemp, "OUT_empty"));
    // A file that is not there is refused, and so is a bad key for a file that is. Neither leaves
    // a part of a member in the text, and the count stays at 2.
    EXPECT_FALSE(set.AddFile("gone", mTemp, "OUT_gone"));
    EXPECT_FALSE(set.AddFile("a/b", mTemp, "OUT_save"));
    EXPECT_STREQ(set.GetText().c_str(), "{\"save:0\":{\"slot\":1},\"empty\":");
    EXPECT_EQ(set.mDocuments.size(), 2u);
}

} // namespace documentsettest

namespace {

// The depth scan skips strings, and inside them every escaped character: an escaped quote ends no string.
TEST(NetworkJsonNestingTest, StringsAndTheirEscapesAreSkipped) {
    const struct {
        const char* text;
        size_t depth;
    } cases[] = {
        {R"({})", 1},
        {R"([[[]],{"a":[1]}])", 3},
        {R"({"a":"[[[["})", 1},
        {R"({"a":"\"[[[["})", 1},
        {R"({"a":"\\"})", 1},
        {R"({"a":"\\",[[]]})", 3},
        {R"({"a":"\u0022[[["})", 1},
        {R"(]]]{)", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NetworkJsonNesting(c.text, std::strlen(c.text)), c.depth) << c.text;
}

} // namespace
