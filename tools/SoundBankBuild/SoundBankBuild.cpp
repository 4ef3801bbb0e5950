/*
 * Turns a JSON description into an in-memory sound bank, stopping at the first error with a
 * message that says what was wrong. The order of the passes matters: samples, buses, events and
 * then snapshots, because entries refer to samples by index and a bus refers to its parent by
 * index. Links that may cross banks are GUIDs hashed from paths instead, so they need no lookup.
 * The finished bank is written to bytes and read back as a last check before the caller receives
 * it.
 */
#include "SoundBankBuild/SoundBankBuild.h"

#include "GameEngine/sound/audiothread/Bus.h"

#include <openssl/evp.h>
#include <yajl/yajl_tree.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>

// Hashes the namespace followed by the path, so equal paths give equal GUIDs in every bank and on
// every run. The path is hashed byte for byte: a change of case or a trailing slash gives a
// different GUID.
AudioGuid SoundBankGuidFromPath(const std::string& path) {
    // The URL namespace of RFC 4122, in network order.
    static const uint8_t kNamespace[16] = {0x6b, 0xa7, 0xb8, 0x11, 0x9d, 0xad, 0x11, 0xd1,
                                           0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8};
    uint8_t digest[EVP_MAX_MD_SIZE] = {};
    unsigned int length = 0;
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestInit_ex(context, EVP_sha1(), nullptr);
    EVP_DigestUpdate(context, kNamespace, sizeof(kNamespace));
    EVP_DigestUpdate(context, path.data(), path.size());
    EVP_DigestFinal_ex(context, digest, &length);
    EVP_MD_CTX_free(context);
    // These two lines stamp the version into the high half of byte 6 and the variant into the top
    // two bits of byte 8, keeping the other bits of the hash. For example 0xab becomes 0x5b in
    // byte 6, and 0xff becomes 0xbf in byte 8.
    digest[6] = static_cast<uint8_t>((digest[6] & 0x0f) | 0x50);
    digest[8] = static_cast<uint8_t>((digest[8] & 0x3f) | 0x80);
    AudioGuid guid;
    // The integers are put together from the most significant byte down, so the value doesn't
    // depend on the byte order of the machine. SHA-1 gives 20 bytes, of which the last four are
    // dropped.
    guid.mData1 = (uint32_t(digest[0]) << 24) | (uint32_t(digest[1]) << 16) | (uint32_t(digest[2]) << 8) | digest[3];
    guid.mData2 = static_cast<uint16_t>((digest[4] << 8) | digest[5]);
    guid.mData3 = static_cast<uint16_t>((digest[6] << 8) | digest[7]);
    std::memcpy(guid.mData4, digest + 8, 8);
    return guid;
}

namespace {

// Lets a unique_ptr own the parsed tree, so each early return of the builder frees it. Values
// found by Get point into that tree and must not outlive it.
struct TreeDeleter {
    void operator()(yajl_val value) const { yajl_tree_free(value); }
};

// Gives null both for a missing key and for a value that isn't an object, null included, so the
// helpers below can be used on optional parts without a check first. The first of several equal
// keys wins.
yajl_val Get(yajl_val object, const char* key) {
    if (!YAJL_IS_OBJECT(object)) return nullptr;
    for (size_t i = 0; i < object->u.object.len; ++i)
        if (std::strcmp(object->u.object.keys[i], key) == 0) return object->u.object.values[i];
    return nullptr;
}

// A missing key, a value of another type and an empty string all come back as "", so callers can't
// tell them apart.
std::string Text(yajl_val object, const char* key) {
    yajl_val v = Get(object, key);
    return YAJL_IS_STRING(v) ? std::string(YAJL_GET_STRING(v)) : std::string();
}

float Number(yajl_val object, const char* key, float fallback) {
    yajl_val v = Get(object, key);
    return YAJL_IS_NUMBER(v) ? static_cast<float>(YAJL_GET_DOUBLE(v)) : fallback;
}

// Only a JSON true or false counts; a number such as 1 or a string gives the fallback.
bool Flag(yajl_val object, const char* key, bool fallback) {
    yajl_val v = Get(object, key);
    if (YAJL_IS_TRUE(v)) return true;
    if (YAJL_IS_FALSE(v)) return false;
    return fallback;
}

// Zero for anything but an array, which makes the loops over optional lists skip a missing one
// before they touch its members.
size_t Length(yajl_val array) { return YAJL_IS_ARRAY(array) ? array->u.array.len : 0; }

bool ReadFile(const std::string& path, std::vector<uint8_t>& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

} // namespace

// Everything is gathered in a local bank and moved out at the very end, so on failure the caller's
// bank keeps what it had.
bool BuildSoundBankFromText(const std::string& json, const std::string& folder, AudioBankData& bank,
                            std::string& error, const SoundBankSampleReader& reader) {
    char message[256] = {};
    std::unique_ptr<yajl_val_s, TreeDeleter> tree(yajl_tree_parse(json.c_str(), message, sizeof message));
    // The parser fills the message only when parsing fails. Valid JSON with another root, such as
    // [1], leaves it empty and gets the fixed text.
    if (!tree || !YAJL_IS_OBJECT(tree.get())) {
        error = message[0] ? message : "not a JSON object";
        return false;
    }
    AudioBankData made;
    yajl_val root = tree.get();

    // Samples first: entries name them by key.
    std::map<std::string, int32_t> sampleIndex;
    if (yajl_val samples = Get(root, "samples"); YAJL_IS_OBJECT(samples)) {
        for (size_t i = 0; i < samples->u.object.len; ++i) {
            yajl_val file = samples->u.object.values[i];
            if (!YAJL_IS_STRING(file)) {
                error = std::string("sample ") + samples->u.object.keys[i] + " names no file";
                return false;
            }
            std::vector<uint8_t> bytes;
            std::string path = (std::filesystem::path(folder) / YAJL_GET_STRING(file)).string();
            if (reader ? !reader(path, bytes) : !ReadFile(path, bytes)) {
                error = "cannot read " + path;
                return false;
            }
            AudioBankSample sample;
            sample.mKey = samples->u.object.keys[i];
            // The offset is the size of the data before this sample is appended, so it must be
            // taken before the insert. Samples of 100 and 50 bytes get offsets 0 and 100.
            sample.mOffset = static_cast<uint32_t>(made.mData.size());
            sample.mSize = static_cast<uint32_t>(bytes.size());
            made.mData.insert(made.mData.end(), bytes.begin(), bytes.end());
            sampleIndex[sample.mKey] = static_cast<int32_t>(made.mSamples.size());
            made.mSamples.push_back(sample);
        }
    }

    yajl_val buses = Get(root, "buses");
    std::map<std::string, int32_t> busIndex;
    for (size_t i = 0; i < Length(buses); ++i) {
        yajl_val b = buses->u.array.values[i];
        AudioBankBus bus;
        bus.mPath = Text(b, "path");
        // rfind with position 0 can match only at the start, so this is a "begins with" test.
        if (bus.mPath.rfind("bus:", 0) != 0) {
            error = "a bus path must begin with \"bus:\"";
            return false;
        }
        bus.mGuid = SoundBankGuidFromPath(bus.mPath);
        std::string parent = Text(b, "parent");
        if (!parent.empty()) {
            // Only buses already passed are in the map, and a bus is added after this lookup. A
            // parent therefore has a lower index than its children, and no bus can be its own
            // ancestor.
            auto found = busIndex.find(parent);
            if (found == busIndex.end()) {
                error = "bus " + bus.mPath + ": parent " + parent + " is not listed before it";
                return false;
            }
            bus.mParent = found->second;
        }
        busIndex[bus.mPath] = static_cast<int32_t>(made.mBuses.size());
        made.mBuses.push_back(bus);
    }

    yajl_val events = Get(root, "events");
    for (size_t i = 0; i < Length(events); ++i) {
        yajl_val e = events->u.array.values[i];
        AudioBankEvent event;
        event.mPath = Text(e, "path");
        if (event.mPath.rfind("event:", 0) != 0) {
            error = "an event path must begin with \"event:\"";
            return false;
        }
        event.mGuid = SoundBankGuidFromPath(event.mPath);
        float length = Number(e, "length", 0.0f);
        // Seconds to milliseconds, rounded to nearest: 1.5 gives 1500, and 0.0006 gives 1. The
        // test for a positive length keeps a negative one out of the unsigned conversion.
        event.mLengthMs = length > 0.0f ? static_cast<uint32_t>(length * 1000.0f + 0.5f) : 0;
        event.mbOneShot = Flag(e, "oneShot", true);
        event.mb3D = Flag(e, "3d", false);
        event.mMinDistance = Number(e, "minDistance", 1.0f);
        event.mMaxDistance = Number(e, "maxDistance", 20.0f);
        // The bus may live in another bank (the master bank holds the mix): it is named by path only.
        if (std::string bus = Text(e, "bus"); !bus.empty()) {
            if (bus.rfind("bus:", 0) != 0) {
                error = event.mPath + ": a bus path must begin with \"bus:\"";
                return false;
            }
            // There is no lookup in busIndex, so a path that this bank doesn't list is accepted at
            // this point.
            event.mBus = SoundBankGuidFromPath(bus);
        }
        if (yajl_val props = Get(e, "userProperties"); YAJL_IS_OBJECT(props)) {
            for (size_t p = 0; p < props->u.object.len; ++p) {
                AudioUserProperty property;
                property.mName = props->u.object.keys[p];
                yajl_val v = props->u.object.values[p];
                // The order of the tests decides the type: an integer also counts as a number in
                // yajl, so it has to be tried first. 3 is stored as an integer and 3.5 as a float,
                // while true becomes a boolean held as 1. Null, arrays and objects end in the
                // error.
                if (YAJL_IS_TRUE(v) || YAJL_IS_FALSE(v)) {
                    property.mType = AudioUserPropertyType::eBoolean;
                    property.mInteger = YAJL_IS_TRUE(v) ? 1 : 0;
                } else if (YAJL_IS_INTEGER(v)) {
                    property.mType = AudioUserPropertyType::eInteger;
                    property.mInteger = static_cast<int32_t>(YAJL_GET_INTEGER(v));
                } else if (YAJL_IS_NUMBER(v)) {
                    property.mType = AudioUserPropertyType::eFloat;
                    property.mFloat = static_cast<float>(YAJL_GET_DOUBLE(v));
                } else if (YAJL_IS_STRING(v)) {
                    property.mType = AudioUserPropertyType::eString;
                    property.mString = YAJL_GET_STRING(v);
                } else {
                    error = event.mPath + ": user property " + property.mName + " is not a value";
                    return false;
                }
                event.mUserProperties.push_back(property);
            }
        }
        // Parameters are read before entries because an entry's "parameter" is resolved to an
        // index in this list.
        yajl_val parameters = Get(e, "parameters");
        for (size_t p = 0; p < Length(parameters); ++p) {
            yajl_val v = parameters->u.array.values[p];
            AudioBankParameter parameter;
            parameter.mName = Text(v, "name");
            parameter.mMin = Number(v, "min", 0.0f);
            parameter.mMax = Number(v, "max", 1.0f);
            parameter.mbGameControlled = Flag(v, "gameControlled", true);
            event.mParameters.push_back(parameter);
        }
        // Added after the listed parameters, so their indices don't shift, and before the entries,
        // so an entry can name it too. With one listed parameter it gets index 1.
        if (Flag(e, "stopTrigger", false)) event.mParameters.push_back({"Stop Trigger", 0.0f, 1.0f, true});
        yajl_val entries = Get(e, "entries");
        for (size_t n = 0; n < Length(entries); ++n) {
            yajl_val v = entries->u.array.values[n];
            AudioBankEntry entry;
            // A programmer entry names no sample here and keeps the default mSample. For the
            // others, a missing "sample" looks up the empty string, which fails unless a sample
            // has that key.
            if (!Flag(v, "programmer", false)) {
                auto found = sampleIndex.find(Text(v, "sample"));
                if (found == sampleIndex.end()) {
                    error = event.mPath + ": entry names no listed sample";
                    return false;
                }
                entry.mSample = found->second;
            }
            entry.mVolumeDb = Number(v, "volume", 0.0f);
            entry.mPitch = Number(v, "pitch", 1.0f);
            entry.mbLoop = Flag(v, "loop", false);
            entry.mWeight = Number(v, "weight", 1.0f);
            std::string scaling = Text(v, "parameter");
            if (!scaling.empty()) {
                // The search relies on mScalingParameter being negative until a name matches. With
                // parameters Wind and Rain, "Rain" gives 1; if a name is listed twice, the later
                // one is taken.
                for (size_t p = 0; p < event.mParameters.size(); ++p)
                    if (event.mParameters[p].mName == scaling) entry.mScalingParameter = static_cast<int32_t>(p);
                if (entry.mScalingParameter < 0) {
                    error = event.mPath + ": entry names unknown parameter " + scaling;
                    return false;
                }
            }
            event.mEntries.push_back(entry);
        }
        // The separate flag is what marks a cue, so a cue at 0 seconds differs from none.
        if (yajl_val cue = Get(e, "cue"); YAJL_IS_NUMBER(cue)) {
            event.mbHasCue = true;
            event.mCueSeconds = static_cast<float>(YAJL_GET_DOUBLE(cue));
        }
        made.mEvents.push_back(event);
    }

    yajl_val snapshots = Get(root, "snapshots");
    for (size_t i = 0; i < Length(snapshots); ++i) {
        yajl_val s = snapshots->u.array.values[i];
        AudioBankSnapshot snapshot;
        snapshot.mPath = Text(s, "path");
        if (snapshot.mPath.rfind("snapshot:", 0) != 0) {
            error = "a snapshot path must begin with \"snapshot:\"";
            return false;
        }
        snapshot.mGuid = SoundBankGuidFromPath(snapshot.mPath);
        if (yajl_val volumes = Get(s, "buses"); YAJL_IS_OBJECT(volumes)) {
            for (size_t v = 0; v < volumes->u.object.len; ++v) {
                if (!YAJL_IS_NUMBER(volumes->u.object.values[v])) {
                    error = snapshot.mPath + ": a bus volume is not a number";
                    return false;
                }
                // The bus is kept as the hash of its path, as for an event's bus, so a snapshot
                // can set levels for buses of another bank.
                snapshot.mBusVolumes.push_back({SoundBankGuidFromPath(volumes->u.object.keys[v]),
                                                static_cast<float>(YAJL_GET_DOUBLE(volumes->u.object.values[v]))});
            }
        }
        snapshot.mReverbPreset = Text(s, "reverb");
        snapshot.mbHasReverb = !snapshot.mReverbPreset.empty();
        snapshot.mFadeSeconds = Number(s, "fade", 0.0f);
        made.mSnapshots.push_back(snapshot);
    }

    // What the engine would refuse is refused here, with the engine's reason.
    std::vector<uint8_t> bytes = made.Write();
    // Reads the written bytes into a throwaway bank, which fills in the error when it refuses
    // them. Only after that does the caller's bank change.
    if (!AudioBankData().Read(bytes.data(), bytes.size(), &error)) return false;
    bank = std::move(made);
    return true;
}

// Sample paths start from the source's folder: "sounds/a.bank.json" gives "sounds". A bare file
// name gives an empty folder, so samples are then looked up from the working directory.
bool BuildSoundBank(const std::string& sourcePath, AudioBankData& bank, std::string& error) {
    std::ifstream in(sourcePath, std::ios::binary);
    if (!in) {
        error = "cannot read " + sourcePath;
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    return BuildSoundBankFromText(text.str(), std::filesystem::path(sourcePath).parent_path().string(), bank, error);
}

std::vector<std::string> SoundBankUserControlWarnings(const AudioBankData& bank) {
    using SoundSystemInternal::AudioThread::Bus;
    std::vector<std::string> warnings;
    if (bank.mBuses.empty()) return warnings;
    // Indexed by the same value as Bus::kUserControlPaths, so the words must stay in the order of
    // the Bus constants from eMaster to eEffects.
    static const char* const kKinds[] = {"master", "music", "voice", "ambience", "sound effects"};
    for (int32_t user = Bus::eMaster; user <= Bus::eEffects; ++user) {
        const std::string path = std::string("bus:") + Bus::kUserControlPaths[user];
        bool found = false;
        // Paths are compared exactly, so "bus:/music" doesn't stand in for "bus:/Music".
        for (const AudioBankBus& bus : bank.mBuses) found = found || bus.mPath == path;
        if (!found)
            warnings.push_back("no bus \"" + path + "\" for the player's " + kKinds[user] +
                               " volume and mute: they reach none of this bank's sounds");
    }
    return warnings;
}
