/*
 * Drives a ConsoleBase through its character, string, stream and printf-style output and through
 * the free function ConsoleMessage, then checks what its listeners are told. The fixture registers
 * a Recorder as a listener, which copies each announced line, while Current shows the text that no
 * newline has ended yet; most tests compare the two. ConsoleMessage reaches a console only while
 * it is installed with SetInstance, so tests that expect messages on mConsole install it first.
 * Level, channel and the standard error echo are state of the console, whereas verbosity belongs
 * to the calling thread.
 */
#include "GameEngine/core/Console.h"
#include "GameEngine/core/ConsoleBase.h"
#include "GameEngine/core/ConsoleLineBuffer.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/meta/CallbackEntries.h"
#include "GameEngine/meta/Meta.h"
#include "Host/tlsf/TlsfRegion.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Recorded {
    // Owns copies of the text and channel, so a record can still be compared after the console has
    // been cleared or written to again.
    std::string text;
    std::string channel; // "-" for none
    int32_t level;
};

struct Recorder {
    std::vector<Recorded> lines;
    void OnLine(const ConsoleLineBuffer::Line& line) {
        // A line without a channel has a null pointer, which must not be turned into a
        // std::string; "-" stands in for it and keeps such lines comparable.
        lines.push_back({line.Text(), line.mChannel ? line.mChannel : "-", line.mLevel});
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const Recorded& r : lines) texts.push_back(r.text);
        return texts;
    }
};

class ConsoleTest : public ::testing::Test {
protected:
    // The listener is bound to the fixture's own recorder before the test body runs, so a test's
    // first line is already recorded.
    void SetUp() override { mConsole.mListeners.Add(NewMethod(&mRecorder, &Recorder::OnLine)); }
    std::string Current() const { return mConsole.CurrentLine()->Text(); }

    ConsoleBase mConsole;
    Recorder mRecorder;
};

using Lines = std::vector<std::string>;

TEST_F(ConsoleTest, TextIsCutIntoLines) {
    // A newline announces the text before it, and what follows the last newline stays in the
    // current line: "a\nb" announces "a" and leaves "b", while "\n\n" announces two empty lines.
    struct Case { const char* written; Lines announced; const char* current; } cases[] = {
        {"a\nb", {"a"}, "b"},
        {"abc", {}, "abc"},
        {"x\ny\n", {"x", "y"}, ""},
        {"\n\n", {"", ""}, ""},
        {"", {}, ""},
    };
    enum Way { ePut, eWrite, eStream, ePrintf };
    // The four ways of writing must cut the same text identically, so each case runs once per way,
    // 20 rounds in all.
    for (Way way : {ePut, eWrite, eStream, ePrintf}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.written) + " way " + std::to_string(way));
            mRecorder.lines.clear();
            // Without this, the "b" left by the first case would be joined to the next one as
            // "babc". The record is emptied first, so a line announced by Clear itself would fail
            // the comparison.
            mConsole.Clear();
            switch (way) {
            case ePut:
                for (const char* p = c.written; *p; ++p) EXPECT_TRUE(mConsole.Put(*p));
                break;
            case eWrite: mConsole.Write(c.written); break;
            case eStream: mConsole << c.written; break;
            // The text goes in as an argument, not as the format, so a percent sign in a future
            // case would be taken literally.
            case ePrintf: mConsole.Printf("%s", c.written); break;
            }
            EXPECT_EQ(mRecorder.Texts(), c.announced);
            EXPECT_EQ(Current(), c.current);
        }
    }
}

TEST_F(ConsoleTest, StreamOutputLargerThanThePutArea) {
    std::string text;
    for (int i = 0; i < 3000; ++i) text += "line " + std::to_string(i) + "\n";
    // The lines come to 28,890 characters. This guard keeps the test meaningful if the put area
    // grows, since the text has to overflow it for the crossing to be exercised.
    ASSERT_GT(text.size(), size_t(ConsoleBase::kPutAreaSize));
    mConsole << text << 42 << ' ' << 1.5 << std::endl;
    // 3000 lines of text plus the one ended by std::endl. The exact count also shows that the
    // flush done by std::endl announces no extra empty line.
    ASSERT_EQ(mRecorder.lines.size(), 3001u);
    EXPECT_EQ(mRecorder.lines[2999].text, "line 2999");
    EXPECT_EQ(mRecorder.lines[3000].text, "42 1.5");
    EXPECT_TRUE(mConsole.good());
}

TEST_F(ConsoleTest, NamesAndStringsStreamedToTheConsoleWriteNothing) {
    mConsole << "a";
    // Symbol and String leave no trace, not even a space or a newline, so "a", "b" and the
    // std::string "c" meet in one line.
    mConsole << Symbol("name") << String("dropped") << "b";
    mConsole << String("dropped too") << std::string("c") << '\n';
    EXPECT_EQ(mRecorder.Texts(), Lines{"abc"}) << "plain texts still go to the console";
}

TEST_F(ConsoleTest, NothingCanBeReadBack) {
    mConsole << "abc";
    // The stream buffer serves output only: both peeking and taking a character report end of file
    // even though "abc" has just been written.
    EXPECT_EQ(mConsole.rdbuf()->sgetc(), std::char_traits<char>::eof());
    EXPECT_EQ(mConsole.rdbuf()->sbumpc(), std::char_traits<char>::eof());
}

TEST_F(ConsoleTest, PrintfPassesAtMost8191Characters) {
    std::string pairs;
    for (int i = 0; i < 5000; ++i) pairs += "x\n"; // newlines at every odd position
    mConsole.Printf("%s", pairs.c_str());
    // 8191 characters hold 4095 whole pairs and one more 'x'; an 8192nd would have been a newline.
    EXPECT_EQ(mRecorder.lines.size(), 4095u);
    EXPECT_EQ(Current(), "x");

    mRecorder.lines.clear();
    mConsole.Clear();
    // A format with several arguments and no newline: the text stays pending and nothing is
    // announced.
    mConsole.Printf("%d-%s", 12, "ab");
    EXPECT_EQ(Current(), "12-ab");
    EXPECT_TRUE(mRecorder.lines.empty());
}

TEST_F(ConsoleTest, LinesCarryLevelAndChannel) {
    // Level and channel are not arguments of Write; a line takes whatever the console holds when
    // it is announced.
    mConsole.mLevel = 2;
    mConsole.mChannel = "Render";
    mConsole.Write("first\n");
    {
        // The inner braces matter: the scope's destructor puts back level 2 and "Render" before
        // the check that follows. Both lines written inside carry the scope's values.
        ConsoleBase::MessageScope scope(mConsole, 4, "ScriptError");
        mConsole.Write("second\nthird\n");
    }
    EXPECT_EQ(mConsole.mLevel, 2); // the scope gives back what was there
    mConsole.mLevel = 0;
    mConsole.mChannel = nullptr;
    mConsole.Write("fourth\n");
    // Stops the test on a wrong count, since the loop below indexes four records.
    ASSERT_EQ(mRecorder.lines.size(), 4u);
    struct Expected { const char* text; const char* channel; int32_t level; } expected[] = {
        {"first", "Render", 2}, {"second", "ScriptError", 4}, {"third", "ScriptError", 4}, {"fourth", "-", 0}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(mRecorder.lines[i].text, expected[i].text);
        EXPECT_EQ(mRecorder.lines[i].channel, expected[i].channel);
        EXPECT_EQ(mRecorder.lines[i].level, expected[i].level);
    }
}

TEST_F(ConsoleTest, FlushLineAnnouncesWithoutEndingTheLine) {
    mConsole.Write("ab");
    // The pending "ab" is announced but kept, so the later "c\n" completes it and listeners hear
    // "ab" and then "abc".
    mConsole.FlushLine();
    mConsole.Write("c\n");
    EXPECT_EQ(mRecorder.Texts(), (Lines{"ab", "abc"}));
    mConsole.Write("dropped");
    // Clear discards pending text without announcing it, which is why the next newline yields an
    // empty line instead of "dropped".
    mConsole.Clear();
    mConsole.Write("\n");
    EXPECT_EQ(mRecorder.Texts(), (Lines{"ab", "abc", ""}));
}

TEST_F(ConsoleTest, ListenersWritingToTheConsoleDoNotRecurse) {
    // Writes back to the console from inside its own notification, which would recurse without end
    // if nested lines were announced.
    struct Chatty {
        ConsoleBase* console;
        int calls = 0;
        void OnLine(const ConsoleLineBuffer::Line&) {
            ++calls;
            console->Write("from listener\n");
            console->FlushLine();
        }
    } chatty{&mConsole};
    // The entry refers to a local object, so the console must not announce lines once this test
    // body has ended.
    mConsole.mListeners.Add(NewMethod(&chatty, &Chatty::OnLine));
    mConsole.Write("one\ntwo\n");
    EXPECT_EQ(chatty.calls, 2);
    EXPECT_EQ(mRecorder.Texts(), (Lines{"one", "two"}));
    // The listener's text is dropped, not queued: it is neither announced to the recorder nor left
    // in the current line.
    EXPECT_EQ(Current(), "");
}

TEST_F(ConsoleTest, MessagesGoToTheConsoleAndStderr) {
    ConsoleBase::SetInstance(&mConsole);
    testing::internal::CaptureStderr();
    // A message without a final newline gets one, while the next message, which has its own, does
    // not get a second.
    ConsoleMessage(3, "Render", "value %d", 5);
    ConsoleMessage(1, nullptr, "ends its line\n");
    // The echo shows the channel once per message, in front of "two" only; on the console each of
    // the two lines carries it.
    ConsoleMessage(2, "Dlg System", "two\nlines");
    const std::string echoed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(echoed, "[Render] value 5\nends its line\n[Dlg System] two\nlines\n");
    ASSERT_EQ(mRecorder.lines.size(), 4u);
    EXPECT_EQ(mRecorder.lines[0].text, "value 5");
    EXPECT_EQ(mRecorder.lines[0].channel, "Render");
    EXPECT_EQ(mRecorder.lines[0].level, 3);
    EXPECT_EQ(mRecorder.lines[1].text, "ends its line");
    EXPECT_EQ(mRecorder.lines[1].channel, "-");
    EXPECT_EQ(mRecorder.lines[3].text, "lines");
    EXPECT_EQ(mRecorder.lines[3].channel, "Dlg System");
    EXPECT_EQ(mConsole.mLevel, 0); // cleared after each message
    EXPECT_EQ(mConsole.mChannel, nullptr);

    mConsole.mbEchoToStderr = false;
    testing::internal::CaptureStderr();
    ConsoleMessage(0, nullptr, "quiet");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(mRecorder.lines.back().text, "quiet");
    // A null format writes nothing: the count stays at 5, the four earlier lines plus "quiet".
    ConsoleMessage(0, nullptr, nullptr);
    EXPECT_EQ(mRecorder.lines.size(), 5u);
}

TEST(ConsoleInstance, WithoutAConsoleMessagesGoToStderr) {
    {
        // The inner scope destroys the console while it is still installed, so the instance
        // pointer has to be reset by its destructor.
        ConsoleBase console;
        ConsoleBase::SetInstance(&console);
        EXPECT_EQ(ConsoleBase::Instance(), &console);
    } // a destroyed console is no longer the instance
    EXPECT_EQ(ConsoleBase::Instance(), nullptr);
    testing::internal::CaptureStderr();
    ConsoleMessage(4, "ResourceLocation", "missing %s", "a.prop");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[ResourceLocation] missing a.prop\n");
}

TEST_F(ConsoleTest, MessagesOfTwoThreadsNeverMix) {
    ConsoleBase::SetInstance(&mConsole);
    mConsole.mbEchoToStderr = false;
    constexpr int kMessages = 2000;
    struct Writer { const char* channel; int32_t level; char mark; } writers[] = {{"ThreadA", 1, 'a'},
                                                                                 {"ThreadB", 3, 'b'}};
    std::vector<std::thread> threads;
    for (const Writer& w : writers) {
        // Each thread works on its own copy of the writer's settings.
        threads.emplace_back([w] {
            for (int i = 0; i < kMessages; ++i) {
                // Long enough that a mixed line would show.
                ConsoleMessage(w.level, w.channel, "%c %d %s", w.mark, i, std::string(40, w.mark).c_str());
                // Every hundredth message has two lines, 20 such messages per thread, so that a
                // channel or level changing halfway through a message would show.
                if (i % 100 == 0) ConsoleMessage(w.level, w.channel, "%c %d two\n%c %d lines", w.mark, i, w.mark, i);
            }
        });
    }
    for (std::thread& t : threads) t.join();
    ConsoleBase::SetInstance(nullptr);

    // Each thread writes 2000 single lines and 20 messages of two lines, 2040 in all, which makes
    // 4080 for both.
    ASSERT_EQ(mRecorder.lines.size(), size_t(2 * (kMessages + 2 * kMessages / 100)));
    // The number expected in the next single-line message, kept per thread because the two threads
    // may interleave in any order.
    int next[2] = {0, 0};
    for (const Recorded& r : mRecorder.lines) {
        ASSERT_FALSE(r.text.empty());
        const int w = r.text[0] == 'a' ? 0 : 1;
        ASSERT_EQ(r.channel, writers[w].channel) << r.text;
        ASSERT_EQ(r.level, writers[w].level) << r.text;
        char mark = 0;
        int number = -1;
        char rest[64] = {};
        // The width 63 leaves room for the terminating zero in rest. Fewer than three conversions
        // means that the line was torn.
        ASSERT_EQ(std::sscanf(r.text.c_str(), "%c %d %63s", &mark, &number, rest), 3) << r.text;
        ASSERT_EQ(mark, writers[w].mark) << r.text;
        const std::string tail = rest;
        if (tail == "two" || tail == "lines") {
            // These lines follow the single-line message of the same number, which has already
            // moved the counter on: after message 100 the counter is 101, and both lines say 100.
            ASSERT_EQ(number, next[w] - 1) << r.text;
        } else {
            ASSERT_EQ(tail, std::string(40, writers[w].mark)) << r.text;
            ASSERT_EQ(number, next[w]) << r.text; // in order, none lost
            ++next[w];
        }
    }
    EXPECT_EQ(next[0], kMessages);
    EXPECT_EQ(next[1], kMessages);
}

TEST_F(ConsoleTest, EachThreadLeavesOutTheLevelsAboveItsOwnVerbosity) {
    ConsoleBase::SetInstance(&mConsole);
    mConsole.mbEchoToStderr = false;
    struct Case {
        const char* label;
        int32_t verbosity; // kAllLevels: the thread never sets one
        Lines kept;
    };
    const Case cases[] = {
        {"a thread that sets none tells every level", ConsoleBase::kAllLevels, {"0", "1", "2", "3", "4"}},
        {"verbosity 1 keeps levels 0 and 1", 1, {"0", "1"}},
        {"verbosity 0 keeps the errors", 0, {"0"}},
        {"a negative verbosity silences the thread", -1, {}},
    };
    // Each case gets a new thread, because a verbosity set by one case would otherwise carry over
    // into the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        mRecorder.lines.clear();
        // The capture shows that a message left out for its level is not diverted to standard
        // error either.
        testing::internal::CaptureStderr();
        std::thread writer([&c] {
            // For kAllLevels the setter is not called at all, so this case checks the default of a
            // new thread.
            if (c.verbosity != ConsoleBase::kAllLevels) ConsoleBase::SetThreadVerbosity(c.verbosity);
            for (int32_t level = 0; level <= 4; ++level) ConsoleMessage(level, "Verbosity", "%d", level);
        });
        writer.join();
        EXPECT_EQ(mRecorder.Texts(), c.kept);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        // The thread's choice stays with it: this one still tells every level.
        EXPECT_EQ(ConsoleBase::ThreadVerbosity(), ConsoleBase::kAllLevels);
        ConsoleMessage(4, "Verbosity", "main");
        EXPECT_EQ(mRecorder.lines.back().text, "main");
    }
    ConsoleBase::SetInstance(nullptr);
}

// The region manager sits below the console: it tells its refusals to the console while one is the
// instance, and to standard error without one.
TEST_F(ConsoleTest, ARefusedRegionIsToldOnTheConsoleOfTheEngine) {
    // Twice the control size, so that size is no reason for the first refusal. From an 8-byte
    // boundary, bytes + 4 is misaligned by 4.
    alignas(8) static unsigned char bytes[2 * TlsfRegion::kControlSize];
    ConsoleBase::SetInstance(&mConsole);
    mConsole.mbEchoToStderr = false;
    EXPECT_EQ(TlsfRegion::Create(bytes + 4, sizeof(bytes) - 4), nullptr);
    ASSERT_FALSE(mRecorder.lines.empty());
    EXPECT_EQ(mRecorder.lines.back().text, "tlsf_create: Memory must be aligned to 8 bytes.");
    EXPECT_EQ(mRecorder.lines.back().level, 1);
    ConsoleBase::SetInstance(nullptr);

    const size_t told = mRecorder.lines.size();
    testing::internal::CaptureStderr();
    // This time the address is aligned and only the 16 bytes are wrong, so the message must name
    // the size.
    EXPECT_EQ(TlsfRegion::Create(bytes, 16), nullptr);
    const std::string message = testing::internal::GetCapturedStderr();
    EXPECT_NE(message.find("tlsf_create: a region of 16 bytes is too small"), std::string::npos) << message;
    EXPECT_EQ(mRecorder.lines.size(), told) << "a console that is no longer the instance hears nothing";
}

} // namespace

namespace {
// A listener that ignores the line and keeps only the type description passed along with it, which
// a method bound with NewMethod does not receive.
struct TypeProbe : FunctionBase {
    explicit TypeProbe(MetaClassDescription** out) : mpOut(out) {}
    bool Equals(const FunctionBase&) const override { return false; }
    void Call(const void*, MetaClassDescription* type) override { *mpOut = type; }
    MetaClassDescription** mpOut;
};
} // namespace

TEST_F(ConsoleTest, LinesArriveWithTheirTypeDescription) {
    MetaClassDescription* type = nullptr;
    mConsole.mListeners.Add(NewCallbackEntry<TypeProbe>(&type));
    mConsole.Write("x\n");
    ASSERT_NE(type, nullptr);
    // The registered name differs from the C++ type name; lookups by symbol depend on this exact
    // spelling.
    EXPECT_EQ(type->GetTypeName(), "TextBuffer::Line");
    EXPECT_EQ(type, MetaClassDescription::FindBySymbol(Symbol("TextBuffer::Line")));
    // One member: the line's length.
    const MetaMemberEntry* length = type->mpFirstMember;
    ASSERT_NE(length, nullptr);
    EXPECT_STREQ(length->mName, "mLength");
    EXPECT_EQ(length->mpType, TypeDescriptionOf<int32_t>());
    EXPECT_EQ(length->mOffset, static_cast<int32_t>(offsetof(ConsoleLine, mLength)));
    // The list ends here, so the line's text, channel and level are not part of the description.
    EXPECT_EQ(length->mpNextMember, nullptr);
}
