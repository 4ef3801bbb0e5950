// Script files and texts: the chunk cipher, what LoadFile accepts and refuses, the engine's searcher,
// dofile and loadfile, ExecuteString and RunString, and the rewriting of older scripts.

#include "script/ScriptTestSupport.h"

#include "GameEngine/script/ScriptManagerRecords.h"
#include "GameEngine/script/ThreadData.h"

#include <cstring>
#include <fstream>
#include <iterator>

using scripttest::ScriptTest;

namespace {

// Follows script text and compiled chunks from storage to execution, and checks what each entry
// point answers when a step fails. Script files are written to a folder, mounted as a resource
// location and then loaded by name; LoadFile reads them, checks the magic, deciphers them and
// hands them to Lua. Texts go through ExecuteString, RunString or the script-side load functions
// instead. Folders are mounted after their files are written, and most tests end by checking that
// the Lua stack is back where it was, since the whole test shares one state.
class ScriptFileTest : public ScriptTest {};

// Makes a repeatable pattern: seed 3 gives 3, 40, 77 and so on, modulo 256. As 37 is odd, no value
// returns within 256 bytes, so no two blocks of a test chunk are alike.
std::string Bytes(size_t count, uint8_t seed) {
    std::string bytes(count, '\0');
    for (size_t i = 0; i < count; ++i) bytes[i] = char(uint8_t(seed + i * 37));
    return bytes;
}

TEST_F(ScriptFileTest, CipherTakesTheMagicAndWholeBlocksAndLeavesTheTailPlain) {
    Ptr<Blowfish> cipher = GetDefaultBlowfish();
    ASSERT_TRUE(cipher && cipher->IsKeyed());
    // The sizes sit around the block edges after the 4 magic bytes: 4 has no block, 11 has a tail
    // of 7, 12 is exactly one block, 13 is one block and 1 byte, and 100 is twelve blocks without
    // a tail.
    for (size_t size : {4u, 5u, 11u, 12u, 13u, 19u, 20u, 21u, 100u}) {
        std::string chunk = Bytes(size, 3);
        std::memcpy(chunk.data(), ScriptManager::kChunkSignature, 4);
        const std::string plain = chunk;
        auto* bytes = reinterpret_cast<uint8_t*>(chunk.data());
        ScriptManager::EncipherChunk(bytes, size, *cipher);
        EXPECT_EQ(chunk.substr(0, 4), std::string("\x1B\x4C\x45\x6E", 4)) << size;
        const size_t blocks = (size - 4) / 8;
        const size_t tail = 4 + blocks * 8;
        EXPECT_EQ(chunk.substr(tail), plain.substr(tail)) << "the last (n - 4) mod 8 bytes stay plain, size " << size;
        // Comparing block by block catches a cipher that stops early, which a comparison of the
        // whole chunk would miss.
        for (size_t block = 0; block < blocks; ++block)
            EXPECT_NE(chunk.substr(4 + block * 8, 8), plain.substr(4 + block * 8, 8)) << size << " block " << block;
        ScriptManager::DecipherChunk(bytes, size, *cipher);
        EXPECT_EQ(chunk, plain) << size;
        EXPECT_EQ(chunk.substr(0, 4), "\x1BLua");
    }
}

TEST_F(ScriptFileTest, LoadFileAnswersStatusAndValue) {
    const std::string compiled = CompiledScript("return 'ran'", "good.lua");
    mFolder.Write("good.lua", compiled);
    mFolder.Write("plain.lua", "return 'plain'");
    // Three bytes are too few to hold the magic, so this counts as unencrypted. The next file has
    // the whole magic and nothing after it; it passes that check and fails later, as a truncated
    // chunk.
    mFolder.Write("short.lua", "\x1BLE");
    mFolder.Write("magic.lua", std::string("\x1B\x4C\x45\x6E", 4));
    mFolder.Write("cut.lua", compiled.substr(0, compiled.size() / 2));
    std::string foreign = compiled;
    // Offset 5 lies in the first enciphered block, bytes 4 to 11, so the change spoils the chunk's
    // header while the magic in front stays right.
    foreign[5] ^= 0x55; // a chunk of another build, or another key: its header is wrong
    mFolder.Write("foreign.lua", foreign);
    MountFolder();

    struct Case {
        const char* mPath;
        int mStatus;
        const char* mMessage; // a part of the message; null: the chunk loads
    };
    // Status 7 goes with files that can't be read or lack the magic, LUA_ERRSYNTAX with files that
    // pass the magic but hold a bad chunk. An empty path is treated as an unreadable file.
    const Case cases[] = {
        {"good.lua", LUA_OK, nullptr},
        {"plain.lua", 7, "Unencrypted: plain.lua"},
        {"short.lua", 7, "Unencrypted: short.lua"},
        {"missing.lua", 7, "Couldn't read file: missing.lua"},
        {"", 7, "Couldn't read file: "},
        {"magic.lua", LUA_ERRSYNTAX, "truncated"},
        {"cut.lua", LUA_ERRSYNTAX, "truncated"},
        {"foreign.lua", LUA_ERRSYNTAX, "precompiled chunk"},
    };
    for (const Case& c : cases) {
        const int top = lua_gettop(L);
        EXPECT_EQ(ScriptManager::LoadFile(L, c.mPath), c.mStatus) << c.mPath;
        // Success and failure both leave exactly one value, the function or the message, so a
        // caller has one thing to pop either way.
        ASSERT_EQ(lua_gettop(L), top + 1) << c.mPath;
        if (c.mMessage) {
            ASSERT_EQ(lua_type(L, -1), LUA_TSTRING) << c.mPath << ": a plain message, not a rich error";
            EXPECT_NE(std::string(lua_tostring(L, -1)).find(c.mMessage), std::string::npos)
                << c.mPath << ": " << lua_tostring(L, -1);
        } else {
            ASSERT_TRUE(lua_isfunction(L, -1));
            ASSERT_EQ(lua_pcall(L, 0, 1, 0), LUA_OK);
            EXPECT_STREQ(lua_tostring(L, -1), "ran");
        }
        lua_settop(L, top);
    }
    EXPECT_FALSE(ScriptManager::RunFile("plain.lua"));
    EXPECT_FALSE(ScriptManager::RunFile("magic.lua"));
    EXPECT_EQ(lua_gettop(L), 0);
}

// A stream that reports more bytes than it delivers.
class ShortStream final : public DataStream {
public:
    ShortStream(std::string bytes, uint64_t reported)
        : DataStream(ResourceAddress()), mBytes(std::move(bytes)), mReported(reported) {}
    // Answers true even at the end of the data; a short read shows only in mTransferred. The
    // offset is tested first because the unsigned subtraction below would wrap for an offset past
    // the end. With 95 bytes held, a request for 100 at offset 90 delivers 5.
    bool Read(DataStreamOp& op) override {
        op.mTransferred = 0;
        if (op.mOffset >= mBytes.size()) return true;
        const uint64_t count = std::min<uint64_t>(op.mSize, mBytes.size() - op.mOffset);
        std::memcpy(op.mpBuffer, mBytes.data() + op.mOffset, count);
        op.mTransferred = uint32_t(count);
        return true;
    }
    bool Write(DataStreamOp&) override { return false; }
    // Gives the claimed length, which has no tie to the number of bytes Read can deliver.
    bool GetInfo(DataStreamInfo& info) override {
        info.mSize = mReported;
        return true;
    }

private:
    std::string mBytes;
    uint64_t mReported;
};

// A resource location with a single file, short.lua, that opens as a ShortStream. It exists to put
// a false length in front of LoadFile through the normal resource lookup.
class ShortLocation final : public ResourceConcreteLocation {
public:
    ShortLocation(std::string bytes, uint64_t reported)
        : ResourceConcreteLocation(Symbol("ShortFiles")), mAddress("ShortFiles/", eResourceScheme_File),
          mBytes(std::move(bytes)), mReported(reported) {}
    bool GetResourceSymbols(ResourceSymbolSet& names, const String&) override {
        names.insert(Symbol("short.lua"));
        return true;
    }
    ResourceAddress GetAddress() override { return mAddress; }
    bool HasResource(const Symbol& name) override { return name == Symbol("short.lua"); }
    uint32_t GetAccess(const Symbol& name) override { return HasResource(name) ? 1 : 0; }
    bool SetAccess(const Symbol&, uint32_t) override { return false; }
    bool MakeWritable(const Symbol&) override { return false; }
    bool ReservedTest(const Symbol&) override { return false; }
    bool GetResourceInfo(const Symbol&, ResourceLocationInfo&) override { return false; }
    String GetResourceName(const Symbol& name) override { return HasResource(name) ? "short.lua" : ""; }
    Ptr<DataStream> OpenResource(const Symbol& name, uint32_t, int32_t) override {
        if (!HasResource(name)) return nullptr;
        ++mOpened;
        return Ptr<DataStream>(new ShortStream(mBytes, mReported));
    }
    bool DeleteResource(const Symbol&) override { return false; }
    Ptr<DataStream> CreateResource(const String&, uint32_t) override { return nullptr; }

    // Lets the test tell a file that was opened and refused from one that was not found, since
    // both give the same message.
    int mOpened = 0;

private:
    ResourceAddress mAddress;
    std::string mBytes;
    uint64_t mReported;
};

TEST_F(ScriptFileTest, AFileShorterThanItsReportedLengthIsRefusedBeforeDeciphering) {
    const std::string compiled = CompiledScript("return 1", "short.lua");
    // The first length is 8 bytes too long but small, so only the short read can reveal it. The
    // second is one byte over the size limit. The third, 2 to the power 40, has 32 zero low bits
    // and would look like an empty file if it were cut to 32 bits.
    for (uint64_t reported : {uint64_t(compiled.size() + 8), uint64_t(ScriptManager::kMaxScriptFileSize + 1),
                              uint64_t(1) << 40}) {
        // The resource system starts anew in each round, so that every length is tried with a
        // newly added location and a count that begins at zero.
        ResourceSystem::Shutdown();
        ASSERT_TRUE(ResourceSystem::Initialize());
        ShortLocation* location = ResourceLogicalLocation::New<ShortLocation>(compiled, reported);
        ASSERT_NE(location, nullptr);
        ASSERT_TRUE(ResourceLocations::GetRoot()->AddChild(Symbol("ShortFiles"), 10, location));
        EXPECT_EQ(ScriptManager::LoadFile(L, "short.lua"), 7) << reported;
        EXPECT_STREQ(lua_tostring(L, -1), "Couldn't read file: short.lua");
        EXPECT_EQ(location->mOpened, 1);
        lua_settop(L, 0);
    }
}

TEST_F(ScriptFileTest, SearcherDofileAndLoadfileGoThroughTheEnginesFiles) {
    // The chunk stores its first argument, which shows below that require passes it the name it
    // was asked for, ending included.
    WriteScript("module.lua", "loadedWith = ...; return {name = 'module'}");
    WriteScript("values.lua", "return 1, 2, 3");
    WriteScript("env.lua", "return x");
    MountFolder();
    EXPECT_EQ(Eval("require('module.lua').name"), "module");
    EXPECT_EQ(Eval("loadedWith"), "module.lua");
    // All three return values come through dofile, not just the first.
    EXPECT_EQ(Eval("select('#', dofile('values.lua'))"), "3");
    EXPECT_FALSE(Run("dofile('missing.lua')"));
    EXPECT_NE(mLastError.find("Couldn't read file: missing.lua"), std::string::npos);
    EXPECT_FALSE(Run("require('missing.lua')"));
    // Lua's own dofile reads standard input when its name is nil; here the call has to raise, or
    // the test would wait for input.
    EXPECT_FALSE(Run("dofile(nil)"));

    ASSERT_TRUE(Run("x = 'global'"));
    EXPECT_EQ(Eval("loadfile('env.lua')()"), "global") << "one argument leaves the environment";
    // loadfile depends on how many arguments it got, not on their values. With a table, x is read
    // from that table; with an explicit nil, the chunk's environment is nil and reading x raises
    // when the chunk runs.
    EXPECT_EQ(Eval("loadfile('env.lua', {x = 'own'})()"), "own");
    EXPECT_FALSE(Run("loadfile('env.lua', nil)()")) << "an explicit nil environment has no globals";
    // A failed load is answered as nil and a message, where dofile raises the same message.
    EXPECT_EQ(Eval("select(2, loadfile('missing.lua'))"), "Couldn't read file: missing.lua");
    EXPECT_EQ(Eval("loadfile('missing.lua')"), "nil");
}

TEST_F(ScriptFileTest, RunFileRunsTheChunkAndDropsItsErrors) {
    WriteScript("boot.lua", "booted = true");
    // The assignment before the error keeps its effect and the one after it doesn't run: a failing
    // file is stopped, not undone.
    WriteScript("fails.lua", "partly = true; local t = nil; t.x = 1; never = true");
    MountFolder();
    EXPECT_TRUE(ScriptManager::RunFile("boot.lua"));
    EXPECT_TRUE(True("booted"));
    EXPECT_FALSE(ScriptManager::RunFile("fails.lua"));
    EXPECT_TRUE(True("partly"));
    EXPECT_EQ(Eval("never"), "nil");
    // The failed run of fails.lua did not replace the name; it still names the last file that ran
    // to its end.
    EXPECT_EQ(ScriptManager::GetLastFileRun(), "boot.lua");
    EXPECT_FALSE(ScriptManager::RunFile("nothing.lua"));
    // The errors are dropped without a report, so the false result is all the caller learns.
    EXPECT_EQ(CountLines("ScriptError"), 0);
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(ScriptFileTest, ExecuteStringAnswersTheResultsAsTexts) {
    struct Case {
        const char* mText;
        std::vector<std::string> mResults;
    };
    // Three failures look different: a text that doesn't compile answers the single text "FAILED",
    // one that raises while running answers no results, and a __tostring that raises leaves an
    // empty text in its place. A text that returns nothing also answers no results, so an empty
    // array alone does not mean an error.
    const Case cases[] = {
        {"return 1, true, nil", {"1", "true", "nil"}},
        {"return 'a', 2.5, false", {"a", "2.5", "false"}},
        {"return setmetatable({}, {__tostring = function() return 'custom' end})", {"custom"}},
        {"return setmetatable({}, {__tostring = function() error('no') end})", {""}},
        {"x = 1", {}},
        {"local t = nil; return t.x", {}},
        {"return (", {"FAILED"}},
        {"this is not lua", {"FAILED"}},
    };
    for (const Case& c : cases) {
        const DCArray<String> results = ScriptManager::ExecuteString(c.mText);
        std::vector<std::string> texts;
        for (int32_t i = 0; i < results.GetNumElements(); ++i) texts.push_back(results[i].c_str());
        EXPECT_EQ(texts, c.mResults) << c.mText;
    }
    EXPECT_TRUE(Logged("ScriptOutput", "this is not lua"));
    EXPECT_EQ(lua_gettop(L), 0);
    ScriptManager::ReapDeadThreads();
    EXPECT_EQ(ScriptObject::CountOnThreadList(), 0) << "every finished text leaves a dead thread that is reaped";
}

TEST_F(ScriptFileTest, RunStringStartsAThreadOrAnswersEmpty) {
    Ptr<ScriptObject> thread = ScriptManager::RunString("ranAsThread = true");
    ASSERT_TRUE(thread);
    // The object outlives the run of its thread, so the state can still be asked after the script
    // has ended.
    EXPECT_EQ(thread->GetThreadState(), ThreadData::eDead) << "it ran to its end at once";
    EXPECT_TRUE(True("ranAsThread"));
    // A text that doesn't compile gets no thread at all, so the answer is null rather than a dead
    // thread.
    EXPECT_FALSE(ScriptManager::RunString("not lua at all"));
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(ScriptFileTest, GlobalFunctionsAreFoundCalledAndReferenced) {
    ASSERT_TRUE(Run("calls = 0; function bump(a, b) calls = calls + 1; last = tostring(a) .. tostring(b) end; "
                    "notAFunction = 3"));
    EXPECT_TRUE(ScriptManager::HasGlobalFunction("bump"));
    EXPECT_FALSE(ScriptManager::HasGlobalFunction("notAFunction"));
    EXPECT_FALSE(ScriptManager::HasGlobalFunction(""));

    ScriptManager::CallGlobal("bump");
    EXPECT_EQ(Eval("calls"), "1");
    // A missing function is passed over without a result to check; the count of 2 further down
    // would show a stray call.
    ScriptManager::CallGlobal("nothing");
    // Makes the next call run directly instead of in a script thread. The setting belongs to the
    // manager, not to the call, so it is put back right afterwards.
    ScriptManager::SetCallsAsThreads(false);
    EXPECT_TRUE(ScriptManager::CallGlobalFunction("bump"));
    ScriptManager::SetCallsAsThreads(true);
    EXPECT_EQ(Eval("calls"), "2");
    EXPECT_FALSE(ScriptManager::CallGlobalFunction("nothing"));

    // A found function gives a positive registry reference, and 0 means there is none. The caller
    // owns the reference and must release it, or the registry keeps the function alive.
    const int32_t reference = ScriptManager::FindGlobalFunction("bump");
    ASSERT_GT(reference, 0);
    ScriptManager::CallReference(reference, "x", "y");
    EXPECT_EQ(Eval("last"), "xy");
    // Only one argument is passed here, so b is nil and the script builds "z" and "nil", giving
    // "znil". The stack is cleared before the next Eval.
    EXPECT_TRUE(ScriptManager::CallReferenceWithString(reference, "z"));
    lua_settop(L, 0);
    EXPECT_EQ(Eval("last"), "znil");
    ScriptManager::ReleaseReference(reference);
    EXPECT_EQ(ScriptManager::FindGlobalFunction("nothing"), 0);
    EXPECT_EQ(ScriptManager::FindGlobalFunction(""), 0);
    mLines.clear();
    // Unlike GetGlobalFunction further down, which refuses a number and reports a script error,
    // this one hands out a reference to it and only writes a line of output. That reference has to
    // be released too.
    const int32_t numberReference = ScriptManager::FindGlobalFunction("notAFunction");
    EXPECT_GT(numberReference, 0) << "referenced all the same";
    EXPECT_TRUE(Logged("ScriptOutput"));
    ScriptManager::ReleaseReference(numberReference);

    int index = 0;
    // On success the function stays on the stack and index is its position; on failure nothing is
    // pushed.
    EXPECT_TRUE(ScriptManager::GetGlobalFunction(L, "bump", index));
    EXPECT_EQ(index, lua_gettop(L));
    lua_settop(L, 0);
    mLines.clear();
    EXPECT_FALSE(ScriptManager::GetGlobalFunction(L, "notAFunction", index));
    EXPECT_EQ(lua_gettop(L), 0);
    EXPECT_TRUE(Logged("ScriptError"));
}

TEST_F(ScriptFileTest, InputHandlersGetTheEventAsATable) {
    ASSERT_TRUE(Run("function onInput(e) seen = e.code .. ',' .. e.type .. ',' .. e.x .. ',' .. e.controller .. "
                    "',' .. tostring(e.agent) .. ',[' .. e.agentName .. ']' end; "
                    "handler = {name = 'h'}; function handler:OnEvent(e) seenMethod = self.name .. e.code end"));
    ScriptInputEvent event;
    event.mCode = 65;
    event.mType = 1;
    event.mX = 0.5f;
    event.mController = 2;
    const int32_t function = ScriptManager::FindGlobalFunction("onInput");
    ScriptManager::CallInputHandler(L, function, event);
    // An event without an agent reaches the script with agent nil and agentName an empty text, so
    // handlers can join the name to other text without a check.
    EXPECT_EQ(Eval("seen"), "65,1,0.5,2,nil,[]");
    lua_getglobal(L, "handler");
    // luaL_ref pops the table, so the stack is empty again and the registry alone holds the
    // reference.
    const int32_t table = luaL_ref(L, LUA_REGISTRYINDEX);
    ScriptManager::CallInputHandlerMethod(L, table, "OnEvent", event);
    // The table itself arrives as self, so its name "h" and the code 65 join to "h65". A method
    // that doesn't exist is skipped below with the stack left level.
    EXPECT_EQ(Eval("seenMethod"), "h65");
    ScriptManager::CallInputHandlerMethod(L, table, "NoSuchMethod", event);
    EXPECT_EQ(lua_gettop(L), 0);
    ScriptManager::ReleaseReference(function);
    ScriptManager::ReleaseReference(table);
}

TEST_F(ScriptFileTest, SyntaxErrorsWithALineBecomeRichErrors) {
    struct Case {
        const char* mMessage;
        bool mRich;
        const char* mText;
        int32_t mLine;
    };
    // A message is split only if it starts with the path being loaded, followed by a colon, a line
    // number, a colon and a space. The second case shows that the split ends there: later colons
    // belong to the message. Whatever doesn't fit stays the plain text it was.
    const Case cases[] = {
        {"dir/a.lua:12: unexpected symbol near 'x'", true, "unexpected symbol near 'x'", 12},
        {"dir/a.lua:3: a: b", true, "a: b", 3},
        {"dir/a.lua: truncated precompiled chunk", false, nullptr, 0},
        {"other.lua:12: message", false, nullptr, 0},
        {"dir/a.lua:12:no space", false, nullptr, 0},
    };
    for (const Case& c : cases) {
        lua_pushstring(L, c.mMessage);
        ScriptManagerDetail::MakeRichLoadError(L, "dir/a.lua");
        String message;
        String file;
        int32_t line = -1;
        EXPECT_EQ(ScriptManager::ReadRichError(L, -1, message, file, line), c.mRich) << c.mMessage;
        if (c.mRich) {
            EXPECT_EQ(message, c.mText);
            EXPECT_EQ(file, "@dir/a.lua");
            EXPECT_EQ(line, c.mLine);
        } else {
            EXPECT_STREQ(lua_tostring(L, -1), c.mMessage);
        }
        lua_settop(L, 0);
    }
    // A name too long for Lua's messages is shortened at its front, and still recognised.
    const std::string longPath = std::string(200, 'd') + "/long.lua";
    // Rebuilds the name as Lua shortens it: three dots and the last LUA_IDSIZE - 4 characters,
    // leaving room for the closing zero. With the usual LUA_IDSIZE of 60 that is 56 characters, 59
    // with the dots.
    const std::string shortened = "..." + ("@" + longPath).substr(("@" + longPath).size() - (LUA_IDSIZE - 4));
    lua_pushstring(L, (shortened + ":5: oops").c_str());
    ScriptManagerDetail::MakeRichLoadError(L, longPath.c_str());
    String message;
    String file;
    int32_t line = 0;
    EXPECT_TRUE(ScriptManager::ReadRichError(L, -1, message, file, line));
    EXPECT_EQ(line, 5);
    // The full path comes from the argument, since the shortened message no longer holds it.
    EXPECT_EQ(file, String("@") + longPath.c_str());
    lua_settop(L, 0);
}

TEST_F(ScriptFileTest, OlderScriptsAreRewrittenOnlyWhereTheyNeedIt) {
    struct Case {
        const char* mText;
        const char* mExpected; // null: no change (false)
    };
    // Two rewrites are covered. A loop directly over a value gets pairs around it, with the
    // spacing before "do" kept. A vararg function that uses arg gets a local arg right after its
    // parameter list, so f(10, 20) sees {10, 20, n = 2}, and the text gets a marker line on top. A
    // text that already starts with the marker is left alone, so the rewrite isn't applied twice,
    // and "argument" is not taken for arg.
    const Case cases[] = {
        {"for k, v in t do end", "for k, v in pairs( t ) do end"},
        {"for k in a.b.c   do x() end", "for k in pairs( a.b.c )   do x() end"},
        {"for k, v in pairs(t) do end", nullptr},
        {"for i = 1, 10 do end", nullptr},
        {"function f(...) return arg.n end",
         "--FIXUP 5.1; Please refactor code in this file not to use the arg parameter for var-arg functions\n"
         "function f(...) local arg={n=select(\"#\",...),...} return arg.n end"},
        {"local g = function(a, ...) print(arg[1]) end",
         "--FIXUP 5.1; Please refactor code in this file not to use the arg parameter for var-arg functions\n"
         "local g = function(a, ...) local arg={n=select(\"#\",...),...} print(arg[1]) end"},
        {"function h(a, ... --[[ rest ]]) return arg end",
         "--FIXUP 5.1; Please refactor code in this file not to use the arg parameter for var-arg functions\n"
         "function h(a, ... --[[ rest ]]) local arg={n=select(\"#\",...),...} return arg end"},
        {"function f(...) return select('#', ...) end", nullptr},
        {"--FIXUP 5.1\nfunction f(...) return arg end", nullptr},
        {"function f(...) return argument end", nullptr},
    };
    for (const Case& c : cases) {
        const int top = lua_gettop(L);
        const bool changed = ScriptManager::FixupLegacyScript(L, c.mText, std::strlen(c.mText));
        EXPECT_EQ(changed, c.mExpected != nullptr) << c.mText;
        // A new text is pushed only when the answer is true, so popping without this check would
        // take a value that belongs to the caller.
        if (changed && c.mExpected) {
            EXPECT_STREQ(lua_tostring(L, -1), c.mExpected) << c.mText;
            lua_pop(L, 1);
        }
        EXPECT_EQ(lua_gettop(L), top) << c.mText;
    }
}

} // namespace

namespace {

TEST_F(ScriptFileTest, StrictGlobalsDoNotBreakRunningAFile) {
    WriteScript("strict.lua", "setmetatable(_G, {__index = function(t, k) error('undefined ' .. k) end, "
                              "__newindex = function(t, k) error('new global ' .. k) end}); ran = nil");
    MountFolder();
    // The global must exist beforehand: strict.lua assigns ran after it has installed __newindex,
    // and Lua calls that only for keys that are absent. Without this line the file would raise on
    // its own last statement.
    ASSERT_TRUE(Run("ran = true"));
    EXPECT_TRUE(ScriptManager::RunFile("strict.lua"));
    EXPECT_EQ(ScriptManager::GetAgentSetupCallbacks().size(), 1u);
    EXPECT_EQ(lua_gettop(L), 0);
    EXPECT_EQ(ScriptManager::ExecuteString("return 'still works'").GetNumElements(), 1);
}

} // namespace

namespace {

// Chunks that once crashed Lua's own loader (kept with the fuzzer's regressions): each is refused by the
// layout check with a load error, as a truncated chunk is.
TEST_F(ScriptFileTest, ChunksThatWouldMisleadLuasLoaderAreRefused) {
    const std::pair<const char*, const char*> cases[] = {
        {"upvalue-names-past-upvalues", "more upvalue names than upvalues in precompiled chunk"},
        {"empty-string-constant", "missing string in precompiled chunk"},
    };
    Ptr<Blowfish> cipher = GetDefaultBlowfish();
    for (const auto& [name, message] : cases) {
        // The path is relative to the working directory, so the test has to be started from a
        // folder next to fuzz.
        std::ifstream in(std::string("../fuzz/regressions/script/") + name, std::ios::binary);
        ASSERT_TRUE(in) << name;
        std::string input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_EQ(input[0] & 2, 2) << "a plain chunk after its signature";
        // The input's first byte is a set of flags, not part of the chunk, and is cut off. Four
        // zero bytes hold the place of the signature; EncipherChunk writes the magic over them.
        std::string file = std::string(4, '\0') + input.substr(1);
        ScriptManager::EncipherChunk(reinterpret_cast<uint8_t*>(file.data()), file.size(), *cipher);
        mFolder.Write(std::string(name) + ".lua", file);
    }
    // Nesting deeper than the loader's recursion allows: a function inside a function, 300 times, each
    // with the fixed fields only.
    std::string nested;
    // A nested function is stored inside its parent, between the parent's first fields and its
    // last ones. So this loop writes only the front part of each level, 23 bytes ending in a count
    // of one nested function.
    for (int level = 0; level < 300; ++level) {
        nested += std::string(4 + 4 + 3, '\0');                    // lines, parameters, vararg, stack
        nested += std::string(4, '\0') + std::string(4, '\0');     // no code, no constants
        nested += std::string("\x01\x00\x00\x00", 4);              // one nested function
    }
    std::string tail;
    // Closes the functions from the inside out, 24 zero bytes each. There is one more than the 300
    // levels because the innermost function needs its closing part too.
    for (int level = 0; level < 301; ++level) tail += std::string(4 + 8 + 4 + 4 + 4, '\0');
    std::string deep = std::string("\x1B\x4C\x45\x6E", 4) +
                       std::string("\x52\x00\x01\x04\x08\x04\x08\x00\x19\x93\r\n\x1A\n", 14) + nested +
                       std::string(4 + 4 + 3 + 4 + 4 + 4, '\0') + tail;
    // Enciphering comes last, when the chunk has its final length, because the length decides
    // which bytes are left as the plain tail.
    ScriptManager::EncipherChunk(reinterpret_cast<uint8_t*>(deep.data()), deep.size(), *cipher);
    mFolder.Write("deep.lua", deep);
    MountFolder();

    for (const auto& [name, message] : cases) {
        EXPECT_EQ(ScriptManager::LoadFile(L, (std::string(name) + ".lua").c_str()), LUA_ERRSYNTAX) << name;
        EXPECT_NE(std::string(lua_tostring(L, -1)).find(message), std::string::npos) << lua_tostring(L, -1);
        lua_settop(L, 0);
    }
    EXPECT_EQ(ScriptManager::LoadFile(L, "deep.lua"), LUA_ERRSYNTAX);
    EXPECT_STREQ(lua_tostring(L, -1), "deep.lua: too deeply nested precompiled chunk");
    lua_settop(L, 0);
}

// Chunks made in the state itself: a function without upvalues dumped, and the same chunk made to name one
// upvalue, which Lua's own loader would write through a null pointer.
class ScriptChunkTextTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        // The dump ends with a four-byte count of upvalue names, which is 0 in plain. For crafted
        // those bytes are cut off and replaced by a count of 1 and eight zero bytes for the name's
        // length, making it 8 bytes longer. The text compiled by load has one upvalue, its
        // environment. pieces returns a reader that gives the whole string once and then nil, as
        // load expects of a function.
        ASSERT_TRUE(Run("plain = string.dump(function() return 7 end)"
                        " crafted = plain:sub(1, #plain - 4) .. '\\1\\0\\0\\0' .. ('\\0'):rep(8)"
                        " withEnvironment = string.dump(load('return x'))"
                        " function pieces(s) local given = false"
                        " return function() if given then return nil end given = true return s end end"));
    }
    // Reads the text with its length because chunks contain zero bytes, and copies it before the
    // pop, as Lua keeps the pointer valid only while the value is on the stack. A global that is
    // not a text gives an empty one.
    std::string Global(const char* name) {
        lua_getglobal(L, name);
        size_t length = 0;
        const char* bytes = lua_tolstring(L, -1, &length);
        std::string text(bytes ? bytes : "", length);
        lua_pop(L, 1);
        return text;
    }
};

// Texts are loaded as text only: a binary chunk handed over as a string would skip the layout check that
// script files get.
TEST_F(ScriptChunkTextTest, TextsAreLoadedAsTextOnly) {
    // The refusal must hold on each way in: a string, a reader function, loadstring, DoString, and
    // even an explicit mode of 'b'. It answers nil and a message, two values, without raising. The
    // last rows show that text still loads with mode 'bt' or nil and that the environment in
    // fourth place is still used.
    const struct {
        const char* mExpression;
        const char* mExpected;
    } cases[] = {
        {"select('#', load(crafted))", "2"},
        {"load(crafted)", "nil"},
        {"select(2, load(crafted)):find('binary') ~= nil", "true"},
        {"loadstring(crafted)", "nil"},
        {"load(crafted, 'named', 'b')", "nil"},
        {"load(pieces(crafted))", "nil"},
        {"load(plain)", "nil"},
        {"DoString(crafted)", "FAILED"},
        {"load('return 5')()", "5"},
        {"loadstring('return 6')()", "6"},
        {"load('return x', 'named', 'bt', {x = 3})()", "3"},
        {"load('return x', 'named', nil, {x = 4})()", "4"},
        {"load(pieces('return 8'))()", "8"},
    };
    for (const auto& c : cases) EXPECT_EQ(Eval(c.mExpression), c.mExpected) << c.mExpression;
    // plain is a well-formed chunk and is refused just like crafted, so what counts is that it is
    // binary, not what it contains.
    for (const char* name : {"crafted", "plain"}) {
        const std::string chunk = Global(name);
        const DCArray<String> results = ScriptManager::ExecuteString(String(chunk.data(), chunk.size()));
        ASSERT_EQ(results.GetNumElements(), 1) << name;
        EXPECT_EQ(results[0], "FAILED") << name;
        EXPECT_FALSE(ScriptManager::RunString(String(chunk.data(), chunk.size()))) << name;
    }
    EXPECT_EQ(lua_gettop(L), 0);
}

// The upvalue-name rule at its edge: a function without upvalues may name none, and no more.
TEST_F(ScriptChunkTextTest, AFileChunkNamingOneUpvalueOfNoneIsRefused) {
    Ptr<Blowfish> cipher = GetDefaultBlowfish();
    for (const char* name : {"plain", "crafted", "withEnvironment"}) {
        // The dump begins with Lua's own four-byte signature, which makes way here for the file's
        // magic.
        std::string file = std::string(4, '\0') + Global(name).substr(4);
        ScriptManager::EncipherChunk(reinterpret_cast<uint8_t*>(file.data()), file.size(), *cipher);
        mFolder.Write(std::string(name) + ".lua", file);
    }
    MountFolder();
    // These two load because neither has more names than upvalues, which shows that the check
    // refuses crafted for its extra name and not for being made by string.dump.
    EXPECT_EQ(ScriptManager::LoadFile(L, "plain.lua"), LUA_OK);
    EXPECT_EQ(ScriptManager::LoadFile(L, "withEnvironment.lua"), LUA_OK) << "one upvalue, one name";
    lua_settop(L, 0);
    EXPECT_EQ(ScriptManager::LoadFile(L, "crafted.lua"), LUA_ERRSYNTAX);
    EXPECT_STREQ(lua_tostring(L, -1), "crafted.lua: more upvalue names than upvalues in precompiled chunk");
    lua_settop(L, 0);
}

} // namespace
