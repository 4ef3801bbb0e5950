/*
 * Checks what the host layer reports about the machine, its user folders, child processes and key
 * symbols. Text parsers are first given literal file contents, then the same kind of information
 * is read from a made-up system tree below a replaceable root. That root and the environment
 * variables are process-wide state, so tests that change them have to put them back. The process
 * tests start real programs and follow them until they are collected.
 */
#include "Host/input/KeySymbols.h"
#include "Host/os/OsProcess.h"
#include "Host/os/OsSystemInfo.h"
#include "Host/os/OsUserFolders.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include <string>

#include "resource/TestFolder.h"
#include "support/ScopedEnvironment.h"
#include "support/WaitUntil.h"

namespace {

using testsupport::ScopedEnvironment;
using testsupport::ScopedUserFolders;

TEST(OsSystemText, ReadsTheSystemFilesTexts) {
    // The first processor's name wins over the later one, and the blanks around the colon are not
    // part of it.
    EXPECT_EQ(OsSystemText::ProcessorName("processor\t: 0\nvendor_id\t: X\nmodel name\t: Test CPU @ 3.00GHz\n"
                                          "processor\t: 1\nmodel name\t: Other\n"),
              "Test CPU @ 3.00GHz");
    // Texts without a "model name" line fall back to "Processor" and then to "Hardware". With both
    // present, "Processor" is taken.
    EXPECT_EQ(OsSystemText::ProcessorName("Processor\t: ARMv7 rev 4\nHardware\t: Board\n"), "ARMv7 rev 4");
    EXPECT_EQ(OsSystemText::ProcessorName("Hardware\t: Board\n"), "Board");
    EXPECT_EQ(OsSystemText::ProcessorName("model name\t:\n"), "");
    EXPECT_EQ(OsSystemText::ProcessorName(""), "");

    EXPECT_EQ(OsSystemText::OsReleaseName("NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"),
              "Debian GNU/Linux 12 (bookworm)");
    // Without PRETTY_NAME the result is joined from NAME and VERSION, with the quotes removed. A
    // text that has none of these gives an empty name.
    EXPECT_EQ(OsSystemText::OsReleaseName("NAME=Arch\nVERSION='rolling'\n"), "Arch rolling");
    EXPECT_EQ(OsSystemText::OsReleaseName("PRETTY_NAME=\"Say \\\"hi\\\"\"\n"), "Say \"hi\"");
    EXPECT_EQ(OsSystemText::OsReleaseName("ID=x\n"), "");

    EXPECT_EQ(OsSystemText::TracerPid("Name:\tgame\nTracerPid:\t0\n"), 0);
    EXPECT_EQ(OsSystemText::TracerPid("Name:\tgame\nTracerPid:\t4242\nUid:\t0\n"), 4242);
    EXPECT_EQ(OsSystemText::TracerPid("Name:\tgame\n"), 0);
    // Zero stands for no tracer, and a missing or unreadable number gives the same answer, so odd
    // contents are not reported as a debugger.
    EXPECT_EQ(OsSystemText::TracerPid("TracerPid:\tjunk\n"), 0);

    struct Locale {
        const char* mText;
        const char* mLanguage;
        const char* mTerritory;
    };
    // Encoding and modifier suffixes are dropped and letter case is normalised, so "EN_us" gives
    // "en" and "US". The C and POSIX locales name no language, and both parts come back empty.
    const Locale locales[] = {
        {"de_DE.UTF-8", "de", "DE"}, {"fr_CA", "fr", "CA"}, {"it", "it", ""},   {"es_ES@euro", "es", "ES"},
        {"C", "", ""},               {"POSIX", "", ""},     {"C.UTF-8", "", ""}, {"", "", ""},
        {"../x", "", ""},            {"EN_us", "en", "US"},
    };
    for (const Locale& l : locales) {
        EXPECT_EQ(OsSystemText::LocaleLanguage(l.mText), l.mLanguage) << l.mText;
        EXPECT_EQ(OsSystemText::LocaleTerritory(l.mText), l.mTerritory) << l.mText;
    }
}

TEST(OsSystemInfo, SystemFilesAreReadBelowTheRoot) {
    TestFolder root;
    root.MakeFolder("proc/self");
    root.MakeFolder("etc");
    root.MakeFolder("sys/class/dmi/id");
    root.MakeFolder("sys/class/drm/card0/device");
    // A connector folder sits beside the card's own and has no device data here. The adapter text
    // must still come from card0.
    root.MakeFolder("sys/class/drm/card0-HDMI-A-1");
    root.Write("proc/cpuinfo", "model name\t: Fixture CPU\n");
    root.Write("proc/self/status", "TracerPid:\t77\n");
    root.Write("etc/os-release", "PRETTY_NAME=\"Fixture OS 1\"\n");
    root.Write("sys/class/dmi/id/board_serial", "BOARD-1\n");
    root.Write("sys/class/drm/card0/device/uevent", "DRIVER=fixturegpu\nPCI_ID=1234:5678\n");
    // From here on the system files are looked up below the fixture folder, until the root is
    // cleared near the end of the test.
    OsSetSystemFileRoot(root.Path());
    EXPECT_EQ(OsProcessorName(), "Fixture CPU");
    EXPECT_TRUE(OsIsDebuggerAttached());
    // Compares just the beginning, because the part in brackets is not fixed by the files written
    // above.
    EXPECT_EQ(OsDescription().rfind("Fixture OS 1 (", 0), 0u) << OsDescription();
    EXPECT_EQ(OsDisplayAdapterText(), "fixturegpu (1234:5678)");
    std::string serial;
    EXPECT_TRUE(OsReadBoardSerial(serial));
    EXPECT_EQ(serial, "BOARD-1");
    EXPECT_FALSE(OsReadSystemSerial(serial)) << "no such file below the root";
    // Drops the fixture root, so the next check reads this process's real status and not the
    // tracer id 77 written above. Left in place, the root would also affect later tests.
    OsSetSystemFileRoot("");
    EXPECT_FALSE(OsIsDebuggerAttached()) << "this test runs without a tracer";
}

TEST(OsUserFolders, FoldersFollowTheXdgVariables) {
    ScopedUserFolders folders;
    ASSERT_TRUE(folders.Ok());
    EXPECT_EQ(OsHomeFolder(), folders.Home());
    EXPECT_EQ(OsConfigFolder(), folders.Config());
    EXPECT_EQ(OsDocumentsFolder(), folders.Home() + "Documents/");

    // Declared after folders and so destroyed before it, which undoes the two sets of changes in
    // reverse order.
    ScopedEnvironment environment;
    environment.Set("XDG_CONFIG_HOME", "relative/config");
    EXPECT_EQ(OsConfigFolder(), folders.Home() + ".config/") << "a relative value is ignored";
    environment.Set("XDG_CONFIG_HOME", folders.Config());

    struct Case {
        std::string mText;
        std::string mDocuments;
    };
    // $HOME is replaced just when it stands as a whole name, so "$HOMEWARD/x" is not accepted.
    // That row, the relative path and the unclosed quote fall back to Documents in the home
    // folder.
    const Case cases[] = {
        {"XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n", folders.Home() + "Dokumente/"},
        {"# comment\nXDG_MUSIC_DIR=\"$HOME/Music\"\n  XDG_DOCUMENTS_DIR=\"/data/docs\"\n", "/data/docs/"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/My \\\"Docs\\\"\"\n", folders.Home() + "My \"Docs\"/"},
        {"XDG_DOCUMENTS_DIR=relative\n", folders.Home() + "Documents/"},
        {"XDG_DOCUMENTS_DIR=\"$HOMEWARD/x\"\n", folders.Home() + "Documents/"},
        {"XDG_DOCUMENTS_DIR=\"unclosed\n", folders.Home() + "Documents/"},
    };
    for (const Case& c : cases) {
        // Each row overwrites the same file and expects a new answer, so the folder cannot be
        // cached between calls.
        folders.Folder().Write("home/.config/user-dirs.dirs", c.mText);
        EXPECT_EQ(OsDocumentsFolder(), c.mDocuments) << c.mText;
    }

    const std::string deep = folders.Home() + "a/b/c/";
    EXPECT_TRUE(OsMakeFolders(deep));
    EXPECT_TRUE(OsMakeFolders(deep)) << "an existing folder is fine";
    folders.Folder().Write("home/file", "x");
    // A plain file stands where a folder is needed, so nothing can be made below it.
    EXPECT_FALSE(OsMakeFolders(folders.Home() + "file/sub"));
}

TEST(OsProcess, ChildrenGetTheirArgumentsWithoutAShell) {
    TestFolder folder;
    const std::string out = folder.Join("args.txt");
    // Each argument on a line of its own: a shell would have split or run the second one.
    const char* const argv[] = {"sh", "-c", "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0\"",
                                out.c_str(), "one two", "$(touch boom); echo hi", nullptr};
    // With sh -c the first argument after the script becomes $0, here the output path. The loop
    // over "$@" therefore prints just the last two arguments, one per line.
    const int pid = OsSpawn(argv);
    ASSERT_GT(pid, 0);
    // Starts at a value other than the expected 0, so the exit code must really have been filled
    // in.
    int code = -1;
    ASSERT_TRUE(OsWaitForChild(pid, code));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(folder.Read("args.txt"), "one two\n$(touch boom); echo hi\n");
    EXPECT_FALSE(folder.Has("boom"));
    EXPECT_FALSE(OsWaitForChild(pid, code)) << "waited for already";

    const char* const missing[] = {"no-such-program-anywhere", nullptr};
    // A program that cannot be started is reported by OsSpawn itself, so the caller gets no
    // process id that it would have to wait for.
    EXPECT_EQ(OsSpawn(missing), -1);
    const char* const empty[] = {nullptr};
    EXPECT_EQ(OsSpawn(empty), -1);

    const char* const quick[] = {"true", nullptr};
    const int reaped = OsSpawn(quick);
    ASSERT_GT(reaped, 0);
    // Once it has ended and been collected the id no longer names a process.
    EXPECT_TRUE(WaitUntil([&] {
        // Called on each poll, because the child may not have ended yet when the first one runs.
        OsReapChildren();
        // Signal 0 sends nothing and just tests whether the id exists. An ended child keeps its id
        // until it is collected, so ESRCH shows that the reaper has done its work.
        return ::kill(reaped, 0) != 0 && errno == ESRCH;
    })) << "the child was never collected";
    EXPECT_FALSE(OsWaitForChild(reaped, code)) << "collected by the reaper";
}

TEST(KeySymbols, LinuxKeySymbolsMapToVirtualKeys) {
    struct Case {
        uint32_t mSymbol;
        int32_t mVirtualKey;
    };
    // Letters map to the upper-case code whatever their case, and 0x21, the exclamation mark, maps
    // to 49, the code of the digit 1. The pairs 0xffbe to 0xffc9 and 0xffb0 to 0xffb9 test both
    // ends of a run of consecutive codes. Symbols without a virtual key give 0.
    const Case cases[] = {
        {'a', 65},    {'Z', 90},    {'0', 48},     {'9', 57},     {0x20, 32},    {0xff1b, 27},  {0xff0d, 13},
        {0xff8d, 13}, {0xff09, 9},  {0xfe20, 9},   {0xff08, 8},   {0xffe1, 16},  {0xffe2, 16},  {0xffe3, 17},
        {0xffe9, 18}, {0xff51, 37}, {0xff54, 40},  {0xff55, 33},  {0xffbe, 112}, {0xffc9, 123}, {0xffb0, 96},
        {0xffb9, 105}, {0x3b, 186}, {0x2f, 191},   {0x60, 192},   {0x27, 222},   {0xffff, 46},  {0xffeb, 91},
        {0xff67, 93}, {0x21, 49},   {0x00, 0},     {0xfe03, 0},   {0x1000000, 0}, {0xe9, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(KeySymbolToVirtualKey(c.mSymbol), c.mVirtualKey) << std::hex << c.mSymbol;
}

} // namespace
