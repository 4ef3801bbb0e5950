// The file and path script functions over a real folder location: what they find, change and refuse.

#include "script/ScriptTestSupport.h"

#include "GameEngine/platform/Platform_PC.h"
#include "GameEngine/resource/ResourceFramer.h"
#include "support/ScopedEnvironment.h"

#include <sys/stat.h>

#include <filesystem>

using scripttest::ScriptTest;

namespace {

// Gives scripts a mounted folder of small files, each made for a certain edge: line breaks at the
// end, a zero byte, no content, names out of order. The files are written before the folder is
// mounted. Tests that change it on disk call RefreshFolder before they look again.
class ScriptFileFunctionsTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        mFolder.Write("intro.lua", "-- intro");
        mFolder.Write("notes.txt", "line one\r\nline two\r\n\r\n");
        // The length is given because a plain literal would end at the zero byte: 6 characters,
        // the zero and 5 more make 12.
        mFolder.Write("zero.txt", std::string("before\0after", 12));
        // Written before a.prop, so that a search answering a.prop first cannot owe its order to
        // the order of creation.
        mFolder.Write("b.prop", "b");
        mFolder.Write("a.prop", "a");
        mFolder.Write("empty.txt", "");
        MountFolder();
    }

    // Nothing is escaped, so the text must hold no single quote, and Lua reads a backslash in it
    // as an escape.
    std::string Quoted(const std::string& text) const { return "'" + text + "'"; }
};

TEST_F(ScriptFileFunctionsTest, PathTextsAreTakenApart) {
    // A "!" ends the pack part, and what follows is kept whole, slash included: 'pack!dir/c.prop'
    // gives dir/c.prop. An extension starts at the last dot of the whole text, even one in a
    // folder name, so 'one.two/name' becomes one.lua. Backslashes pass through both C++ and Lua,
    // so four in the source are one in the path.
    struct Case {
        const char* expression;
        const char* result;
    } cases[] = {
        {"FileGetFileName('a/b/c.prop')", "c.prop"},
        {"FileGetFileName('pack!c.prop')", "c.prop"},
        {"FileGetFileName('pack!dir/c.prop')", "dir/c.prop"},
        {"StringFilename('a\\\\b')", "b"},
        {"FileGetFileName('plain')", "plain"},
        {"FileSetExtension('name', '.lua')", "name.lua"},
        {"FileSetExtension('name.txt', 'lua')", "name.lua"},
        {"FileSetExtention('one.two/name', 'lua')", "one.lua"},
        {"FileStripExtension('a.b.c')", "a.b"},
        {"FileStripExtention('abc')", "abc"},
        {"StringPath('a/b/c.txt')", "a/b/"},
        // The last separator of either kind ends the folder part.
        {"StringPath('a\\\\b/c.txt')", "a\\b/"},
        {"StringPath('c.txt')", ""},
        {"FileGetHomeDirectory()", ""},
        {"tostring(FileIsLastErrorCorruptSaveFile())", "false"},
        {"FileGetFileName()", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Eval(c.expression), c.result) << c.expression;
    // These calls have no result to compare; they only have to run without a script error.
    EXPECT_TRUE(Run("FileClearLastErrorCorruptSaveFile() FileSetCWD('/')"));
}

TEST_F(ScriptFileFunctionsTest, FileExistsLooksForTheFileNameInEveryLocation) {
    // The folder or pack part is dropped before the lookup and letter case is ignored, so
    // 'pack!INTRO.LUA' finds intro.lua in the root of the folder.
    struct Case {
        const char* name;
        bool exists;
    } cases[] = {
        {"intro.lua", true}, {"Scripts/intro.lua", true}, {"pack!INTRO.LUA", true}, {"missing.lua", false}, {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(True("FileExists(" + Quoted(c.name) + ")"), c.exists) << c.name;
}

TEST_F(ScriptFileFunctionsTest, FilesAreCopiedAndDeletedInTheirOwnLocation) {
    ASSERT_TRUE(Run("FileCopy('notes.txt', 'copy.txt')"));
    RefreshFolder();
    EXPECT_EQ(mFolder.Read("copy.txt"), mFolder.Read("notes.txt"));
    EXPECT_TRUE(True("FileExists('copy.txt')"));

    // Deleting or copying a file that does not exist does not raise an error, so the whole line
    // runs through. It also must not create the target x.txt.
    ASSERT_TRUE(Run("FileDelete('copy.txt') FileDelete('never-there.txt') FileCopy('never-there.txt', 'x.txt')"));
    RefreshFolder();
    EXPECT_FALSE(mFolder.Has("copy.txt"));
    EXPECT_FALSE(mFolder.Has("x.txt"));
    EXPECT_FALSE(True("FileExists('copy.txt')"));
}

TEST_F(ScriptFileFunctionsTest, NamesThatLeaveTheGamesFoldersAreRefused) {
    TestFolder outside;
    ASSERT_TRUE(outside.Ok());
    outside.Write("secret.txt", "secret");
    const std::string away = outside.Join("secret.txt");
    // The names leave the folder by different routes: steps up, steps up after a step down,
    // backslashes and full paths. 'sub/../../escaped.txt' goes one down and two up, which ends one
    // level above the folder. Where a call returns something, a Lua assert checks it, so a wrong
    // answer makes the line fail.
    const std::string lines[] = {
        "FileCopy('notes.txt', '../escaped.txt')",
        "FileCopy('notes.txt', 'sub/../../escaped.txt')",
        "FileCopy('notes.txt', '..\\\\escaped.txt')",
        "FileDelete(" + Quoted(away) + ")",
        "FileCopy(" + Quoted(away) + ", 'stolen.txt')",
        "assert(FileExistsGlobal(" + Quoted(away) + ") == false)",
        "assert(FileExistsGlobal('/etc/*') == false)",
        "assert(GetTextFileContents(" + Quoted(away) + ") == '')",
        "assert(GetTextFileContents('../notes.txt') == '')",
        "FileMakeReadOnly('../notes.txt')",
        "DoLoad('../intro.lua')",
        "LoadScript(" + Quoted(outside.Join("intro.lua")) + ")",
    };
    for (const std::string& line : lines) {
        mLines.clear();
        // A refusal is logged and not raised: the script goes on, and the call gives its empty or
        // false answer.
        EXPECT_TRUE(Run(line.c_str())) << line << ": " << mLastError;
        EXPECT_TRUE(Logged("ScriptError", "outside the game's folders")) << line;
    }
    RefreshFolder();
    EXPECT_TRUE(outside.Has("secret.txt"));
    EXPECT_FALSE(std::filesystem::exists(mFolder.Path() + "../escaped.txt"));
    EXPECT_FALSE(mFolder.Has("stolen.txt"));
    // The refused DoLoad and LoadScript calls must leave no script waiting to be loaded.
    EXPECT_EQ(ScriptManager::GetPendingScript(), "");
}

// The rules hold for the path the file system resolves, not only for its text: a pattern whose ".?" steps
// glob reads as "..", and a link inside a game folder to a file outside it. A link that stays inside is
// followed as before.
TEST_F(ScriptFileFunctionsTest, ResolvedPathsMustLieInsideTheGamesFolders) {
    TestFolder outside;
    ASSERT_TRUE(outside.Ok());
    outside.Write("secret.txt", "secret");
    // Path() ends in a slash, so the first parent_path only removes that slash and gives the
    // folder itself.
    const std::filesystem::path outsideFolder = std::filesystem::path(outside.Path()).parent_path();
    // The pattern below climbs one level and comes down into the other folder, so both folders
    // must share a parent. Otherwise it would point at nothing, and a false answer would prove
    // little.
    ASSERT_EQ(outsideFolder.parent_path(), std::filesystem::path(mFolder.Path()).parent_path().parent_path());
    // The text contains no "..", but in a glob pattern the "?" can match the second dot.
    const std::string climb = mFolder.Join(".?/" + outsideFolder.filename().string() + "/secret.txt");
    // One link leads out of the folder and the other stays inside it, so the two halves of the
    // test differ only in where the target lies.
    std::filesystem::create_symlink(outside.Join("secret.txt"), mFolder.Join("link.txt"));
    std::filesystem::create_symlink(mFolder.Join("notes.txt"), mFolder.Join("alias.txt"));
    RefreshFolder();

    const std::string lines[] = {
        "assert(FileExistsGlobal(" + Quoted(climb) + ") == false)",
        "assert(FileExistsGlobal(" + Quoted(mFolder.Join("link.txt")) + ") == false)",
        "assert(GetTextFileContents('link.txt') == '')",
        "FileCopy('link.txt', 'stolen.txt')",
        "FileMakeReadOnly('link.txt')",
    };
    for (const std::string& line : lines) {
        mLines.clear();
        EXPECT_TRUE(Run(line.c_str())) << line << ": " << mLastError;
        EXPECT_TRUE(Logged("ScriptError", "outside the game's folders")) << line;
    }
    RefreshFolder();
    EXPECT_FALSE(mFolder.Has("stolen.txt"));
    struct stat info{};
    ASSERT_EQ(stat(outside.Join("secret.txt").c_str(), &info), 0);
    // Changing the mode through a link changes its target. Had FileMakeReadOnly('link.txt') been
    // carried out, the owner's write bit would be gone here.
    EXPECT_TRUE(info.st_mode & S_IWUSR) << "the file outside keeps its mode";

    // From here on no refusal may be logged, which the count at the end checks for the inner link.
    mLines.clear();
    EXPECT_EQ(Eval("GetTextFileContents('alias.txt')"), "line one\r\nline two");
    EXPECT_TRUE(True("FileExistsGlobal(" + Quoted(mFolder.Join("ali?s.txt")) + ")"));
    ASSERT_TRUE(Run("FileCopy('alias.txt', 'copy.txt')"));
    RefreshFolder();
    EXPECT_EQ(mFolder.Read("copy.txt"), mFolder.Read("notes.txt"));
    EXPECT_EQ(CountLines("ScriptError"), 0);
}

TEST_F(ScriptFileFunctionsTest, FileExistsGlobalSearchesTheGamesFolders) {
    // This function takes full paths, with "*" and "?" as wildcards. A pattern needs one match to
    // count as found, and the folder itself counts too.
    struct Case {
        std::string path;
        bool exists;
    } cases[] = {
        {mFolder.Join("notes.txt"), true},
        {mFolder.Join("*.prop"), true},
        {mFolder.Join("n?tes.txt"), true},
        {mFolder.Join("*.none"), false},
        {mFolder.Path(), true},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(True("FileExistsGlobal(" + Quoted(c.path) + ")"), c.exists) << c.path;
}

TEST_F(ScriptFileFunctionsTest, ASearchWalksTheNamesOfOneLocationInOrder) {
    const std::string location = Quoted(mFolder.Path());
    // The pattern ignores letter case. One search is kept between the calls, and FileFindNext goes
    // on with it as long as it is given the same location text.
    EXPECT_EQ(Eval("FileFindFirst('*.PROP', " + location + ")"), "a.prop");
    EXPECT_EQ(Eval("FileFindNext(" + location + ")"), "b.prop");
    EXPECT_EQ(Eval("FileFindNext(" + location + ")"), "nil");
    EXPECT_EQ(Eval("FileFindNext(" + location + ")"), "nil") << "the search ended";

    // Another location text ends the search at once.
    EXPECT_EQ(Eval("FileFindFirst('*.txt', " + location + ")"), "empty.txt");
    // notes.txt and zero.txt have not been visited yet, but the mismatch drops the search, so the
    // right location does not bring it back.
    EXPECT_EQ(Eval("FileFindNext('elsewhere/')"), "nil");
    EXPECT_EQ(Eval("FileFindNext(" + location + ")"), "nil");

    EXPECT_EQ(Eval("FileFindFirst('*', 'no/such/location/')"), "nil");
    EXPECT_EQ(Eval("FileFindNext('no/such/location/')"), "nil");
    EXPECT_EQ(Eval("FileFindFirst('*.none', " + location + ")"), "nil");
}

TEST_F(ScriptFileFunctionsTest, ReadOnlyStateFollowsTheScripts) {
    // Reads the owner's write bit from the disk, so the result does not depend on what the engine
    // believes. If stat fails, the zeroed struct gives false beside the failed check.
    auto writable = [&] {
        struct stat info{};
        EXPECT_EQ(stat(mFolder.Join("notes.txt").c_str(), &info), 0);
        return (info.st_mode & S_IWUSR) != 0;
    };
    ASSERT_TRUE(writable());
    ASSERT_TRUE(Run("FileMakeReadOnly('notes.txt')"));
    EXPECT_FALSE(writable());
    ASSERT_TRUE(Run("FileMakeWriteable('notes.txt')"));
    EXPECT_TRUE(writable());
    ASSERT_TRUE(Run("FileMakeWriteable('missing.txt')"));
}

TEST_F(ScriptFileFunctionsTest, TextFilesAreReadWholeUpToAZeroByte) {
    // By default the line breaks at the end are cut, 22 characters down to 18, while those between
    // lines stay; true as the second argument keeps them all. The 12 bytes of zero.txt come back
    // as the 6 before the zero. An empty file and a missing one give the same answer.
    struct Case {
        const char* expression;
        const char* result;
    } cases[] = {
        {"GetTextFileContents('notes.txt')", "line one\r\nline two"},
        {"GetTextFileContents('notes.txt', true)", "line one\r\nline two\r\n\r\n"},
        {"GetTextFileContents('notes.txt', false)", "line one\r\nline two"},
        {"GetTextFileContents('zero.txt')", "before"},
        {"GetTextFileContents('empty.txt')", ""},
        {"GetTextFileContents('missing.txt')", ""},
        {"GetTextFileContents()", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Eval(c.expression), c.result) << c.expression;
}

} // namespace
