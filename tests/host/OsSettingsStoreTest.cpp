/*
 * Checks a settings store that keeps one text file per section, with a name=value line for each
 * setting. Values go in through SetValue and come back through GetValue, while the folder helper
 * looks at the files directly or plants hand-made ones. Together the tests cover escaping, the
 * limits on names, values and file size, and what is on disk after a writer is killed in the
 * middle of its work.
 */
#include "Host/os/OsSettingsStore.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <random>
#include <string>

#include "resource/TestFolder.h"

namespace {

class OsSettingsStoreTest : public ::testing::Test {
protected:
    TestFolder mFolder;
    // Members are built in declaration order, so mFolder has to come first: its path is needed
    // here. The tests do not make the "Company" folder, which leaves that to the first SetValue.
    OsSettingsStore mStore{mFolder.Join("Company")};
};

TEST_F(OsSettingsStoreTest, ValuesRoundTripPerSectionWithoutRegardToNameCase) {
    ASSERT_TRUE(mFolder.Ok());
    std::string value = "untouched";
    EXPECT_FALSE(mStore.GetValue("game.bin", "Language", value)) << "nothing written yet";
    // A failed read leaves the caller's text alone, so a default can be placed in the variable
    // beforehand.
    EXPECT_EQ(value, "untouched");

    EXPECT_TRUE(mStore.SetValue("game.bin", "Language", "french"));
    EXPECT_TRUE(mStore.SetValue("game.bin", "SaveGameFolderName", "Custom"));
    EXPECT_TRUE(mStore.SetValue("Launcher", "login", "player-7"));
    EXPECT_TRUE(mStore.GetValue("game.bin", "language", value));
    EXPECT_EQ(value, "french");
    EXPECT_TRUE(mStore.SetValue("game.bin", "LANGUAGE", "german")) << "replaces the value of the same name";
    EXPECT_TRUE(mStore.GetValue("game.bin", "Language", value));
    EXPECT_EQ(value, "german");
    EXPECT_TRUE(mStore.GetValue("Launcher", "login", value));
    EXPECT_EQ(value, "player-7");
    EXPECT_FALSE(mStore.GetValue("Launcher", "Language", value)) << "sections are apart";
    EXPECT_FALSE(mStore.GetValue("Other", "login", value));

    // Texts with the file's own separators and line breaks come back as they went in.
    const std::string awkward = "a=b\\c\nline two\t\x01 \xc3\xa9t\xc3\xa9";
    EXPECT_TRUE(mStore.SetValue("game.bin", "odd=name\n", awkward));
    EXPECT_TRUE(mStore.GetValue("game.bin", "odd=name\n", value));
    EXPECT_EQ(value, awkward);
    EXPECT_TRUE(mStore.GetValue("game.bin", "Language", value));
    EXPECT_EQ(value, "german") << "the other lines survive a rewrite";
}

TEST_F(OsSettingsStoreTest, SectionNamesStayInsideTheFolder) {
    struct Case {
        std::string mSection;
        std::string mFile;
    };
    // In these rows letters, digits, space, hyphen and underscore stay, and other bytes become a
    // percent sign and two upper-case hex digits, so "../escape" gives "%2E%2E%2Fescape.cfg". An
    // empty file name marks a refused section. The row with a zero byte gives its length, as the
    // text would otherwise end there.
    const Case cases[] = {
        {"Launcher", "Launcher.cfg"},
        {"game.bin", "game%2Ebin.cfg"},
        {"../escape", "%2E%2E%2Fescape.cfg"},
        {"..", "%2E%2E.cfg"},
        {"a/b\\c", "a%2Fb%5Cc.cfg"},
        {std::string("nul\0byte", 8), "nul%00byte.cfg"},
        {".hidden", "%2Ehidden.cfg"},
        {"My Game-2_x", "My Game-2_x.cfg"},
        {"", ""},
        {std::string(OsSettingsStore::kMaxSectionLength + 1, 'x'), ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OsSettingsStore::SectionFileName(c.mSection), c.mFile) << c.mSection;
        if (c.mFile.empty()) {
            EXPECT_FALSE(mStore.SetValue(c.mSection, "k", "v"));
            continue;
        }
        EXPECT_TRUE(mStore.SetValue(c.mSection, "k", "v")) << c.mSection;
        EXPECT_TRUE(mFolder.Has("Company/" + c.mFile)) << c.mSection;
    }
    EXPECT_FALSE(mFolder.Has("escape.cfg"));
    // A leading dot would mean either an unescaped section name or a temporary file left behind by
    // a write.
    for (const std::string& name : mFolder.Entries("Company")) EXPECT_NE(name[0], '.') << name;
}

TEST_F(OsSettingsStoreTest, WritesAreLimitedAndReadsChecked) {
    size_t units = 0;
    // 255 units is the most a value may have; a character beyond the basic plane counts two.
    EXPECT_TRUE(mStore.SetValue("S", "fits", std::string(255, 'a')));
    EXPECT_FALSE(mStore.SetValue("S", "long", std::string(256, 'a')));
    // The limit counts UTF-16 units and not bytes: this value is 256 bytes but 255 units and fits.
    // The next one ends in a surrogate pair, which makes 256 units, and is refused.
    EXPECT_TRUE(mStore.SetValue("S", "wide", std::string(254, 'a') + "\xc3\xa9"));
    EXPECT_FALSE(mStore.SetValue("S", "pair", std::string(254, 'a') + "\xf0\x9f\x98\x80"));
    EXPECT_FALSE(mStore.SetValue("S", "broken", "\xc3")) << "not UTF-8";
    EXPECT_FALSE(mStore.SetValue("S", "overlong", "\xc0\xaf"));
    EXPECT_FALSE(mStore.SetValue("S", "", "no name"));
    std::string value;
    EXPECT_FALSE(mStore.GetValue("S", "long", value));
    EXPECT_TRUE(OsSettingsStore::CountUtf16Units("a\xf0\x9f\x98\x80", units));
    // One unit for the letter and two for the character that follows it.
    EXPECT_EQ(units, 3u);

    // A hand-edited file: a value that is not text answers empty, one too long for the reader fails, and
    // lines that are not values are kept when the file is rewritten.
    mFolder.Write("Company/S.cfg", "# note\nbinary=\\xff\\xfe\nescape=\\q\nhuge=" + std::string(600, 'z') +
                                       "\nplain=ok\n");
    // Set before each read to tell the outcomes apart: a value that is not text must overwrite it
    // with nothing, while a failed read must leave the "x".
    value = "x";
    EXPECT_TRUE(mStore.GetValue("S", "binary", value));
    EXPECT_EQ(value, "");
    value = "x";
    EXPECT_TRUE(mStore.GetValue("S", "escape", value));
    EXPECT_EQ(value, "");
    value = "x";
    EXPECT_FALSE(mStore.GetValue("S", "huge", value));
    EXPECT_EQ(value, "x");
    EXPECT_TRUE(mStore.SetValue("S", "new", "1"));
    // Searching backwards from position 0 can match just at the start, so this checks that the
    // note is still the first line.
    EXPECT_EQ(mFolder.Read("Company/S.cfg").rfind("# note\n", 0), 0u);
    EXPECT_TRUE(mStore.GetValue("S", "plain", value));
    EXPECT_EQ(value, "ok");

    // A file far larger than any section is neither read nor replaced.
    const std::string junk(OsSettingsStore::kMaxFileSize + 1, 'j');
    mFolder.Write("Company/Big.cfg", junk);
    EXPECT_FALSE(mStore.GetValue("Big", "j", value));
    // Rewriting needs the old lines, so a file that cannot be read must not be replaced either, or
    // its contents would be lost.
    EXPECT_FALSE(mStore.SetValue("Big", "k", "v"));
    EXPECT_EQ(mFolder.Read("Company/Big.cfg").size(), junk.size());
}

// A writer killed at any moment leaves the old section file or the new one, never a mix or a stub.
TEST_F(OsSettingsStoreTest, KilledWriterLeavesTheOldOrTheNewFile) {
    ASSERT_TRUE(mStore.SetValue("Crash", "value", std::string(200, 'o')));
    const std::string oldText = mFolder.Read("Company/Crash.cfg");
    // The fixed seed repeats the same delays on each run, though where the child is when it is
    // killed still varies.
    std::mt19937 random(1234);
    for (int round = 0; round < 40; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child loops until it is killed, so it never returns into the test framework. It
            // alternates the two values, so a kill can fall on a change in either direction.
            for (int i = 0;; ++i) mStore.SetValue("Crash", "value", std::string(200, i % 2 ? 'n' : 'o'));
        }
        ::usleep(std::uniform_int_distribution<int>(0, 3000)(random));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        const std::string text = mFolder.Read("Company/Crash.cfg");
        // Both complete texts are known byte for byte, 207 bytes each, so a cut or mixed file
        // matches neither.
        EXPECT_TRUE(text == oldText || text == "value=" + std::string(200, 'n') + "\n") << text.size();
    }
    std::string value;
    EXPECT_TRUE(mStore.GetValue("Crash", "value", value));
    EXPECT_EQ(value.size(), 200u);
}

} // namespace
