/*
 * Builds one large versioned JSON text and times three ways of consuming it: bare parsing, opening
 * it as a meta stream, and reading it into described objects. The first benchmark to ask for the
 * text starts the engine parts, compares generator and stream writer on 200 records, then
 * generates the full document once. All benchmarks share that immutable text. The stream
 * benchmarks refuse to run when the comparison failed, and the object benchmark also compares the
 * last record it read with a freshly computed one.
 */
#include "GameEngine/core/LockedHeap.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/meta/MetaStateChecksum.h"
#include "GameEngine/meta/MetaStream_JSON.h"
#include "GameEngine/meta/SerializedVersionInfo.h"
#include "GameEngine/stream/DataStreamBuffer.h"
#include "GameEngine/stream/DataStreamMemory.h"
#include "GameEngine/stream/ResourceAddress.h"

#include <benchmark/benchmark.h>
#include <yajl/yajl_gen.h>
#include <yajl/yajl_parse.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// Reading a JSON meta document of about 10 MB into described objects, against yajl parsing the same text
// with callbacks that do nothing (the ceiling), in the same run:
//   - BM_Yajl_EmptyCallbacks: the parser alone;
//   - BM_Json_OpenOnly: the stream's Open (read the text, parse it into the document tree) and Close;
//   - BM_Json_ReadObjects: Open, then the document read into a described object that holds an array of
//     described records (an int32, two floats, a String, a bool, a Symbol, a uint32 each), then Close.
// The document is versioned, as the engine reads them. It is larger than the writer's limit, so it is made
// by a bench-only generator whose output is first checked byte for byte against the stream's own writer
// on a smaller document.

namespace {

constexpr size_t kDocumentBytes = 10u << 20;

struct BenchRecord {
    int32_t mId = 0;
    float mX = 0.0f;
    float mY = 0.0f;
    String mName;
    bool mbActive = false;
    Symbol mTag;
    uint32_t mFlags = 0;
};

// The engine's array form: the count, then a node "DCArray" marked as an array, one anonymous object per
// element.
struct BenchRecords {
    // Has no described members of its own; StreamRecords reads and writes it whole.
    std::vector<BenchRecord> mItems;
};

struct BenchDocument {
    BenchRecords mRecords;
};

// Serves both directions, with userData carrying the stream. When writing it emits the existing
// records; when reading it appends new ones, so the target should start empty. The calls made here
// fix the layout that MakeDocument has to reproduce.
int32_t StreamRecords(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    auto& records = static_cast<BenchRecords*>(object)->mItems;
    auto* stream = static_cast<MetaStream*>(userData);
    int32_t count = int32_t(records.size());
    // Writes the count, or on reading replaces the zero or old size with the one from the text. It
    // must come before the array because the loop below is bounded by it.
    if (!stream->Value32(&count)) return eMetaOp_Fail;
    stream->EnterNamedObject("DCArray", 0);
    stream->MarkArray();
    MetaClassDescription* type = TypeDescriptionOf<BenchRecord>();
    int32_t result = eMetaOp_Succeed;
    const bool writing = stream->mMode == eMetaStream_Write;
    // Room for all the records at once, so reading does not measure repeated growth and moving of
    // the vector.
    if (!writing) records.reserve(records.size() + size_t(count));
    for (int32_t i = 0; i < count && result == eMetaOp_Succeed; ++i) {
        // The new element must exist before the reference to it is taken, since an append could
        // move the storage.
        if (!writing) records.emplace_back();
        BenchRecord& record = writing ? records[size_t(i)] : records.back();
        const int32_t id = stream->EnterAnonObject(writing ? &record : nullptr);
        result = MetaDefaultStreamMembers(&record, type, nullptr, stream);
        // Runs even when the members failed, so each enter has its leave; the loop condition then
        // stops at the first failure and the result is returned after the array is left too.
        stream->LeaveAnonObject(id);
    }
    stream->LeaveNamedObject("DCArray");
    return result;
}

} // namespace

template <>
struct MetaTypeName<BenchRecord> {
    static constexpr auto kName = MetaName("BenchJsonRecord");
};
template <>
struct MetaTypeName<BenchRecords> {
    static constexpr auto kName = MetaName("BenchJsonRecords");
};
template <>
struct MetaTypeName<BenchDocument> {
    static constexpr auto kName = MetaName("BenchJsonDocument");
};
template <>
struct MetaTypeSetUp<BenchRecord> {
    // MakeDocument writes its keys in this same order. Adding, removing or moving a member means
    // changing the generator too, or the byte comparison fails.
    static void Describe(MetaTypeBuilder<BenchRecord>& b) {
        b.Member("mId", &BenchRecord::mId);
        b.Member("mX", &BenchRecord::mX);
        b.Member("mY", &BenchRecord::mY);
        b.Member("mName", &BenchRecord::mName);
        b.Member("mbActive", &BenchRecord::mbActive);
        b.Member("mTag", &BenchRecord::mTag);
        b.Member("mFlags", &BenchRecord::mFlags);
    }
};
template <>
struct MetaTypeSetUp<BenchRecords> {
    // Replaces the default member streaming for this type, so an operation on the enclosing
    // document reaches StreamRecords when it comes to mRecords.
    static void Describe(MetaTypeBuilder<BenchRecords>& b) { b.Operation(MetaOperation_StreamMembers, &StreamRecords); }
};
template <>
struct MetaTypeSetUp<BenchDocument> {
    static void Describe(MetaTypeBuilder<BenchDocument>& b) { b.Member("mRecords", &BenchDocument::mRecords); }
};

namespace {

void StartUp() {
    // A function static, so the set-up runs once however often it is called. Document calls it
    // before it builds any record or stream.
    static const bool started = [] {
        ThreadContext::InitTable();
        ScratchStack::InitDefault();
        LockedHeap::Create();
        ResourceAddress::InitializeInternedSet();
        MetaInstallVersionInfo();
        MetaInstallIntrinsicTypes();
        MetaInstallStateChecksum();
        return true;
    }();
    (void)started;
}

// Depends on the index alone, so the writer, the generator and the final check of what was read
// all get the same record. Record 3, for instance, has mX 0.75, mY -1.5 and mbActive true.
BenchRecord RecordAt(int32_t i) {
    // The longest text, 14 characters and an 11-character integer with its terminator, takes 26
    // bytes.
    char name[32];
    std::snprintf(name, sizeof(name), "record number %d", i);
    BenchRecord r;
    r.mId = i;
    r.mX = float(i) * 0.25f;
    // Repeats every 1000 records. Index 0 gives negative zero, so the comparison with the writer
    // also covers how that is printed.
    r.mY = -float(i % 1000) * 0.5f;
    r.mName = name;
    r.mbActive = (i & 1) != 0;
    r.mTag = Symbol(name);
    // Unsigned multiplication wraps modulo 2^32, spreading the values over the whole range. Record
    // 1 gets 2654435761 and record 2 gets 1013904226.
    r.mFlags = uint32_t(i) * 2654435761u;
    return r;
}

// ---- The bench-only generator -------------------------------------------------------------------------------

std::string KeyOf(const char* name) {
    // A key in the document is the symbol's decimal text in quotes, followed by a colon, not the
    // readable name.
    std::string key(1, '"');
    key += Symbol(name).ToDecimalText();
    key += "\":";
    return key;
}

// Formats single values with yajl and appends them to the caller's text. Braces, commas and keys
// are the caller's job, so nothing here checks that the whole is well formed.
class Generator {
public:
    Generator() : mGen(yajl_gen_alloc(nullptr)) {}
    ~Generator() { yajl_gen_free(mGen); }

    void Number(std::string& out, double value) { Take(out, yajl_gen_double(mGen, value)); }
    void Integer(std::string& out, long long value) { Take(out, yajl_gen_integer(mGen, value)); }
    // yajl adds the quotes and escapes the text where needed, so callers pass it raw.
    void Text(std::string& out, const std::string& text) {
        Take(out, yajl_gen_string(mGen, reinterpret_cast<const unsigned char*>(text.data()), text.size()));
    }
    static std::string Base64Of64(uint64_t value) {
        uint8_t bytes[8];
        // Most significant byte first whatever the machine's byte order: 0x0102030405060708
        // becomes the bytes 1, 2, 3 and so on to 8.
        for (int i = 0; i < 8; ++i) bytes[i] = uint8_t(value >> (56 - 8 * i));
        // Eight bytes encode to exactly 12 characters including padding. There is no room for a
        // terminator, hence the explicit length in the append below.
        char text[12];
        JSONBase64Encode(bytes, 8, text);
        std::string quoted(1, '"');
        quoted.append(text, 12);
        quoted += '"';
        return quoted;
    }

private:
    void Take(std::string& out, yajl_gen_status) {
        const unsigned char* text;
        size_t length;
        yajl_gen_get_buf(mGen, &text, &length);
        // The pointer refers to yajl's own buffer, so the text is copied out before that is
        // cleared.
        out.append(reinterpret_cast<const char*>(text), length);
        yajl_gen_clear(mGen);
        // Clearing empties the buffer but leaves the generator in its finished state, where it
        // would refuse another top-level value. The reset makes it ready again, and null means no
        // separator is written.
        yajl_gen_reset(mGen, nullptr);
    }
    yajl_gen mGen;
};

// The versioned text the stream writes for a BenchDocument of `count` records.
std::string MakeDocument(int32_t count) {
    Generator g;
    std::string out(1, '{');
    out += KeyOf("_metaVersionInfo");
    out += "{\"Stream Data\":[2],";
    out += KeyOf("DCArray");
    out += '[';
    // The version block lists these two types in this order, and the 2 written above is their
    // number. BenchRecords has no entry of its own.
    const MetaClassDescription* types[] = {TypeDescriptionOf<BenchDocument>(), TypeDescriptionOf<BenchRecord>()};
    for (const MetaClassDescription* type : types) {
        const SerializedVersionInfo* info = MetaGetVersionInfo(const_cast<MetaClassDescription*>(type));
        out += type == types[0] ? "{\"Stream Data\":[" : ",{\"Stream Data\":[";
        out += Generator::Base64Of64(info->mTypeSymbolCrc) + ",";
        // The cast prints the unsigned CRC as a signed 32-bit number, so 0xFFFFFFFF would appear
        // as -1.
        g.Integer(out, int32_t(info->mVersionCrc));
        out += "]}";
    }
    out += "]}," + KeyOf("mRecords") + "{\"Stream Data\":[";
    // The count that StreamRecords reads with Value32, followed by the array it enters as
    // "DCArray".
    g.Integer(out, count);
    out += "]," + KeyOf("DCArray") + "[";
    // Built once before the loop, so that making a symbol and its text is not repeated for each
    // record.
    const std::string kId = KeyOf("mId"), kX = KeyOf("mX"), kY = KeyOf("mY"), kName = KeyOf("mName"),
                      kActive = KeyOf("mbActive"), kTag = KeyOf("mTag"), kFlags = KeyOf("mFlags");
    for (int32_t i = 0; i < count; ++i) {
        const BenchRecord r = RecordAt(i);
        out += i ? ",{" : "{";
        out += kId;
        g.Integer(out, r.mId);
        out += "," + kX;
        g.Number(out, double(r.mX));
        out += "," + kY;
        g.Number(out, double(r.mY));
        out += "," + kName;
        g.Text(out, std::string(r.mName.c_str()));
        out += "," + kActive + (r.mbActive ? "true" : "false");
        // The tag is written as its 64-bit CRC in base64, not as the name it came from.
        out += "," + kTag + Generator::Base64Of64(r.mTag.mCrc64);
        out += "," + kFlags;
        // Signed like the version CRC: record 1 holds 2654435761 and is written as -1640531535.
        g.Integer(out, int32_t(r.mFlags));
        out += "}";
    }
    out += "]}}";
    return out;
}

// What the stream itself writes for `count` records.
std::string WriteDocument(int32_t count) {
    BenchDocument document;
    for (int32_t i = 0; i < count; ++i) document.mRecords.mItems.push_back(RecordAt(i));
    Ptr<DataStream> out = CreateMemoryStream(Symbol("bench.json"), 0x10000, eMemoryStreamAlloc_EngineHeap);
    {
        // The inner scope destroys the meta stream before its output is read back. The three steps
        // short-circuit in order, open, write, close, and a failure in one of them returns an
        // empty string.
        MetaStream_JSON stream(eMetaStreamJSON_Versioned);
        MetaClassDescription* type = TypeDescriptionOf<BenchDocument>();
        if (!stream.Open(out, eMetaStream_Write, nullptr) ||
            MetaPerformOperation(&document, type, nullptr, MetaOperation_StreamMembers, &stream) != eMetaOp_Succeed ||
            stream.Close() == MetaStream_JSON::kCloseFailed)
            return std::string();
    }
    std::string text(out->GetSize(), '\0');
    DataStreamOp op;
    op.mpBuffer = text.data();
    op.mSize = uint32_t(text.size());
    out->Read(op);
    return text;
}

struct Fixture {
    std::string mText;
    int32_t mCount = 0;
    // True only if generator and writer gave identical bytes for the 200-record document; the full
    // text is not compared.
    bool mbMatchesWriter = false;
};

const Fixture& Document() {
    // Built on first use and never deleted, so the returned reference and the streams laid over
    // its text stay valid until the process ends.
    static const Fixture* fixture = [] {
        StartUp();
        auto* f = new Fixture;
        constexpr int32_t kCheckCount = 200;
        const std::string written = WriteDocument(kCheckCount);
        f->mbMatchesWriter = !written.empty() && written == MakeDocument(kCheckCount);
        // An average that includes the version block's share, rounded down. At 250 bytes a record,
        // 10,485,760 / 250 gives 41,943 records. Higher indices have more digits, so the final
        // size is near the target, not exact.
        const size_t perRecord = written.size() / kCheckCount;
        f->mCount = int32_t(kDocumentBytes / perRecord);
        f->mText = MakeDocument(f->mCount);
        return f;
    }();
    return *fixture;
}

void SetBytes(benchmark::State& state, uint64_t bytes) {
    // Called after the timed loop, when the iteration count is final. The "MB" counter is the size
    // of one document, not the total processed.
    state.SetBytesProcessed(int64_t(state.iterations() * bytes));
    state.counters["MB"] = double(bytes) / double(1 << 20);
}

// ---- The ceiling ----------------------------------------------------------------------------------------

int Ignore0(void*) { return 1; }
// yajl stops parsing when a callback returns 0, so each of these returns 1 to let it go on to the
// end.
int IgnoreBool(void*, int) { return 1; }
int IgnoreInteger(void*, long long) { return 1; }
int IgnoreDouble(void*, double) { return 1; }
int IgnoreText(void*, const unsigned char*, size_t) { return 1; }

// The null entry is the raw number callback. Leaving it out makes yajl convert numbers itself and
// call the integer and double callbacks, so the ceiling includes that conversion.
const yajl_callbacks kEmptyCallbacks = {&Ignore0,    &IgnoreBool, &IgnoreInteger, &IgnoreDouble, nullptr, &IgnoreText,
                                        &Ignore0,    &IgnoreText, &Ignore0,       &Ignore0,      &Ignore0};

void BM_Yajl_EmptyCallbacks(benchmark::State& state) {
    const Fixture& f = Document();
    for (auto _ : state) {
        // A finished parser cannot start on another text, so each pass makes its own; its
        // allocation and release are part of the measured time.
        yajl_handle parser = yajl_alloc(&kEmptyCallbacks, nullptr, nullptr);
        yajl_config(parser, yajl_allow_comments, 1);
        yajl_config(parser, yajl_dont_validate_strings, 1);
        const auto* bytes = reinterpret_cast<const unsigned char*>(f.mText.data());
        // yajl_parse can succeed on a text that stops halfway, and the completing call is what
        // reports a document left unfinished.
        if (yajl_parse(parser, bytes, f.mText.size()) != yajl_status_ok ||
            yajl_complete_parse(parser) != yajl_status_ok)
            state.SkipWithError("parse failed");
        yajl_free(parser);
    }
    SetBytes(state, f.mText.size());
}
BENCHMARK(BM_Yajl_EmptyCallbacks)->Unit(benchmark::kMillisecond);

// ---- The stream -----------------------------------------------------------------------------------------

void BM_Json_OpenOnly(benchmark::State& state) {
    const Fixture& f = Document();
    // Skipping before the loop keeps its body from running, so no time is reported for a text the
    // stream would not have written.
    if (!f.mbMatchesWriter) state.SkipWithError("the generator does not match the writer");
    Ptr<DataStream> source =
        CreateBufferStream(Symbol("bench.json"), const_cast<char*>(f.mText.data()), f.mText.size());
    for (auto _ : state) {
        // A new stream for each pass over the one source, so its construction, Close and
        // destruction are measured with the parsing.
        MetaStream_JSON stream(eMetaStreamJSON_Versioned);
        if (!stream.Open(source, eMetaStream_Read, nullptr)) state.SkipWithError("open failed");
        stream.Close();
    }
    SetBytes(state, f.mText.size());
}
BENCHMARK(BM_Json_OpenOnly)->Unit(benchmark::kMillisecond);

void BM_Json_ReadObjects(benchmark::State& state) {
    const Fixture& f = Document();
    if (!f.mbMatchesWriter) state.SkipWithError("the generator does not match the writer");
    Ptr<DataStream> source =
        CreateBufferStream(Symbol("bench.json"), const_cast<char*>(f.mText.data()), f.mText.size());
    MetaClassDescription* type = TypeDescriptionOf<BenchDocument>();
    for (auto _ : state) {
        BenchDocument document;
        MetaStream_JSON stream(eMetaStreamJSON_Versioned);
        // Finishing runs only after the members were read, and the error count is checked last
        // because both operations can report success while the stream has counted errors.
        if (!stream.Open(source, eMetaStream_Read, nullptr) ||
            MetaPerformOperation(&document, type, nullptr, MetaOperation_StreamMembers, &stream) != eMetaOp_Succeed ||
            MetaPerformOperation(&document, type, nullptr, MetaOperation_StreamFinish, &stream) != eMetaOp_Succeed ||
            stream.ErrorCount() != 0)
            state.SkipWithError("read failed");
        stream.Close();
        const BenchRecord last = RecordAt(f.mCount - 1);
        const std::vector<BenchRecord>& items = document.mRecords.mItems;
        // The count and the last record together show that reading got to the end in step. The
        // flags also confirm that numbers written as negative come back as the original unsigned
        // values.
        if (items.size() != size_t(f.mCount) || items.back().mName != last.mName || items.back().mTag != last.mTag ||
            items.back().mY != last.mY || items.back().mFlags != last.mFlags)
            state.SkipWithError("read back differs");
        state.PauseTiming(); // the records' destruction is not reading
        // Destroys the records, with their strings, while the clock is stopped. The vector's
        // storage itself is released later, when the document leaves scope.
        document.mRecords.mItems.clear();
        state.ResumeTiming();
    }
    SetBytes(state, f.mText.size());
    state.counters["records"] = double(f.mCount);
}
BENCHMARK(BM_Json_ReadObjects)->Unit(benchmark::kMillisecond);

} // namespace
