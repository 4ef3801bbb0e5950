// Writes the seed corpora of the fuzz targets with the engine's own writers:
//     fuzz_corpus <folder>      one folder per target below <folder>, a few small files in each.
// The committed seeds under fuzz/corpus/ came from here; run it again (`make fuzz-corpus`) when a writer or
// a target changes what it reads.

#include "fuzz/FuzzTargets.h"
#include "fuzz/FuzzTypes.h"

#include "GameEngine/animation/AnimatedValueTypes.h"
#include "GameEngine/animation/Animation.h"
#include "GameEngine/app/InputMapper.h"
#include "GameEngine/chore/Chore.h"
#include "GameEngine/chore/StyleGuide.h"
#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/dlg/model/DlgModelTypes.h"
#include "GameEngine/dlg/model/DlgSystemSettings.h"
#include "GameEngine/dlg/model/Note.h"
#include "GameEngine/lang/LanguageDB.h"
#include "GameEngine/lang/LanguageDatabase.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/meta/MetaStream_JSON.h"
#include "GameEngine/meta/SerializedVersionInfo.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/props/PropertySetContainers.h"
#include "GameEngine/props/Rules.h"
#include "GameEngine/resource/ResourceOperations.h"
#include "GameEngine/scene/PathSegment.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/stream/Blowfish.h"
#include "GameEngine/stream/DataStreamContainer.h"
#include "GameEngine/stream/DataStreamMemory.h"
#include "GameEngine/stream/ResourceAddress.h"
#include "fuzz/FuzzDialog.h"
#include "GameEngine/render/RxEffectBinary.h"
#include "GameEngine/render/RxEffectBinaryData.h"
#include "GameEngine/render/RxEffectPreloadPackage.h"
#include "EffectBuild/EffectBuild.h"
#include "FontBake/FontBake.h"
#include "SoundBankBuild/SoundBankBuild.h"
#include "GameEngine/animation/Skeleton.h"
#include "GameEngine/props/SaveGame.h"
#include "GameEngine/render/RxTexture.h"
#include "GameEngine/scene/WalkBoxes.h"
#include "GameEngine/scene/WalkPath.h"
#include "GameEngine/script/ScriptChunkWriter.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/sound/SoundBusSystem.h"
#include "GameEngine/sound/VoiceData.h"
#include "animation/BitPackedTestWriter.h"
#include "GameEngine/resource/ResourceBundle.h"
#include "resource/TestArchiveWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

std::filesystem::path gRoot;

Bytes BytesOf(const Ptr<DataStream>& stream) {
    Bytes bytes;
    if (!stream) return bytes;
    bytes.resize(stream->GetSize());
    if (bytes.empty()) return bytes;
    DataStreamOp op;
    op.mpBuffer = bytes.data();
    op.mSize = static_cast<uint32_t>(bytes.size());
    op.mOffset = 0;
    stream->Read(op);
    bytes.resize(op.mTransferred);
    return bytes;
}

Bytes BytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes LE32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

bool gFailed = false;

void Save(const char* target, const std::string& name, const Bytes& bytes) {
    const std::filesystem::path folder = gRoot / target;
    std::filesystem::create_directories(folder);
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "Could not write %s/%s\n", target, name.c_str());
        gFailed = true;
    }
}

Ptr<DataStream> NewStream(const char* name) { return CreateMemoryStream(Symbol(name), 0x1000, eMemoryStreamAlloc_EngineHeap); }

Ptr<DataStream> StreamOf(const Bytes& bytes, const char* name) {
    Ptr<DataStream> stream = NewStream(name);
    DataStreamOp op;
    op.mpBuffer = const_cast<uint8_t*>(bytes.data());
    op.mSize = static_cast<uint32_t>(bytes.size());
    op.mOffset = 0;
    if (!bytes.empty()) stream->Write(op);
    return stream;
}

template <class Fn>
Bytes WriteMetaFile(bool compress, Fn write) {
    Ptr<DataStream> out = NewStream("fuzz.seed");
    MetaStream stream;
    if (!stream.Open(out, eMetaStream_Write, &compress)) return {};
    write(stream);
    stream.Close();
    return BytesOf(out);
}

// The parts of a plain version-5 file.
struct MetaFileParts {
    uint32_t mSizes[3] = {0, 0, 0};
    Bytes mTable; // count and entries
    uint32_t mCount = 0;
    Bytes mSections;
};

MetaFileParts PartsOf(const Bytes& file) {
    MetaFileParts parts;
    std::memcpy(parts.mSizes, &file[4], 12);
    std::memcpy(&parts.mCount, &file[16], 4);
    const size_t tableEnd = 20 + size_t(parts.mCount) * 12;
    parts.mTable.assign(file.begin() + 16, file.begin() + tableEnd);
    parts.mSections.assign(file.begin() + tableEnd, file.end());
    return parts;
}

// ---- Seeds of each target ----------------------------------------------------------------------------------

void MetaStreamSeeds() {
    for (uint8_t choice = 0; choice < kFuzzDescribedChoices; ++choice) {
        const Bytes file = WriteMetaFile(false, [&](MetaStream& s) { FuzzWriteDescribed(s, choice); });
        Save("metastream", "v5-choice" + std::to_string(choice), Bytes{choice} + file);
        if (choice != 0) continue;
        // The older layouts the header reader knows, made from the same parts.
        const MetaFileParts parts = PartsOf(file);
        const Bytes defaultSection(parts.mSections.begin(), parts.mSections.begin() + parts.mSizes[0]);
        const Bytes others(parts.mSections.begin() + parts.mSizes[0], parts.mSections.end());
        Save("metastream", "v4", Bytes{0} + BytesOf("4VSM") + LE32(parts.mSizes[1]) + LE32(parts.mSizes[2]) +
                                     parts.mTable + defaultSection + others);
        Save("metastream", "v3", Bytes{0} + BytesOf("ERTM") + parts.mTable + defaultSection);
        Save("metastream", "v3-skipword", Bytes{0} + BytesOf("MOCM") + LE32(0) + parts.mTable + defaultSection);
        // Format 1 names each type: the table's hashes become the names of the types.
        Bytes names = LE32(parts.mCount);
        for (uint32_t i = 0; i < parts.mCount; ++i) {
            uint64_t hash = 0;
            uint32_t crc = 0;
            std::memcpy(&hash, &parts.mTable[4 + i * 12], 8);
            std::memcpy(&crc, &parts.mTable[12 + i * 12], 4);
            const MetaClassDescription* type = MetaClassDescription::FindByHash(hash);
            const std::string name = type && type->mTypeName ? type->mTypeName : "";
            names = names + LE32(uint32_t(name.size())) + BytesOf(name) + LE32(crc);
        }
        Save("metastream", "v1", Bytes{0} + BytesOf("NIBM") + names + defaultSection);
    }
    // A compressed default section.
    const Bytes compressed = WriteMetaFile(true, [](MetaStream& s) {
        Map<String, DCArray<unsigned char>> blobs;
        for (int i = 0; i < 40000; ++i) blobs["big"].Push(static_cast<unsigned char>(i % 7));
        MetaClassDescription* type = TypeDescriptionOf<Map<String, DCArray<unsigned char>>>();
        MetaPerformOperation(&blobs, type, nullptr, MetaOperation_StreamMembers, &s);
    });
    Save("metastream", "v5-compressed", Bytes{2} + compressed);
    // An array of records stored with the older layout of FuzzInner that the target offers.
    const Bytes older = WriteMetaFile(false, [](MetaStream& s) {
        SerializedVersionInfo stored;
        stored.mTypeSymbolCrc = TypeDescriptionOf<FuzzInner>()->mHash;
        stored.mVersionCrc = kFuzzOlderInnerVersion;
        s.AddVersionEntry(&stored);
        s.AddVersionEntry(MetaGetVersionInfo(TypeDescriptionOf<DCArray<FuzzInner>>()));
        int32_t count = 1;
        s.Value32(&count);
        String name = "old name", gone = "gone";
        float weight = 1.5f;
        bool flag = true;
        int32_t on = 1;
        s.EnterBlock();
        s.ValueString(&name);
        s.LeaveBlock();
        s.ValueFloat(&weight);
        s.ValueBool(&flag);
        s.EnterBlock();
        s.ValueString(&gone);
        s.LeaveBlock();
        s.EnterBlock();
        s.Value32(&on);
        s.LeaveBlock();
    });
    Save("metastream", "v5-older-layout", Bytes{1} + older);
}

void ContainerSeeds() {
    const Bytes content = [] {
        Bytes b(9000);
        for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t((i * 7) ^ (i >> 5));
        return b;
    }();
    const struct {
        const char* mName;
        bool mbCompress;
        bool mbEncrypt;
        uint32_t mPageSize;
    } kinds[] = {
        {"compressed", true, false, 4096},
        {"stored", false, false, 4096},
        {"enciphered", true, true, 2048},
    };
    for (const auto& kind : kinds) {
        ContainerWriteParams params;
        params.mpSource = StreamOf(content, "fuzz.content");
        params.mpDest = NewStream("fuzz.container");
        params.mPageSize = kind.mPageSize;
        params.mbCompress = kind.mbCompress;
        params.mbEncrypt = kind.mbEncrypt;
        if (DataStream_Container::Create(params) == 0) {
            std::fprintf(stderr, "The %s container could not be written\n", kind.mName);
            gFailed = true;
            continue;
        }
        Save("container", kind.mName, BytesOf(params.mpDest));
    }
}

void CipherSeeds() {
    // As the older files store data: every complete block enciphered, inverted or left as it is by its index.
    const struct {
        int32_t mKind;
        uint32_t mBlockSize, mCipherStride, mInvertStride;
    } layouts[] = {{1, 64, 64, 100}, {2, 128, 32, 80}, {3, 256, 8, 24}};
    Ptr<Blowfish> cipher = EngineNew<Blowfish>("fuzz cipher key");
    Bytes data(3000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 13);
    for (const auto& layout : layouts) {
        Bytes stored;
        for (size_t at = 0; at < data.size(); at += layout.mBlockSize) {
            Bytes block(data.begin() + at, data.begin() + std::min(data.size(), at + layout.mBlockSize));
            const uint64_t k = at / layout.mBlockSize;
            if (block.size() == layout.mBlockSize) {
                if (k % layout.mCipherStride == 0)
                    cipher->EncryptBlocks(block.data(), block.size());
                else if (k % layout.mInvertStride != 0)
                    for (auto& b : block) b = uint8_t(~b);
            }
            stored = stored + block;
        }
        Save("cipher", "kind" + std::to_string(layout.mKind), Bytes{uint8_t(layout.mKind - 1), 0} + stored);
    }
}

void ArchiveSeeds() {
    for (TestArchiveLayout layout : {TestArchiveLayout::OxA2, TestArchiveLayout::OxA3}) {
        const char* name = layout == TestArchiveLayout::OxA2 ? "oxa2" : "oxa3";
        TestArchiveWriter writer(layout);
        writer.Add("first.prop", TestFileBytes(300, 1), 16)
            .Add("Second.LUA", TestFileBytes(40, 2))
            .Add("empty.dlog", {})
            .Add("folder/third.bundle", TestFileBytes(1200, 3));
        const TestArchiveImage image = writer.Build();
        Save("archive", std::string(name) + "-decoded", Bytes{0} + image.mBytes);
        const Ptr<DataStream> contained =
            MakeArchiveFileStream(image.mBytes, TestArchiveContainer::Compressed, ResourceAddress(Symbol(name)), 4096);
        Save("archive", std::string(name) + "-container", Bytes{1} + BytesOf(contained));
    }
}

void BundleSeeds() {
    ResourceBundle bundle;
    bundle.AddResource("metadata_save.prop", StreamOf(TestFileBytes(200, 4), "seed"), nullptr);
    bundle.AddResource("a_rather_long_resource_name.lua", StreamOf(TestFileBytes(40, 5), "seed"), nullptr);
    bundle.AddResource("empty.dlog", StreamOf(Bytes(), "seed"), nullptr);
    Save("bundle", "three", BytesOf(bundle.Write()));
    ResourceBundle empty;
    Save("bundle", "empty", BytesOf(empty.Write()));
    // Entries of known types: the readers look their types up by name.
    ResourceBundle typed;
    PropertySet set;
    set.SetKeyValue<int>(Symbol("n"), 3, true);
    typed.AddResource("metadata_slot.prop",
                      SerializeResourceToMemory(&set, TypeDescriptionOf<PropertySet>(),
                                                ResourceAddress(Symbol("metadata_slot.prop")), false),
                      TypeDescriptionOf<PropertySet>());
    typed.AddResource("other.lua", StreamOf(TestFileBytes(12, 6), "seed"), nullptr);
    Save("bundle", "typed", BytesOf(typed.Write()));
}

void MetaJsonSeeds() {
    for (uint8_t choice = 0; choice < 3; ++choice) {
        Ptr<DataStream> out = NewStream("fuzz.json");
        {
            MetaStream_JSON json(eMetaStreamJSON_Versioned);
            json.Open(out, eMetaStream_Write, nullptr);
            FuzzWriteDescribed(json, choice);
            json.Close();
        }
        Save("metajson", "choice" + std::to_string(choice), Bytes{choice} + BytesOf(out));
    }
}

void PropSeeds() {
    PropertySet set;
    set.SetKeyValue<bool>("bool", true, true);
    set.SetKeyValue<int>("int32", -70000, true);
    set.SetKeyValue<unsigned long>("uint64", 1UL << 63, true);
    set.SetKeyValue<float>("float", 0.125f, true);
    set.SetKeyValue<double>("double", 1.0e-300, true);
    set.SetKeyValue<String>("String", String("stored text"), true);
    set.SetKeyValue<Symbol>("Symbol", Symbol("some name"), true);
    DCArray<String> texts;
    texts.Push(String("a"));
    texts.Push(String("b"));
    set.SetKeyValue<DCArray<String>>("texts", texts, true);
    Map<String, int> counts;
    counts["k"] = 2;
    set.SetKeyValue<Map<String, int>>("counts", counts, true);
    PropertySet inner;
    inner.SetKeyValue<int>("deep", 11, true);
    inner.SetKeyValue<String>("name", String("embedded"), true);
    set.SetKeyValue<PropertySet>("embedded", inner, true);
    Save("prop", "keys", BytesOf(set.WriteToStream()));
    PropertySet empty;
    Save("prop", "empty", BytesOf(empty.WriteToStream()));

    // The engine writes no JSON documents of sets; these are what other tools hand it.
    Save("propjson", "values", BytesOf(R"({"a": 1, "b": [true, "text", {"x": null}], "": 2.5, "big": 4294967297})"));
    Save("propjson", "nested", BytesOf(R"({"set": {"inner": {"deep": -3, "f": 1.75e3}}, "list": [[1, 2], []]})"));
}

void VersSeeds() {
    auto save = [](const char* name, SerializedVersionInfo& info) {
        Ptr<DataStream> out = NewStream("fuzz.vers");
        MetaStream stream;
        const bool compress = false;
        if (!stream.Open(out, eMetaStream_Write, &compress)) return;
        info.WriteBody(stream);
        stream.Close();
        Save("vers", name, BytesOf(out));
    };
    SerializedVersionInfo record = *MetaGetVersionInfo(TypeDescriptionOf<FuzzRecord>());
    save("record", record);
    SerializedVersionInfo inner = *MetaGetVersionInfo(TypeDescriptionOf<FuzzInner>());
    std::swap(inner.mMembers[0], inner.mMembers[2]);
    inner.mMembers[1].mName = "mRenamed";
    save("inner-reordered", inner);
}

void AddressSeeds() {
    const char* const texts[] = {
        "<>/hero.prop", "<Tool>/Meta/FuzzInner(1A2B).vers", "file:/tmp/game/save.bundle", "C:\\Games\\data\\x.lua",
        "http://localhost/files/page.json", "archive.ttarch2/inner.dlog", "<User>/Prefs.prop", "name.prop",
    };
    int index = 0;
    for (const char* text : texts) {
        Save("address", "text" + std::to_string(index), BytesOf(text));
        Save("address", "shown" + std::to_string(index), BytesOf(ResourceAddress(text).ToString().c_str()));
        ++index;
    }
}

// The bit-packed key tracks, as an animation's default section holds them: framed blocks written through the
// meta stream by the test encoder of the formats.
Bytes DefaultSectionOf(const std::function<void(MetaStream&)>& write) {
    MetaStream writer;
    if (!writer.OpenForWrite(ResourceAddress(Symbol("seed.anm")), nullptr)) return {};
    write(writer);
    Ptr<DataStream> file;
    writer.CloseToStream(&file);
    MetaStream reader;
    if (!reader.Open(file, eMetaStream_Read, nullptr)) return {};
    Bytes bytes(reader.StreamSize());
    if (!bytes.empty()) reader.RawBytes(bytes.data(), uint32_t(bytes.size()));
    return bytes;
}

Bytes Framed(const std::vector<Bytes>& blocks) {
    return DefaultSectionOf([&](MetaStream& s) {
        for (const Bytes& b : blocks) bitpacked::WriteFramed(s, b);
    });
}

Bytes ValueKeysSeed(uint32_t components, bool rotation, uint32_t count, uint32_t width, uint32_t perBlock) {
    std::vector<std::vector<float>> keys;
    std::vector<uint32_t> codes;
    std::vector<float> times;
    for (uint32_t k = 0; k < count; ++k) {
        std::vector<float> key;
        for (uint32_t c = 0; c < components; ++c) key.push_back(std::cos(0.4f * float(k) + float(c)));
        keys.push_back(key);
        codes.push_back((k / 4) % 4);
        times.push_back(float(k) * 0.1f);
    }
    return Framed({bitpacked::EncodeValueKeys(components, rotation, keys, codes, width, perBlock),
                   bitpacked::ExactTimeStream(times)});
}

Bytes PoseSeed(int32_t bones, int32_t keys, int32_t every) {
    bitpacked::PoseBlockLayout layout;
    for (int32_t b = 0; b < bones; ++b) layout.mBoneNames.push_back(Symbol(("bone" + std::to_string(b)).c_str()).GetCRC());
    for (int32_t k = 0; k < keys; ++k) {
        const bool absolute = k % every == 0;
        std::vector<bitpacked::PoseBone> key;
        for (int32_t b = 0; b < bones; ++b)
            key.push_back({Vector3(0.1f * float(k), float(b), 0.0f),
                           Quaternion::FromAxisAngle(Vector3(0, 0, 1), absolute ? 0.2f * float(k) : 0.05f)});
        layout.mKeys.push_back(key);
        layout.mbAbsolute.push_back(absolute);
        layout.mTimes.push_back(float(k) / 30.0f);
    }
    // No deltas first; each absolute key followed by the deltas up to the next one.
    layout.mRuns.push_back(0);
    for (int32_t k = 0; k < keys; k += every) layout.mRuns.push_back(std::min(every - 1, keys - 1 - k));
    const Bytes block = bitpacked::BuildPoseBlock(layout);
    return DefaultSectionOf([&](MetaStream& s) {
        int32_t size = int32_t(block.size());
        s.Value32(&size);
        s.RawBytes(const_cast<uint8_t*>(block.data()), uint32_t(block.size()));
    });
}

void AnimationKeySeeds() {
    auto withCount = [](uint16_t count, const Bytes& section) { return Bytes{uint8_t(count), uint8_t(count >> 8)} + section; };
    bitpacked::TimeStreamLayout relative;
    relative.mWidthBits = 3;
    relative.mCountBits = 3;
    relative.mFractionBits = 4;
    relative.mScaleIndex = 3;
    relative.mBlocks = {{false, 4, 2, 9, 0.0f, {3, 15}}, {true, 2, 3, 15, 0.0f, {0, 3, 1}}, {true, 0, 0, 0, 0.0f, {}}};
    Save("keytimes", "even3", withCount(3, Framed({{0x00, 0xE0, 0x07}})));
    Save("keytimes", "even300", withCount(300, Framed({bitpacked::EvenTimeStream(300)})));
    Save("keytimes", "raw-steps", withCount(6, Framed({bitpacked::ExactTimeStream({0.0f, 0.125f, 0.5f, 0.5f, 2.0f, 2.25f})})));
    Save("keytimes", "relative", withCount(20, Framed({bitpacked::BuildTimeStream(relative)})));

    Save("vector3keys", "one-key", ValueKeysSeed(3, false, 1, 8, 1));
    Save("vector3keys", "blocks-of-5", ValueKeysSeed(3, false, 24, 10, 5));
    Save("vector3keys", "narrow", ValueKeysSeed(3, false, 40, 3, 255));
    Save("quaternionkeys", "two-keys", ValueKeysSeed(4, true, 2, 8, 1));
    Save("quaternionkeys", "blocks-of-7", ValueKeysSeed(4, true, 30, 12, 7));
    Save("transformkeys", "three-keys", ValueKeysSeed(7, true, 3, 6, 2));
    Save("transformkeys", "blocks-of-6", ValueKeysSeed(7, true, 25, 9, 6));

    Save("skeletonposekeys", "one-key", PoseSeed(4, 1, 1));
    Save("skeletonposekeys", "runs", PoseSeed(8, 7, 4));
    Save("skeletonposekeys", "three-groups", PoseSeed(12, 12, 5));

    bitpacked::PhonemeStreamLayout phonemes;
    phonemes.mKeyCount = 4;
    phonemes.mBlocks = {{{2, 2, 2, 2}, 2, 3.0f, {{1, 3, 1, 0, 3}, {12, 0, 3, 2, 1}}},
                        {{0, 0, 0, 0}, 2, 0.5f, {{5, 0, 0, 0, 0}, {11, 0, 0, 0, 0}}}};
    Save("phonemekeys", "two-blocks",
         Framed({bitpacked::BuildPhonemeStream(phonemes), bitpacked::ExactTimeStream({0.0f, 0.5f, 1.0f, 1.5f})}));
    bitpacked::PhonemeStreamLayout empty;
    Save("phonemekeys", "empty", Framed({bitpacked::BuildPhonemeStream(empty), Bytes{}}));

    // Vertex tracks: the value block with a 16-bit byte count, the key and vertex counts, the key times.
    auto vertexSeed = [](const Bytes& values, uint16_t keys, uint16_t vertices) {
        const Bytes times = bitpacked::EvenTimeStream(keys);
        return DefaultSectionOf([&](MetaStream& s) {
            bitpacked::WriteFramed(s, values, true);
            s.ValueU16(&keys);
            s.ValueU16(&vertices);
            bitpacked::WriteFramed(s, times);
        });
    };
    std::vector<std::vector<Vector3>> positions;
    for (int k = 0; k < 4; ++k) {
        std::vector<Vector3> key;
        for (int v = 0; v < 20; ++v) key.emplace_back(float(v % 7), std::sin(float(k + v)), 0.1f * float(k));
        positions.push_back(key);
    }
    Save("vertexpositionkeys", "four-keys", vertexSeed(bitpacked::EncodePositionKeys(positions, 10), 4, 20));
    bitpacked::VertexRun angles;
    angles.mRawRange = 0.5f;
    angles.mWidths = {2, 2};
    angles.mLength = 3;
    angles.mVertices = {{1, 2}, {3, 0}, {2, 2}};
    bitpacked::VertexKey first;
    first.mWidthFieldBits = {3, 3};
    first.mRuns = {angles};
    bitpacked::VertexRun step;
    step.mbRangeCode = true;
    step.mRangeCode = 2;
    step.mWidths = {1, 2, 3};
    step.mLength = 3;
    step.mVertices = {{1, 3, 7}, {0, 1, 2}, {1, 0, 5}};
    bitpacked::VertexKey next;
    next.mRangeCodeBits = 2;
    next.mWidthFieldBits = {3, 3, 3};
    next.mRuns = {step};
    Save("vertexnormalkeys", "three-keys", vertexSeed(bitpacked::BuildVertexKeys({first, next, next}), 3, 3));
}

// A compressed track's data behind its type selector: key count, per key the value (its type's own stream
// form; a truth value as one byte) and the time, then the tangent codes (mode - 1, four keys a byte).
template <class T>
Bytes CompressedKeysSeed(uint8_t selector, const std::vector<T>& values, const std::vector<int32_t>& modes) {
    return Bytes{selector} + DefaultSectionOf([&](MetaStream& s) {
        uint16_t n = uint16_t(values.size());
        s.ValueU16(&n);
        MetaClassDescription* type = TypeDescriptionOf<T>();
        for (size_t i = 0; i < values.size(); ++i) {
            T value = values[i];
            if constexpr (std::is_same_v<T, bool>) {
                uint8_t byte = value ? 1 : 0;
                s.ValueU8(&byte);
            } else {
                MetaPerformOperation(&value, type, nullptr, MetaOperation_StreamMembers, &s);
            }
            float time = 0.5f * float(i);
            s.ValueFloat(&time);
        }
        std::vector<uint8_t> codes((values.size() + 3) / 4, 0);
        for (size_t i = 0; i < values.size(); ++i) codes[i / 4] |= uint8_t((modes[i % modes.size()] - 1) << (2 * (i % 4)));
        if (!codes.empty()) s.RawBytes(codes.data(), uint32_t(codes.size()));
    });
}

void SaveCompressedKeySeeds() {
    const std::vector<int32_t> mixed = {eTangentKnot, eTangentSmooth, eTangentFlat, eTangentStepped, eTangentKnot};
    Save("compressedkeys", "float-mixed", CompressedKeysSeed<float>(0, {0.0f, 1.0f, 4.0f, 2.0f, -1.0f}, mixed));
    Save("compressedkeys", "int-knots", CompressedKeysSeed<int>(1, {0, 10, -10}, {eTangentKnot}));
    Save("compressedkeys", "bool-smooth", CompressedKeysSeed<bool>(2, {false, false, true, true}, {eTangentSmooth}));
    Save("compressedkeys", "quaternion",
         CompressedKeysSeed<Quaternion>(4, {Quaternion(), Quaternion(0.0f, 0.70710677f, 0.0f, 0.70710677f)}, mixed));
    Save("compressedkeys", "transform-empty", CompressedKeysSeed<Transform>(5, {}, mixed));
    Save("compressedkeys", "string", CompressedKeysSeed<String>(9, {String("Hello"), String("there"), String("")}, mixed));
    Save("compressedkeys", "phoneme",
         CompressedKeysSeed<PhonemeKey>(11, {PhonemeKey(), PhonemeKey(Symbol("AA"), 0.1f, 0.2f, 0.3f, 0.5f)}, mixed));
    CompressedPathBlockingValue::CompressedPathInfoKey focus;
    focus.mFocusAgentName = Symbol("Guard");
    Save("compressedkeys", "focus",
         CompressedKeysSeed<CompressedPathBlockingValue::CompressedPathInfoKey>(13, {focus, focus}, {eTangentKnot}));
    RxVertexBufferSample<RxPositionSampleData, RxHeapAllocator> a, b;
    RxVertexSampleData::MakeUnique(a.mpData)->Resize(2);
    RxVertexSampleData::MakeUnique(b.mpData)->Resize(2);
    b.mpData->GetFloats()[4] = 1.0f;
    Save("compressedkeys", "positions", CompressedKeysSeed<decltype(a)>(14, {a, b, a, b}, mixed));
}

// Floors of w x h unit cells stored as authored quads, the cells in `holes` left out.
void AuthorGrid(WalkBoxes& boxes, int w, int h, std::initializer_list<int> holes, float slope) {
    for (int z = 0; z <= h; ++z)
        for (int x = 0; x <= w; ++x) boxes.mVerts.AddElement()->mPos = Vector3(float(x), float(x) * slope, float(z));
    for (int z = 0; z < h; ++z)
        for (int x = 0; x < w; ++x) {
            if (std::find(holes.begin(), holes.end(), x + z * w) != holes.end()) continue;
            WalkBoxes::Quad* quad = boxes.mQuads.AddElement();
            quad->mVerts[0] = (x + 1) + z * (w + 1);
            quad->mVerts[1] = x + z * (w + 1);
            quad->mVerts[2] = (x + 1) + (z + 1) * (w + 1);
            quad->mVerts[3] = x + (z + 1) * (w + 1);
        }
}

template <class T>
Bytes Stored(T& object, const char* name) {
    return BytesOf(SerializeResourceToMemory(&object, TypeDescriptionOf<T>(),
                                             ResourceAddress(Symbol(name), eResourceScheme_Memory), false));
}

// An arm of three bones, with a bone listed before its parent, a scaled animation space and a group.
void SkeletonSeeds() {
    Skeleton skeleton;
    const char* names[] = {"hand", "root", "arm"};
    const int32_t parents[] = {2, -1, 1};
    for (int i = 0; i < 3; ++i) {
        Skeleton::Entry* entry = skeleton.mEntries.AddElement();
        entry->mJointName = Symbol(names[i]);
        entry->mParentIndex = parents[i];
        entry->mLocalPos = Vector3(0.0f, float(i), 1.0f);
    }
    skeleton.mEntries[0].mAnimTranslationScale = Vector3(1.0f, 2.0f, 1.0f);
    skeleton.mEntries[2].mResourceGroupMembership[String("Arms")] = 1.0f;
    Save("skl", "arm", Stored(skeleton, "arm.skl"));
    Skeleton empty;
    Save("skl", "empty", Stored(empty, "empty.skl"));
}

// The sample's kind of tree (filters, a deep branch, masks, assigned sounds) and an empty one.
void AudioBusSeeds() {
    SoundBusSystem::BusHolder tree;
    auto& ambient = tree.masterBus.children[String("ambient")];
    ambient.bEnableLowPass = true;
    ambient.fLowPassFrequencyCutoff = 6000.0f;
    auto& forest = ambient.children[String("forest")];
    forest.bEnableHighPass = true;
    forest.fHighPassFrequencyCutoff = 120.0f;
    forest.autoAssignPatternCollection.mIncludeMasks.Push(String("bird*"));
    tree.masterBus.children[String("music")].fVolumedB = -3.0f;
    tree.masterBus.children[String("sfx")];
    tree.masterBus.children[String("voice")];
    tree.assetMap[Symbol("wind.ogg")] = Symbol("ambient");
    Save("audiobus", "tree", Stored(tree, "tree.audiobus"));
    SoundBusSystem::BusHolder empty;
    Save("audiobus", "empty", Stored(empty, "empty.audiobus"));
}

void SceneSeeds() {
    Scene empty;
    empty.mName = "empty.scene";
    Save("scene", "empty", Stored(empty, "empty.scene"));

    Scene forest;
    forest.mName = "forest.scene";
    forest.mbHidden = true;
    forest.mReferencedScenes.AddElement()->SetName(ResourceAddress(Symbol("village.scene")));
    const char* names[] = {"forest.scene", "lamp", "door", "fog"};
    for (const char* name : names) {
        Scene::AgentInfo* info = forest.CreateAgentInfo(name);
        if (!info) continue;
        info->mAgentSceneProps.SetKeyValue(Symbol("Weight"), 1.5f, true);
        info->mAgentSceneProps.SetKeyValue(Symbol("Label"), String(name), true);
    }
    if (Scene::AgentInfo* fog = forest.FindAgentInfo(Symbol("fog")))
        fog->mAgentSceneProps.SetKeyValue(Symbol("Scene: Transient"), true, true);
    Save("scene", "forest", Stored(forest, "forest.scene"));
}

void StyleGuideSeeds() {
    StyleGuide guide;
    ActingPaletteClass* calm = guide.NewPaletteClass(true);
    calm->mName = "Calm";
    calm->mAlternateNames.Push(String("Steady"));
    calm->AddGroup("Shaky")->mWeight = 0.5f;
    ActingPalette* hands = calm->NewPalette();
    hands->AddResource(Symbol("nod.anm"), TypeDescriptionOf<Animation>());
    hands->AddResource(Symbol("shrug.anm"), TypeDescriptionOf<Animation>())->SetPriority(40);
    guide.NewPaletteClass(true)->mName = "Nervous";
    Save("style", "two-classes", Stored(guide, "seed.style"));
    StyleGuide empty;
    Save("style", "empty", Stored(empty, "empty.style"));
}

void ActingCommandSeeds() {
    for (const auto& [name, text] : {std::pair{"look", "look at Guard"}, {"palette", "very happy"},
                                     {"pause", "pause 1.5"}, {"alias", "alias 12"}, {"phrase", "look,at,Old  Oak"}})
        Save("actingcommand", name, Bytes(text, text + std::strlen(text)));
}

void ChoreSeeds() {
    Chore chore;
    chore.mName = "seed.chore";
    chore.mLength = 2.0f;
    const int32_t agent = chore.AddAgent("Lantern Bearer");
    chore.GetAgent(agent)->SetFlag4(true);
    Ptr<ChoreResource> blocking = chore.GetAgent(agent)->GetBlockingResource(true);
    ChoreResource::Block block;
    block.mEndTime = 2.0f;
    blocking->mBlocks.Push(block);
    const int32_t walk = chore.AddResource(Symbol("walk.anm"), TypeDescriptionOf<Animation>(), 0);
    chore.GetAgent(agent)->AddResource(walk);
    chore.AddAgent("Raven");
    Save("chore", "two-agents", Stored(chore, "seed.chore"));
    Chore empty;
    Save("chore", "empty", Stored(empty, "empty.chore"));
}

void WalkBoxesSeeds() {
    WalkBoxes quad;
    AuthorGrid(quad, 1, 1, {}, 0.0f);
    Save("wbox", "one-quad", Stored(quad, "one-quad.wbox"));

    // Loaded once, so that it is stored as triangles, with a disabled one and a footstep material.
    WalkBoxes grid;
    AuthorGrid(grid, 4, 3, {5, 6}, 0.1f);
    const Bytes authored = Stored(grid, "grid.wbox");
    WalkBoxes loaded;
    MetaStream stream;
    if (stream.Open(StreamOf(authored, "grid.wbox"), eMetaStream_Read, nullptr) &&
        MetaPerformOperation(&loaded, TypeDescriptionOf<WalkBoxes>(), nullptr, MetaOperation_StreamMembers, &stream) ==
            eMetaOp_Succeed) {
        loaded.mTris[3].mFlags.Set(WalkBoxes::eWalkTriDisabled);
        loaded.mTris[7].mFootstepMaterial.mVal = SoundFootsteps::EnumMaterial::eWood;
        Save("wbox", "grid-with-holes", Stored(loaded, "grid.wbox"));
    } else {
        std::fprintf(stderr, "Could not read the walk boxes written\n");
        gFailed = true;
    }

    WalkBoxes triangles;
    triangles.AddTri(Vector3(0, 0, 0), Vector3(0, 0, 2), Vector3(2, 0, 0), false);
    triangles.AddTri(Vector3(2, 0, 0), Vector3(0, 0, 2), Vector3(2, 1, 2), false);
    triangles.AddTri(Vector3(2, 1, 2), Vector3(0, 0, 2), Vector3(1, 1, 4), false);
    Save("wbox", "triangles", Stored(triangles, "triangles.wbox"));
}

void RuleSetSeeds() {
    Rules rules;
    Rule* rule = EngineNew<Rule>();
    rule->mRuntimePropName = "rule_seed.prop";
    rule->mFlags.Set(Rule::eDeactivateAfterFiring);
    LogicGroup::LogicItem& test = rule->mConditions.mItems[String("Game Logic")];
    test.mName = "Game Logic";
    test.SetKeyValue<int32_t>(Symbol("Coins"), 1, true);
    test.mKeyComparisonList[Symbol("Coins")] = LogicGroup::eGreater;
    test.mKeyNegateList[Symbol("Coins")] = true;
    LogicGroup::LogicItem& change = rule->mActions.mItems[String("Game Logic")];
    change.mName = "Game Logic";
    change.SetKeyValue<int32_t>(Symbol("Coins"), 2, true);
    change.mKeyActionList[Symbol("Coins")] = LogicGroup::eAdd;
    LogicGroup::LogicItem& other = rule->mElse.mItems[String("Guard")];
    other.mName = "Guard";
    other.SetKeyValue<String>(Symbol("Name"), String("awake"), true);
    rules.AddRule("seed", rule);
    Save("rules", "one-rule", Stored(rules, "seed.rules"));
    Rules empty;
    Save("rules", "empty", Stored(empty, "empty.rules"));

    // Values of every kind the reader meets, each comparison and action, a group of subgroups, and an item
    // aimed at an agent, so that mutations start from every branch of the rule reader and of the run.
    Rules many;
    Rule* tests = EngineNew<Rule>();
    tests->mRuntimePropName = "rule_tests.prop";
    tests->mAgentCategory = "Guards";
    tests->mConditions.mOperator = LogicGroup::eAny;
    tests->mConditions.mGroupOperator = LogicGroup::eAny;
    const int32_t comparisons[] = {LogicGroup::eEqual, LogicGroup::eLess, LogicGroup::eGreater,
                                   LogicGroup::eLessOrEqual, LogicGroup::eGreaterOrEqual};
    for (int32_t i = 0; i < 2; ++i) {
        LogicGroup group(i == 0 ? LogicGroup::eAll : LogicGroup::eAny, 1);
        LogicGroup::LogicItem& item = group.mItems[String("Game Logic")];
        item.mName = "Game Logic";
        item.SetKeyValue<int32_t>(Symbol("Coins"), 2 + i, true);
        item.SetKeyValue<float>(Symbol("Ratio"), 0.25f, true);
        item.SetKeyValue<bool>(Symbol("Dusk"), i == 0, true);
        item.SetKeyValue<String>(Symbol("Name"), String("fuzz"), true);
        item.mKeyComparisonList[Symbol("Coins")] = comparisons[i];
        item.mKeyComparisonList[Symbol("Ratio")] = comparisons[2 + i];
        item.mKeyComparisonList[Symbol("Name")] = comparisons[4];
        item.mKeyNegateList[Symbol("Dusk")] = i == 1;
        tests->mConditions.mLogicGroups.Push(group);
    }
    const int32_t actions[] = {LogicGroup::eSet, LogicGroup::eAdd, LogicGroup::eSubtract};
    LogicGroup::LogicItem& changes = tests->mActions.mItems[String("Game Logic")];
    changes.mName = "Game Logic";
    changes.SetKeyValue<int32_t>(Symbol("Coins"), 4, true);
    changes.SetKeyValue<float>(Symbol("Ratio"), 1.5f, true);
    changes.SetKeyValue<String>(Symbol("Name"), String("changed"), true);
    changes.mKeyActionList[Symbol("Coins")] = actions[2];
    changes.mKeyActionList[Symbol("Ratio")] = actions[1];
    changes.mKeyActionList[Symbol("Name")] = actions[0];
    LogicGroup::LogicItem& agent = tests->mElse.mItems[String("Lantern Bearer")];
    agent.mName = "Lantern Bearer";
    agent.SetKeyValue<bool>(Symbol("Dusk"), false, true);
    many.AddRule("tests", tests);
    Rule* once = EngineNew<Rule>();
    once->mRuntimePropName = "rule_once.prop";
    once->mFlags.Set(Rule::eDeactivateAfterFiring);
    LogicGroup::LogicItem& always = once->mActions.mItems[String("Game Logic")];
    always.mName = "Game Logic";
    always.SetKeyValue<int32_t>(Symbol("Coins"), 1, true);
    always.mKeyActionList[Symbol("Coins")] = actions[1];
    many.AddRule("once", once);
    Save("rules", "many-rules", Stored(many, "many.rules"));
}

Bytes TextBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Event stores and pages as the event log writes them; bulk answers, the item key on the first line.
void SaveEventSeeds() {
    const std::vector<uint8_t> store = FuzzEventSeed(false), page = FuzzEventSeed(true);
    Save("estore", "six-frames", Bytes(store.begin(), store.end()));
    Save("epage", "six-frames", Bytes(page.begin(), page.end()));
    Save("bulkanswer", "two-parts",
         TextBytes("K7\n{\"K7manifest\":{\"doclist\":[{\"key\":\"notes\",\"status\":\"success\"}]},"
                   "\"K7profile\":{\"x\":1}}"));
    Save("bulkanswer", "failed", TextBytes("K7\n{\"K7manifest\":{\"doclist\":[{\"key\":\"notes\",\"status\":\"quota\"}]}}"));
    Save("bulkanswer", "climbing", TextBytes("K7\n{\"K7../x\":1,\"K7manifest\":{\"doclist\":[]}}"));
    Save("bulkanswer", "cut", TextBytes("K7\n{\"K7profile\":{\"x\""));
}

// Sync answers as the cloud service gives them and ".mft" manifests keep them.
void SaveCloudSeeds() {
    Save("syncanswer", "upload", TextBytes("saves\n{\"location\":\"saves\",\"status\":\"success\",\"errors\":0,\"conflicts\":0,\"numfiles\":1,\"type\":\"userdatastore\",\"files\":[{\"filename\":\"a.save\",\"action\":\"upload\",\"uploadurl\":\"https://h/a\"}]}"));
    Save("syncanswer", "download", TextBytes("dlc\n{\"location\":\"dlc\",\"status\":\"success\",\"errors\":0,\"conflicts\":0,\"numfiles\":1,\"type\":\"contentdlc\",\"files\":[{\"filename\":\"c.pak\",\"action\":\"download\",\"serverhash\":\"900150983cd24fb0d6963f7d28e17f72\",\"serversize\":3,\"downloadurl\":\"https://h/c\"}]}"));
    Save("syncanswer", "climbing", TextBytes("saves\n{\"location\":\"saves\",\"status\":\"success\",\"errors\":1,\"conflicts\":0,\"numfiles\":1,\"type\":\"userdatasync\",\"files\":[{\"filename\":\"../x\",\"action\":\"delete\"}]}"));
    Save("syncanswer", "empty", TextBytes("saves\n{\"location\":\"saves\",\"status\":\"success\",\"errors\":0,\"conflicts\":0,\"numfiles\":0,\"type\":\"contentpatch\"}"));
    Save("syncanswer", "cut", TextBytes("saves\n{\"location\":\"saves\",\"status\":\"success\",\"errors\":0,\"conflicts\":0,\"numfiles\":2,\"type\":\"userdatastore\",\"files\":[{\"filename\":\"a.save\""));
    Save("syncfsmanifest", "two", TextBytes("/* lanternfs */ {\"fsk\":\"k\",\"objects\":[{\"name\":\"a.txt\",\"url\":\"https://h/a\",\"md5\":\"900150983cd24fb0d6963f7d28e17f72\",\"content-length\":3},{\"name\":\"b.txt\",\"url\":\"https://h/b\",\"md5\":\"900150983cd24fb0d6963f7d28e17f72\",\"content-length\":3,\"x\":{\"name\":\"c\"}}]}"));
    Save("syncfsmanifest", "climbing", TextBytes("{\"objects\":[{\"name\":\"../x\",\"url\":\"https://h/x\",\"md5\":\"900150983cd24fb0d6963f7d28e17f72\",\"content-length\":1}]}"));
    Save("syncfsmanifest", "cut", TextBytes("{\"objects\":[{\"name\":\"a\",\"content-length\":2147483648"));
}

// Answers as services give them: a redirect then the final answer, folded and odd lines; JSON of every kind.
void SaveHttpSeeds() {
    Save("httpheaders", "redirect",
         TextBytes("HTTP/1.1 302 Found\r\nLocation: /b\r\n\r\nHTTP/1.1 200 OK\r\nETag: \"abc\"\r\n"
                   "Folded: a\r\n b\r\nNoColon\r\n\r\n"));
    Save("httpheaders", "url", TextBytes("https://user:pass@api.invalid:8443/1/auth/?token=t#f"));
    Save("httpjson", "object", TextBytes("{\"a\":[1,null,2.5e3,true,false],\"007\":\"#symbol:00000000000000FF\",\"\":{}}"));
    Save("httpjson", "comments", TextBytes("/* c */ [\"x\\u0000y\", -1e-3] // end\n"));
    Save("httpjson", "deep", TextBytes(std::string(600, '[') + std::string(600, ']')));
    Save("httpjson", "cut", TextBytes("{\"a\":[1,2"));
}

void SaveGameSeeds() {
    SaveGame save;
    save.mLuaDoFile = "resume.lua";
    SaveGame::AgentInfo& info = *save.mAgentInfo.AddElement();
    info.mAgentName = Symbol("Lantern Bearer");
    info.mPosition = Vector3(1, 0, 2);
    info.mbAttached = true;
    info.mAttachedToAgent = Symbol("Signpost");
    save.mRuntimePropNames.insert(Symbol("door.prop"));
    save.mEnabledDynamicSets.insert(Symbol("Project"));
    PropertySet door;
    door.SetKeyValue<int32_t>(Symbol("Open"), 1, true);
    door.SetKeyValue<String>(Symbol("Note"), String("creaks"), true);
    ResourceBundle bundle;
    bundle.AddResource("default.save", StreamOf(Stored(save, "default.save"), "seed"), TypeDescriptionOf<SaveGame>());
    bundle.AddResource("door.prop", StreamOf(Stored(door, "door.prop"), "seed"), TypeDescriptionOf<PropertySet>());
    Save("savegame", "one-agent", BytesOf(bundle.Write()));
    SaveGame empty;
    ResourceBundle bare;
    bare.AddResource("default.save", StreamOf(Stored(empty, "default.save"), "seed"), TypeDescriptionOf<SaveGame>());
    Save("savegame", "empty", BytesOf(bare.Write()));
}

void WalkPathSeeds() {
    WalkPath path;
    path.mName = "seed";
    PathSegment* straight = EngineNew<PathSegment>();
    straight->SetStart(Vector3(0, 0, 0));
    straight->SetEnd(Vector3(2, 0, 1));
    path.AddSegmentAtBack(straight);
    HermiteCurvePathSegment* curve = EngineNew<HermiteCurvePathSegment>();
    curve->SetStart(Vector3(2, 0, 1));
    curve->SetEnd(Vector3(4, 0, 0));
    curve->SetStartDirection(Vector3(2, 0, 1));
    curve->SetEndDirection(Vector3(0, 0, -3));
    path.AddSegmentAtBack(curve);
    Save("walkpath", "two-segments", Stored(path, "seed.path"));
}

void ScriptSeeds() {
    const char* const sources[] = {
        "return 1",
        "local t = {x = 1, 'two', 3.5}; function t.f(a, ...) return select('#', ...) end; return t",
        "for i = 1, 10 do Print(i) end",
    };
    int index = 0;
    for (const char* source : sources) {
        std::vector<uint8_t> chunk;
        String error;
        if (!ScriptChunkWriter::Compile(source, std::strlen(source), "@seed.lua", chunk, error)) {
            std::fprintf(stderr, "Could not compile a script seed: %s\n", error.c_str());
            gFailed = true;
            continue;
        }
        // As files are: byte 0 even, the bytes as they are.
        Save("script", "chunk" + std::to_string(index), Bytes{0} + chunk);
        Save("script", "cut" + std::to_string(index), Bytes{0} + Bytes(chunk.begin(), chunk.begin() + chunk.size() / 2));
        // The plain chunk after its signature, for the fuzzer to change directly.
        ScriptManager::DecipherChunk(chunk.data(), chunk.size(), *GetDefaultBlowfish());
        Save("script", "plain" + std::to_string(index), Bytes{2} + Bytes(chunk.begin() + 4, chunk.end()));
        ++index;
    }
    Save("script", "source", Bytes{0} + BytesOf("return 'plain source'"));
    Save("script", "magic-only", Bytes{1});
}

void HostTextSeeds() {
    Save("settings", "language", BytesOf("Language\nLanguage=french\nSaveGameFolderName=Custom\n"));
    Save("settings", "escaped", BytesOf("odd\\=name\n# note\nodd\\=name=a\\nb\\x01\\\\c\nbad=\\q\n"));
    Save("settings", "missing", BytesOf("login\nLanguage=german\n"));
    Save("systemtext", "cpuinfo", BytesOf("processor\t: 0\nmodel name\t: Test CPU @ 3.00GHz\nflags\t: fpu\n"));
    Save("systemtext", "os-release", BytesOf("NAME=\"Debian\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"));
    Save("systemtext", "status", BytesOf("Name:\tgame\nTracerPid:\t0\nUid:\t0\t0\n"));
    Save("systemtext", "user-dirs", BytesOf("XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Dok \\\"x\\\"\"\n"));
    Save("systemtext", "locale", BytesOf("de_DE.UTF-8@euro"));
}

} // namespace

void AnimationSeeds() {
    for (uint8_t choice = 0; choice < kFuzzAnimatedChoices; ++choice) {
        const Bytes file = WriteMetaFile(false, [&](MetaStream& s) { FuzzWriteAnimated(s, choice); });
        Save("animation", "binary" + std::to_string(choice), Bytes{choice} + file);
        Ptr<DataStream> out = NewStream("fuzz.json");
        {
            MetaStream_JSON json(eMetaStreamJSON_Versioned);
            json.Open(out, eMetaStream_Write, nullptr);
            FuzzWriteAnimated(json, choice);
            json.Close();
        }
        Save("animation", "json" + std::to_string(choice), Bytes{uint8_t(choice | 0x80)} + BytesOf(out));
    }
}

// Textures written by the engine's texture writer on the recording device: plain, block-compressed, a
// cube with an auxiliary record, rows padded to 4 bytes, and one cut short.
void TextureSeeds() {
    if (!FuzzStartRenderDevice()) {
        std::fprintf(stderr, "No render device for the texture seeds\n");
        gFailed = true;
        return;
    }
    struct Seed {
        const char* name;
        int32_t layout, format;
        uint16_t width, height, levels;
    } seeds[] = {
        {"argb8-mips", eTextureLayout_2D, eSurface_ARGB8, 16, 8, 0},
        {"dxt1", eTextureLayout_2D, eSurface_DXT1, 16, 16, 0},
        {"dxt5", eTextureLayout_2D, eSurface_DXT5, 8, 8, 1},
        {"l8-padded", eTextureLayout_2D, eSurface_L8, 6, 2, 1},
        {"cube", eTextureLayout_Cube, eSurface_ARGB8, 4, 4, 2},
    };
    for (const Seed& seed : seeds) {
        Ptr<RxTexture> texture(EngineNew<RxTexture>());
        RxTextureCreateParams params;
        params.mLayout = seed.layout;
        params.mFormat = seed.format;
        params.mWidth = seed.width;
        params.mHeight = seed.height;
        params.mMipCount = seed.levels;
        if (!texture || !texture->Create(params)) {
            std::fprintf(stderr, "The texture seed %s could not be made\n", seed.name);
            gFailed = true;
            continue;
        }
        for (uint32_t face = 0; face < texture->FaceCount(); ++face)
            for (uint32_t level = 0; level < texture->mNumMipLevels; ++level) {
                RxTextureLock lock;
                if (!texture->Lock(lock, RxTextureLockRequest{eSurface_ARGB8, int32_t(level), int32_t(face), false, true})) continue;
                for (int32_t i = 0; i < lock.mPitch * lock.mBlockRows; ++i) lock.mpData[i] = uint8_t(i * 7 + level + face);
                texture->Unlock(lock);
            }
        if (seed.layout == eTextureLayout_Cube) texture->AuxiliaryRecords().push_back({Symbol("seed"), {1, 2, 3, 4}});
        MetaStream writer;
        if (!writer.OpenForWrite(ResourceAddress(Symbol("seed.d3dtx")), nullptr)) continue;
        MetaPerformOperation(texture.Get(), TypeDescriptionOf<RxTexture>(), nullptr, MetaOperation_StreamMembers, &writer);
        Ptr<DataStream> out;
        writer.CloseToStream(&out);
        const Bytes file = BytesOf(out);
        Save("d3dtx", seed.name, file);
        if (seed.format == eSurface_DXT1) Save("d3dtx", "dxt1-cut", Bytes(file.begin(), file.begin() + file.size() * 2 / 3));
    }
}

// Effect binaries written by the engine's writer: a PC entry of one pass with its programs, registers and a
// sampler state, an entry of another platform, and the same file cut short.
void EffectBinarySeeds() {
    if (!FuzzStartRenderDevice()) {
        std::fprintf(stderr, "No render device for the effect seeds\n");
        gFailed = true;
        return;
    }
    auto* binary = EngineNew<RxEffectBinary>(3, 0u, 0);
    for (int32_t platform : {ePlatform_PC, 5}) {
        auto* entry = EngineNew<RxEffectBinaryDataHlsl_D3D>();
        entry->mPlatform = platform;
        entry->mVariance = 0x80;
        RxEffectBinaryDataCg::Pass pass;
        auto program = [](uint32_t token, const char* text) {
            std::string bytes(4, '\0');
            std::memcpy(bytes.data(), &token, 4);
            return bytes + text;
        };
        const std::string v = program(kVertexProgramVersion, "#version 330 core\nvoid main() { gl_Position = vec4(0.0); }\n");
        const std::string p =
            program(kPixelProgramVersion, "#version 330 core\nout vec4 oColor0;\nvoid main() { oColor0 = vec4(1.0); }\n");
        pass.mVertexProgram.SetData(int32_t(v.size()), v.data());
        pass.mFragmentProgram.SetData(int32_t(p.size()), p.data());
        pass.mVertexDecl.mStreamFlags = 0x21;
        pass.mVertexParameters.Push({2, 0, 0, 8});
        pass.mFragmentParameters.Push({11, 4, 0, 2});
        pass.mFragmentParameters.Push({14, 0, 0, 1});
        pass.mNeededParameters.Set(RxEffectParameterType(2));
        entry->mPasses.Push(pass);
        entry->mSamplerState.Push({14, RxSamplerStateBlock(), RxSamplerStateBlock()});
        binary->AddEntry(entry);
    }
    MetaStream writer;
    if (writer.OpenForWrite(ResourceAddress(Symbol("seed.rxfxb")), nullptr)) {
        MetaPerformOperation(binary, TypeDescriptionOf<RxEffectBinary>(), nullptr, MetaOperation_StreamMembers, &writer);
        Ptr<DataStream> out;
        writer.CloseToStream(&out);
        const Bytes file = BytesOf(out);
        Save("rxfxb", "two-entries", file);
        Save("rxfxb", "two-entries-cut", Bytes(file.begin(), file.begin() + file.size() / 2));
    }
    EngineDelete(binary);
}

// Effect binaries as the project's effect tool builds them from the sample's sources: every variance of a
// few files, whole and cut short.
void EffectToolSeeds() {
    EffectBuildResult result;
    std::string error;
    for (const char* source : {"SceneSimple", "SceneSimple_Texture"}) {
        const std::string path = std::string(ENGINE_SOURCE_DIR) + "/samples/effects/" + source + ".effect.json";
        if (!BuildEffect(path, result, error)) {
            std::fprintf(stderr, "The effect tool refused %s: %s\n", path.c_str(), error.c_str());
            gFailed = true;
            return;
        }
    }
    EndEffectBuild();
    for (size_t i = 0; i < result.mFiles.size() && i < 4; ++i) {
        const EffectBuildFile& file = result.mFiles[i];
        const Bytes bytes(file.mBytes.begin(), file.mBytes.end());
        Save("rxfxb", "tool-" + file.mName, bytes);
        if (i == 0) Save("rxfxb", "tool-cut-" + file.mName, Bytes(bytes.begin(), bytes.begin() + bytes.size() * 3 / 4));
    }
}

// Sound banks as the project's bank tool builds them: buses, events with every kind of field (one routed to a
// bus), a fading snapshot and an embedded sample; whole, cut short, with a string length past the end, and in
// the older version without buses and fades.
void SoundBankSeeds() {
    const char* source = R"({
      "buses": [{"path": "bus:/"}, {"path": "bus:/Music", "parent": "bus:/"}, {"path": "bus:/SFX", "parent": "bus:/"}],
      "events": [{"path": "event:/SFX/Chimes", "length": 2.5, "oneShot": false, "3d": true, "bus": "bus:/SFX",
                  "userProperties": {"IgnorePlayerOrigin": true, "Gain": 0.5, "Count": 3, "Label": "wind"},
                  "parameters": [{"name": "Wind"}], "stopTrigger": true, "cue": 1.0,
                  "entries": [{"programmer": true, "volume": -3, "loop": true, "parameter": "Wind"},
                              {"programmer": true, "weight": 2}]},
                 {"path": "event:/Langs/Dialog", "entries": [{"programmer": true}]}],
      "snapshots": [{"path": "snapshot:/Cellar", "buses": {"bus:/Music": -12}, "reverb": "Cave", "fade": 1.5}]
    })";
    AudioBankData bank;
    std::string error;
    if (!BuildSoundBankFromText(source, ".", bank, error)) {
        std::fprintf(stderr, "The bank tool refused the seed: %s\n", error.c_str());
        gFailed = true;
        return;
    }
    bank.mSamples.push_back({"bell.wav", 0, 8});
    bank.mData = {'R', 'I', 'F', 'F', 0, 0, 0, 0};
    bank.mEvents[1].mEntries[0].mSample = 0;
    const Bytes bytes = bank.Write();
    Save("soundbank", "tool-bank", bytes);
    Save("soundbank", "tool-bank-cut", Bytes(bytes.begin(), bytes.begin() + bytes.size() * 2 / 3));
    Bytes longString = bytes;
    longString[12] = 0xff;
    Save("soundbank", "string-past-end", longString);
    Save("soundbank", "empty", AudioBankData().Write());
    Save("soundbank", "tool-bank-v1", bank.Write(1));
}

// Effect preload packages written by the engine's writer: two effects and a variance, and the same cut short.
void EffectPreloadPackageSeeds() {
    RxEffectPreloadPackage package;
    package.mEffectEntries.Push(RxEffectPreloadPackage::EffectEntry{3, 0x400, 0.0f});
    package.mEffectEntries.Push(RxEffectPreloadPackage::EffectEntry{0, 0x5, 1.5f});
    package.mVarianceEntries.Push(RxEffectPreloadPackage::VarianceEntry{3, 0x400, 0x1, 2, 0.25f});
    MetaStream writer;
    if (writer.OpenForWrite(ResourceAddress(Symbol("seed.rxfxbpreloadpack")), nullptr)) {
        MetaPerformOperation(&package, TypeDescriptionOf<RxEffectPreloadPackage>(), nullptr, MetaOperation_StreamMembers,
                             &writer);
        Ptr<DataStream> stream;
        writer.CloseToStream(&stream);
        const Bytes file = BytesOf(stream);
        Save("rxfxbpreloadpack", "three-entries", file);
        Save("rxfxbpreloadpack", "three-entries-cut", Bytes(file.begin(), file.begin() + file.size() / 2));
    }
}

void AnimationResourceSeeds() {
    Animation animation;
    animation.mLength = 2.0f;
    for (const char* name : {"Flame Height", "twin", "twin"}) {
        auto* track = new KeyframedValue<float>;
        track->mName = Symbol(name);
        track->SetValueKind(5);
        for (float t : {0.0f, 1.0f, 2.0f}) {
            KeyframedSample<float>* key = track->mSamples.AddElement();
            key->mTime = t;
            key->mValue = t * 0.25f + 0.5f;
        }
        animation.AddValue(track);
    }
    const Bytes file = WriteMetaFile(false, [&](MetaStream& s) {
        MetaClassDescription* type = TypeDescriptionOf<Animation>();
        MetaPerformOperation(&animation, type, nullptr, MetaOperation_StreamMembers, &s);
        MetaPerformOperation(&animation, type, nullptr, MetaOperation_StreamFinish, &s);
    });
    Save("anm", "three-values", file);
    Save("anm", "cut", Bytes(file.begin(), file.begin() + file.size() * 3 / 4));
}

void InputMapSeeds() {
    InputMapper keys;
    keys.SetName("keys");
    keys.AddEvent(27, 0, String("Quit"), -1);
    keys.AddEvent(768, 1, String("Pick_<AGENT>"), 2);
    keys.AddEvent(1024, 0, String("Stick(e)"), -1);
    Save("imap", "keys", BytesOf(keys.WriteToStream()));
    InputMapper empty;
    Save("imap", "empty", BytesOf(empty.WriteToStream()));
    const Bytes whole = BytesOf(keys.WriteToStream());
    Save("imap", "cut", Bytes(whole.begin(), whole.begin() + whole.size() / 2));
}

// Language databases: one with lines in two languages, an alias, a flag and an expanded range; an empty one;
// an older one with a silent and a voiced line.
void LanguageSeeds() {
    LanguageDB lines;
    lines.miUniqueID = 2;
    lines.miNextUniqueID = 4;
    lines.mProjectID = 1;
    lines.mRegistry.AllocateFlag(Symbol("formal"));
    for (uint32_t record = 1; record <= 3; ++record) {
        const uint32_t id = MakeLanguageResID(1, 2, record);
        LanguageRes& line = lines.mLanguageResources[id];
        line.mID = id;
        line.mResName = Symbol(String::Format("line%u.lang", record));
        line.mIDAlias = record == 3 ? MakeLanguageResID(1, 2, 1) : 0;
        for (int32_t language : {1, 2}) {
            LanguageResLocal entry;
            entry.mLocalInfo.SetLanguage(language);
            entry.mLocalInfo.SetFlag(0, record == 2);
            entry.mPrefix = String("BEARER");
            entry.mText = String::Format("Line %u in language %d {silent 2.5}", record, language);
            line.mLocalData.Push(entry);
        }
    }
    ProjectDatabaseIDPair pair;
    pair.mProjectID = 1;
    pair.mDBID = 3;
    lines.mExpandedIDRanges.Push(pair);
    Save("landb", "lines", Stored(lines, "lines.landb"));
    LanguageDB empty;
    Save("landb", "empty", Stored(empty, "empty.landb"));

    LanguageDatabase older;
    older.mName = String("english.langdb");
    LanguageResource& voiced = older.mLanguageResources[1234];
    voiced.SetId(1234);
    voiced.SetPrefix(String("BEARER"));
    voiced.SetText(String("The lantern [dim] burns."));
    voiced.SetFlags(LanguageResource::eIsVoiced);
    LanguageResource& silent = older.mLanguageResources[-5];
    silent.SetId(-5);
    silent.SetText(String("{silent 1.5}"));
    silent.SetFlags(LanguageResource::eIsSilent);
    Save("langdb", "english", Stored(older, "english.langdb"));
}

// Voice data as the engine's writer makes it: a wideband tone, plain and enciphered, and a short narrowband one.
void VoiceDataSeeds() {
    struct Seed {
        const char* name;
        int32_t rate, mode;
        bool encrypted;
        float seconds;
    };
    for (Seed seed : {Seed{"wideband", 16000, 1, false, 0.3f}, Seed{"wideband-enciphered", 16000, 1, true, 1.5f},
                      Seed{"narrowband", 8000, 0, false, 0.1f}}) {
        std::vector<int16_t> samples(size_t(float(seed.rate) * seed.seconds));
        for (size_t i = 0; i < samples.size(); ++i) samples[i] = int16_t((i * 37) % 2000) - 1000;
        VoiceData voice;
        if (!voice.Encode(samples.data(), uint32_t(samples.size()), seed.rate, seed.mode, seed.encrypted)) {
            std::fprintf(stderr, "Could not code the voice seed %s\n", seed.name);
            gFailed = true;
            continue;
        }
        Save("voicedata", seed.name, Stored(voice, "seed.vox"));
    }
}

// Each dialog part as the engine writes it, behind the byte that picks its reader.
template <class T>
Bytes DlgPart(uint8_t selector, T& object, MetaClassDescription* type) {
    return Bytes{selector} + WriteMetaFile(false, [&](MetaStream& s) {
               MetaPerformOperation(&object, type, nullptr, MetaOperation_StreamMembers, &s);
               MetaPerformOperation(&object, type, nullptr, MetaOperation_StreamFinish, &s);
           });
}

void DlgPartsSeeds() {
    RegisterDlgModelTypes();
    TypeDescriptionOf<FuzzDlgChild>();
    FuzzDlgChildSet children;
    for (int32_t i = 0; i < 3; ++i) {
        auto* child = EngineNew<FuzzDlgChild>();
        child->mWeight = i;
        child->mDlgObjID = DlgObjID(Symbol(String("child") + String(i)));
        child->mLink = DlgNodeLink(DlgObjID(Symbol("next")), 2);
        child->mVisCond.mScriptVisCond = "return true";
        child->mDlgObjectProps.GetProps(eDlgPropsProduction)->SetKeyValue(Symbol("Output Index"), int32_t(i), true);
        children.AddChild(child);
    }
    Save("dlgparts", "child-set", DlgPart<DlgChildSet>(0, children, TypeDescriptionOf<DlgChildSet>()));
    DlgConditionSet conditions;
    conditions.AddCondition(EngineNew<DlgConditionTime>());
    conditions.AddCondition(EngineNew<DlgConditionInput>());
    conditions.AddCondition(EngineNew<DlgConditionRule>());
    Save("dlgparts", "condition-set", DlgPart(1, conditions, TypeDescriptionOf<DlgConditionSet>()));
    DlgVisibilityConditions visibility;
    visibility.mbDiesOff = true;
    visibility.mScriptVisCond = "return lit";
    visibility.mDownstreamVisCond.mNodeTypeFlags = Flags(0x800);
    Save("dlgparts", "visibility", DlgPart(2, visibility, TypeDescriptionOf<DlgVisibilityConditions>()));
    DlgObjectProps props;
    props.GetProps(eDlgPropsUser)->SetKeyValue(Symbol("Mood"), String("tired"), true);
    props.GetProps(eDlgPropsAux)->SetKeyValue(Symbol("Weight"), 2.5f, true);
    Save("dlgparts", "object-props", DlgPart(3, props, TypeDescriptionOf<DlgObjectProps>()));
    DlgSystemSettings settings;
    settings.mPropsMapUser.AddGroup()->mGroupCat = 12;
    settings.mPropsMapProduction.AddGroup()->mGroupCat = 1001;
    Save("dlgparts", "props-map", DlgPart(4, settings.mPropsMapUser, TypeDescriptionOf<DlgObjectPropsMap>()));
    Save("dlgparts", "settings", DlgPart(5, settings, TypeDescriptionOf<DlgSystemSettings>()));
    NoteCollection notes;
    Note* note = nullptr;
    notes.AddNote(&note);
    note->mName = "Lines";
    for (const char* text : {"check the pause", "louder"}) {
        Note::Entry* entry = note->AddEntry();
        entry->mText = text;
        entry->mCategory = "Voice";
    }
    notes.AddNote();
    Save("dlgparts", "note", DlgPart(6, *note, TypeDescriptionOf<Note>()));
    Save("dlgparts", "note-collection", DlgPart(7, notes, TypeDescriptionOf<NoteCollection>()));
}

void DlgNodesSeeds() {
    for (const auto& [name, bytes] : FuzzDlgNodeSeeds()) Save("dlgnodes", name, bytes);
}

void DlogSeeds() {
    for (const auto& [name, bytes] : FuzzDlogSeeds()) Save("dlog", name, bytes);
}

void DialogResourceSeeds() {
    for (const auto& [name, bytes] : FuzzDialogResourceSeeds()) Save("dlg", name, bytes);
}

void MeshSeeds() {
    for (const auto& [name, bytes] : FuzzMeshSeeds()) Save("d3dmesh", name, bytes);
    for (const auto& [name, bytes] : FuzzParticleSampleSeeds()) Save("particlesamples", name, bytes);
}

// Fonts baked by the project's font baker from the sample's font source, at small sizes and pages.
void FontSeeds() {
    FontBakeSource source;
    std::string error;
    if (!ReadFontBakeSource(std::string(ENGINE_SOURCE_DIR) + "/samples/default.font.json", source, error)) {
        std::fprintf(stderr, "The font seeds have no source: %s\n", error.c_str());
        gFailed = true;
        return;
    }
    source.mPageSize = 64;
    const struct {
        const char* name;
        int32_t pixels;
        uint32_t first, last;
    } kFonts[] = {{"baked-one-page", 10, 65, 70}, {"baked-two-pages", 24, 65, 80}};
    for (const auto& f : kFonts) {
        source.mPixelSize = f.pixels;
        source.mRanges = {{32u, 32u}, {f.first, f.last}};
        std::vector<char> bytes;
        if (!BakeFont(source, "seed.font", bytes, error)) {
            std::fprintf(stderr, "The font baker refused a seed: %s\n", error.c_str());
            gFailed = true;
            return;
        }
        const Bytes file(bytes.begin(), bytes.end());
        Save("font", f.name, file);
        Save("font", std::string(f.name) + "-cut", Bytes(file.begin(), file.begin() + file.size() / 2));
    }
}

void ParticleSeeds() {
    for (const auto& [name, bytes] : FuzzParticlePropertySeeds()) Save("particle", name, bytes);
    for (const auto& [name, bytes] : FuzzParticleSpriteSeeds()) Save("sprite", name, bytes);
}

void LightProbeSeeds() {
    for (const auto& [name, bytes] : FuzzLightProbeSeeds()) Save("probe", name, bytes);
}

void ProceduralSeeds() {
    for (const auto& [name, bytes] : FuzzProceduralSeeds()) Save("procedural", name, bytes);
}

// Rich-text markup: a width byte, a flags byte (lines, shadow, plate, alignment), then the text.
void RichTextSeeds() {
    const struct {
        const char* name;
        uint8_t width, flags;
        const char* text;
    } kSeeds[] = {
        {"notice", 120, 0x4A, "^color:dark-red^Beware^^ the <lantern_icon:2> after dark"},
        {"styles", 60, 0x92, "^font:fuzz^A a ^kerning:2^aa ^skew:0.5^a^^\na\r\n\na\\^a\\<a\\"},
        {"hostile-names", 0, 0x01, "^font:../x^a<http://x/y:1>a<a/b>a^color: red ^a^red^a"},
        {"utf8", 40, 0xC3, "a\xc3\xa9 \xe3\x80\x81\xe3\x82\xa2\xe3\x80\x82" "a\xe3\x80"},
    };
    for (const auto& seed : kSeeds)
        Save("richtext", seed.name, Bytes{seed.width, seed.flags} + BytesOf(std::string(seed.text)));
}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    gRoot = argv[1];
    FuzzStartEngine();
    DlgPartsSeeds();
    DlgNodesSeeds();
    MetaStreamSeeds();
    DlogSeeds();
    DialogResourceSeeds();
    ContainerSeeds();
    CipherSeeds();
    ArchiveSeeds();
    BundleSeeds();
    MetaJsonSeeds();
    PropSeeds();
    VersSeeds();
    AddressSeeds();
    HostTextSeeds();
    AnimationSeeds();
    AnimationResourceSeeds();
    ScriptSeeds();
    InputMapSeeds();
    WalkBoxesSeeds();
    SkeletonSeeds();
    SceneSeeds();
    WalkPathSeeds();
    RuleSetSeeds();
    SaveGameSeeds();
    SaveHttpSeeds();
    SaveCloudSeeds();
    SaveEventSeeds();
    LanguageSeeds();
    AnimationKeySeeds();
    SaveCompressedKeySeeds();
    VoiceDataSeeds();
    TextureSeeds();
    EffectBinarySeeds();
    EffectToolSeeds();
    EffectPreloadPackageSeeds();
    AudioBusSeeds();
    StyleGuideSeeds();
    ChoreSeeds();
    ActingCommandSeeds();
    MeshSeeds();
    LightProbeSeeds();
    FontSeeds();
    SoundBankSeeds();
    ProceduralSeeds();
    ParticleSeeds();
    RichTextSeeds();
    return gFailed ? 1 : 0;
}
