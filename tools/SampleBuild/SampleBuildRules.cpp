/*
 * Turns sample sources into the stored resources the engine loads, one table row per source suffix
 * naming the builder for it. A JSON builder parses the source, fills an engine object through the
 * small Read helpers and stops at the first fault with a message in error. The object is then
 * serialised to memory, usually loaded back and compared, and moved into place by renaming a file
 * written beside the output. Builders whose objects hold handles put up a handle table first. A
 * SampleBuildEnvironment must be alive for all of this, since it sets up the engine's heap and
 * types.
 */
#include "SampleBuildRules.h"

#include "FontBake/FontBake.h"

#include "GameEngine/animation/AgentMap.h"
#include "GameEngine/animation/AnimOrChore.h"
#include "GameEngine/animation/Animation.h"
#include "GameEngine/animation/KeyframedValue.h"
#include "GameEngine/animation/Skeleton.h"
#include "GameEngine/animation/SkeletonPoseValue.h"
#include "GameEngine/app/InputMapper.h"
#include "GameEngine/app/ProgramTypeRegistration.h"
#include "GameEngine/chore/Chore.h"
#include "GameEngine/chore/ProceduralLookAt.h"
#include "GameEngine/chore/StyleGuide.h"
#include "GameEngine/containers/Map.h"
#include "GameEngine/containers/Set.h"
#include "GameEngine/core/Color.h"
#include "GameEngine/core/LockedHeap.h"
#include "GameEngine/core/Quaternion.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/dlg/ActorAgentMapper.h"
#include "GameEngine/dlg/Dlg.h"
#include "GameEngine/dlg/model/DlgClassRegistry.h"
#include "GameEngine/dlg/model/DlgNodeKinds.h"
#include "GameEngine/dlg/model/DlgSystemSettings.h"
#include "GameEngine/lang/LangContainers.h"
#include "GameEngine/lang/LanguageDB.h"
#include "GameEngine/lang/LanguageDatabase.h"
#include "GameEngine/meta/EngineEnumTypes.h"
#include "GameEngine/meta/EngineTypeRegistration.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/props/GameLogic.h"
#include "GameEngine/props/NamedValueSets.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/props/Rules.h"
#include "GameEngine/render/LightType.h"
#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/resource/ResourceOperations.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/WalkBoxes.h"
#include "GameEngine/script/ScriptChunkWriter.h"
#include "GameEngine/sound/SoundBusSystem.h"
#include "GameEngine/sound/SoundContainers.h"
#include "GameEngine/sound/SoundData.h"
#include "GameEngine/sound/SoundEventName.h"
#include "GameEngine/sound/SoundReverbDefinition.h"
#include "GameEngine/sound/SoundReverbPreset.h"
#include "GameEngine/sound/VoiceData.h"
#include "GameEngine/stream/Blowfish.h"
#include "GameEngine/stream/DataStreamMemory.h"
#include "GameEngine/stream/ResourceAddress.h"
#include "SoundBankBuild/SoundBankBuild.h"

#include <sndfile.h>
#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <speex/speex_resampler.h>
#include <sys/wait.h>
#include <unistd.h>

// The environment list of the process, handed on to espeak-ng when RunEspeak starts it.
extern char** environ;

#include <yajl/yajl_tree.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <set>
#include <sstream>
#include <vector>

namespace {

// Source suffix, output extension, the word used for the kind, and the builder. A name like
// "line.wav.voice.json" also ends in ".voice.json", so the longer suffix stands above the shorter
// and a search from the top meets it first. Different sources may share an output extension, as
// ".png" and ".lookup.json" do.
constexpr SampleRule kRules[] = {
    {".prop.json", ".prop", "property set", &BuildPropertySetFile},
    {".lua", ".lua", "script", &BuildScriptFile},
    {".imap.json", ".imap", "input map", &BuildInputMapFile},
    {".wbox.json", ".wbox", "walk boxes", &BuildWalkBoxesFile},
    {".rules.json", ".rules", "rule set", &BuildRuleSetFile},
    {".scene.json", ".scene", "scene", &BuildSceneFile},
    {".anm.json", ".anm", "animation", &BuildAnimationFile},
    {".landb.json", ".landb", "language database", &BuildLanguageDatabaseFile},
    {".langdb.json", ".langdb", "older language database", &BuildOlderLanguageDatabaseFile},
    // A voice that a language database names as a sound file ("line.wav"): the same voice data by that name.
    {".wav.voice.json", ".wav", "voice", &BuildVoiceFile},
    {".voice.json", ".vox", "voice", &BuildVoiceFile},
    {".dss.json", ".dss", "dialog settings", &BuildDialogSettingsFile},
    {".png", ".d3dtx", "texture", &BuildTextureFile},
    {".tone.json", ".ogg", "synthesized sound", &BuildToneFile},
    {".skl.json", ".skl", "skeleton", &BuildSkeletonFile},
    {".audiobus.json", ".audiobus", "bus tree", &BuildAudioBusFile},
    {".style.json", ".style", "style guide", &BuildStyleGuideFile},
    {".amap.json", ".amap", "agent map", &BuildAgentMapFile},
    {".obj", ".d3dmesh", "mesh", &BuildMeshFile},
    {".dlog.json", ".dlog", "dialog tree", &BuildDialogFile},
    {".aam.json", ".aam", "actor-to-agent map", &BuildActorAgentMapFile},
    {".effect.json", ".rxfxb", "effect binaries", &BuildEffectFiles},
    {".dlg.json", ".dlg", "older dialog resource", &BuildLegacyDialogFile},
    {".chore.json", ".chore", "chore", &BuildChoreFile},
    {".look.json", ".look", "look-at", &BuildLookAtFile},
    {".font.json", ".font", "font", &BakeFontFile},
    {".bank.json", ".bank", "sound bank", &BuildSoundBankFile},
    {".particle.json", ".particle", "particle properties", &BuildParticlePropertiesFile},
    {".sprite.json", ".sprite", "particle sprite", &BuildParticleSpriteFile},
    {".ambience.json", ".ambience", "ambience", &BuildAmbienceFile},
    {".probe.json", ".probe", "light probes", &BuildLightProbeFile},
    {".ptable.json", ".ptable", "phoneme table", &BuildPhonemeTableFile},
    {".lipsync.json", ".anm", "lip-sync animation", &BuildLipSyncAnimationFile},
    {".lookup.json", ".d3dtx", "lookup texture", &BuildLookupTextureFile},
};

// Nested sets deeper than this are refused: every level is a set inside a set.
constexpr int kMaxDepth = 64;

// Reads in binary mode, so line ends and the byte count stay as they are on disk. The stream is
// tested again after the copy, since opening can succeed and reading still fail, as with a
// directory on some systems. text is replaced on success alone.
bool ReadWholeFile(const std::string& path, std::string& text, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot be read";
        return false;
    }
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.bad()) {
        error = "cannot be read";
        return false;
    }
    text = buffer.str();
    return true;
}

// Decides by the way the number is spelled, not by its value: 5 is whole, while 5.0 and 5e0 are
// not. ReadValue uses this to choose between an int and a float key. The value must already be
// known to be a number.
bool IsWholeNumber(yajl_val value) {
    const char* text = YAJL_GET_NUMBER(value);
    return text && !std::strpbrk(text, ".eE");
}

// The number as a float, refusing what a float cannot hold.
bool ReadFloat(yajl_val value, float& out, std::string& error, const std::string& what) {
    // Works from the number's text with from_chars, which does not depend on the locale. The
    // double is then checked against the range of a float, so 1e39 is refused instead of turning
    // into infinity. The whole text must be consumed. Whole numbers such as 3 are accepted too.
    if (!YAJL_IS_NUMBER(value)) {
        error = what + ": a number was expected";
        return false;
    }
    const char* text = YAJL_GET_NUMBER(value);
    double number = 0.0;
    const char* end = text + std::strlen(text);
    const std::from_chars_result r = std::from_chars(text, end, number);
    if (r.ec != std::errc() || r.ptr != end || !std::isfinite(number) ||
        std::fabs(number) > double(std::numeric_limits<float>::max())) {
        error = what + ": \"" + text + "\" is not a float";
        return false;
    }
    out = static_cast<float>(number);
    return true;
}

// Parses straight into 32 bits, so 3000000000 is reported as too large instead of wrapping. A
// number spelled with a dot or an exponent is refused even if its value is whole: 2.0 and 1e3 both
// fail. On failure out keeps the value it had, which lets callers preset a default.
bool ReadInt(yajl_val value, int32_t& out, std::string& error, const std::string& what) {
    if (!YAJL_IS_NUMBER(value) || !IsWholeNumber(value)) {
        error = what + ": a whole number was expected";
        return false;
    }
    const char* text = YAJL_GET_NUMBER(value);
    const char* end = text + std::strlen(text);
    const std::from_chars_result r = std::from_chars(text, end, out);
    if (r.ec != std::errc() || r.ptr != end) {
        error = what + ": \"" + text + "\" does not fit an int";
        return false;
    }
    return true;
}

// Demands exactly count entries and reads them through ReadFloat, so the float range check applies
// to each. A null value fails the array test. Entries ahead of a bad one are already in out when
// this returns false.
bool ReadFloats(yajl_val value, float* out, size_t count, std::string& error, const std::string& what) {
    if (!YAJL_IS_ARRAY(value) || value->u.array.len != count) {
        error = what + ": an array of " + std::to_string(count) + " numbers was expected";
        return false;
    }
    for (size_t i = 0; i < count; ++i)
        if (!ReadFloat(value->u.array.values[i], out[i], error, what)) return false;
    return true;
}

// Declared ahead of its body because the reading is recursive: ReadSet calls ReadValue, which may
// pick the "PropertySet" row below, which calls ReadSet again one level deeper.
bool ReadSet(yajl_val object, PropertySet& set, int depth, std::string& error, const std::string& where);

// A sound event's full path ("event:/SFX/Bell"), stored as the text of the GUID the bank tool makes from it.
bool ReadSoundEventPath(yajl_val value, const char* prefix, SoundEventNameBase& name, std::string& error,
                        const std::string& what) {
    // A value that is no text becomes the empty string and fails the prefix test with the same
    // message. rfind with position 0 only matches at the start. The path must go on after the
    // prefix, so "event:" alone is refused.
    const std::string path = YAJL_IS_STRING(value) ? YAJL_GET_STRING(value) : "";
    if (path.rfind(prefix, 0) != 0 || path.size() == std::strlen(prefix)) {
        error = what + ": a path beginning with \"" + prefix + "\" was expected";
        return false;
    }
    name.mEventGuid = Symbol(AudioGuidText(SoundBankGuidFromPath(path)).c_str());
    return true;
}

// An array of bank file names ("hill.bank").
bool ReadBankNames(yajl_val value, std::vector<Symbol>& banks, std::string& error, const std::string& what) {
    // Stops at the first entry that is no text or lacks the ".bank" ending, which leaves fewer
    // names than entries; that difference is what the test below reports. An empty array passes
    // and gives no names.
    const size_t count = YAJL_IS_ARRAY(value) ? value->u.array.len : 0;
    for (size_t i = 0; i < count; ++i) {
        yajl_val bank = value->u.array.values[i];
        if (!YAJL_IS_STRING(bank) || !std::string(YAJL_GET_STRING(bank)).ends_with(".bank")) break;
        banks.push_back(Symbol(YAJL_GET_STRING(bank)));
    }
    if (!YAJL_IS_ARRAY(value) || banks.size() != count) {
        error = what + ": an array of bank names (\"<name>.bank\") was expected";
        return false;
    }
    return true;
}

// One typed value {"Type": value}: a row per type name.
struct TypedReader {
    // The row's type name, compared by ReadValue with its exact spelling.
    const char* mName;
    // Converts the JSON value and stores it under the key; false means refused. The depth is
    // handed to each reader, though just the nested set uses it.
    bool (*mRead)(yajl_val value, PropertySet& set, const Symbol& key, int depth, std::string& error,
                  const std::string& what);
};

// ReadValue searches these rows before it looks at described enums and handles, so a type listed
// here gets its own reader. A new kind of value needs one row; the name is what sources write as
// the sole member of the typed object.
const TypedReader kTypedReaders[] = {
    {"float",
     [](yajl_val v, PropertySet& set, const Symbol& key, int, std::string& error, const std::string& what) {
         float f = 0.0f;
         return ReadFloat(v, f, error, what) && set.SetKeyValue<float>(key, f, true);
     }},
    {"int",
     [](yajl_val v, PropertySet& set, const Symbol& key, int, std::string& error, const std::string& what) {
         int32_t i = 0;
         return ReadInt(v, i, error, what) && set.SetKeyValue<int32_t>(key, i, true);
     }},
    {"bool",
     [](yajl_val v, PropertySet& set, const Symbol& key, int, std::string& error, const std::string& what) {
         // Without this test a text or a number would be stored as false, because YAJL_IS_TRUE is
         // false for everything but a JSON true.
         if (!YAJL_IS_TRUE(v) && !YAJL_IS_FALSE(v)) {
             error = what + ": true or false was expected";
             return false;
         }
         return set.SetKeyValue<bool>(key, YAJL_IS_TRUE(v), true);
     }},
    {"String",
     [](yajl_val v, PropertySet& set, const Symbol& key, int, std::string& error, const std::string& what) {
         if (!YAJL_IS_STRING(v)) {
             error = what + ": a text was expected";
             return false;
         }
         return set.SetKeyValue<String>(key, String(YAJL_GET_STRING(v)), true);
     }},
    {"Symbol",
     [](yajl_val v, PropertySet& set, const Symbol& key, int, std::string& error, const std::string& what) {
         if (!YAJL_IS_STRING(v)) {
             error = what + ": a text was expected";
             return false;
         }
         return set.SetKeyValue<Symbol>(key, Symbol(YAJL_GET_STRING(v)), true);
     }},
    {"Vector2",
     [](yajl_val v, PropertySet& set, const Symbol& key, int, std::string& error, const std::string& what) {
         float f[2];
         return ReadFloats(v, f, 2, error, what) && set.SetKeyValue<Vector2>(key, Vector2(f[0], f[1]), true);
     }},
    {"Vector3",
     [](yajl_val v, PropertySet& set, const Symbol& key, int, std::string& error, const std::string& what) {
         float f[3];
         return ReadFloats(v, f, 3, error, what) && set.SetKeyValue<Vector3>(key, Vector3(f[0], f[1], f[2]), true);
     }},
    // x, y, z, w: an agent turned half round about the vertical is [0, 1, 0, 0].
    {"Quaternion",
     [](yajl_val v, PropertySet& set, const Symbol& key, int, std::string& error, const std::string& what) {
         float f[4];
         // The four numbers are stored as given; unlike the rotations of animations and bones,
         // they are not scaled to length 1 here.
         return ReadFloats(v, f, 4, error, what) &&
                set.SetKeyValue<Quaternion>(key, Quaternion(f[0], f[1], f[2], f[3]), true);
     }},
    {"Color",
     [](yajl_val v, PropertySet& set, const Symbol& key, int, std::string& error, const std::string& what) {
         float f[4];
         return ReadFloats(v, f, 4, error, what) &&
                set.SetKeyValue<Color>(key, Color(f[0], f[1], f[2], f[3]), true);
     }},
    {"ResourceGroups",
     [](yajl_val v, PropertySet& set, const Symbol& key, int, std::string& error, const std::string& what) {
         if (!YAJL_IS_OBJECT(v)) {
             error = what + ": an object of group weights was expected";
             return false;
         }
         // The weights are gathered in a local object and stored in one go, so a bad weight leaves
         // the key unset. A group named twice keeps the later weight.
         ResourceGroups groups;
         for (size_t i = 0; i < v->u.object.len; ++i) {
             const std::string group = v->u.object.keys[i];
             float weight = 0.0f;
             if (!ReadFloat(v->u.object.values[i], weight, error, what + " group \"" + group + "\"")) return false;
             groups.mGroups[String(group.c_str())] = weight;
         }
         return set.SetKeyValue<ResourceGroups>(key, groups, true);
     }},
    {"AnimOrChore",
     [](yajl_val v, PropertySet& set, const Symbol& key, int, std::string& error, const std::string& what) {
         // A name ending in ".anm" plays the animation; any other names a chore.
         if (!YAJL_IS_STRING(v)) {
             error = what + ": the name of an animation or chore was expected";
             return false;
         }
         const std::string name = YAJL_GET_STRING(v);
         // Exactly one of the two handles gets a name; the other stays as constructed. The size
         // test asks for something in front of ".anm", and the comparison is case-sensitive.
         AnimOrChore value;
         if (name.size() > 4 && name.compare(name.size() - 4, 4, ".anm") == 0)
             value.mhAnim = Handle<Animation>(ResourceAddress(Symbol(name.c_str())));
         else
             value.mhChore = Handle<Chore>(ResourceAddress(Symbol(name.c_str())));
         return set.SetKeyValue<AnimOrChore>(key, value, true);
     }},
    {"Handle<Skeleton>",
     [](yajl_val v, PropertySet& set, const Symbol& key, int, std::string& error, const std::string& what) {
         if (!YAJL_IS_STRING(v)) {
             error = what + ": the name of a skeleton was expected";
             return false;
         }
         return set.SetKeyValue<Handle<Skeleton>>(key, Handle<Skeleton>(ResourceAddress(Symbol(YAJL_GET_STRING(v)))), true);
     }},
    {"Handle<WalkBoxes>",
     [](yajl_val v, PropertySet& set, const Symbol& key, int, std::string& error, const std::string& what) {
         if (!YAJL_IS_STRING(v)) {
             error = what + ": the name of walk boxes was expected";
             return false;
         }
         return set.SetKeyValue<Handle<WalkBoxes>>(key, Handle<WalkBoxes>(ResourceAddress(Symbol(YAJL_GET_STRING(v)))),
                                                   true);
     }},
    {"LightType",
     [](yajl_val v, PropertySet& set, const Symbol& key, int, std::string& error, const std::string& what) {
         LightType type;
         // ParseText both tests the name and fills type, so the accepted names are the ones the
         // engine's light type knows.
         if (!YAJL_IS_STRING(v) || !type.ParseText(String(YAJL_GET_STRING(v)))) {
             error = what + ": the name of a kind of light (\"Point Light\", \"Directional\", ...) was expected";
             return false;
         }
         return set.SetKeyValue<LightType>(key, type, true);
     }},
    {"EnumParticleAffectorType",
     [](yajl_val v, PropertySet& set, const Symbol& key, int, std::string& error, const std::string& what) {
         EnumParticleAffectorType type;
         // The range is checked on the full JSON integer before it is narrowed to 32 bits;
         // otherwise a huge number could be cut down into the valid range.
         if (!YAJL_IS_INTEGER(v) || YAJL_GET_INTEGER(v) < 1 || YAJL_GET_INTEGER(v) > 5) {
             error = what + ": an affector kind from 1 (force) to 5 (collision plane) was expected";
             return false;
         }
         type.mVal = int32_t(YAJL_GET_INTEGER(v));
         return set.SetKeyValue<EnumParticleAffectorType>(key, type, true);
     }},
    {"Set<Symbol>",
     [](yajl_val v, PropertySet& set, const Symbol& key, int, std::string& error, const std::string& what) {
         if (!YAJL_IS_ARRAY(v)) {
             error = what + ": an array of names was expected";
             return false;
         }
         // The names are collected first and stored together, so one entry that is no text means
         // the key is not set at all.
         Set<Symbol> names;
         for (size_t i = 0; i < v->u.array.len; ++i) {
             if (!YAJL_IS_STRING(v->u.array.values[i])) {
                 error = what + ": an array of names was expected";
                 return false;
             }
             names.insert(Symbol(YAJL_GET_STRING(v->u.array.values[i])));
         }
         return set.SetKeyValue<Set<Symbol>>(key, names, true);
     }},
    {"Map<Symbol,Symbol>",
     [](yajl_val v, PropertySet& set, const Symbol& key, int, std::string& error, const std::string& what) {
         if (!YAJL_IS_OBJECT(v)) {
             error = what + ": an object of names was expected";
             return false;
         }
         // Names the pairs in a local map and stores it once they have all been read. When a name
         // stands twice in the object, the later value replaces the earlier.
         Map<Symbol, Symbol> map;
         for (size_t i = 0; i < v->u.object.len; ++i) {
             if (!YAJL_IS_STRING(v->u.object.values[i])) {
                 error = what + ": an object of names was expected";
                 return false;
             }
             map[Symbol(v->u.object.keys[i])] = Symbol(YAJL_GET_STRING(v->u.object.values[i]));
         }
         return set.SetKeyValue<Map<Symbol, Symbol>>(key, map, true);
     }},
    {"Map<String,String>",
     [](yajl_val v, PropertySet& set, const Symbol& key, int, std::string& error, const std::string& what) {
         if (!YAJL_IS_OBJECT(v)) {
             error = what + ": an object of texts was expected";
             return false;
         }
         Map<String, String> map;
         for (size_t i = 0; i < v->u.object.len; ++i) {
             if (!YAJL_IS_STRING(v->u.object.values[i])) {
                 error = what + ": an object of texts was expected";
                 return false;
             }
             map[String(v->u.object.keys[i])] = String(YAJL_GET_STRING(v->u.object.values[i]));
         }
         return set.SetKeyValue<Map<String, String>>(key, map, true);
     }},
    {"PropertySet",
     [](yajl_val v, PropertySet& set, const Symbol& key, int depth, std::string& error, const std::string& what) {
         if (!YAJL_IS_OBJECT(v)) {
             error = what + ": an object of keys was expected";
             return false;
         }
         // The inner set is filled completely before it is stored in the outer one. The depth
         // grows by one per level, and ReadSet stops the recursion when it passes kMaxDepth.
         PropertySet inner;
         if (!ReadSet(v, inner, depth + 1, error, what)) return false;
         return set.SetKeyValue<PropertySet>(key, inner, true);
     }},
    {"SoundEventName<0>",
     [](yajl_val v, PropertySet& set, const Symbol& key, int, std::string& error, const std::string& what) {
         // Variants 0 and 2 take paths that begin with "event:", variant 1 takes "snapshot:". The
         // template argument tells SetKeyValue which type to store, so the three rows cannot share
         // one reader.
         SoundEventName<0> name;
         return ReadSoundEventPath(v, "event:", name, error, what) && set.SetKeyValue(key, name, true);
     }},
    {"SoundEventName<1>",
     [](yajl_val v, PropertySet& set, const Symbol& key, int, std::string& error, const std::string& what) {
         SoundEventName<1> name;
         return ReadSoundEventPath(v, "snapshot:", name, error, what) && set.SetKeyValue(key, name, true);
     }},
    {"SoundEventName<2>",
     [](yajl_val v, PropertySet& set, const Symbol& key, int, std::string& error, const std::string& what) {
         SoundEventName<2> name;
         return ReadSoundEventPath(v, "event:", name, error, what) && set.SetKeyValue(key, name, true);
     }},
    {"DCArray<FileName<SoundEventBankDummy>>",
     [](yajl_val v, PropertySet& set, const Symbol& key, int, std::string& error, const std::string& what) {
         std::vector<Symbol> banks;
         if (!ReadBankNames(v, banks, error, what)) return false;
         // ReadBankNames has checked the whole list by now, so the array is built only from
         // accepted names. It keeps the source's order, unlike the set in the next row.
         DCArray<FileName<SoundEventBankDummy>> array;
         for (const Symbol& bank : banks) array.Push(FileName<SoundEventBankDummy>(bank));
         return set.SetKeyValue(key, array, true);
     }},
    {"Set<FileName<SoundEventBankDummy>>",
     [](yajl_val v, PropertySet& set, const Symbol& key, int, std::string& error, const std::string& what) {
         std::vector<Symbol> banks;
         if (!ReadBankNames(v, banks, error, what)) return false;
         Set<FileName<SoundEventBankDummy>> names;
         for (const Symbol& bank : banks) names.insert(FileName<SoundEventBankDummy>(bank));
         return set.SetKeyValue(key, names, true);
     }},
    // A row of the reverb preset table, by number (-1 for the default reverb) or by name ("Cave").
    {"SoundReverbPreset",
     [](yajl_val v, PropertySet& set, const Symbol& key, int, std::string& error, const std::string& what) {
         // -2 marks "nothing found", because -1 is itself a valid choice, the default reverb. An
         // integer outside the range and an unknown name both leave -2 behind and end in the same
         // message.
         int32_t preset = -2;
         if (YAJL_IS_INTEGER(v) && YAJL_GET_INTEGER(v) >= -1 && YAJL_GET_INTEGER(v) < SoundReverbPreset::kPresetCount) {
             preset = int32_t(YAJL_GET_INTEGER(v));
         } else if (YAJL_IS_STRING(v)) {
             for (int32_t row = 0; row < SoundReverbPreset::kPresetCount; ++row)
                 if (std::strcmp(SoundReverbDefinition::PresetName(row), YAJL_GET_STRING(v)) == 0) preset = row;
         }
         if (preset < -1) {
             error = what + ": a reverb preset from -1 to 23, or the name of one (\"Cave\"), was expected";
             return false;
         }
         return set.SetKeyValue<SoundReverbPreset>(key, SoundReverbPreset(preset), true);
     }},
    // A handle whose resource type the name's extension tells; sound files of either kind are sound data.
    {"Handle",
     [](yajl_val v, PropertySet& set, const Symbol& key, int, std::string& error, const std::string& what) {
         // Anything but a text becomes an empty name and fails the extension test. A dot at the
         // start or the end fails too, so ".ogg" and "hill." are both refused.
         const std::string name = YAJL_IS_STRING(v) ? YAJL_GET_STRING(v) : "";
         const size_t dot = name.rfind('.');
         if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) {
             error = what + ": a resource name with an extension was expected";
             return false;
         }
         const std::string extension = name.substr(dot + 1);
         // The extension leads to the resource type, and the type's name leads to its handle type:
         // a type named "Scene" needs a described "Handle<Scene>". ".ogg" is mapped by hand to the
         // sound data type. If either step finds nothing, the value is refused.
         MetaClassDescription* target = extension == "ogg" ? TypeDescriptionOf<SoundData>()
                                                            : MetaClassDescription::FindByExtension(extension.c_str());
         MetaClassDescription* handleType =
             target && target->mTypeName
                 ? MetaClassDescription::FindBySymbol(Symbol(("Handle<" + std::string(target->mTypeName) + ">").c_str()))
                 : nullptr;
         if (!handleType) {
             error = what + ": no resource type is known for \"" + name + "\"";
             return false;
         }
         // The handle is given its address and target type but the resource is not asked for here.
         // It is stored through the untyped SetKeyValue, which needs handleType to know what the
         // pointer refers to.
         HandleBase handle;
         handle.SetObjectInfoFromAddress(ResourceAddress(Symbol(name.c_str())), target);
         return set.SetKeyValue(key, &handle, handleType, true);
     }},
};

// {"<enum type>": "<value name>"}: any described enum, by the name its text operation knows.
bool ReadEnum(MetaClassDescription* type, yajl_val value, PropertySet& set, const Symbol& key, std::string& error,
              const std::string& what) {
    // The value is created, parsed and stored through the type description alone, so no code per
    // enum is needed. type must come from DescribedEnum, which makes sure that mTypeName is there
    // to read.
    const std::string typeName = type->mTypeName;
    if (!YAJL_IS_STRING(value)) {
        error = what + ": the name of a value of " + typeName + " was expected";
        return false;
    }
    // A void pointer cannot be deleted as such, so the deleter goes back through the type that
    // made the object. It runs on each way out, also after a successful store. With a null result
    // from New the deleter is not called.
    std::unique_ptr<void, std::function<void(void*)>> enumValue(type->New(), [type](void* v) { type->Delete(v); });
    if (!enumValue) {
        error = what + ": out of memory";
        return false;
    }
    String name(YAJL_GET_STRING(value));
    if (MetaPerformOperation(enumValue.get(), type, nullptr, MetaOperation_ParseText, &name) != eMetaOp_Succeed) {
        error = what + ": \"" + name.c_str() + "\" is not a value of " + typeName;
        return false;
    }
    return set.SetKeyValue(key, enumValue.get(), type, true);
}

// {"Handle<T>": "<resource name>"} for any described resource type T whose handle type is described.
bool ReadAnyHandle(const std::string& handleName, yajl_val value, PropertySet& set, const Symbol& key,
                   std::string& error, const std::string& what) {
    // Cuts the target out of the brackets: "Handle<Scene>" has 13 characters, so 13 - 8 = 5 are
    // taken from position 7, giving "Scene". The caller has checked the prefix, the closing
    // bracket and a length above 8, so at least one character remains.
    const std::string targetName = handleName.substr(7, handleName.size() - 8);
    MetaClassDescription* target = MetaClassDescription::FindBySymbol(Symbol(targetName.c_str()));
    MetaClassDescription* handleType = MetaClassDescription::FindBySymbol(Symbol(handleName.c_str()));
    // The spelled name is compared as well, because the lookup goes by symbol and a match there
    // does not prove the same spelling.
    if (!target || !handleType || !target->mTypeName || targetName != target->mTypeName) {
        error = what + ": unknown type \"" + handleName + "\"";
        return false;
    }
    if (!YAJL_IS_STRING(value)) {
        error = what + ": the name of a " + targetName + " resource was expected";
        return false;
    }
    HandleBase handle;
    handle.SetObjectInfoFromAddress(ResourceAddress(Symbol(YAJL_GET_STRING(value))), target);
    return set.SetKeyValue(key, &handle, handleType, true);
}

// The described enum of that exact name, or null.
MetaClassDescription* DescribedEnum(const std::string& name) {
    // Three things must hold: the type is described, it carries the enum flag, and its name equals
    // the requested one letter for letter. Null tells ReadValue to go on to the next possibility
    // and is not an error in itself.
    MetaClassDescription* type = MetaClassDescription::FindBySymbol(Symbol(name.c_str()));
    if (!type || !type->HasFlags(MetaFlag_Enum) || !type->mTypeName || name != type->mTypeName) return nullptr;
    return type;
}

// Plain JSON values choose their type by their form: "a" is a String, true a bool, 5 an int and
// 5.0 a float. Whatever else a key can hold is written as an object with one member, such as
// {"Vector3": [0, 1, 0]}. ReadSet calls this once per key.
bool ReadValue(yajl_val value, PropertySet& set, const Symbol& key, int depth, std::string& error,
               const std::string& what) {
    // A null pointer is treated like a JSON null and ends in the default case.
    switch (value ? value->type : yajl_t_null) {
    case yajl_t_string:
        return set.SetKeyValue<String>(key, String(YAJL_GET_STRING(value)), true);
    case yajl_t_true:
    case yajl_t_false:
        return set.SetKeyValue<bool>(key, YAJL_IS_TRUE(value), true);
    case yajl_t_number:
        if (IsWholeNumber(value)) {
            int32_t i = 0;
            return ReadInt(value, i, error, what) && set.SetKeyValue<int32_t>(key, i, true);
        } else {
            float f = 0.0f;
            return ReadFloat(value, f, error, what) && set.SetKeyValue<float>(key, f, true);
        }
    case yajl_t_object: {
        // One member exactly, so the type is unambiguous. This also makes a bare object of keys an
        // error unless it happens to have one member; a nested set is written as {"PropertySet":
        // {...}}.
        if (value->u.object.len != 1) {
            error = what + ": a typed value is an object with one member naming its type";
            return false;
        }
        const std::string type = value->u.object.keys[0];
        // The order matters: the table first, then described enums, then the general handle form,
        // then footstep types. "Handle<Skeleton>" is thus taken by its own row and does not reach
        // ReadAnyHandle.
        for (const TypedReader& reader : kTypedReaders)
            if (type == reader.mName) return reader.mRead(value->u.object.values[0], set, key, depth, error, what);
        if (MetaClassDescription* described = DescribedEnum(type))
            return ReadEnum(described, value->u.object.values[0], set, key, error, what);
        if (type.size() > 8 && type.compare(0, 7, "Handle<") == 0 && type.back() == '>')
            return ReadAnyHandle(type, value->u.object.values[0], set, key, error, what);
        // Two answers are needed here: footstepType says whether the type belongs to the footstep
        // values at all, and read says whether the value was good. Only when the type is not
        // theirs does the message about an unknown type apply.
        bool footstepType = false;
        const bool read = ReadFootstepValue(type, value->u.object.values[0], set, key, footstepType, error, what);
        if (footstepType) return read;
        error = what + ": unknown type \"" + type + "\"";
        return false;
    }
    default:
        error = what + ": null and arrays are not values of a key";
        return false;
    }
}

// Adds the members of object to the set, which need not be empty. The caller must have checked
// that object is a JSON object. The top level starts at depth 0, so 64 levels of nesting pass and
// the 65th is refused.
bool ReadSet(yajl_val object, PropertySet& set, int depth, std::string& error, const std::string& where) {
    if (depth > kMaxDepth) {
        error = where + ": sets nested deeper than " + std::to_string(kMaxDepth);
        return false;
    }
    for (size_t i = 0; i < object->u.object.len; ++i) {
        const std::string name = object->u.object.keys[i];
        if (name.empty()) {
            error = where + ": a key has no name";
            return false;
        }
        const Symbol key(name.c_str());
        // Yajl keeps both members when a JSON object repeats a name, so a repetition is found here
        // by asking the set. Keys that were in the set before the call count as well.
        if (set.ExistKey(key, false)) {
            error = where + ": key \"" + name + "\" given twice";
            return false;
        }
        if (!ReadValue(object->u.object.values[i], set, key, depth, error, where + " key \"" + name + "\""))
            return false;
    }
    return true;
}

// An array of index lists, each of `count` whole numbers and optionally the name of the footstep material under
// it (0 in `materials` when not named).
bool ReadIndexLists(yajl_val value, size_t count, std::vector<std::array<int32_t, 4>>& out,
                    std::vector<int32_t>& materials, std::string& error, const std::string& what) {
    // count is 3 for triangles and 4 for quads, and no more than 4 because the result has four
    // places. Lists and materials are appended in step, so one index fits both vectors. The vertex
    // numbers are not compared with the number of vertices here.
    if (!YAJL_IS_ARRAY(value)) {
        error = what + ": an array was expected";
        return false;
    }
    for (size_t i = 0; i < value->u.array.len; ++i) {
        yajl_val item = value->u.array.values[i];
        const std::string itemWhat = what + " " + std::to_string(i);
        // One member beyond count means a material: for a triangle [0, 1, 2] is plain and [0, 1,
        // 2, "Grass"] is named. A triangle given as [0, 1, 2, 3] therefore fails on its last
        // member, which is no text.
        const bool named = YAJL_IS_ARRAY(item) && item->u.array.len == count + 1;
        if (!YAJL_IS_ARRAY(item) || (item->u.array.len != count && !named)) {
            error = itemWhat + ": an array of " + std::to_string(count) + " vertex numbers was expected";
            return false;
        }
        // Zeroed at the start, so a triangle's unused fourth place is 0.
        std::array<int32_t, 4> indices{};
        for (size_t k = 0; k < count; ++k)
            if (!ReadInt(item->u.array.values[k], indices[k], error, itemWhat)) return false;
        SoundFootsteps::EnumMaterial material;
        if (named) {
            yajl_val name = item->u.array.values[count];
            if (!YAJL_IS_STRING(name) || !ParseFootstepMaterial(YAJL_GET_STRING(name), material)) {
                error = itemWhat + ": the last member must name a footstep material (\"Grass\", \"Gravel\", ...)";
                return false;
            }
        }
        out.push_back(indices);
        materials.push_back(named ? material.mVal : 0);
    }
    return true;
}

// The walk boxes as a resource load reads them from the file: false when they do not read back.
bool ReadsBack(const std::string& path, size_t triangles) {
    // triangles counts what the engine holds after loading: the stored triangles plus two for each
    // stored quad. With 3 triangles and 2 quads the loaded object has to show 7.
    WalkBoxes read;
    return ReadStoredFile(path, &read, TypeDescriptionOf<WalkBoxes>()) && size_t(read.mTris.GetSize()) == triangles;
}

} // namespace

// Serialises any described object into a plain byte vector. The address is made from the output's
// file name in the memory scheme, so no file is touched. An empty vector is the one sign of
// failure, which the callers test before they go on.
std::vector<char> StoredBytes(void* object, MetaClassDescription* type, const std::string& output) {
    const std::filesystem::path outputPath(output);
    const Ptr<DataStream> stored = SerializeResourceToMemory(
        object, type, ResourceAddress(Symbol(outputPath.filename().string().c_str()), eResourceScheme_Memory), false);
    std::vector<char> bytes(stored ? size_t(stored->GetSize()) : 0);
    if (stored && !bytes.empty()) {
        DataStreamOp op;
        op.mpBuffer = bytes.data();
        op.mSize = static_cast<uint32_t>(bytes.size());
        op.mOffset = 0;
        // A partial read is turned into an empty result, so a truncated resource cannot be taken
        // for a good one.
        if (!stored->Read(op) || op.mTransferred != bytes.size()) bytes.clear();
    }
    return bytes;
}

// Loads an object from bytes the way a stored resource is read: the bytes are copied into a memory
// stream, a MetaStream is opened on it, and the members are streamed into object. The name just
// labels the stream. object must be a freshly made instance of type.
bool ReadStoredBytes(const char* data, size_t size, const std::string& name, void* object, MetaClassDescription* type) {
    // The operation carries its size in 32 bits, so larger data has to be refused before the cast
    // below cuts it. No bytes means an unreadable file or a failed serialisation.
    if (size == 0 || size > UINT32_MAX) return false;
    Ptr<DataStream> stream = CreateMemoryStream(Symbol(name.c_str()), 0x10000, eMemoryStreamAlloc_EngineHeap);
    if (!stream) return false;
    DataStreamOp op;
    // The same operation struct serves reading and writing, so its buffer is not const; Write
    // takes the bytes from it.
    op.mpBuffer = const_cast<char*>(data);
    op.mSize = static_cast<uint32_t>(size);
    op.mOffset = 0;
    MetaStream meta;
    if (!stream->Write(op) || !meta.Open(stream, eMetaStream_Read, nullptr)) return false;
    // Both tests are needed: the operation may report success while the stream has noted a read
    // that failed. The result is kept in a variable so the stream is closed on either outcome.
    const bool read =
        MetaPerformOperation(object, type, nullptr, MetaOperation_StreamMembers, &meta) == eMetaOp_Succeed &&
        !meta.ReadFailed();
    meta.Close();
    return read;
}

// A file that cannot be opened yields no bytes, which ReadStoredBytes refuses, so no separate test
// is needed here. The check functions of several builders call this on the fresh file.
bool ReadStoredFile(const std::string& path, void* object, MetaClassDescription* type) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return ReadStoredBytes(bytes.data(), bytes.size(), path, object, type);
}

// Writes the bytes beside the output, lets the check read them there, then puts them in the output's place;
// on any failure the old output stays and nothing is left beside it.
bool ReplaceOutput(const std::string& output, const char* data, size_t size, const std::string& what,
                   const std::function<bool(const std::string&)>& readsBack, const std::string& readBackError,
                   std::string& error) {
    // Same directory as the output, which keeps the final rename within one file system. Two
    // builds of the same output at once would share this name.
    const std::string fresh = output + ".new";
    std::error_code ec;
    {
        // The inner block ends the stream's life before the check opens the file. Closing
        // explicitly and testing afterwards catches errors that show up only when the last
        // buffered bytes go out, such as a full disk.
        std::ofstream out(fresh, std::ios::binary | std::ios::trunc);
        out.write(data, static_cast<std::streamsize>(size));
        out.close();
        if (!out) {
            std::filesystem::remove(fresh, ec);
            error = what + " could not be written to \"" + fresh + "\"";
            return false;
        }
    }
    // readsBack may be empty: callers that have compared the bytes in memory already pass nullptr
    // and skip this step.
    if (readsBack && !readsBack(fresh)) {
        std::filesystem::remove(fresh, ec);
        error = readBackError;
        return false;
    }
    // The output changes in this one step. Until here a failed build leaves the earlier file
    // exactly as it was.
    std::filesystem::rename(fresh, output, ec);
    if (ec) {
        std::filesystem::remove(fresh, ec);
        error = "cannot replace \"" + output + "\"";
        return false;
    }
    return true;
}

// Collects vertices, quads and triangles as plain index lists first, then decides how each shape
// is stored, asks the engine's own check for a verdict and writes. Members may come in any order,
// because indices are not resolved while reading.
bool BuildWalkBoxesFile(const std::string& source, const std::string& output, std::string& error) {
    std::string text;
    if (!ReadWholeFile(source, text, error)) return false;
    SampleJsonTree tree = ParseSampleJson(text, error);
    if (!tree) return false;
    if (!YAJL_IS_OBJECT(tree.get())) {
        error = "the top level must be an object with \"verts\" and \"quads\" or \"tris\"";
        return false;
    }
    WalkBoxes boxes;
    std::vector<std::array<int32_t, 4>> quads;
    std::vector<std::array<int32_t, 4>> tris;
    std::vector<int32_t> quadMaterials;
    std::vector<int32_t> triMaterials;
    bool hasVerts = false;
    // Walks the members itself, so an unknown name is refused as soon as it is met. A member that
    // stands twice adds to the lists of the first.
    for (size_t i = 0; i < tree->u.object.len; ++i) {
        const std::string name = tree->u.object.keys[i];
        yajl_val value = tree->u.object.values[i];
        if (name == "verts") {
            hasVerts = true;
            if (!YAJL_IS_ARRAY(value)) {
                error = "verts: an array was expected";
                return false;
            }
            for (size_t v = 0; v < value->u.array.len; ++v) {
                float xyz[3];
                if (!ReadFloats(value->u.array.values[v], xyz, 3, error, "vertex " + std::to_string(v))) return false;
                WalkBoxes::Vert* vert = boxes.mVerts.AddElement();
                if (!vert) {
                    error = "out of memory";
                    return false;
                }
                vert->mPos = Vector3(xyz[0], xyz[1], xyz[2]);
            }
        } else if (name == "quads") {
            if (!ReadIndexLists(value, 4, quads, quadMaterials, error, "quad")) return false;
        } else if (name == "tris") {
            if (!ReadIndexLists(value, 3, tris, triMaterials, error, "triangle")) return false;
        } else {
            error = "unknown member \"" + name + "\"";
            return false;
        }
    }
    if (!hasVerts || (quads.empty() && tris.empty())) {
        error = "walk boxes need \"verts\" and \"quads\" or \"tris\"";
        return false;
    }
    // A quad with a material becomes its two triangles here (the split the engine makes), since the triangles
    // the engine makes from a stored quad carry no material.
    for (size_t q = 0; q < quads.size(); ++q) {
        // Example: the quad [4, 5, 6, 7, "Grass"] becomes the triangles 4, 5, 6 and 7, 6, 5, both
        // carrying the material. The shared edge is 5-6. The two materials are pushed together
        // with the two triangles so that tris and triMaterials stay the same length.
        if (quadMaterials[q] == 0) continue;
        const auto& quad = quads[q];
        tris.push_back({quad[0], quad[1], quad[2], 0});
        tris.push_back({quad[3], quad[2], quad[1], 0});
        triMaterials.push_back(quadMaterials[q]);
        triMaterials.push_back(quadMaterials[q]);
    }
    // Second pass over the quads: the ones without a material stay quads, the others were turned
    // into triangles above. The two conditions are exact opposites, so no quad is stored twice or
    // lost.
    for (size_t q = 0; q < quads.size(); ++q) {
        if (quadMaterials[q] != 0) continue;
        WalkBoxes::Quad* stored = boxes.mQuads.AddElement();
        if (!stored) {
            error = "out of memory";
            return false;
        }
        for (int k = 0; k < 4; ++k) stored->mVerts[k] = quads[q][size_t(k)];
    }
    for (size_t t = 0; t < tris.size(); ++t) {
        WalkBoxes::Tri* stored = boxes.mTris.AddElement();
        if (!stored) {
            error = "out of memory";
            return false;
        }
        for (int k = 0; k < 3; ++k) stored->mVerts[k] = tris[t][size_t(k)];
        // 0 stands for "no material named"; the triangle then keeps the material it was
        // constructed with.
        if (triMaterials[t] != 0) stored->mFootstepMaterial = SoundFootsteps::EnumMaterial(triMaterials[t]);
    }
    String fault;
    // Runs on the finished object, before anything is serialised. Its reason is passed on in the
    // message.
    if (!boxes.CheckStoredData(&fault)) {
        error = std::string("the walk boxes are not usable: ") + fault.c_str();
        return false;
    }
    // Taken from the object as it is to be stored. Loading splits each remaining quad in two,
    // hence the factor 2 that ReadsBack expects.
    const size_t triangles = size_t(boxes.mTris.GetSize()) + 2 * size_t(boxes.mQuads.GetSize());
    const std::vector<char> bytes = StoredBytes(&boxes, TypeDescriptionOf<WalkBoxes>(), output);
    if (bytes.empty()) {
        error = "the walk boxes could not be written";
        return false;
    }
    return ReplaceOutput(
        output, bytes.data(), bytes.size(), "the walk boxes",
        [&](const std::string& fresh) { return ReadsBack(fresh, triangles); }, "the written walk boxes do not read back",
        error);
}

namespace {

// The rate at which voices are coded. Speech from espeak-ng is converted to it, and the substitute
// tone is made at it directly.
constexpr int32_t kVoiceRate = 16000;
// Counted in bytes, not characters, so a text with many accented letters reaches the limit sooner.
constexpr size_t kMaxVoiceText = 2000;
// 64 MiB. RunEspeak treats output of this size or more as a failure.
constexpr size_t kMaxSpeechBytes = 64u << 20;

// What espeak-ng writes to its standard output for the text: a WAV file. Empty when it cannot be run.
std::string Speak(const std::string& text, const std::string& voice) {
    // A text that begins with a dash must not read as an option.
    return RunEspeak({"--stdout", "-v", voice, (text[0] == '-' ? " " : "") + text});
}

// What the libsndfile callbacks get as their user pointer: the bytes and the current position. It
// refers to the string without owning it, so the string has to live until the sound is closed.
struct MemoryFile {
    const std::string* mpBytes;
    sf_count_t mPosition = 0;
};

// The speech as mono floats at its own rate; false when the bytes are no sound libsndfile reads.
bool ReadSpeech(const std::string& bytes, std::vector<float>& samples, int& rate) {
    // libsndfile is given callbacks in place of a file, so the speech need not be written to disk.
    // An empty string, which RunEspeak returns on failure, opens as no sound and gives false.
    MemoryFile file{&bytes};
    SF_VIRTUAL_IO io{};
    io.get_filelen = [](void* user) { return sf_count_t(static_cast<MemoryFile*>(user)->mpBytes->size()); };
    io.seek = [](sf_count_t offset, int whence, void* user) {
        auto* f = static_cast<MemoryFile*>(user);
        const sf_count_t size = sf_count_t(f->mpBytes->size());
        // Offsets count from the start, the current position or the end, depending on whence. The
        // clamp keeps the position within 0 to size, which the read callback relies on when it
        // works out how much is left.
        const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? f->mPosition : size;
        f->mPosition = std::clamp<sf_count_t>(base + offset, 0, size);
        return f->mPosition;
    };
    io.read = [](void* buffer, sf_count_t count, void* user) {
        auto* f = static_cast<MemoryFile*>(user);
        const sf_count_t left = sf_count_t(f->mpBytes->size()) - f->mPosition;
        // Hands over at most what is left: with 100 bytes remaining a request for 4096 copies 100,
        // and the next one gets 0, the end of the file.
        const sf_count_t taken = std::clamp<sf_count_t>(count, 0, left);
        std::memcpy(buffer, f->mpBytes->data() + f->mPosition, size_t(taken));
        f->mPosition += taken;
        return taken;
    };
    io.write = [](const void*, sf_count_t, void*) { return sf_count_t(0); };
    io.tell = [](void* user) { return static_cast<MemoryFile*>(user)->mPosition; };
    SF_INFO info{};
    SNDFILE* sound = sf_open_virtual(&io, SFM_READ, &info, &file);
    if (!sound) return false;
    // Rejects what later steps cannot use. The frame limit of 2^26, about 67 million, bounds the
    // buffer allocated below, and the lower bound on the rate keeps the resampler's output size
    // reasonable.
    bool ok = info.channels >= 1 && info.samplerate >= 1000 && info.frames > 0 && info.frames < (int64_t(1) << 26);
    if (ok) {
        std::vector<float> frames(size_t(info.frames) * size_t(info.channels));
        const sf_count_t got = sf_readf_float(sound, frames.data(), info.frames);
        samples.resize(size_t(got));
        // Takes the first channel of each frame and drops the others. In a stereo sound, sample i
        // is frames[2 * i]. samples is sized by what was really read, which may be less than the
        // header promised.
        for (sf_count_t i = 0; i < got; ++i) samples[size_t(i)] = frames[size_t(i) * size_t(info.channels)];
        rate = info.samplerate;
        ok = got > 0;
    }
    sf_close(sound);
    return ok;
}

// 16-bit samples at 16 kHz through libspeexdsp's resampler.
std::vector<int16_t> Resample(const std::vector<float>& input, int rate) {
    // Clamped before scaling, so a peak above 1.0 turns into 32767 instead of wrapping into a
    // negative value. Speech that is already at 16 kHz needs nothing more.
    std::vector<int16_t> in(input.size());
    for (size_t i = 0; i < input.size(); ++i) in[i] = int16_t(std::clamp(input[i], -1.0f, 1.0f) * 32767.0f);
    if (rate == kVoiceRate) return in;
    int failure = 0;
    SpeexResamplerState* resampler = speex_resampler_init(1, spx_uint32_t(rate), kVoiceRate, 5, &failure);
    // An empty result makes BuildVoiceFile fall back to the tone, the same as speech that could
    // not be read.
    if (!resampler) return {};
    // Room for the converted length plus some slack: 44100 samples at 22050 Hz give 44100 * 16000
    // / 22050 = 32000, and 64 more. The resampler replaces both lengths by what it consumed and
    // produced, and the vector is cut to the latter.
    std::vector<int16_t> out(size_t(double(in.size()) * kVoiceRate / rate) + 64);
    spx_uint32_t inLength = spx_uint32_t(in.size()), outLength = spx_uint32_t(out.size());
    speex_resampler_process_int(resampler, 0, in.data(), &inLength, out.data(), &outLength);
    speex_resampler_destroy(resampler);
    out.resize(outLength);
    return out;
}

// What stands in for speech when espeak-ng is not there: 1.5 s of a voice-like tone, a gliding pitch with
// a few harmonics, in syllables.
std::vector<int16_t> VoiceLikeTone() {
    // 16000 * 3 / 2 = 24000 samples. The sound is computed from constants alone, so the same tone
    // comes out on each run.
    std::vector<int16_t> samples(size_t(kVoiceRate) * 3 / 2);
    float phase = 0.0f;
    for (size_t i = 0; i < samples.size(); ++i) {
        const float t = float(i) / kVoiceRate;
        // The pitch sways between 110 and 170 Hz, a little less than once per second.
        const float pitch = 140.0f + 30.0f * std::sin(2.0f * 3.14159265f * 0.7f * t);
        // The phase is summed sample by sample. Computing it as pitch times time would make it
        // jump whenever the pitch changes, which would be heard as distortion.
        phase += 2.0f * 3.14159265f * pitch / kVoiceRate;
        // Rises from 0 to 1 and back four times a second, so the tone starts silent and breaks
        // into syllables of a quarter second.
        const float syllable = 0.5f - 0.5f * std::cos(2.0f * 3.14159265f * 4.0f * t);
        const float value = std::sin(phase) + 0.5f * std::sin(2.0f * phase) + 0.25f * std::sin(3.0f * phase);
        // The three harmonics add up to at most 1.75, so the peak stays below 6000 * 1.75 = 10500
        // and fits 16 bits without clamping.
        samples[i] = int16_t(6000.0f * syllable * value);
    }
    return samples;
}

bool VoiceReadsBack(const std::string& path, int32_t packets) {
    // Loads the voice from the fresh file and compares the number of coded packets with the object
    // that was written.
    VoiceData voice;
    return ReadStoredFile(path, &voice, TypeDescriptionOf<VoiceData>()) && voice.GetPacketCount() == packets;
}

} // namespace

// Has the text spoken by espeak-ng, brings the sound to 16 kHz and codes it as voice data. A
// machine without espeak-ng still gets a resource, made from the tone, with a warning; only a bad
// source or a failed write stops the build.
bool BuildVoiceFile(const std::string& source, const std::string& output, std::string& error) {
    std::string text;
    if (!ReadWholeFile(source, text, error)) return false;
    char message[512] = {};
    SampleJsonTree tree(yajl_tree_parse(text.c_str(), message, sizeof message));
    if (!tree || !YAJL_IS_OBJECT(tree.get())) {
        error = "not a JSON object with \"text\"";
        return false;
    }
    const char* textPath[] = {"text", nullptr};
    const char* voicePath[] = {"voice", nullptr};
    // Asked for as strings: a "text" of another type counts as absent and is refused as empty, and
    // a "voice" of another type falls back to "en".
    yajl_val line = yajl_tree_get(tree.get(), textPath, yajl_t_string);
    yajl_val voiceName = yajl_tree_get(tree.get(), voicePath, yajl_t_string);
    const std::string spoken = line ? YAJL_GET_STRING(line) : "";
    const std::string voice = voiceName ? YAJL_GET_STRING(voiceName) : "en";
    if (spoken.empty() || spoken.size() > kMaxVoiceText) {
        error = "\"text\" must be a text of 1 to 2000 bytes";
        return false;
    }
    // The name becomes a command argument of its own. A leading dash would be taken for an option,
    // and the letter list keeps out path characters; variants such as "en+f3" pass.
    if (voice.empty() || voice.size() > 64 || voice[0] == '-' ||
        voice.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-+_") != std::string::npos) {
        error = "\"voice\" must name an espeak-ng voice, such as \"en\" or \"de\"";
        return false;
    }
    std::vector<float> speech;
    int rate = 0;
    std::vector<int16_t> samples;
    // speech and rate mean something only if ReadSpeech succeeded. A failure in speaking, reading
    // or resampling ends with samples empty, which the next test picks up in one place.
    if (ReadSpeech(Speak(spoken, voice), speech, rate)) samples = Resample(speech, rate);
    if (samples.empty()) {
        std::fprintf(SampleBuildWarnings(),
                     "SampleBuild: warning: espeak-ng did not speak \"%s\"; a tone stands in for it\n",
                     source.c_str());
        samples = VoiceLikeTone();
    }
    VoiceData coded;
    if (!coded.Encode(samples.data(), uint32_t(samples.size()), kVoiceRate, 1, false)) {
        error = "the voice could not be coded";
        return false;
    }
    const std::vector<char> bytes = StoredBytes(&coded, TypeDescriptionOf<VoiceData>(), output);
    if (bytes.empty()) {
        error = "the voice data could not be written";
        return false;
    }
    // Captured before writing, for the comparison with the voice loaded from the fresh file.
    const int32_t packets = coded.GetPacketCount();
    return ReplaceOutput(
        output, bytes.data(), bytes.size(), "the voice data",
        [&](const std::string& fresh) { return VoiceReadsBack(fresh, packets); },
        "the written voice data does not read back", error);
}

// The span points at the static table, so it stays valid for the life of the program.
std::span<const SampleRule> SampleRules() { return kRules; }

// Brings up the parts of the engine the builders use, from the bottom up: thread table and scratch
// memory, the heap, the set of addresses, then the types and the stream key. The program's own
// type registration is installed before the types are registered. One instance has to exist while
// builders run.
SampleBuildEnvironment::SampleBuildEnvironment() {
    ThreadContext::InitTable();
    ScratchStack::InitDefault();
    LockedHeap::Create();
    ResourceAddress::InitializeInternedSet();
    InstallProgramTypeRegistration();
    MetaRegistration::RegisterAllTypes();
    SetDefaultBlowfishKey();
}

// Takes things down in the opposite order of the constructor. The pooled stream pages are released
// while the heap still stands, and the thread table goes last because it was the first to be set
// up. Engine objects must be gone before this runs.
SampleBuildEnvironment::~SampleBuildEnvironment() {
    ReleaseDefaultBlowfish();
    MetaRegistration::FreeAllTypes();
    RemoveProgramTypeRegistration();
    MemoryStreamPagePool::ReleaseAll();
    ResourceAddress::ShutdownInternedSet();
    LockedHeap::Destroy();
    ThreadContext::ShutdownTable();
}

// Null means the text is no JSON and error tells why. On success the tree owns all values taken
// from it: a yajl_val found by SampleJsonMember is only good while the tree lives. The top level
// may be of any type, so callers test for an object themselves.
SampleJsonTree ParseSampleJson(const std::string& text, std::string& error) {
    char message[512] = {};
    SampleJsonTree tree(yajl_tree_parse(text.c_str(), message, sizeof message));
    if (!tree) {
        // Yajl may leave its message empty, hence the general words. Its messages end in a line
        // break, which the loop below trims so that the text fits into the caller's one-line
        // report.
        error = std::string("not JSON: ") + (message[0] ? message : "parse error");
        while (!error.empty() && (error.back() == '\n' || error.back() == ' ')) error.pop_back();
    }
    return tree;
}

// Null stands both for an absent member and for a value that is no object, so lookups can be
// passed on without a test in between. When a name occurs twice, the first one wins.
yajl_val SampleJsonMember(yajl_val object, const char* name) {
    if (!YAJL_IS_OBJECT(object)) return nullptr;
    for (size_t i = 0; i < object->u.object.len; ++i)
        if (std::strcmp(object->u.object.keys[i], name) == 0) return object->u.object.values[i];
    return nullptr;
}

// Reads the whole document into one PropertySet. The set is saved and loaded by the engine's own
// file functions, which take a path, so the steps of ReplaceOutput are done here by hand.
bool BuildPropertySetFile(const std::string& source, const std::string& output, std::string& error) {
    // Handle values (sound files of the footstep banks, ...) keep their names only with a table up.
    HandleTableScope table;
    if (!table.Ok()) {
        error = "out of memory";
        return false;
    }
    std::string text;
    if (!ReadWholeFile(source, text, error)) return false;
    SampleJsonTree tree = ParseSampleJson(text, error);
    if (!tree) return false;
    if (!YAJL_IS_OBJECT(tree.get())) {
        error = "the top level must be an object of keys";
        return false;
    }
    PropertySet set;
    if (!ReadSet(tree.get(), set, 0, error, "the set")) return false;
    // Written beside the output and checked before it replaces the output.
    const std::string fresh = output + ".new";
    if (!set.SaveToFile(String(fresh))) {
        error = "the property set could not be written to \"" + fresh + "\"";
        return false;
    }
    std::unique_ptr<PropertySet> check(PropertySet::LoadFromFile(String(fresh)));
    std::error_code ec;
    // Compares the number of keys, which shows a set cut short or one that failed to load. The
    // values themselves are not compared.
    if (!check || check->GetNumKeys(false) != set.GetNumKeys(false)) {
        std::filesystem::remove(fresh, ec);
        error = "the written set does not read back";
        return false;
    }
    std::filesystem::rename(fresh, output, ec);
    if (ec) {
        std::filesystem::remove(fresh, ec);
        error = "cannot replace \"" + output + "\"";
        return false;
    }
    return true;
}

namespace {

// Refuses members outside the allowed list, so a misspelled "lopping" is reported instead of being
// quietly ignored. It sets error itself; callers that join it with the object test by || therefore
// write their own message only when error is still empty. object must be a JSON object.
bool OnlyMembers(yajl_val object, std::initializer_list<const char*> allowed, std::string& error, const std::string& where) {
    for (size_t i = 0; i < object->u.object.len; ++i) {
        const char* key = object->u.object.keys[i];
        if (std::none_of(allowed.begin(), allowed.end(), [&](const char* name) { return std::strcmp(key, name) == 0; })) {
            error = where + ": unknown member \"" + key + "\"";
            return false;
        }
    }
    return true;
}

// One mapping ties an input and an event to a script function. Input and event may be given by
// name or as a number, which allows codes that have no name. Checks come first and AddEvent last,
// so a refused mapping adds nothing.
bool ReadMapping(yajl_val value, InputMapper& mapper, std::string& error, const std::string& where) {
    if (!YAJL_IS_OBJECT(value)) {
        error = where + ": a mapping is an object";
        return false;
    }
    if (!OnlyMembers(value, {"input", "event", "function", "controller"}, error, where)) return false;
    int32_t code = 0;
    yajl_val input = SampleJsonMember(value, "input");
    if (input && YAJL_IS_STRING(input)) {
        if (!InputMapper::FindInputCodeByName(String(YAJL_GET_STRING(input)), code)) {
            error = where + ": \"" + YAJL_GET_STRING(input) + "\" names no input";
            return false;
        }
    } else if (!input || !ReadInt(input, code, error, where + " \"input\"")) {
        if (!input) error = where + ": \"input\" is missing";
        return false;
    }
    int32_t type = 0;
    yajl_val event = SampleJsonMember(value, "event");
    if (event && YAJL_IS_STRING(event)) {
        const std::string name = YAJL_GET_STRING(event);
        if (name != "begin" && name != "end") {
            error = where + ": \"event\" is \"begin\" or \"end\", not \"" + name + "\"";
            return false;
        }
        // The names cover the two usual events. Other event types can be given by number and are
        // passed on unchecked.
        type = name == "begin" ? InputMapper::eEventType_Begin : InputMapper::eEventType_End;
    } else if (!event || !ReadInt(event, type, error, where + " \"event\"")) {
        if (!event) error = where + ": \"event\" is missing";
        return false;
    }
    yajl_val function = SampleJsonMember(value, "function");
    if (!function || !YAJL_IS_STRING(function)) {
        error = where + ": \"function\" is the text naming a script function";
        return false;
    }
    // -1 is passed on when no controller is named. ReadInt writes over it only on success, and a
    // member that is present but no whole number stops the build.
    int32_t controller = -1;
    if (yajl_val given = SampleJsonMember(value, "controller"); given && !ReadInt(given, controller, error, where + " \"controller\""))
        return false;
    if (!mapper.AddEvent(code, type, String(YAJL_GET_STRING(function)), controller)) {
        error = where + ": out of memory";
        return false;
    }
    return true;
}

} // namespace

// Fills an InputMapper and saves it with its own function, then loads it again and compares the
// count and the name before the rename. Mappings are counted from 1 in messages.
bool BuildInputMapFile(const std::string& source, const std::string& output, std::string& error) {
    std::string text;
    if (!ReadWholeFile(source, text, error)) return false;
    SampleJsonTree tree = ParseSampleJson(text, error);
    if (!tree) return false;
    yajl_val top = tree.get();
    if (!YAJL_IS_OBJECT(top)) {
        error = "the top level must be an object with \"name\" and \"mappings\"";
        return false;
    }
    if (!OnlyMembers(top, {"name", "mappings"}, error, "the input map")) return false;
    yajl_val name = SampleJsonMember(top, "name");
    yajl_val mappings = SampleJsonMember(top, "mappings");
    if (!name || !YAJL_IS_STRING(name)) {
        error = "\"name\" is the text naming the input map";
        return false;
    }
    if (!mappings || !YAJL_IS_ARRAY(mappings)) {
        error = "\"mappings\" is an array of mappings";
        return false;
    }
    InputMapper mapper;
    mapper.SetName(String(YAJL_GET_STRING(name)));
    for (size_t i = 0; i < mappings->u.array.len; ++i)
        if (!ReadMapping(mappings->u.array.values[i], mapper, error, "mapping " + std::to_string(i + 1))) return false;

    // Written beside the output and checked before it replaces the output.
    const std::string fresh = output + ".new";
    // Kept outside the branches because the removals and the rename share it; the error code
    // overloads are used so that a failing file operation reports through it and does not throw.
    std::error_code ec;
    if (!mapper.SaveToFile(String(fresh))) {
        std::filesystem::remove(fresh, ec);
        error = "the input map could not be written to \"" + fresh + "\"";
        return false;
    }
    std::unique_ptr<InputMapper> check = InputMapper::LoadFromFile(String(fresh));
    if (!check || check->GetEventCount() != mapper.GetEventCount() || check->GetName() != mapper.GetName()) {
        std::filesystem::remove(fresh, ec);
        error = "the written input map does not read back";
        return false;
    }
    std::filesystem::rename(fresh, output, ec);
    if (ec) {
        std::filesystem::remove(fresh, ec);
        error = "cannot replace \"" + output + "\"";
        return false;
    }
    return true;
}

// Compiles the script and stores the compiled chunk, so a syntax error shows at build time. No
// read-back is asked for; the compiler's success is the check.
bool BuildScriptFile(const std::string& source, const std::string& output, std::string& error) {
    std::string text;
    if (!ReadWholeFile(source, text, error)) return false;
    const std::string name = std::filesystem::path(output).filename().string();
    std::vector<uint8_t> chunk;
    String message;
    // In Lua a chunk name with a leading "@" denotes a file, and messages then show it as
    // "name:line". The output's file name is used, so run-time errors do not depend on the
    // directory of the build.
    if (!ScriptChunkWriter::Compile(text.data(), text.size(), String("@") + name.c_str(), chunk, message)) {
        error = std::string("does not compile: ") + message.c_str();
        return false;
    }
    return ReplaceOutput(output, reinterpret_cast<const char*>(chunk.data()), chunk.size(), "the script", nullptr,
                         std::string(), error);
}

namespace {

// The position in this list is the code stored in the rule: "less" is 1 and "at least" is 4. Entry
// 0 is empty because 0 means that no comparison was found.
const char* const kComparisonNames[] = {"", "less", "greater", "at most", "at least"};

// A LogicItem is itself a property set, so "keys" are read directly into it. The other members
// attach a comparison, a negation or an action to a key by its name; whether that key also stands
// in "keys" is not tested. {"keys": {"Gold": 5}, "compare": {"Gold": "at least"}} stores 5 under
// Gold and comparison code 4.
bool ReadItem(yajl_val value, LogicGroup::LogicItem& item, std::string& error, const std::string& where) {
    if (!YAJL_IS_OBJECT(value)) {
        error = where + ": an object was expected";
        return false;
    }
    if (!OnlyMembers(value, {"keys", "compare", "negate", "act"}, error, where)) return false;
    yajl_val keys = SampleJsonMember(value, "keys");
    if (!keys || !YAJL_IS_OBJECT(keys) || keys->u.object.len == 0) {
        error = where + ": \"keys\" must be an object with at least one key";
        return false;
    }
    if (!ReadSet(keys, item, 0, error, where)) return false;
    if (yajl_val compare = SampleJsonMember(value, "compare")) {
        if (!YAJL_IS_OBJECT(compare)) {
            error = where + ": \"compare\" must be an object";
            return false;
        }
        for (size_t i = 0; i < compare->u.object.len; ++i) {
            // Gives null for a value that is no text; the code then stays 0 and the value is
            // refused along with unknown words.
            const char* how = YAJL_GET_STRING(compare->u.object.values[i]);
            int32_t code = 0;
            for (int32_t c = 1; c <= 4; ++c)
                if (how && std::strcmp(how, kComparisonNames[c]) == 0) code = c;
            if (!code) {
                error = where + ": a comparison is \"less\", \"greater\", \"at most\" or \"at least\"";
                return false;
            }
            item.mKeyComparisonList[Symbol(compare->u.object.keys[i])] = code;
        }
    }
    if (yajl_val negate = SampleJsonMember(value, "negate")) {
        if (!YAJL_IS_ARRAY(negate)) {
            error = where + ": \"negate\" must be an array of key names";
            return false;
        }
        for (size_t i = 0; i < negate->u.array.len; ++i) {
            const char* key = YAJL_GET_STRING(negate->u.array.values[i]);
            if (!key) {
                error = where + ": \"negate\" must be an array of key names";
                return false;
            }
            item.mKeyNegateList[Symbol(key)] = true;
        }
    }
    if (yajl_val act = SampleJsonMember(value, "act")) {
        if (!YAJL_IS_OBJECT(act)) {
            error = where + ": \"act\" must be an object";
            return false;
        }
        for (size_t i = 0; i < act->u.object.len; ++i) {
            const char* how = YAJL_GET_STRING(act->u.object.values[i]);
            // 0 serves as "not recognised", so this depends on neither action having the value 0.
            const int32_t code = how && std::strcmp(how, "add") == 0        ? LogicGroup::eAdd
                                 : how && std::strcmp(how, "subtract") == 0 ? LogicGroup::eSubtract
                                                                             : 0;
            if (!code) {
                error = where + ": an action is \"add\" or \"subtract\"";
                return false;
            }
            item.mKeyActionList[Symbol(act->u.object.keys[i])] = code;
        }
    }
    return true;
}

// Reads one of a rule's three parts. "any" set to true means one item is enough, any other value
// means all are needed, and without the member the group keeps its default. A group without
// "items" is valid and empty.
bool ReadGroup(yajl_val value, LogicGroup& group, std::string& error, const std::string& where) {
    if (!YAJL_IS_OBJECT(value)) {
        error = where + ": an object was expected";
        return false;
    }
    if (!OnlyMembers(value, {"any", "items"}, error, where)) return false;
    if (yajl_val any = SampleJsonMember(value, "any")) group.mOperator = YAJL_IS_TRUE(any) ? LogicGroup::eAny : LogicGroup::eAll;
    yajl_val items = SampleJsonMember(value, "items");
    if (!items) return true;
    if (!YAJL_IS_OBJECT(items)) {
        error = where + ": \"items\" must be an object of targets";
        return false;
    }
    for (size_t i = 0; i < items->u.object.len; ++i) {
        const String target(items->u.object.keys[i]);
        // The subscript creates the item under its target's name, and the item keeps that name as
        // well. A target given twice leads to the same item, where ReadSet then refuses a repeated
        // key.
        LogicGroup::LogicItem& item = group.mItems[target];
        item.mName = target;
        if (!ReadItem(items->u.object.values[i], item, error, where + " item \"" + target.c_str() + "\"")) return false;
    }
    return true;
}

// Shared by the rule sets and by the Wait and Logic nodes of dialogs, which pass a name made from
// the node. All parts are optional; a part that is left out stays as the Rule constructor made it.
bool ReadRule(yajl_val value, const std::string& name, Rule& rule, std::string& error) {
    const std::string where = "rule \"" + name + "\"";
    if (!YAJL_IS_OBJECT(value)) {
        error = where + ": an object was expected";
        return false;
    }
    if (!OnlyMembers(value, {"if", "then", "else", "once", "runtime"}, error, where)) return false;
    rule.mName = String(name);
    // The default follows from the name: the rule "open door" gets "rule_open door.prop". A
    // "runtime" member replaces it and must not be empty.
    rule.mRuntimePropName = String("rule_" + name + ".prop");
    if (yajl_val runtime = SampleJsonMember(value, "runtime")) {
        if (!YAJL_IS_STRING(runtime) || !*YAJL_GET_STRING(runtime)) {
            error = where + ": \"runtime\" must be a name";
            return false;
        }
        rule.mRuntimePropName = String(YAJL_GET_STRING(runtime));
    }
    if (yajl_val once = SampleJsonMember(value, "once"); once && YAJL_IS_TRUE(once)) rule.mFlags.Set(Rule::eDeactivateAfterFiring);
    if (yajl_val group = SampleJsonMember(value, "if"); group && !ReadGroup(group, rule.mConditions, error, where + " if"))
        return false;
    if (yajl_val group = SampleJsonMember(value, "then"); group && !ReadGroup(group, rule.mActions, error, where + " then"))
        return false;
    if (yajl_val group = SampleJsonMember(value, "else"); group && !ReadGroup(group, rule.mElse, error, where + " else"))
        return false;
    return true;
}

} // namespace

// The top level maps rule names to rules, and at least one is needed. The comparison after reading
// back goes by the number of rules.
bool BuildRuleSetFile(const std::string& source, const std::string& output, std::string& error) {
    std::string text;
    if (!ReadWholeFile(source, text, error)) return false;
    SampleJsonTree tree = ParseSampleJson(text, error);
    if (!tree) return false;
    if (!YAJL_IS_OBJECT(tree.get()) || tree->u.object.len == 0) {
        error = "the top level must be an object of rules by name";
        return false;
    }
    Rules rules;
    for (size_t i = 0; i < tree->u.object.len; ++i) {
        Rule* rule = EngineNew<Rule>();
        if (!rule) {
            error = "out of memory";
            return false;
        }
        const std::string name = tree->u.object.keys[i];
        if (!ReadRule(tree->u.object.values[i], name, *rule, error)) {
            // The rule belongs to this function until AddRule takes it, so a refused one has to be
            // released here.
            EngineDelete(rule);
            return false;
        }
        rules.AddRule(String(name), rule);
    }
    std::vector<char> bytes = StoredBytes(&rules, TypeDescriptionOf<Rules>(), output);
    if (bytes.empty()) {
        error = "the rule set could not be written";
        return false;
    }
    // Checked by reading it back before it replaces the output.
    {
        Rules read;
        // The ".check" name labels a memory stream and no such file is written. Since the
        // comparison happens here, ReplaceOutput gets no check of its own.
        if (!ReadStoredBytes(bytes.data(), bytes.size(), output + ".check", &read, TypeDescriptionOf<Rules>()) ||
            read.mRuleMap.size() != rules.mRuleMap.size()) {
            error = "the written rule set does not read back";
            return false;
        }
    }
    return ReplaceOutput(output, bytes.data(), bytes.size(), "the rule set", nullptr, std::string(), error);
}

namespace {

// Appends to names and refuses empty texts, since the callers turn the names into symbols or
// resource addresses. An empty array is accepted and adds nothing. Positions in messages count
// from 0.
bool ReadNameList(yajl_val value, std::vector<std::string>& names, std::string& error, const std::string& what) {
    if (!YAJL_IS_ARRAY(value)) {
        error = what + ": an array of names was expected";
        return false;
    }
    for (size_t i = 0; i < value->u.array.len; ++i) {
        yajl_val item = value->u.array.values[i];
        if (!YAJL_IS_STRING(item) || !*YAJL_GET_STRING(item)) {
            error = what + " " + std::to_string(i) + ": a name was expected";
            return false;
        }
        names.push_back(YAJL_GET_STRING(item));
    }
    return true;
}

// Creates the agent's record in the scene and fills its property set from "props" and "parents".
// given gathers the names from the source list, so a second record of the same name is caught
// before CreateAgentInfo is asked.
bool ReadAgentRecord(yajl_val value, Scene& scene, std::set<std::string>& given, std::string& error,
                     const std::string& where) {
    if (!YAJL_IS_OBJECT(value)) {
        error = where + ": an agent is an object";
        return false;
    }
    if (!OnlyMembers(value, {"name", "parents", "props"}, error, where)) return false;
    yajl_val name = SampleJsonMember(value, "name");
    if (!name || !YAJL_IS_STRING(name) || !*YAJL_GET_STRING(name)) {
        error = where + ": \"name\" must be a text that is not empty";
        return false;
    }
    const std::string agentName = YAJL_GET_STRING(name);
    // insert reports through second whether the name is new, so test and entry are one step.
    if (!given.insert(agentName).second) {
        error = where + ": the agent \"" + agentName + "\" is given twice";
        return false;
    }
    Scene::AgentInfo* info = scene.CreateAgentInfo(String(agentName.c_str()));
    if (!info) {
        error = "out of memory";
        return false;
    }
    const std::string what = where + " (\"" + agentName + "\")";
    if (yajl_val props = SampleJsonMember(value, "props")) {
        if (!YAJL_IS_OBJECT(props)) {
            error = what + ": \"props\" must be an object of keys";
            return false;
        }
        // The keys go into the record's own set. CheckAttachments later looks for the "Scene: ..."
        // keys there.
        if (!ReadSet(props, info->mAgentSceneProps, 0, error, what)) return false;
    }
    if (yajl_val parents = SampleJsonMember(value, "parents")) {
        std::vector<std::string> names;
        if (!ReadNameList(parents, names, error, what + " parent")) return false;
        // The classes are named, not loaded: the set stores its parents by name.
        for (const std::string& parent : names) {
            Handle<PropertySet> handle{ResourceAddress(Symbol(parent.c_str()))};
            if (handle.IsEmpty()) {
                error = what + ": the parent \"" + parent + "\" could not be named";
                return false;
            }
            info->mAgentSceneProps.mParentList.push_back(handle);
        }
    }
    return true;
}

// The agent a record starts attached to, or empty.
std::string AttachTarget(Scene::AgentInfo& info) {
    // Both defaults mean "not attached". An agent marked as attached but without a carrier's name
    // gives an empty text as well, so callers see it as free. Only keys on the record itself
    // count; what a parent set might say is left out, as the parents are not loaded.
    bool attached = false;
    String target;
    info.mAgentSceneProps.GetKeyValue<bool>(Symbol("Scene: Attached"), attached, PropertySet::eOwnKeysOnly);
    if (!attached) return std::string();
    info.mAgentSceneProps.GetKeyValue<String>(Symbol("Scene: Attach Agent"), target, PropertySet::eOwnKeysOnly);
    return target.c_str();
}

// Every start attachment names an agent of the scene, and following them never comes back to where it began.
bool CheckAttachments(Scene& scene, std::string& error) {
    // Besides checking, this fills in the attach node where it is absent, so it has to run before
    // the scene is written. The flag ok is needed because ForEach goes on after a return from the
    // lambda; later agents then return at once and the first message is kept.
    bool ok = true;
    scene.mAgentList.ForEach([&](Scene::AgentInfo* info) {
        if (!ok) return;
        // Holds the names met on the walk from this agent. With a on b, b on c and c on b, the
        // walk from a meets b a second time and stops, so a ring is found even if the starting
        // agent is not part of it.
        std::set<std::string> seen{info->mAgentName.c_str()};
        for (Scene::AgentInfo* at = info; at;) {
            const std::string target = AttachTarget(*at);
            if (target.empty()) break;
            Scene::AgentInfo* next = scene.FindAgentInfo(Symbol(target.c_str()));
            if (!next) {
                error = std::string("\"") + at->mAgentName.c_str() + "\" is attached to \"" + target +
                        "\", which is no agent of the scene";
                ok = false;
                return;
            }
            // An agent hangs on the root node of its carrier unless the record names another node.
            if (!at->mAgentSceneProps.ExistKey(Symbol("Scene: Attach Node"), false))
                at->mAgentSceneProps.SetKeyValue<Symbol>(Symbol("Scene: Attach Node"), Symbol(target.c_str()), true);
            if (!seen.insert(target).second) {
                error = std::string("the attachments of \"") + info->mAgentName.c_str() + "\" go round in a ring";
                ok = false;
                return;
            }
            at = next;
        }
    });
    return ok;
}

// The scene as a resource load reads it from the file: false when it does not read back with its records.
bool SceneReadsBack(const std::string& path, int32_t records) {
    // records includes the scene's own agent, so a source with 3 agents has to load with 4.
    Scene read;
    return ReadStoredFile(path, &read, TypeDescriptionOf<Scene>()) && read.mAgentList.GetCount() == records;
}

// Serialises the finished scene and replaces the output after SceneReadsBack has counted its
// agents in the fresh file.
bool WriteScene(Scene& scene, const std::string& output, std::string& error) {
    const std::vector<char> bytes = StoredBytes(&scene, TypeDescriptionOf<Scene>(), output);
    if (bytes.empty()) {
        error = "the scene could not be written";
        return false;
    }
    const int32_t records = scene.mAgentList.GetCount();
    return ReplaceOutput(
        output, bytes.data(), bytes.size(), "the scene",
        [&](const std::string& fresh) { return SceneReadsBack(fresh, records); }, "the written scene does not read back",
        error);
}

} // namespace

// Builds the scene in a fixed order: its own agent, the flags and references, then the listed
// agents, then the check of attachments, which needs all agents to be there. The handle table is
// declared before the scene and so outlives the scene's handles.
bool BuildSceneFile(const std::string& source, const std::string& output, std::string& error) {
    std::string text;
    if (!ReadWholeFile(source, text, error)) return false;
    SampleJsonTree tree = ParseSampleJson(text, error);
    if (!tree) return false;
    if (!YAJL_IS_OBJECT(tree.get())) {
        error = "the top level must be an object with \"agents\"";
        return false;
    }
    if (!OnlyMembers(tree.get(), {"hidden", "references", "agents"}, error, "the scene")) return false;
    HandleTableScope table;
    if (!table.Ok()) {
        error = "the handle table could not be made";
        return false;
    }
    Scene scene;
    // The scene is named after its file; its own agent carries that name and comes first.
    const std::string sceneName = std::filesystem::path(output).filename().string();
    scene.mName = String(sceneName.c_str());
    if (!scene.CreateAgentInfo(scene.mName)) {
        error = "out of memory";
        return false;
    }
    if (yajl_val hidden = SampleJsonMember(tree.get(), "hidden")) {
        if (!YAJL_IS_TRUE(hidden) && !YAJL_IS_FALSE(hidden)) {
            error = "\"hidden\": true or false was expected";
            return false;
        }
        scene.mbHidden = YAJL_IS_TRUE(hidden);
    }
    if (yajl_val references = SampleJsonMember(tree.get(), "references")) {
        std::vector<std::string> names;
        if (!ReadNameList(references, names, error, "reference")) return false;
        for (const std::string& name : names) {
            HandleLock<Scene>* handle = scene.mReferencedScenes.AddElement();
            if (!handle) {
                error = "out of memory";
                return false;
            }
            // Just the address of the referenced scene is recorded; a scene that has not been
            // built yet can be named.
            handle->SetName(ResourceAddress(Symbol(name.c_str())));
        }
    }
    yajl_val agents = SampleJsonMember(tree.get(), "agents");
    if (!agents || !YAJL_IS_ARRAY(agents)) {
        error = "\"agents\": an array of agents was expected";
        return false;
    }
    std::set<std::string> given;
    for (size_t i = 0; i < agents->u.array.len; ++i)
        if (!ReadAgentRecord(agents->u.array.values[i], scene, given, error, "agent " + std::to_string(i)))
            return false;
    if (!CheckAttachments(scene, error)) return false;
    return WriteScene(scene, output, error);
}

// ---- Animations ----------------------------------------------------------------------------------------

namespace {

// The ReadKeyValue overloads differ in the type of out. ReadKeyedValue calls them with its own T,
// so supporting another kind of track means adding an overload here.
bool ReadKeyValue(yajl_val value, float& out, std::string& error, const std::string& what) {
    return ReadFloat(value, out, error, what);
}

// Also used for the position part of a Transform, by the overload below.
bool ReadKeyValue(yajl_val value, Vector3& out, std::string& error, const std::string& what) {
    float xyz[3];
    if (!ReadFloats(value, xyz, 3, error, what)) return false;
    out = Vector3(xyz[0], xyz[1], xyz[2]);
    return true;
}

// A position [x, y, z], or a position and a rotation [[x, y, z], [x, y, z, w]].
bool ReadKeyValue(yajl_val value, Transform& out, std::string& error, const std::string& what) {
    // The two forms are told apart by the first entry: a bare position begins with a number, the
    // longer form with an array. [1, 2] fits neither, goes on as a position and is refused there
    // for its length.
    if (YAJL_IS_ARRAY(value) && value->u.array.len == 2 && YAJL_IS_ARRAY(value->u.array.values[0])) {
        float rotation[4];
        if (!ReadKeyValue(value->u.array.values[0], out.mTrans, error, what + " position") ||
            !ReadFloats(value->u.array.values[1], rotation, 4, error, what + " rotation"))
            return false;
        out.mRot = Quaternion(rotation[0], rotation[1], rotation[2], rotation[3]);
        const float length = std::sqrt(out.mRot.Dot(out.mRot));
        // Written as a negated comparison, so a length that is not a number is refused too. The
        // scaling below then makes [0, 2, 0, 0] into [0, 1, 0, 0].
        if (!(length > 1e-6f)) {
            error = what + ": the rotation has no length";
            return false;
        }
        out.mRot = out.mRot * (1.0f / length);
        return true;
    }
    out.mRot = Quaternion();
    return ReadKeyValue(value, out.mTrans, error, what);
}

// Serves the style idle track of chores, whose keys are class names.
bool ReadKeyValue(yajl_val value, String& out, std::string& error, const std::string& what) {
    if (!YAJL_IS_STRING(value)) {
        error = what + ": a text was expected";
        return false;
    }
    out = String(YAJL_GET_STRING(value));
    return true;
}

// Accepts a name or a number. The position in kNames is added to eTangentStepped, so the list must
// follow the order of the engine's constants without gaps: "smooth" is two after stepped. Numbers
// are checked against the same range.
bool ReadTangent(yajl_val value, int32_t& out, std::string& error, const std::string& what) {
    static const char* const kNames[] = {"stepped", "knot", "smooth", "flat"};
    if (const char* text = YAJL_GET_STRING(value)) {
        for (int32_t i = 0; i < 4; ++i)
            if (std::strcmp(text, kNames[i]) == 0) {
                out = eTangentStepped + i;
                return true;
            }
        error = what + ": the tangent \"" + text + "\" is none of stepped, knot, smooth, flat";
        return false;
    }
    if (!ReadInt(value, out, error, what)) return false;
    if (out < eTangentStepped || out > eTangentFlat) {
        error = what + ": the tangent " + std::to_string(out) + " is not from 1 to 4";
        return false;
    }
    return true;
}

// The keys [[time, value, tangent], ...] (the tangent may be left out: knot), in time order.
template <class T>
AnimationValueInterfaceBase* ReadKeyedValue(yajl_val keys, std::string& error, const std::string& where) {
    // SampleJsonMember gives null for absent keys, which the array test refuses here, so callers
    // pass the lookup on unchecked. The result belongs to the caller; until it is released at the
    // end, a refused key lets the unique_ptr destroy the half-filled track.
    if (!YAJL_IS_ARRAY(keys) || keys->u.array.len == 0) {
        error = where + ": \"keys\" must be a non-empty array of [time, value, tangent]";
        return nullptr;
    }
    std::unique_ptr<KeyframedValue<T>> value(new KeyframedValue<T>());
    if (!value) {
        error = "out of memory";
        return nullptr;
    }
    // Minus infinity lets the first key have any time, a negative one included. Later keys may
    // repeat a time but not go back: 0, 1, 1, 2 passes and 0, 2, 1 is refused.
    float previous = -std::numeric_limits<float>::infinity();
    for (size_t i = 0; i < keys->u.array.len; ++i) {
        const std::string what = where + " key " + std::to_string(i);
        yajl_val key = keys->u.array.values[i];
        if (!YAJL_IS_ARRAY(key) || key->u.array.len < 2 || key->u.array.len > 3) {
            error = what + ": [time, value] or [time, value, tangent] was expected";
            return nullptr;
        }
        float time = 0.0f;
        T keyValue{};
        int32_t tangent = eTangentKnot;
        // The tangent is read only from a three-part key. With two parts it keeps the knot preset
        // above.
        if (!ReadFloat(key->u.array.values[0], time, error, what + " time") ||
            !ReadKeyValue(key->u.array.values[1], keyValue, error, what) ||
            (key->u.array.len == 3 && !ReadTangent(key->u.array.values[2], tangent, error, what)))
            return nullptr;
        if (time < previous) {
            error = what + ": the keys are not in time order";
            return nullptr;
        }
        previous = time;
        if (!value->AddSample(time, keyValue, tangent)) {
            error = what + ": the key could not be added";
            return nullptr;
        }
    }
    return value.release();
}

// A whole-pose track: its bone names, and keys of one transform per bone ([time, [transforms], tangent]).
AnimationValueInterfaceBase* ReadPoseValue(yajl_val bones, yajl_val keys, std::string& error, const std::string& where) {
    // Reads the bones first, because their number fixes how many transforms a key must have. The
    // caller owns the returned track, as with ReadKeyedValue.
    if (!bones || !YAJL_IS_ARRAY(bones) || bones->u.array.len == 0) {
        error = where + ": \"bones\" must be a non-empty array of bone names";
        return nullptr;
    }
    auto value = std::make_unique<SkeletonPoseValue>();
    for (size_t b = 0; b < bones->u.array.len; ++b) {
        const char* name = YAJL_GET_STRING(bones->u.array.values[b]);
        // An entry that is no text or is empty takes the null branch without adding an element, so
        // the bad name and a failed allocation share the message below.
        SkeletonPoseValue::BoneEntry* entry = name && *name ? value->mBones.AddElement() : nullptr;
        if (!entry) {
            error = where + ": bone " + std::to_string(b) + " must be a name";
            return nullptr;
        }
        entry->mName = Symbol(name);
    }
    if (!keys || !YAJL_IS_ARRAY(keys) || keys->u.array.len == 0) {
        error = where + ": \"keys\" must be a non-empty array of [time, [one transform per bone], tangent]";
        return nullptr;
    }
    float previous = -std::numeric_limits<float>::infinity();
    for (size_t i = 0; i < keys->u.array.len; ++i) {
        yajl_val key = keys->u.array.values[i];
        const std::string what = where + " key " + std::to_string(i);
        // The parts are tested from the outside in, so the later conditions can read the inner
        // array's length. For two bones a key looks like [0.5, [[0, 1, 0], [0, 2, 0]], "smooth"].
        if (!YAJL_IS_ARRAY(key) || key->u.array.len < 2 || key->u.array.len > 3 || !YAJL_IS_ARRAY(key->u.array.values[1]) ||
            key->u.array.values[1]->u.array.len != bones->u.array.len) {
            error = what + ": [time, [one transform per bone], tangent] was expected";
            return nullptr;
        }
        float time = 0.0f;
        int32_t tangent = eTangentKnot;
        if (!ReadFloat(key->u.array.values[0], time, error, what + " time") ||
            (key->u.array.len == 3 && !ReadTangent(key->u.array.values[2], tangent, error, what)))
            return nullptr;
        if (time < previous) {
            error = what + ": the keys are not in time order";
            return nullptr;
        }
        previous = time;
        SkeletonPoseValue::Sample* sample = value->mSamples.AddElement();
        if (!sample) {
            error = "out of memory";
            return nullptr;
        }
        sample->mTime = time;
        yajl_val transforms = key->u.array.values[1];
        for (size_t b = 0; b < transforms->u.array.len; ++b) {
            Transform t;
            if (!ReadKeyValue(transforms->u.array.values[b], t, error, what + " bone " + std::to_string(b))) return nullptr;
            // A key has one tangent in the source, but the sample keeps one per bone, so it is
            // pushed along with each transform and both arrays have the length of the bone list.
            if (!sample->mValues.Push(t) || !sample->mTangents.Push(tangent)) {
                error = "out of memory";
                return nullptr;
            }
        }
    }
    // Called after the last sample has its time; adding or moving samples later would need it
    // again.
    value->UpdateRecipTimes();
    return value.release();
}

// Makes one named track of an animation. The type text picks the reader, and the name, flags and
// kind are set afterwards, as they are common to all tracks. Null means error is set; otherwise
// the caller owns the result.
AnimationValueInterfaceBase* ReadAnimatedValue(yajl_val object, std::string& error, const std::string& where) {
    if (!YAJL_IS_OBJECT(object)) {
        error = where + ": an object was expected";
        return nullptr;
    }
    if (!OnlyMembers(object, {"name", "type", "kind", "flags", "keys", "bones"}, error, where)) return nullptr;
    const char* name = YAJL_GET_STRING(SampleJsonMember(object, "name"));
    const char* type = YAJL_GET_STRING(SampleJsonMember(object, "type"));
    if (!name || !*name || !type) {
        error = where + ": \"name\" and \"type\" must be texts";
        return nullptr;
    }
    int32_t kind = 0, flags = 0;
    if (yajl_val k = SampleJsonMember(object, "kind")) {
        if (!ReadInt(k, kind, error, where + " kind")) return nullptr;
        if (kind < 0 || kind > 255) {
            error = where + ": the kind must be from 0 to 255";
            return nullptr;
        }
    }
    if (yajl_val f = SampleJsonMember(object, "flags"); f && !ReadInt(f, flags, error, where + " flags")) return nullptr;
    // Flags and kind share one 32-bit word, with the kind in the top byte. Flags that reach into
    // it would mix with the kind set below, so they are refused. The limit of 255 on the kind is
    // the size of that byte.
    if ((uint32_t(flags) & AnimationValueInterfaceBase::eValueKindMask) != 0) {
        error = where + ": the flags' top byte is the kind's";
        return nullptr;
    }
    AnimationValueInterfaceBase* value = nullptr;
    const std::string what = where + " \"" + name + "\"";
    if (std::strcmp(type, "float") == 0) value = ReadKeyedValue<float>(SampleJsonMember(object, "keys"), error, what);
    else if (std::strcmp(type, "Vector3") == 0) value = ReadKeyedValue<Vector3>(SampleJsonMember(object, "keys"), error, what);
    else if (std::strcmp(type, "Transform") == 0) value = ReadKeyedValue<Transform>(SampleJsonMember(object, "keys"), error, what);
    else if (std::strcmp(type, "SkeletonPose") == 0) value = ReadPoseValue(SampleJsonMember(object, "bones"), SampleJsonMember(object, "keys"), error, what);
    else error = what + ": the type \"" + type + "\" is none of float, Vector3, Transform, SkeletonPose";
    // "bones" is an allowed member for all types, so its misuse has to be caught by hand. The
    // track exists already at this point and must be deleted before the message is returned.
    if (value && SampleJsonMember(object, "bones") && std::strcmp(type, "SkeletonPose") != 0) {
        delete value;
        value = nullptr;
        error = what + ": only a SkeletonPose track names \"bones\"";
    }
    if (!value) return nullptr;
    value->mName = Symbol(name);
    // The flags are added to those the track's constructor set, and SetValueKind then fills in the
    // top byte.
    value->mFlags |= uint32_t(flags);
    value->SetValueKind(kind);
    // A pose track's bones are homogeneous (in the skeleton's own scale) when its flags say so: the pose then
    // shares its bones' space with the single-bone tracks a chore plays, which must be homogeneous.
    if (auto* pose = dynamic_cast<SkeletonPoseValue*>(value); pose && (flags & AnimationValueInterfaceBase::eValueNoNameCollect))
        for (int32_t b = 0; b < pose->mBones.GetSize(); ++b) pose->mBones[b].mFlags |= SkeletonPoseValue::BoneEntry::eHomogeneous;
    return value;
}

// The animation as a resource load reads it from the file: false when it does not read back whole.
bool AnimationReadsBack(const std::string& path, int32_t values, float length) {
    // The length is compared exactly: it is stored as the float it is in memory, so it should come
    // back bit for bit.
    Animation read;
    return ReadStoredFile(path, &read, TypeDescriptionOf<Animation>()) && read.mValues.GetSize() == values &&
           read.mLength == length;
}

} // namespace

// Reads the length and the tracks, then writes the animation named after its file. The key times
// are not compared with the length here.
bool BuildAnimationFile(const std::string& source, const std::string& output, std::string& error) {
    std::string text;
    if (!ReadWholeFile(source, text, error)) return false;
    SampleJsonTree tree = ParseSampleJson(text, error);
    if (!tree) return false;
    if (!YAJL_IS_OBJECT(tree.get())) {
        error = "the top level must be an object with \"length\" and \"values\"";
        return false;
    }
    if (!OnlyMembers(tree.get(), {"length", "values"}, error, "the animation")) return false;
    Animation animation;
    yajl_val length = SampleJsonMember(tree.get(), "length");
    if (!length || !ReadFloat(length, animation.mLength, error, "length")) {
        if (!length) error = "the animation needs a \"length\"";
        return false;
    }
    if (animation.mLength < 0.0f) {
        error = "length: an animation cannot last less than nothing";
        return false;
    }
    yajl_val values = SampleJsonMember(tree.get(), "values");
    if (!YAJL_IS_ARRAY(values)) {
        error = "the animation needs \"values\", an array";
        return false;
    }
    for (size_t i = 0; i < values->u.array.len; ++i) {
        AnimationValueInterfaceBase* value = ReadAnimatedValue(values->u.array.values[i], error, "value " + std::to_string(i));
        if (!value) return false;
        // A successful AddValue passes the track to the animation. When it fails, the track is
        // still owned here and is deleted.
        if (!animation.AddValue(value)) {
            delete value;
            error = "out of memory";
            return false;
        }
    }
    animation.mName = Symbol(std::filesystem::path(output).filename().string().c_str());
    // Taken before the write, to be compared by AnimationReadsBack with the animation loaded from
    // the fresh file.
    const int32_t count = animation.mValues.GetSize();
    const float seconds = animation.mLength;
    const std::vector<char> bytes = StoredBytes(&animation, TypeDescriptionOf<Animation>(), output);
    if (bytes.empty()) {
        error = "the animation could not be written";
        return false;
    }
    return ReplaceOutput(
        output, bytes.data(), bytes.size(), "the animation",
        [&](const std::string& fresh) { return AnimationReadsBack(fresh, count, seconds); },
        "the written animation does not read back", error);
}

namespace {

// One bone of a ".skl.json" file into the entry; its parent's name goes to `parent` (empty: the root).
bool ReadBone(yajl_val bone, Skeleton::Entry& entry, std::string& parent, std::string& error, const std::string& where) {
    // Fills one entry; members left out keep the values of a new entry. The parent stays a name at
    // this stage, because it may be listed further down, and BuildSkeletonFile turns it into an
    // index later.
    if (!YAJL_IS_OBJECT(bone)) {
        error = where + ": an object was expected";
        return false;
    }
    if (!OnlyMembers(bone, {"name", "parent", "pos", "rot", "animScale", "groups", "constraint"}, error, where))
        return false;
    const char* name = YAJL_GET_STRING(SampleJsonMember(bone, "name"));
    if (!name || !*name) {
        error = where + ": \"name\" must be a text";
        return false;
    }
    entry.mJointName = Symbol(name);
    if (yajl_val p = SampleJsonMember(bone, "parent")) {
        if (!YAJL_IS_STRING(p)) {
            error = where + ": \"parent\" must be a bone's name";
            return false;
        }
        parent = YAJL_GET_STRING(p);
    }
    // One buffer shared by the members below; each read fills just as many places as it asks for,
    // and they are copied out before the next read.
    float v[4];
    if (yajl_val pos = SampleJsonMember(bone, "pos")) {
        if (!ReadFloats(pos, v, 3, error, where + " pos")) return false;
        entry.mLocalPos = Vector3(v[0], v[1], v[2]);
    }
    if (yajl_val rot = SampleJsonMember(bone, "rot")) {
        if (!ReadFloats(rot, v, 4, error, where + " rot")) return false;
        const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2] + v[3] * v[3]);
        if (length < 1e-6f) {
            error = where + ": the rotation has no length";
            return false;
        }
        // Scaled to length 1, so the source may give a rotation by proportion: [0, 1, 0, 1]
        // becomes about [0, 0.707, 0, 0.707], a quarter turn about y.
        entry.mLocalQuat = Quaternion(v[0] / length, v[1] / length, v[2] / length, v[3] / length);
    }
    if (yajl_val scale = SampleJsonMember(bone, "animScale")) {
        if (!ReadFloats(scale, v, 3, error, where + " animScale")) return false;
        entry.mAnimTranslationScale = Vector3(v[0], v[1], v[2]);
    }
    if (yajl_val groups = SampleJsonMember(bone, "groups")) {
        if (!YAJL_IS_OBJECT(groups)) {
            error = where + ": \"groups\" is an object of group weights";
            return false;
        }
        for (size_t i = 0; i < groups->u.object.len; ++i) {
            float weight = 0.0f;
            if (!ReadFloat(groups->u.object.values[i], weight, error, where + " group")) return false;
            entry.mResourceGroupMembership[String(groups->u.object.keys[i])] = weight;
        }
    }
    if (yajl_val constraint = SampleJsonMember(bone, "constraint")) {
        const std::string what = where + " constraint";
        if (!YAJL_IS_OBJECT(constraint) || !OnlyMembers(constraint, {"type", "axis", "range"}, error, what)) {
            // OnlyMembers leaves a message when it was the one to refuse; an empty error means
            // that the value was no object at all.
            if (error.empty()) error = what + ": an object was expected";
            return false;
        }
        const char* type = YAJL_GET_STRING(SampleJsonMember(constraint, "type"));
        if (!type || (std::strcmp(type, "hinge") != 0 && std::strcmp(type, "ball") != 0)) {
            error = what + ": \"type\" is \"hinge\" or \"ball\"";
            return false;
        }
        entry.mConstraints.mBoneType = std::strcmp(type, "hinge") == 0 ? BoneContraints::eBoneType_Hinge
                                                                       : BoneContraints::eBoneType_Ball;
        if (yajl_val axis = SampleJsonMember(constraint, "axis")) {
            if (!ReadFloats(axis, v, 3, error, what + " axis")) return false;
            entry.mConstraints.mHingeAxis = Vector3(v[0], v[1], v[2]);
        }
        if (yajl_val range = SampleJsonMember(constraint, "range")) {
            // Three pairs, one for each axis. The order of min and max within a pair is not
            // checked.
            if (!YAJL_IS_ARRAY(range) || range->u.array.len != 3) {
                error = what + ": \"range\" is three [min, max] pairs in radians";
                return false;
            }
            for (size_t a = 0; a < 3; ++a) {
                if (!ReadFloats(range->u.array.values[a], v, 2, error, what + " range")) return false;
                entry.mConstraints.mAxisRange[int32_t(a)].min = v[0];
                entry.mConstraints.mAxisRange[int32_t(a)].max = v[1];
            }
        }
    }
    return true;
}

// Loads the skeleton from the fresh file and compares the number of bones.
bool SkeletonReadsBack(const std::string& path, int32_t bones) {
    Skeleton read;
    return ReadStoredFile(path, &read, TypeDescriptionOf<Skeleton>()) && read.GetEntryCount() == bones;
}

} // namespace

// Works in two passes: the first reads the bones and collects their names, the second resolves the
// parents to indices, so a child may stand before its parent. The engine's check for rings comes
// last, when the indices are complete.
bool BuildSkeletonFile(const std::string& source, const std::string& output, std::string& error) {
    std::string text;
    if (!ReadWholeFile(source, text, error)) return false;
    SampleJsonTree tree = ParseSampleJson(text, error);
    if (!tree) return false;
    if (!YAJL_IS_OBJECT(tree.get()) || !OnlyMembers(tree.get(), {"bones"}, error, "the skeleton")) {
        if (error.empty()) error = "the top level must be an object with \"bones\"";
        return false;
    }
    yajl_val bones = SampleJsonMember(tree.get(), "bones");
    if (!bones || !YAJL_IS_ARRAY(bones)) {
        error = "\"bones\" must be an array";
        return false;
    }
    Skeleton skeleton;
    std::vector<std::string> names, parents;
    for (size_t i = 0; i < bones->u.array.len; ++i) {
        Skeleton::Entry* entry = skeleton.mEntries.AddElement();
        if (!entry) {
            error = "out of memory";
            return false;
        }
        std::string parent;
        if (!ReadBone(bones->u.array.values[i], *entry, parent, error, "bone " + std::to_string(i))) return false;
        // The name is taken back from the symbol, and both the search for repeats and the one for
        // parents use this text.
        const std::string name = entry->mJointName.ToNameText();
        if (std::find(names.begin(), names.end(), name) != names.end()) {
            error = "bone \"" + name + "\" is named twice";
            return false;
        }
        names.push_back(name);
        parents.push_back(parent);
    }
    for (size_t i = 0; i < names.size(); ++i) {
        // A bone without a parent keeps the parent index of a new entry and is a root. More than
        // one root is accepted here.
        if (parents[i].empty()) continue;
        const auto found = std::find(names.begin(), names.end(), parents[i]);
        // A bone that names itself is caught here with its own message. Longer rings, such as a
        // below b below a, are left to CheckParents.
        if (found == names.end() || size_t(found - names.begin()) == i) {
            error = "bone \"" + names[i] + "\": " +
                    (found == names.end() ? "no bone is named \"" + parents[i] + "\"" : std::string("it is its own parent"));
            return false;
        }
        // With the bones root, spine and head, where head names spine, the entry for head gets
        // index 1. Index and name are stored together.
        skeleton.mEntries[int32_t(i)].mParentIndex = int32_t(found - names.begin());
        skeleton.mEntries[int32_t(i)].mParentName = Symbol(parents[i].c_str());
    }
    String fault;
    if (!skeleton.CheckParents(&fault)) {
        error = std::string("the bones' parents make a ring: ") + fault.c_str();
        return false;
    }
    const int32_t count = skeleton.GetEntryCount();
    const std::vector<char> bytes = StoredBytes(&skeleton, TypeDescriptionOf<Skeleton>(), output);
    if (bytes.empty()) {
        error = "the skeleton could not be written";
        return false;
    }
    return ReplaceOutput(
        output, bytes.data(), bytes.size(), "the skeleton",
        [&](const std::string& fresh) { return SkeletonReadsBack(fresh, count); }, "the written skeleton does not read back",
        error);
}

namespace {

// The JSON document of a source file, or null with the error.
SampleJsonTree ParseSource(const std::string& source, std::string& error) {
    // Joins reading and parsing for the builders below. As with ParseSampleJson, the top level
    // still has to be tested.
    std::string text;
    if (!ReadWholeFile(source, text, error)) return nullptr;
    return ParseSampleJson(text, error);
}

// Accepts an empty text; callers that need something in it test for that themselves. out keeps its
// value on failure.
bool ReadText(yajl_val value, std::string& out, std::string& error, const std::string& what) {
    if (!YAJL_IS_STRING(value)) {
        error = what + ": a text was expected";
        return false;
    }
    out = YAJL_GET_STRING(value);
    return true;
}

// Flag names of a line (as its description names them) into their bits.
bool ReadLineFlags(yajl_val value, MetaClassDescription* type, uint32_t& bits, std::string& error,
                   const std::string& what) {
    // The accepted names come from the type's own description: the member called "mFlags" lists
    // its flag names and masks. That lets the newer and the older line types share this function.
    // Bits are added to what bits already holds.
    std::vector<std::string> names;
    if (!ReadNameList(value, names, error, what)) return false;
    MetaMemberEntry* member = nullptr;
    for (MetaMemberEntry* m = type->mpFirstMember; m; m = m->mpNextMember)
        if (std::strcmp(m->mName, "mFlags") == 0) member = m;
    for (const std::string& name : names) {
        bool found = false;
        // When the type has no such member, the loop has nothing to run over and each given name
        // is reported as unknown.
        for (MetaFlagValueEntry* flag = member ? member->FirstFlagValue() : nullptr; flag; flag = flag->mpNext)
            if (name == flag->mName) {
                bits |= flag->mMask;
                found = true;
            }
        if (!found) {
            error = what + ": \"" + name + "\" is no flag of a line";
            return false;
        }
    }
    return true;
}

// Writes the object, reads it back into a fresh one of its type, and only then replaces the output.
template <class T>
bool WriteCheckedResource(T& object, const std::string& output, const std::string& what,
                          bool (*same)(const T& written, const T& read), std::string& error) {
    // The common ending of builders that can compare two objects of their type. same is a plain
    // function pointer, so a lambda passed here cannot capture. T needs a default constructor for
    // the copy that is read back.
    std::vector<char> bytes = StoredBytes(&object, TypeDescriptionOf<T>(), output);
    if (bytes.empty()) {
        error = what + " could not be written";
        return false;
    }
    T read;
    // The comparison is made from the bytes in memory, under a stream name ending in ".check". The
    // output is not touched unless it succeeds, and ReplaceOutput then needs no further check.
    if (!ReadStoredBytes(bytes.data(), bytes.size(), output + ".check", &read, TypeDescriptionOf<T>()) ||
        !same(object, read)) {
        error = "the written " + what + " does not read back";
        return false;
    }
    return ReplaceOutput(output, bytes.data(), bytes.size(), what, nullptr, std::string(), error);
}

// One language's wording of a line. "language" is required and has to be known to the engine's
// table, while prefix and text may be left out and are then empty.
bool ReadLocalEntry(yajl_val value, LanguageResLocal& entry, std::string& error, const std::string& where) {
    if (!YAJL_IS_OBJECT(value) || !OnlyMembers(value, {"language", "prefix", "text"}, error, where)) {
        if (error.empty()) error = where + ": an object was expected";
        return false;
    }
    std::string language, prefix, text;
    yajl_val languageValue = SampleJsonMember(value, "language");
    if (!languageValue || !ReadText(languageValue, language, error, where + " language")) {
        if (!languageValue) error = where + ": \"language\" is missing";
        return false;
    }
    const int32_t index = LanguageTable::IndexOfName(Symbol(language.c_str()));
    // The table answers 0 for a name it does not know, so index 0 cannot be chosen from a source.
    if (index == 0) {
        error = where + ": \"" + language + "\" is no language of the engine";
        return false;
    }
    if (yajl_val p = SampleJsonMember(value, "prefix"); p && !ReadText(p, prefix, error, where + " prefix")) return false;
    if (yajl_val t = SampleJsonMember(value, "text"); t && !ReadText(t, text, error, where + " text")) return false;
    entry.mLocalInfo.SetLanguage(index);
    entry.mPrefix = String(prefix.c_str());
    entry.mText = String(text.c_str());
    return true;
}

// Adds one line under an id made from its record number. The database's own number and project
// have to be set before, because MakeLineID is asked for the full id here.
bool ReadNewerLine(yajl_val value, LanguageDB& db, std::string& error, const std::string& where) {
    if (!YAJL_IS_OBJECT(value)) {
        error = where + ": an object was expected";
        return false;
    }
    if (!OnlyMembers(value, {"record", "name", "alias", "voice", "animation", "flags", "entries"}, error, where))
        return false;
    int32_t record = 0;
    yajl_val recordValue = SampleJsonMember(value, "record");
    if (!recordValue || !ReadInt(recordValue, record, error, where + " record")) {
        if (!recordValue) error = where + ": \"record\" is missing";
        return false;
    }
    // Records take the low 12 bits of an id, hence 4095 as the highest. The second test also turns
    // away 0 and negative numbers, which the cast would make large.
    if (!IsValidLineRecordNumber(uint32_t(record)) || record < 1) {
        error = where + ": a record number lies in 1 .. 4095";
        return false;
    }
    const uint32_t id = db.MakeLineID(uint32_t(record));
    if (db.FindByID(id)) {
        error = where + ": record " + std::to_string(record) + " is given twice";
        return false;
    }
    // Entered in the database before the remaining members are read. A later refusal leaves it
    // there half filled, which does no harm as the whole database is then given up.
    LanguageRes& line = db.mLanguageResources[id];
    line.mID = id;
    std::string text;
    if (yajl_val name = SampleJsonMember(value, "name")) {
        if (!ReadText(name, text, error, where + " name")) return false;
        line.mResName = Symbol(text.c_str());
    }
    if (yajl_val alias = SampleJsonMember(value, "alias")) {
        int32_t aliasRecord = 0;
        if (!ReadInt(alias, aliasRecord, error, where + " alias")) return false;
        // An alias is a record number of the same database. It is not looked up, so it may refer
        // to a line that comes later in the source. 0 or less means no alias.
        line.mIDAlias = aliasRecord > 0 ? db.MakeLineID(uint32_t(aliasRecord)) : 0;
    }
    if (yajl_val voice = SampleJsonMember(value, "voice")) {
        if (!ReadText(voice, text, error, where + " voice")) return false;
        line.mhVoiceData = Handle<SoundData>(ResourceAddress(Symbol(text.c_str())));
    }
    if (yajl_val animation = SampleJsonMember(value, "animation")) {
        if (!ReadText(animation, text, error, where + " animation")) return false;
        line.mhAnimation = Handle<Animation>(ResourceAddress(Symbol(text.c_str())));
    }
    if (yajl_val flags = SampleJsonMember(value, "flags")) {
        uint32_t bits = 0;
        if (!ReadLineFlags(flags, TypeDescriptionOf<LanguageRes>(), bits, error, where + " flags")) return false;
        line.mFlags = Flags(bits);
    }
    yajl_val entries = SampleJsonMember(value, "entries");
    if (!entries || !YAJL_IS_ARRAY(entries) || entries->u.array.len == 0) {
        error = where + ": \"entries\": an array of one entry per language was expected";
        return false;
    }
    for (size_t i = 0; i < entries->u.array.len; ++i) {
        LanguageResLocal entry;
        if (!ReadLocalEntry(entries->u.array.values[i], entry, error, where + " entry " + std::to_string(i)))
            return false;
        // Compares with the entries already added, so a second one for the same language is
        // refused instead of hiding the first.
        if (line.FindLocalDataExact(entry.mLocalInfo)) {
            error = where + ": one entry per language";
            return false;
        }
        if (!line.mLocalData.Push(entry)) {
            error = "out of memory";
            return false;
        }
    }
    return true;
}

// Compares the identity of the database and the number of lines, not the lines themselves.
bool SameNewerDatabase(const LanguageDB& written, const LanguageDB& read) {
    return read.miUniqueID == written.miUniqueID && read.mProjectID == written.mProjectID &&
           read.mLanguageResources.size() == written.mLanguageResources.size();
}

bool SameOlderDatabase(const LanguageDatabase& written, const LanguageDatabase& read) {
    return read.mName == written.mName && read.mLanguageResources.size() == written.mLanguageResources.size();
}

} // namespace

// Reads the database number, the project and the lines. The project number is global state of
// LanguageDB while the lines are made, so the part between setting and restoring it has to run to
// its end without a return.
bool BuildLanguageDatabaseFile(const std::string& source, const std::string& output, std::string& error) {
    SampleJsonTree tree = ParseSource(source, error);
    if (!tree) return false;
    if (!YAJL_IS_OBJECT(tree.get()) || !OnlyMembers(tree.get(), {"id", "project", "lines"}, error, "the database")) {
        if (error.empty()) error = "the top level must be an object with \"id\" and \"lines\"";
        return false;
    }
    HandleTableScope table;
    if (!table.Ok()) {
        error = "the handle table could not be made";
        return false;
    }
    int32_t id = 0;
    int32_t project = 0;
    yajl_val idValue = SampleJsonMember(tree.get(), "id");
    if (!idValue || !ReadInt(idValue, id, error, "id")) {
        if (!idValue) error = "\"id\": the database id is missing";
        return false;
    }
    if (yajl_val p = SampleJsonMember(tree.get(), "project"); p && !ReadInt(p, project, error, "project")) return false;
    // The ranges add up to the 32 bits of a line id: 9 bits for the database, 11 for the project
    // and 12 for the record.
    if (!IsValidLineDatabaseNumber(uint32_t(id)) || id < 1 || project < 0 || project > 0x7FF) {
        error = "the database id lies in 1 .. 511 and the project in 0 .. 2047";
        return false;
    }
    const uint32_t previousProject = LanguageDB::GetCurrentProjectID();
    LanguageDB::SetCurrentProjectID(uint32_t(project));
    // Carries the outcome past the restoring of the project number; failures below set it to false
    // instead of returning.
    bool ok = true;
    {
        // The inner block destroys the database while its project is still the current one.
        LanguageDB db;
        db.miUniqueID = id;
        db.mProjectID = uint32_t(project);
        yajl_val lines = SampleJsonMember(tree.get(), "lines");
        if (!lines || !YAJL_IS_ARRAY(lines)) {
            error = "\"lines\": an array of lines was expected";
            ok = false;
        }
        for (size_t i = 0; ok && i < lines->u.array.len; ++i)
            ok = ReadNewerLine(lines->u.array.values[i], db, error, "line " + std::to_string(i));
        // Record numbers handed out from here on follow the highest one given.
        uint32_t highest = 0;
        // Masks out the record part of each id: with records 3 and 17 the next free number is 18,
        // and with no lines it is 1.
        for (const auto& entry : db.mLanguageResources) highest = std::max(highest, entry.first & 0xFFF);
        db.miNextUniqueID = int32_t(highest + 1);
        if (ok) ok = WriteCheckedResource<LanguageDB>(db, output, "language database", &SameNewerDatabase, error);
    }
    LanguageDB::SetCurrentProjectID(previousProject);
    return ok;
}

// The older format has one text per line and takes its ids as they are given, without a range.
// Members that are left out keep the defaults of a new LanguageResource.
bool BuildOlderLanguageDatabaseFile(const std::string& source, const std::string& output, std::string& error) {
    SampleJsonTree tree = ParseSource(source, error);
    if (!tree) return false;
    if (!YAJL_IS_OBJECT(tree.get()) || !OnlyMembers(tree.get(), {"lines"}, error, "the database")) {
        if (error.empty()) error = "the top level must be an object with \"lines\"";
        return false;
    }
    yajl_val lines = SampleJsonMember(tree.get(), "lines");
    if (!lines || !YAJL_IS_ARRAY(lines)) {
        error = "\"lines\": an array of lines was expected";
        return false;
    }
    // Declared before the database, so the voice and animation handles of its lines are destroyed
    // while the table still exists.
    HandleTableScope table;
    if (!table.Ok()) {
        error = "the handle table could not be made";
        return false;
    }
    LanguageDatabase database;
    // The database is named after its file.
    database.mName = String(std::filesystem::path(output).filename().string().c_str());
    for (size_t i = 0; i < lines->u.array.len; ++i) {
        yajl_val value = lines->u.array.values[i];
        const std::string where = "line " + std::to_string(i);
        if (!YAJL_IS_OBJECT(value) ||
            !OnlyMembers(value, {"id", "prefix", "text", "voice", "animation", "flags", "no anim"}, error, where)) {
            if (error.empty()) error = where + ": an object was expected";
            return false;
        }
        int32_t id = 0;
        yajl_val idValue = SampleJsonMember(value, "id");
        if (!idValue || !ReadInt(idValue, id, error, where + " id")) {
            if (!idValue) error = where + ": \"id\" is missing";
            return false;
        }
        if (database.FindResource(id)) {
            error = where + ": id " + std::to_string(id) + " is given twice";
            return false;
        }
        LanguageResource& line = database.mLanguageResources[id];
        line.SetId(id);
        std::string text;
        if (yajl_val p = SampleJsonMember(value, "prefix")) {
            if (!ReadText(p, text, error, where + " prefix")) return false;
            line.SetPrefix(String(text.c_str()));
        }
        if (yajl_val t = SampleJsonMember(value, "text")) {
            if (!ReadText(t, text, error, where + " text")) return false;
            line.SetText(String(text.c_str()));
        }
        if (yajl_val voice = SampleJsonMember(value, "voice")) {
            if (!ReadText(voice, text, error, where + " voice")) return false;
            line.SetVoiceData(Handle<SoundData>(ResourceAddress(Symbol(text.c_str()))));
        }
        if (yajl_val animation = SampleJsonMember(value, "animation")) {
            if (!ReadText(animation, text, error, where + " animation")) return false;
            line.SetAnimation(Handle<Animation>(ResourceAddress(Symbol(text.c_str()))));
        }
        if (yajl_val noAnim = SampleJsonMember(value, "no anim")) line.SetNoAnim(YAJL_IS_TRUE(noAnim));
        if (yajl_val flags = SampleJsonMember(value, "flags")) {
            uint32_t bits = 0;
            if (!ReadLineFlags(flags, TypeDescriptionOf<LanguageResource>(), bits, error, where + " flags")) return false;
            line.SetFlags(bits);
        }
    }
    return WriteCheckedResource<LanguageDatabase>(database, output, "older language database", &SameOlderDatabase,
                                                  error);
}

namespace {

// ---- Dialog trees (".dlog.json") and actor maps (".aam.json") --------------------------------------------------

// The node kinds a dialog source may use, by the name it gives them.
struct DialogKind {
    // The word a source writes as "kind", compared with its exact spelling.
    const char* mName;
    // Gives the factory that makes the node; ReadNode calls it once the kind has been found.
    DlgNodeFactory* (*mFactory)();
};
// ReadKindMembers casts the new node to the class that belongs to the kind's name, so name and
// factory in a row must match. A kind with members of its own needs a branch there as well as a
// row here.
const DialogKind kDialogKinds[] = {
    {"Start", &DlgNodeStart::GetFactory},     {"Text", &DlgNodeText::GetFactory},
    {"Exchange", &DlgNodeExchange::GetFactory}, {"Script", &DlgNodeScript::GetFactory},
    {"Wait", &DlgNodeWait::GetFactory},       {"Choices", &DlgNodeChoices::GetFactory},
    {"Exit", &DlgNodeExit::GetFactory},       {"Notes", &DlgNodeNotes::GetFactory},
    {"Jump", &DlgNodeJump::GetFactory},       {"Marker", &DlgNodeMarker::GetFactory},
    {"Conditional", &DlgNodeConditional::GetFactory},
    {"Chore", &DlgNodeChore::GetFactory},     {"Idle", &DlgNodeIdle::GetFactory},
    {"Logic", &DlgNodeLogic::GetFactory},     {"Sequence", &DlgNodeSequence::GetFactory},
    {"Parallel", &DlgNodeParallel::GetFactory},
};

// Builds one dialog tree: ids are made from the dialog's and the objects' names, so each name is given once.
class DialogBuilder {
public:
    // Keeps a reference to the dialog, which must outlive the builder. stem is the file name
    // without its extension and becomes part of each id.
    DialogBuilder(Dlg& dlg, const std::string& stem) : mDlg(dlg), mStem(stem) {}

    // The entry point: reads folders, their chains and everything below them into the dialog.
    // Jumps are merely noted on the way, so ResolveJumps has to be called afterwards.
    bool ReadFolders(yajl_val folders, std::string& error);
    // Jumps name their targets by name; they are resolved once every node is known.
    bool ResolveJumps(std::string& error);

private:
    // Example: the node "Greeting" of "intro.dlog" gets its id from "intro/Greeting". The stem
    // keeps equal names in two dialogs apart, and the same source gives the same ids on each
    // build.
    DlgObjID IdOf(const std::string& name) const { return DlgObjID(Symbol((mStem + "/" + name).c_str())); }
    // Registers a name for the whole dialog. Folders, chains, nodes and children share one set, as
    // their ids are made in the same way.
    bool Claim(const std::string& name, const std::string& where, std::string& error);
    // Reads the chain's nodes below the head (a folder child or a node's child) and links them in order.
    bool ReadChain(yajl_val nodes, DlgChild& head, std::string& error, const std::string& where);
    // The returned node is owned by the dialog; null means error is set.
    DlgNode* ReadNode(yajl_val value, std::string& error, const std::string& where);
    bool ReadKindMembers(const std::string& kind, yajl_val value, DlgNode& node, std::string& error,
                         const std::string& where);
    bool ReadLine(yajl_val value, uint32_t& id, std::string& error, const std::string& where);
    template <class Child>
    bool ReadChild(yajl_val value, const std::string& defaultName, DlgNode& owner, DlgChildSet& set,
                   std::string& error, const std::string& where);
    bool ReadProps(yajl_val value, DlgObjectPropsOwner& owner, std::string& error, const std::string& where);

    // Receives the nodes, folders and text lines as they are read.
    Dlg& mDlg;
    std::string mStem;
    // The claimed names in lower case.
    std::set<std::string> mNames;
    // The next record number for a text line. It starts at 1 and runs through the whole dialog in
    // reading order.
    uint32_t mNextLine = 1;
    // The jump nodes met so far with the name of their target. The pointers stay good because the
    // dialog owns the nodes.
    std::vector<std::pair<DlgNodeJump*, std::string>> mJumps;
};

bool DialogBuilder::Claim(const std::string& name, const std::string& where, std::string& error) {
    if (name.empty()) {
        error = where + ": a name is needed";
        return false;
    }
    // Ids are made from names without regard to case.
    std::string key = name;
    // "Bell" and "bell" would get the same id, so the second one is refused. The cast to unsigned
    // char is needed because tolower is undefined for negative values, which bytes above 127 would
    // otherwise have.
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (!mNames.insert(key).second) {
        error = where + ": the name \"" + name + "\" is given twice";
        return false;
    }
    return true;
}

bool DialogBuilder::ReadProps(yajl_val value, DlgObjectPropsOwner& owner, std::string& error,
                              const std::string& where) {
    // Absent props are no error, so callers hand over the lookup directly. The keys go into the
    // owner's user properties, the same way for nodes, folders and children.
    if (!value) return true;
    if (!YAJL_IS_OBJECT(value)) {
        error = where + " props: an object of keys was expected";
        return false;
    }
    PropertySet* props = owner.mDlgObjectProps.GetProps(eDlgPropsUser);
    if (!props) {
        error = "out of memory";
        return false;
    }
    return ReadSet(value, *props, 0, error, where + " props");
}

// Stores the text as an English entry of the dialog's own language database and returns the new
// id, which the caller puts into the node or line that speaks it. The speaker is kept as the
// entry's prefix and may be left out.
bool DialogBuilder::ReadLine(yajl_val value, uint32_t& id, std::string& error, const std::string& where) {
    if (!YAJL_IS_OBJECT(value) || !OnlyMembers(value, {"speaker", "text"}, error, where)) {
        if (error.empty()) error = where + ": a line is {\"speaker\": ..., \"text\": ...}";
        return false;
    }
    std::string speaker, text;
    if (yajl_val s = SampleJsonMember(value, "speaker"); s && !ReadText(s, speaker, error, where + " speaker")) return false;
    yajl_val t = SampleJsonMember(value, "text");
    if (!t || !ReadText(t, text, error, where + " text")) {
        if (!t) error = where + ": \"text\" is missing";
        return false;
    }
    LanguageDB& db = mDlg.mLangDB;
    // Takes the number after the checks have passed, so records are numbered without gaps: the
    // first line read is 1, the second 2.
    id = db.MakeLineID(mNextLine++);
    LanguageRes& line = db.mLanguageResources[id];
    line.mID = id;
    LanguageResLocal entry;
    entry.mLocalInfo.SetLanguage(LanguageTable::IndexOfName(Symbol("english")));
    entry.mPrefix = String(speaker.c_str());
    entry.mText = String(text.c_str());
    if (!line.mLocalData.Push(entry)) {
        error = "out of memory";
        return false;
    }
    return true;
}

template <class Child>
bool DialogBuilder::ReadChild(yajl_val value, const std::string& defaultName, DlgNode& owner, DlgChildSet& set,
                              std::string& error, const std::string& where) {
    // Makes a child of a node, such as a choice or a case, and reads the chain below it. This
    // closes the recursion: ReadChild calls ReadChain, that calls ReadNode, and ReadKindMembers
    // may come back here.
    if (!YAJL_IS_OBJECT(value) || !OnlyMembers(value, {"name", "nodes", "props", "visible", "once"}, error, where)) {
        if (error.empty()) error = where + ": a child is {\"name\": ..., \"nodes\": [...]}";
        return false;
    }
    std::string name = defaultName;
    if (yajl_val n = SampleJsonMember(value, "name"); n && !ReadText(n, name, error, where + " name")) return false;
    // Pre and post children bring a default name made from their node. Choices, cases and elements
    // pass an empty one, so for them Claim turns an absent "name" into an error.
    if (!Claim(name, where, error)) return false;
    auto* child = EngineNew<Child>();
    child->mDlgObjID = IdOf(name);
    child->mName = Symbol(name.c_str());
    // The parent link is set on the child and on the set it joins; both point to the owning node
    // by id.
    child->mParent.mDlgObjID = owner.mDlgObjID;
    set.mParent.mDlgObjID = owner.mDlgObjID;
    child->ResolveDefaults(false);
    // A script expression the child is shown by.
    std::string visible;
    if (yajl_val v = SampleJsonMember(value, "visible"); v && !ReadText(v, visible, error, where + " visible")) {
        // The set does not hold the child yet, so a refusal between here and AddChild has to
        // release it.
        EngineDelete(child);
        return false;
    }
    child->mVisCond.mScriptVisCond = String(visible.c_str());
    // "once": the child dies off once it has run.
    if (yajl_val once = SampleJsonMember(value, "once")) {
        if (!YAJL_IS_TRUE(once) && !YAJL_IS_FALSE(once)) {
            EngineDelete(child);
            error = where + " once: true or false was expected";
            return false;
        }
        child->mVisCond.mbDiesOff = YAJL_IS_TRUE(once);
    }
    // A choice is the player's to pick: it waits for its input signal.
    if constexpr (std::is_same_v<Child, DlgChoice>) {
        // Decided at compile time by the child's class: other kinds of child get no input
        // condition.
        if (!child->AddCondition(EngineNew<DlgConditionInput>())) {
            EngineDelete(child);
            error = "out of memory";
            return false;
        }
    }
    if (!set.AddChild(child)) {
        error = "out of memory";
        return false;
    }
    // Runs after AddChild, so whatever fails below is released with the dialog. Properties come
    // first, then the chain of nodes.
    return ReadProps(SampleJsonMember(value, "props"), *child, error, where + " \"" + name + "\"") &&
           ReadChain(SampleJsonMember(value, "nodes"), *child, error, where + " \"" + name + "\"");
}

bool DialogBuilder::ReadKindMembers(const std::string& kind, yajl_val value, DlgNode& node, std::string& error,
                                    const std::string& where) {
    // Each branch first states the full list of members its kind allows, then reads them into the
    // node. The static casts are valid because ReadNode made the node with the factory of the same
    // kind.
    std::string text;
    if (kind == "Text") {
        if (!OnlyMembers(value, {"kind", "name", "props", "line"}, error, where)) return false;
        yajl_val line = SampleJsonMember(value, "line");
        if (!line) {
            error = where + ": a Text node needs its \"line\"";
            return false;
        }
        // ReadLine writes the new line's id straight into the node.
        return ReadLine(line, static_cast<DlgNodeText&>(node).mLangResProxy.mID, error, where + " line");
    }
    if (kind == "Exchange") {
        if (!OnlyMembers(value, {"kind", "name", "props", "lines"}, error, where)) return false;
        yajl_val lines = SampleJsonMember(value, "lines");
        if (!lines || !YAJL_IS_ARRAY(lines) || lines->u.array.len == 0) {
            error = where + ": an Exchange node needs an array of \"lines\"";
            return false;
        }
        auto& exchange = static_cast<DlgNodeExchange&>(node);
        for (size_t i = 0; i < lines->u.array.len; ++i) {
            // Each spoken line exists twice: as a DlgLine in the node's collection and as an entry
            // that gives the order. The chained conditions stop at the first part that could not
            // be made, so one test covers all three.
            DlgLineCollection* collection = exchange.GetLines();
            DlgLine* line = collection ? collection->AddLine() : nullptr;
            DlgNodeExchange::Entry* entry = line ? exchange.mEntries.AddElement() : nullptr;
            if (!entry) {
                error = "out of memory";
                return false;
            }
            // Ties the entry to its line by the line's own number in the collection.
            entry->mID = line->miUniqueID;
            entry->mType = DlgNodeExchange::Entry::eLine;
            line->mDlgObjID = IdOf(node.mName.ToNameText() + std::string("/line ") + std::to_string(i + 1));
            if (!ReadLine(lines->u.array.values[i], line->mLangResProxy.mID, error,
                          where + " line " + std::to_string(i + 1)))
                return false;
        }
        return true;
    }
    if (kind == "Script") {
        if (!OnlyMembers(value, {"kind", "name", "props", "script", "blocking", "retire"}, error, where)) return false;
        auto& script = static_cast<DlgNodeScript&>(node);
        yajl_val s = SampleJsonMember(value, "script");
        if (!s || !ReadText(s, text, error, where + " script")) {
            if (!s) error = where + ": a Script node needs its \"script\"";
            return false;
        }
        script.mScriptText = String(text.c_str());
        if (yajl_val b = SampleJsonMember(value, "blocking")) {
            if (!YAJL_IS_TRUE(b) && !YAJL_IS_FALSE(b)) {
                error = where + " blocking: true or false was expected";
                return false;
            }
            script.mbBlocking = YAJL_IS_TRUE(b);
        }
        // "retire": the text runs when the running dialog ends, not when the node is reached.
        if (yajl_val r = SampleJsonMember(value, "retire")) {
            if (!YAJL_IS_TRUE(r) && !YAJL_IS_FALSE(r)) {
                error = where + " retire: true or false was expected";
                return false;
            }
            script.mbExecuteOnInstanceRetire = YAJL_IS_TRUE(r);
        }
        return true;
    }
    if (kind == "Wait") {
        // "until": a rule (as in a rule set) that must hold before the dialog goes on; "endless": true, a timer
        // that never ends (only a jump leaves the node).
        if (!OnlyMembers(value, {"kind", "name", "props", "until", "endless"}, error, where)) return false;
        if (yajl_val e = SampleJsonMember(value, "endless")) {
            if (!YAJL_IS_TRUE(e) && !YAJL_IS_FALSE(e)) {
                error = where + " endless: true or false was expected";
                return false;
            }
            if (YAJL_IS_TRUE(e)) {
                // false has the same effect as leaving the member out. Nothing stops a source from
                // giving "until" as well; the node then has both conditions.
                auto* timer = EngineNew<DlgConditionTime>();
                timer->mDurationClass = DlgConditionTime::eIndefinitely;
                if (!static_cast<DlgNodeWait&>(node).AddCondition(timer)) {
                    error = "out of memory";
                    return false;
                }
            }
        }
        yajl_val until = SampleJsonMember(value, "until");
        if (!until) return true;
        auto* condition = EngineNew<DlgConditionRule>();
        if (!condition || !static_cast<DlgNodeWait&>(node).AddCondition(condition)) {
            error = "out of memory";
            return false;
        }
        // The rule gets the node's name with " until" behind it, from which ReadRule also forms
        // the default runtime name. The condition belongs to the node already, so it is filled in
        // place.
        return ReadRule(until, node.mName.ToNameText() + std::string(" until"), condition->mRule, error);
    }
    if (kind == "Notes") {
        if (!OnlyMembers(value, {"kind", "name", "props", "text"}, error, where)) return false;
        if (yajl_val t = SampleJsonMember(value, "text")) {
            if (!ReadText(t, text, error, where + " text")) return false;
            static_cast<DlgNodeNotes&>(node).mNoteText = String(text.c_str());
        }
        return true;
    }
    if (kind == "Jump") {
        if (!OnlyMembers(value, {"kind", "name", "props", "to"}, error, where)) return false;
        yajl_val to = SampleJsonMember(value, "to");
        if (!to || !ReadText(to, text, error, where + " to")) {
            if (!to) error = where + ": a Jump node needs the name it jumps \"to\"";
            return false;
        }
        // The target may be defined further down, so the pair is kept for ResolveJumps.
        mJumps.emplace_back(&static_cast<DlgNodeJump&>(node), text);
        return true;
    }
    if (kind == "Choices") {
        if (!OnlyMembers(value, {"kind", "name", "props", "pre", "choices", "post"}, error, where)) return false;
        auto& choices = static_cast<DlgNodeChoices&>(node);
        // Base of the default names: the node "Ask" gives "Ask pre" and "Ask post".
        const std::string name = node.mName.ToNameText();
        if (yajl_val pre = SampleJsonMember(value, "pre"))
            if (!ReadChild<DlgChoicesChildPre>(pre, name + " pre", node, choices.mPreChoice, error, where + " pre"))
                return false;
        yajl_val list = SampleJsonMember(value, "choices");
        if (!list || !YAJL_IS_ARRAY(list) || list->u.array.len == 0) {
            error = where + ": a Choices node needs an array of \"choices\"";
            return false;
        }
        // An empty default name is passed, which obliges each choice to have a name. Choices are
        // added in the order of the source.
        for (size_t i = 0; i < list->u.array.len; ++i)
            if (!ReadChild<DlgChoice>(list->u.array.values[i], std::string(), node, choices.mChoices, error,
                                      where + " choice " + std::to_string(i + 1)))
                return false;
        if (yajl_val post = SampleJsonMember(value, "post"))
            if (!ReadChild<DlgChoicesChildPost>(post, name + " post", node, choices.mPostChoice, error,
                                                where + " post"))
                return false;
        return true;
    }
    if (kind == "Conditional") {
        // "cases": children in order, each shown by its "visible" expression; the first that holds runs.
        if (!OnlyMembers(value, {"kind", "name", "props", "cases"}, error, where)) return false;
        auto& conditional = static_cast<DlgNodeConditional&>(node);
        yajl_val list = SampleJsonMember(value, "cases");
        if (!list || !YAJL_IS_ARRAY(list) || list->u.array.len == 0) {
            error = where + ": a Conditional node needs an array of \"cases\"";
            return false;
        }
        for (size_t i = 0; i < list->u.array.len; ++i)
            if (!ReadChild<DlgConditionalCase>(list->u.array.values[i], std::string(), node, conditional.mCases, error,
                                               where + " case " + std::to_string(i + 1)))
                return false;
        return true;
    }
    if (kind == "Chore" || kind == "Idle") {
        // "chore" (or "idle"): the chore file it plays; a Chore node may loop, an Idle node names its "slot".
        const char* member = kind == "Chore" ? "chore" : "idle";
        // The allowed list depends on the kind: "looping" on an Idle node or "slot" on a Chore
        // node is refused as unknown.
        if (!OnlyMembers(value, {"kind", "name", "props", member, kind == "Chore" ? "looping" : "slot"}, error, where))
            return false;
        yajl_val file = SampleJsonMember(value, member);
        if (!file || !ReadText(file, text, error, where + " " + member)) {
            if (!file) error = where + ": a " + kind + " node needs its \"" + member + "\" file";
            return false;
        }
        // Names the chore without needing it to exist at build time.
        const Handle<Chore> chore(ResourceAddress(Symbol(text.c_str())));
        if (kind == "Idle") {
            auto& idle = static_cast<DlgNodeIdle&>(node);
            idle.mhIdle = chore;
            if (yajl_val slot = SampleJsonMember(value, "slot")) {
                if (!YAJL_IS_INTEGER(slot) || YAJL_GET_INTEGER(slot) < 1 || YAJL_GET_INTEGER(slot) > 11) {
                    error = where + " slot: a number from 1 to 11 was expected";
                    return false;
                }
                idle.mIdleSlot = int32_t(YAJL_GET_INTEGER(slot));
            }
            return true;
        }
        auto& played = static_cast<DlgNodeChore&>(node);
        played.mChore = chore;
        if (yajl_val looping = SampleJsonMember(value, "looping")) {
            if (!YAJL_IS_TRUE(looping) && !YAJL_IS_FALSE(looping)) {
                error = where + " looping: true or false was expected";
                return false;
            }
            played.mLooping = YAJL_IS_TRUE(looping);
        }
        return true;
    }
    if (kind == "Logic") {
        // "rule": a rule as in a rule set, tested once per visit.
        if (!OnlyMembers(value, {"kind", "name", "props", "rule"}, error, where)) return false;
        yajl_val rule = SampleJsonMember(value, "rule");
        if (!rule) {
            error = where + ": a Logic node needs its \"rule\"";
            return false;
        }
        // The node's name becomes the rule's name, and with it the default runtime property set
        // "rule_<name>.prop".
        return ReadRule(rule, node.mName.ToNameText(), static_cast<DlgNodeLogic&>(node).mRule, error);
    }
    if (kind == "Sequence" || kind == "Parallel") {
        // "elements": children in order; a Sequence plays the next one at each visit, a Parallel all at once.
        if (!OnlyMembers(value, {"kind", "name", "props", "elements"}, error, where)) return false;
        yajl_val list = SampleJsonMember(value, "elements");
        if (!list || !YAJL_IS_ARRAY(list) || list->u.array.len == 0) {
            error = where + ": a " + kind + " node needs an array of \"elements\"";
            return false;
        }
        for (size_t i = 0; i < list->u.array.len; ++i) {
            const std::string at = where + " element " + std::to_string(i + 1);
            const bool read =
                kind == "Sequence"
                    ? ReadChild<DlgNodeSequence::Element>(list->u.array.values[i], std::string(), node,
                                                          static_cast<DlgNodeSequence&>(node).mElements, error, at)
                    : ReadChild<DlgNodeParallel::PElement>(list->u.array.values[i], std::string(), node,
                                                           static_cast<DlgNodeParallel&>(node).mPElements, error, at);
            if (!read) return false;
        }
        return true;
    }
    // Start, Wait, Exit and Marker carry nothing more.
    return OnlyMembers(value, {"kind", "name", "props"}, error, where);
}

// Makes one node: finds the kind, claims the name, creates the node through its factory, gives it
// to the dialog and then reads its members. Linking it to its neighbours is left to ReadChain.
DlgNode* DialogBuilder::ReadNode(yajl_val value, std::string& error, const std::string& where) {
    if (!YAJL_IS_OBJECT(value)) {
        error = where + ": a node is an object";
        return nullptr;
    }
    std::string kind, name;
    yajl_val k = SampleJsonMember(value, "kind");
    if (!k || !ReadText(k, kind, error, where + " kind")) {
        if (!k) error = where + ": \"kind\" is missing";
        return nullptr;
    }
    const DialogKind* found = nullptr;
    for (const DialogKind& entry : kDialogKinds)
        if (kind == entry.mName) found = &entry;
    if (!found) {
        error = where + ": \"" + kind + "\" is no kind of node";
        return nullptr;
    }
    yajl_val n = SampleJsonMember(value, "name");
    if (!n || !ReadText(n, name, error, where + " name")) {
        if (!n) error = where + ": \"name\" is missing";
        return nullptr;
    }
    const std::string at = where + " \"" + name + "\"";
    if (!Claim(name, at, error)) return nullptr;
    // The factory hands the node over in a Ptr that ends with this function. Once AddNode has
    // taken the node, the plain pointer returned stays good for as long as the dialog does.
    Ptr<DlgNode> made;
    found->mFactory()->Create(made);
    DlgNode* node = made.Get();
    if (!node) {
        error = "out of memory";
        return nullptr;
    }
    node->mDlgObjID = IdOf(name);
    node->mName = Symbol(name.c_str());
    // The tree owns the node from here on, also when a member below is refused.
    if (!mDlg.AddNode(node)) {
        error = "out of memory";
        return nullptr;
    }
    // The general properties are read for all kinds before the members that belong to just one.
    if (!ReadProps(SampleJsonMember(value, "props"), *node, error, at) || !ReadKindMembers(kind, value, *node, error, at))
        return nullptr;
    return node;
}

// A chain is optional, so null is fine and leaves the head without a link. The nodes inside a
// child of a node form a chain of their own, under that child.
bool DialogBuilder::ReadChain(yajl_val nodes, DlgChild& head, std::string& error, const std::string& where) {
    if (!nodes) return true;
    if (!YAJL_IS_ARRAY(nodes)) {
        error = where + " nodes: an array of nodes was expected";
        return false;
    }
    DlgNode* previous = nullptr;
    for (size_t i = 0; i < nodes->u.array.len; ++i) {
        DlgNode* node = ReadNode(nodes->u.array.values[i], error, where + " node " + std::to_string(i + 1));
        if (!node) return false;
        if (previous) {
            // For the nodes A and B the links are: head to A, A back to the head, A to B, B back
            // to A. Links are ids, not pointers. The last node's mNext stays as constructed, which
            // ends the chain.
            previous->mNext.mDlgObjID = node->mDlgObjID;
            node->mPrev.mDlgObjID = previous->mDlgObjID;
        } else {
            head.mLink.mDlgObjID = node->mDlgObjID;
            node->mPrev.mDlgObjID = head.mDlgObjID;
            // Marks the node whose mPrev names the head and not another node.
            node->mFlags.Set(eDlgNodeChainFirst);
        }
        previous = node;
    }
    return true;
}

// Folders hold chains, and a chain's head is a child of its folder. Each level checks its members,
// claims its name and is attached to its owner before the level below is read, so all parts are
// owned by the dialog if a later one is refused.
bool DialogBuilder::ReadFolders(yajl_val folders, std::string& error) {
    if (!folders || !YAJL_IS_ARRAY(folders)) {
        error = "\"folders\": an array of folders was expected";
        return false;
    }
    for (size_t i = 0; i < folders->u.array.len; ++i) {
        const std::string where = "folder " + std::to_string(i + 1);
        yajl_val value = folders->u.array.values[i];
        if (!YAJL_IS_OBJECT(value) || !OnlyMembers(value, {"name", "chains", "props"}, error, where)) {
            if (error.empty()) error = where + ": a folder is {\"name\": ..., \"chains\": [...]}";
            return false;
        }
        std::string name;
        yajl_val n = SampleJsonMember(value, "name");
        if (!n || !ReadText(n, name, error, where + " name")) {
            if (!n) error = where + ": \"name\" is missing";
            return false;
        }
        if (!Claim(name, where, error)) return false;
        Ptr<DlgFolder> folder = mDlg.AddFolder(Symbol(name.c_str()), IdOf(name), false);
        if (!folder) {
            error = "out of memory";
            return false;
        }
        // The first folder becomes the dialog's default folder, so the order in the source
        // matters.
        if (i == 0) mDlg.mDefFolderID = folder->mDlgObjID;
        if (!ReadProps(SampleJsonMember(value, "props"), *folder, error, where)) return false;
        yajl_val chains = SampleJsonMember(value, "chains");
        if (!chains || !YAJL_IS_ARRAY(chains)) {
            error = where + ": \"chains\": an array of chains was expected";
            return false;
        }
        for (size_t c = 0; c < chains->u.array.len; ++c) {
            yajl_val chain = chains->u.array.values[c];
            const std::string at = where + " chain " + std::to_string(c + 1);
            if (!YAJL_IS_OBJECT(chain) || !OnlyMembers(chain, {"name", "nodes", "props"}, error, at)) {
                if (error.empty()) error = at + ": a chain is {\"name\": ..., \"nodes\": [...]}";
                return false;
            }
            std::string chainName;
            yajl_val cn = SampleJsonMember(chain, "name");
            if (!cn || !ReadText(cn, chainName, error, at + " name")) {
                if (!cn) error = at + ": \"name\" is missing";
                return false;
            }
            if (!Claim(chainName, at, error)) return false;
            auto* head = EngineNew<DlgFolderChild>();
            head->mDlgObjID = IdOf(chainName);
            head->mName = Symbol(chainName.c_str());
            head->mParent.mDlgObjID = folder->mDlgObjID;
            if (!folder->AddChild(head)) {
                error = "out of memory";
                return false;
            }
            if (!ReadProps(SampleJsonMember(chain, "props"), *head, error, at) ||
                !ReadChain(SampleJsonMember(chain, "nodes"), *head, error, at + " \"" + chainName + "\""))
                return false;
        }
    }
    // Done once, after the last folder, because the index has to cover all objects that were
    // added.
    mDlg.RebuildOwnerIndex();
    return true;
}

bool DialogBuilder::ResolveJumps(std::string& error) {
    for (auto& [jump, target] : mJumps) {
        DlgNode* node = mDlg.FindNodeByName(Symbol(target.c_str()));
        // The found node's name is compared again, so a lookup that returns some other node is
        // treated as no match. Only nodes can be targets; the name of a folder or a choice is
        // refused.
        if (!node || node->mName != Symbol(target.c_str())) {
            error = "the jump \"" + std::string(jump->mName.ToNameText()) + "\" names no node \"" + target + "\"";
            return false;
        }
        // Both the name and the id of the target are stored in the jump.
        jump->mJumpToName = node->mName;
        jump->mJumpToLink.mDlgObjID = node->mDlgObjID;
    }
    return true;
}

// Every chain walk of the tree ends: a loop in the links is refused.
bool DialogLinksEnd(Dlg& dlg) {
    // Asks for the chain's first node and walks forward from each node in turn, with an empty
    // visitor because just the outcome counts. If either fails for one node, the dialog is
    // refused.
    for (const Ptr<DlgNode>& node : dlg.mNodes)
        if (!dlg.FindChainFirstNode(node->mDlgObjID) || !dlg.WalkDownstream(node->mDlgObjID, [](DlgNode*) {}))
            return false;
    return true;
}

bool SameDialog(const Dlg& written, const Dlg& read) {
    // The sizes are compared first, which makes the index loop below valid for both dialogs.
    if (read.mNodes.GetSize() != written.mNodes.GetSize() || read.mFolders.GetSize() != written.mFolders.GetSize() ||
        read.mLangDB.mLanguageResources.size() != written.mLangDB.mLanguageResources.size())
        return false;
    for (int32_t i = 0; i < written.mNodes.GetSize(); ++i)
        if (read.mNodes[i]->GetType() != written.mNodes[i]->GetType() ||
            read.mNodes[i]->mDlgObjID != written.mNodes[i]->mDlgObjID)
            return false;
    return true;
}

} // namespace

// The builder's steps have to come in this order: folders, then jumps, then the test of the links,
// then the write. The stem of the output, "intro" for "intro.dlog", goes into the ids.
bool BuildDialogFile(const std::string& source, const std::string& output, std::string& error) {
    SampleJsonTree tree = ParseSource(source, error);
    if (!tree) return false;
    if (!YAJL_IS_OBJECT(tree.get()) || !OnlyMembers(tree.get(), {"folders"}, error, "the dialog")) {
        if (error.empty()) error = "the top level must be an object with \"folders\"";
        return false;
    }
    HandleTableScope table;
    if (!table.Ok()) {
        error = "the handle table could not be made";
        return false;
    }
    // Paired with ClearDlgClasses at the end. From here on a failure sets no early return, so the
    // classes are always cleared again.
    RegisterDlgClasses();
    const std::string file = std::filesystem::path(output).filename().string();
    bool built = false;
    {
        // The inner block destroys the dialog before the classes it uses are cleared.
        Dlg dlg;
        dlg.mName = String(file.c_str());
        DialogBuilder builder(dlg, std::filesystem::path(file).stem().string());
        if (builder.ReadFolders(SampleJsonMember(tree.get(), "folders"), error) && builder.ResolveJumps(error)) {
            if (!DialogLinksEnd(dlg))
                error = "the links of the dialog loop";
            else
                built = WriteCheckedResource<Dlg>(dlg, output, "dialog", &SameDialog, error);
        }
    }
    ClearDlgClasses();
    return built;
}

// Maps actor names to agent names, with an optional list of action actors. The agents are plain
// texts and are not looked up.
bool BuildActorAgentMapFile(const std::string& source, const std::string& output, std::string& error) {
    SampleJsonTree tree = ParseSource(source, error);
    if (!tree) return false;
    if (!YAJL_IS_OBJECT(tree.get()) || !OnlyMembers(tree.get(), {"actors", "action actors"}, error, "the map")) {
        if (error.empty()) error = "the top level must be an object with \"actors\"";
        return false;
    }
    ActorAgentMapper mapper;
    yajl_val actors = SampleJsonMember(tree.get(), "actors");
    if (!actors || !YAJL_IS_OBJECT(actors)) {
        error = "\"actors\": an object of actor names and their agents' names was expected";
        return false;
    }
    for (size_t i = 0; i < actors->u.object.len; ++i) {
        const std::string actor = actors->u.object.keys[i];
        std::string agent;
        if (!ReadText(actors->u.object.values[i], agent, error, "actor \"" + actor + "\"")) return false;
        // HasActor catches an actor that is already in the map, which the later store would
        // otherwise overwrite.
        if (actor.empty() || mapper.HasActor(String(actor.c_str()))) {
            error = "actor \"" + actor + "\": " + (actor.empty() ? "an actor has no name" : "given twice");
            return false;
        }
        mapper.mActorAgentMap.SetKeyValue(Symbol(actor.c_str()), String(agent.c_str()), true);
    }
    std::vector<std::string> action;
    if (yajl_val list = SampleJsonMember(tree.get(), "action actors")) {
        if (!ReadNameList(list, action, error, "\"action actors\"")) return false;
        for (const std::string& name : action) mapper.mActionActors.insert(String(name.c_str()));
    }
    return WriteCheckedResource<ActorAgentMapper>(
        mapper, output, "actor map",
        [](const ActorAgentMapper& written, const ActorAgentMapper& read) {
            // The const is cast away just to ask for counts; neither map is changed.
            auto& w = const_cast<ActorAgentMapper&>(written);
            auto& r = const_cast<ActorAgentMapper&>(read);
            return r.mActorAgentMap.GetNumKeys(false) == w.mActorAgentMap.GetNumKeys(false) &&
                   r.mActionActors.size() == w.mActionActors.size();
        },
        error);
}

namespace {

// The categories of dialog settings groups by name; numbers are taken as they are.
struct DialogCategoryName {
    // The name a source may write; it is compared without regard to case.
    const char* mName;
    // The number stored for the group.
    int32_t mCategory;
};
// The numbers lie in three runs, which IsDialogCategory repeats: a new category outside them has
// to be added in both places.
constexpr DialogCategoryName kDialogCategories[] = {
    {"all", 1000},          {"all nodes", 1001}, {"all children", 1002}, {"folders", 1003},
    {"choices", 1},         {"conditional", 2},  {"chore", 3},           {"exchange", 4},
    {"exit", 5},            {"idle", 6},         {"jump", 7},            {"logic", 8},
    {"script", 9},          {"sequence", 10},    {"start", 11},          {"text", 12},
    {"wait", 13},           {"notes", 14},       {"cancel choices", 15}, {"parallel", 16},
    {"marker", 17},         {"storyboard", 18},  {"choice", 100},        {"pre-choice", 101},
    {"post-choice", 102},   {"element", 103},    {"case", 104},          {"folder child", 105},
    {"pelement", 106},
};

// Applied to names and numbers alike. -1, which marks an unknown name, lies outside the three runs
// and is refused.
bool IsDialogCategory(int64_t category) {
    return (category >= 1 && category <= 18) || (category >= 100 && category <= 106) ||
           (category >= 1000 && category <= 1003);
}

bool ReadDialogGroups(yajl_val value, DlgObjectPropsMap& map, std::string& error, const std::string& what) {
    // Emptied first, so groups a new settings object may bring along do not get mixed with those
    // of the source. An absent list therefore means no groups.
    map.Clear();
    if (!value) return true;
    if (!YAJL_IS_ARRAY(value)) {
        error = what + ": an array of groups was expected";
        return false;
    }
    for (size_t i = 0; i < value->u.array.len; ++i) {
        const std::string where = what + " group " + std::to_string(i);
        yajl_val group = value->u.array.values[i];
        if (!YAJL_IS_OBJECT(group) || !OnlyMembers(group, {"category", "props"}, error, where)) {
            if (error.empty()) error = where + ": an object was expected";
            return false;
        }
        yajl_val category = SampleJsonMember(group, "category");
        int64_t number = -1;
        if (category && YAJL_IS_STRING(category)) {
            for (const DialogCategoryName& c : kDialogCategories)
                if (String(YAJL_GET_STRING(category)).EqualsNoCase(c.mName)) number = c.mCategory;
        } else if (category && YAJL_IS_INTEGER(category) && IsWholeNumber(category)) {
            number = YAJL_GET_INTEGER(category);
        }
        if (!IsDialogCategory(number)) {
            error = where + ": \"category\" must name a class of dialog objects";
            return false;
        }
        yajl_val props = SampleJsonMember(group, "props");
        if (!props || !YAJL_IS_STRING(props) || !*YAJL_GET_STRING(props)) {
            error = where + ": \"props\" must name a property set";
            return false;
        }
        DlgObjectPropsMap::GroupDefinition* added = map.AddGroup();
        if (!added) {
            error = "out of memory";
            return false;
        }
        added->mGroupCat = static_cast<int32_t>(number);
        added->mhProps = Handle<PropertySet>(ResourceAddress(Symbol(YAJL_GET_STRING(props))));
    }
    return true;
}

// The groups as the engine stores them: one per set, in the order of the sets' names.
std::vector<std::pair<uint64_t, int32_t>> DialogGroupsOf(const DlgObjectPropsMap& map) {
    // Reduces the map to pairs of set name and category, which can be compared with ==. The order
    // counts in that comparison.
    std::vector<std::pair<uint64_t, int32_t>> groups;
    for (int32_t i = 0; i < map.GetNumGroups(); ++i)
        groups.emplace_back(map.GetGroup(i)->mhProps.GetObjectName().GetCRC(), map.GetGroup(i)->mGroupCat);
    return groups;
}

} // namespace

// Fills the user and the production map by the same function. Unlike the other checks, readsBack
// ignores the path it is given and loads the bytes from memory; it still runs before the rename,
// so a mismatch keeps the earlier output.
bool BuildDialogSettingsFile(const std::string& source, const std::string& output, std::string& error) {
    std::string text;
    if (!ReadWholeFile(source, text, error)) return false;
    SampleJsonTree tree = ParseSampleJson(text, error);
    if (!tree) return false;
    if (!YAJL_IS_OBJECT(tree.get()) || !OnlyMembers(tree.get(), {"user", "production"}, error, "the settings")) {
        if (error.empty()) error = "the top level must be an object with \"user\" and \"production\"";
        return false;
    }
    HandleTableScope table;
    if (!table.Ok()) {
        error = "the handle table could not be made";
        return false;
    }
    DlgSystemSettings settings;
    if (!ReadDialogGroups(SampleJsonMember(tree.get(), "user"), settings.mPropsMapUser, error, "\"user\"") ||
        !ReadDialogGroups(SampleJsonMember(tree.get(), "production"), settings.mPropsMapProduction, error, "\"production\""))
        return false;
    MetaClassDescription* type = TypeDescriptionOf<DlgSystemSettings>();
    const std::vector<char> bytes = StoredBytes(&settings, type, output);
    if (bytes.empty()) {
        error = "the dialog settings could not be written";
        return false;
    }
    // Read back through the engine before the output is replaced: the same groups in the same order.
    const auto readsBack = [&](const std::string&) {
        DlgSystemSettings read;
        return ReadStoredBytes(bytes.data(), bytes.size(), output + ".check", &read, type) &&
               DialogGroupsOf(read.mPropsMapUser) == DialogGroupsOf(settings.mPropsMapUser) &&
               DialogGroupsOf(read.mPropsMapProduction) == DialogGroupsOf(settings.mPropsMapProduction);
    };
    return ReplaceOutput(output, bytes.data(), bytes.size(), "the dialog settings", readsBack,
                         "the written dialog settings do not read back", error);
}

namespace {

// The engine refuses deeper trees at start-up; the tool refuses them at once.
constexpr int kMaxBusDepth = 64;

// Appends the masks in their order and accepts empty texts. what is used as it stands, so the
// message names the list and not the position.
bool ReadMaskList(yajl_val value, DCArray<String>& out, std::string& error, const std::string& what) {
    if (!YAJL_IS_ARRAY(value)) {
        error = what + ": an array of texts was expected";
        return false;
    }
    for (size_t i = 0; i < value->u.array.len; ++i) {
        std::string mask;
        if (!ReadText(value->u.array.values[i], mask, error, what)) return false;
        out.Push(String(mask));
    }
    return true;
}

// Reads one bus and, by calling itself, the buses below it. Settings that are left out keep the
// defaults of a new description. The master bus is depth 1, so 64 levels are accepted in all.
bool ReadBus(yajl_val value, SoundBusSystem::BusDescription& bus, int depth, std::string& error,
             const std::string& where) {
    if (depth > kMaxBusDepth) {
        error = where + ": the tree is deeper than 64 levels";
        return false;
    }
    if (!YAJL_IS_OBJECT(value) ||
        !OnlyMembers(value, {"volume dB", "reverb dB", "low pass", "high pass", "include", "exclude", "filter",
                             "children"},
                     error, where)) {
        if (error.empty()) error = where + ": an object was expected";
        return false;
    }
    if (yajl_val v = SampleJsonMember(value, "volume dB"); v && !ReadFloat(v, bus.fVolumedB, error, where + " volume dB"))
        return false;
    if (yajl_val v = SampleJsonMember(value, "reverb dB"); v && !ReadFloat(v, bus.fReverbWetLeveldB, error, where + " reverb dB"))
        return false;
    if (yajl_val v = SampleJsonMember(value, "low pass")) {
        if (!ReadFloat(v, bus.fLowPassFrequencyCutoff, error, where + " low pass")) return false;
        // Giving a cutoff is what turns the filter on; there is no separate switch in the source.
        bus.bEnableLowPass = true;
    }
    if (yajl_val v = SampleJsonMember(value, "high pass")) {
        if (!ReadFloat(v, bus.fHighPassFrequencyCutoff, error, where + " high pass")) return false;
        bus.bEnableHighPass = true;
    }
    // Tests the finished values, defaults included. The cutoffs are tested by what must hold and
    // then negated, so a value that is not a number fails too. The low pass has to lie above 0,
    // while 0 is allowed for the high pass.
    if (!std::isfinite(bus.fVolumedB) || !std::isfinite(bus.fReverbWetLeveldB) ||
        !(bus.fLowPassFrequencyCutoff > 0.0f && bus.fLowPassFrequencyCutoff <= 96000.0f) ||
        !(bus.fHighPassFrequencyCutoff >= 0.0f && bus.fHighPassFrequencyCutoff <= 96000.0f)) {
        error = where + ": volumes are finite and cutoffs lie in 0 .. 96000 Hz";
        return false;
    }
    AssetCollection& patterns = bus.autoAssignPatternCollection;
    if (yajl_val v = SampleJsonMember(value, "include"); v && !ReadMaskList(v, patterns.mIncludeMasks, error, where + " include"))
        return false;
    if (yajl_val v = SampleJsonMember(value, "exclude"); v && !ReadMaskList(v, patterns.mExcludeMasks, error, where + " exclude"))
        return false;
    if (yajl_val v = SampleJsonMember(value, "filter")) {
        std::string filter;
        if (!ReadText(v, filter, error, where + " filter")) return false;
        patterns.mPreFilter = filter;
    }
    if (yajl_val children = SampleJsonMember(value, "children")) {
        if (!YAJL_IS_OBJECT(children)) {
            error = where + " children: an object of buses by name was expected";
            return false;
        }
        for (size_t i = 0; i < children->u.object.len; ++i) {
            const std::string name = children->u.object.keys[i];
            if (name.empty() || name.size() > 31) {
                error = where + ": a bus name has 1 to 31 characters";
                return false;
            }
            // emplace does nothing when the name is taken, so a repeated child is reported here.
            // The entry is created first and filled by the recursive call that follows.
            if (!bus.children.emplace(String(name), SoundBusSystem::BusDescription()).second) {
                error = where + ": the bus \"" + name + "\" is named twice";
                return false;
            }
            if (!ReadBus(children->u.object.values[i], bus.children[String(name)], depth + 1, error,
                         "bus \"" + name + "\""))
                return false;
        }
    }
    return true;
}

// Gathers the names below a bus, parents ahead of their children. The bus passed in is not
// included, so the caller adds "master" itself.
void CollectBusNames(const SoundBusSystem::BusDescription& bus, std::vector<std::string>& names) {
    for (const auto& [name, child] : bus.children) {
        names.emplace_back(name.c_str());
        CollectBusNames(child, names);
    }
}

// Compares settings and names level by level. The number of children is compared first, because
// the loop below moves both iterators while testing just one of them for the end.
bool SameBusTree(const SoundBusSystem::BusDescription& a, const SoundBusSystem::BusDescription& b) {
    if (a.children.size() != b.children.size() || a.fVolumedB != b.fVolumedB ||
        a.fReverbWetLeveldB != b.fReverbWetLeveldB || a.bEnableLowPass != b.bEnableLowPass ||
        a.bEnableHighPass != b.bEnableHighPass || a.fLowPassFrequencyCutoff != b.fLowPassFrequencyCutoff ||
        a.fHighPassFrequencyCutoff != b.fHighPassFrequencyCutoff)
        return false;
    for (auto ia = a.children.begin(), ib = b.children.begin(); ia != a.children.end(); ++ia, ++ib)
        if (ia->first != ib->first || !SameBusTree(ia->second, ib->second)) return false;
    return true;
}

bool SameBusHolder(const SoundBusSystem::BusHolder& a, const SoundBusSystem::BusHolder& b) {
    // The sizes are tested before std::equal, which is told only where the second range begins.
    return SameBusTree(a.masterBus, b.masterBus) && a.assetMap.size() == b.assetMap.size() &&
           std::equal(a.assetMap.begin(), a.assetMap.end(), b.assetMap.begin());
}

} // namespace

// Reads the tree, makes sure that names are unique across it, then reads which sound goes to which
// bus. ReadBus can only see repeats below one parent, hence the extra pass over all names.
bool BuildAudioBusFile(const std::string& source, const std::string& output, std::string& error) {
    SampleJsonTree tree = ParseSource(source, error);
    if (!tree) return false;
    if (!YAJL_IS_OBJECT(tree.get()) || !OnlyMembers(tree.get(), {"master", "assets"}, error, "the bus tree")) {
        if (error.empty()) error = "the top level must be an object with \"master\" and \"assets\"";
        return false;
    }
    HandleTableScope table;
    if (!table.Ok()) {
        error = "the handle table could not be made";
        return false;
    }
    SoundBusSystem::BusHolder holder;
    yajl_val master = SampleJsonMember(tree.get(), "master");
    if (!master) {
        error = "\"master\": the master bus is missing";
        return false;
    }
    if (!ReadBus(master, holder.masterBus, 1, error, "bus \"master\"")) return false;
    // A name below two parents would share one key on the audio thread.
    std::vector<std::string> names{"master"};
    CollectBusNames(holder.masterBus, names);
    // Sorting puts equal names side by side for the search for repeats, and the binary search for
    // the sounds' buses below depends on it as well.
    std::sort(names.begin(), names.end());
    if (auto twice = std::adjacent_find(names.begin(), names.end()); twice != names.end()) {
        error = "the bus \"" + *twice + "\" is named twice";
        return false;
    }
    if (yajl_val assets = SampleJsonMember(tree.get(), "assets")) {
        if (!YAJL_IS_OBJECT(assets)) {
            error = "\"assets\": an object of bus names by sound was expected";
            return false;
        }
        for (size_t i = 0; i < assets->u.object.len; ++i) {
            std::string bus;
            const std::string sound = assets->u.object.keys[i];
            if (!ReadText(assets->u.object.values[i], bus, error, "sound \"" + sound + "\"")) return false;
            if (!std::binary_search(names.begin(), names.end(), bus)) {
                error = "sound \"" + sound + "\": no bus is named \"" + bus + "\"";
                return false;
            }
            holder.assetMap[Symbol(sound.c_str())] = Symbol(bus.c_str());
        }
    }
    return WriteCheckedResource<SoundBusSystem::BusHolder>(holder, output, "bus tree", &SameBusHolder, error);
}

namespace {

// An idle named by its resource: an animation (".anm") or a chore (".chore").
bool ReadIdle(yajl_val value, AnimOrChore& idle, std::string& error, const std::string& what) {
    std::string name;
    if (!ReadText(value, name, error, what)) return false;
    const String text(name.c_str());
    if (text.Extension() == "anm") {
        idle.mhAnim = Handle<Animation>(text);
    } else if (text.Extension() == "chore") {
        idle.mhChore = Handle<Chore>(text);
    } else {
        error = what + ": \"" + name + "\" names no animation (.anm) or chore (.chore)";
        return false;
    }
    return true;
}

bool ReadPaletteGroup(yajl_val value, ActingPaletteClass& paletteClass, std::string& error, const std::string& where) {
    if (!YAJL_IS_OBJECT(value) || !OnlyMembers(value, {"name", "idle", "mumble", "weight"}, error, where)) {
        if (error.empty()) error = where + ": an object was expected";
        return false;
    }
    std::string name;
    yajl_val nameValue = SampleJsonMember(value, "name");
    // One message covers an absent, a wrong and an empty name, so the text ReadText may have
    // written is replaced.
    if (!nameValue || !ReadText(nameValue, name, error, where + " name") || name.empty()) {
        error = where + ": a name was expected";
        return false;
    }
    // The class's first group is "Default": naming it fills it.
    ActingPaletteGroup* group = paletteClass.FindGroupByName(String(name.c_str()));
    if (!group) group = paletteClass.AddGroup(String(name.c_str()));
    if (!group) {
        error = "out of memory";
        return false;
    }
    if (yajl_val idle = SampleJsonMember(value, "idle"); idle && !ReadIdle(idle, group->mIdle, error, where + " idle"))
        return false;
    if (yajl_val mumble = SampleJsonMember(value, "mumble");
        mumble && !ReadIdle(mumble, group->mMumbleMouth, error, where + " mumble"))
        return false;
    if (yajl_val weight = SampleJsonMember(value, "weight")) {
        // The test for a number comes first, because YAJL_GET_DOUBLE is meaningful for numbers
        // alone. 0 is a valid weight.
        if (!YAJL_IS_NUMBER(weight) || YAJL_GET_DOUBLE(weight) < 0.0) {
            error = where + " weight: a number of at least 0 was expected";
            return false;
        }
        group->mWeight = float(YAJL_GET_DOUBLE(weight));
    }
    return true;
}

// The class is created in the guide first and then filled, so the guide owns it if a later member
// is refused. Classes keep the order of the source, and BuildStyleGuideFile relies on the first
// being the default.
bool ReadPaletteClass(yajl_val value, StyleGuide& guide, std::string& error, const std::string& where) {
    if (!YAJL_IS_OBJECT(value) || !OnlyMembers(value, {"name", "alternates", "groups"}, error, where)) {
        if (error.empty()) error = where + ": an object was expected";
        return false;
    }
    std::string name;
    yajl_val nameValue = SampleJsonMember(value, "name");
    if (!nameValue || !YAJL_IS_STRING(nameValue) || !*YAJL_GET_STRING(nameValue)) {
        error = where + ": a name was expected";
        return false;
    }
    ActingPaletteClass* paletteClass = guide.NewPaletteClass(true);
    if (!paletteClass) {
        error = "out of memory";
        return false;
    }
    paletteClass->mName = YAJL_GET_STRING(nameValue);
    if (yajl_val alternates = SampleJsonMember(value, "alternates")) {
        std::vector<std::string> names;
        if (!ReadNameList(alternates, names, error, where + " alternate")) return false;
        for (const std::string& alternate : names) paletteClass->mAlternateNames.Push(String(alternate.c_str()));
    }
    if (yajl_val groups = SampleJsonMember(value, "groups")) {
        if (!YAJL_IS_ARRAY(groups)) {
            error = where + " groups: an array was expected";
            return false;
        }
        for (size_t i = 0; i < groups->u.array.len; ++i)
            if (!ReadPaletteGroup(groups->u.array.values[i], *paletteClass, error,
                                  where + " group " + std::to_string(i)))
                return false;
    }
    return true;
}

// Compares the number of classes, the default class and, position by position, the groups with
// their names and the resources they refer to. Group counts are tested before the groups are
// indexed.
bool SameStyleGuide(const StyleGuide& written, const StyleGuide& read) {
    if (read.GetNumPaletteClasses() != written.GetNumPaletteClasses() ||
        read.mDefPaletteClassID != written.mDefPaletteClassID)
        return false;
    for (int32_t i = 0; i < read.GetNumPaletteClasses(); ++i) {
        const ActingPaletteClass& a = *written.GetPaletteClass(i);
        const ActingPaletteClass& b = *read.GetPaletteClass(i);
        if (a.mName != b.mName || a.GetGroups().GetSize() != b.GetGroups().GetSize()) return false;
        for (int32_t g = 0; g < a.GetGroups().GetSize(); ++g)
            if (a.GetGroups()[g]->mName != b.GetGroups()[g]->mName ||
                !a.GetGroups()[g]->mIdle.NamesSameResources(b.GetGroups()[g]->mIdle) ||
                !a.GetGroups()[g]->mMumbleMouth.NamesSameResources(b.GetGroups()[g]->mMumbleMouth))
                return false;
    }
    return true;
}

bool SameAgentMap(const AgentMap& written, const AgentMap& read) {
    // Equal sizes plus a match for each written agent mean that the loaded map has no extra ones.
    // Agents are looked up by name, so their order does not matter.
    if (read.maAgents.size() != written.maAgents.size()) return false;
    for (const auto& [name, entry] : written.maAgents) {
        const AgentMap::AgentMapEntry* other = read.FindEntry(name);
        if (!other || other->mzActor != entry.mzActor || other->mazModels != entry.mazModels ||
            other->mazGuides != entry.mazGuides)
            return false;
    }
    return true;
}

} // namespace

bool BuildStyleGuideFile(const std::string& source, const std::string& output, std::string& error) {
    SampleJsonTree tree = ParseSource(source, error);
    if (!tree) return false;
    if (!YAJL_IS_OBJECT(tree.get()) || !OnlyMembers(tree.get(), {"classes", "generatesLookAts"}, error, "the guide")) {
        if (error.empty()) error = "the top level must be an object with \"classes\"";
        return false;
    }
    yajl_val classes = SampleJsonMember(tree.get(), "classes");
    if (!classes || !YAJL_IS_ARRAY(classes) || classes->u.array.len == 0) {
        error = "classes: an array of at least one class was expected (the first is the default)";
        return false;
    }
    // The groups' idles and mumbles are handles: without a table they would be stored empty.
    HandleTableScope table;
    if (!table.Ok()) {
        error = "the handle table could not be made";
        return false;
    }
    // Declared after the handle table, so it is destroyed before it.
    StyleGuide guide;
    for (size_t i = 0; i < classes->u.array.len; ++i)
        if (!ReadPaletteClass(classes->u.array.values[i], guide, error, "class " + std::to_string(i))) return false;
    if (yajl_val lookAts = SampleJsonMember(tree.get(), "generatesLookAts")) {
        if (!YAJL_IS_TRUE(lookAts) && !YAJL_IS_FALSE(lookAts)) {
            error = "generatesLookAts: true or false was expected";
            return false;
        }
        guide.mbGeneratesLookAts = YAJL_IS_TRUE(lookAts);
    }
    return WriteCheckedResource<StyleGuide>(guide, output, "the style guide", &SameStyleGuide, error);
}

// Each top-level member is an agent with an optional actor, models and guides. The names are
// stored as texts and not looked up.
bool BuildAgentMapFile(const std::string& source, const std::string& output, std::string& error) {
    SampleJsonTree tree = ParseSource(source, error);
    if (!tree) return false;
    if (!YAJL_IS_OBJECT(tree.get())) {
        error = "the top level must be an object of agents";
        return false;
    }
    AgentMap map;
    for (size_t i = 0; i < tree->u.object.len; ++i) {
        const std::string agent = tree->u.object.keys[i];
        const std::string where = "agent \"" + agent + "\"";
        yajl_val value = tree->u.object.values[i];
        if (agent.empty() || !YAJL_IS_OBJECT(value) || !OnlyMembers(value, {"actor", "models", "guides"}, error, where)) {
            if (error.empty()) error = where + ": a named agent of an object was expected";
            return false;
        }
        AgentMap::AgentMapEntry& entry = map.maAgents[String(agent.c_str())];
        entry.mzName = agent.c_str();
        std::string actor;
        if (yajl_val actorValue = SampleJsonMember(value, "actor")) {
            if (!ReadText(actorValue, actor, error, where + " actor")) return false;
            entry.mzActor = actor.c_str();
        }
        // Both lists are read by the same steps; the pair holds the member's name and the address
        // of the field that receives it.
        for (const auto& [member, names] : {std::pair{"models", &entry.mazModels}, std::pair{"guides", &entry.mazGuides}}) {
            yajl_val list = SampleJsonMember(value, member);
            if (!list) continue;
            std::vector<std::string> read;
            if (!ReadNameList(list, read, error, where + " " + member)) return false;
            for (const std::string& name : read) names->insert(String(name.c_str()));
        }
    }
    return WriteCheckedResource<AgentMap>(map, output, "the agent map", &SameAgentMap, error);
}

namespace {

// A resource's control curves: {"time" | "contribution" | "additive" (or any name): [[time, value], ...]}.
bool ReadChoreCurves(yajl_val value, ChoreResource& resource, std::string& error, const std::string& where) {
    // The curves are float tracks in the form ReadKeyedValue reads, so the rules about time order
    // and tangents hold here too. AddValue takes the curve on success; when it refuses, the curve
    // is deleted here.
    if (!YAJL_IS_OBJECT(value)) {
        error = where + ": an object of curves was expected";
        return false;
    }
    for (size_t i = 0; i < value->u.object.len; ++i) {
        const std::string name = value->u.object.keys[i];
        AnimationValueInterfaceBase* curve =
            ReadKeyedValue<float>(value->u.object.values[i], error, where + " \"" + name + "\"");
        if (!curve) return false;
        curve->mName = Symbol(name.c_str());
        if (!resource.mControlAnimation.AddValue(curve)) {
            delete curve;
            error = where + ": the curve \"" + name + "\" is there twice";
            return false;
        }
    }
    return true;
}

// Makes the resource's own object of the type, held by the chore as the chore's reader holds one it reads;
// its settings come from the resource's properties. Only types a chore can play qualify.
bool EmbedChoreObject(ChoreResource& resource, const std::string& typeName, std::string& error,
                      const std::string& where) {
    // A type qualifies when it has the operation that collects chore resources. The properties
    // that set the object up are read later, by ReadChoreResource, after this has returned.
    MetaClassDescription* type = MetaClassDescription::FindByHash(Symbol(typeName.c_str()).GetCRC());
    if (!type || !type->GetOperation(MetaOperation_CollectChoreResources)) {
        error = where + ": \"" + typeName + "\" is no type a chore can play";
        return false;
    }
    void* object = type->New();
    if (!object) {
        error = where + ": \"" + typeName + "\" cannot be made";
        return false;
    }
    resource.mbEmbedded = true;
    // The new record is to hold the object from here on. Without a record nobody would release it,
    // so the branch below deletes it and takes back the embedded mark.
    resource.SetObjectHandle(HandleObjectInfoTable::CreateForObject(object, type, true));
    HandleObjectInfo* record = resource.GetObjectHandle().GetHandleObjectInfo();
    if (!record) {
        type->Delete(object);
        resource.mbEmbedded = false;
        error = "out of memory";
        return false;
    }
    // The lock and the flag keep the object in place although nothing else refers to it and it
    // could not be loaded again from a file.
    record->ModifyLockCount(+1);
    record->AddFlags(HandleObjectInfo::eNonPurgable);
    resource.SetResource(resource.mResName, type);
    return true;
}

// A resource of a chore agent: {"name": "x.anm" (any extension the engine knows), "blocks": [[start, end], ...],
// "priority": whole number, "looping": bool, "properties": {keys}, "curves": {curves}, "length": seconds (a spoken
// line's length, which its controller keeps; none by default)}. The resource is shared
// when another agent names it too. With "embedded": a type name (e.g. "InverseKinematicsAttach"), the name
// needs no extension: the chore carries an object of that type of its own, set up by the properties.
bool ReadChoreResource(yajl_val value, Chore& chore, ChoreAgent& agent, std::string& error, const std::string& where) {
    // Adds the resource to the chore, notes its index with the agent and fills in the settings. An
    // error leaves a half-made resource behind, which goes away with the chore when the build is
    // given up.
    if (!YAJL_IS_OBJECT(value) || !OnlyMembers(value, {"name", "blocks", "priority", "looping", "properties", "curves",
                                                       "embedded", "length", "parents"},
                                               error, where)) {
        if (error.empty()) error = where + ": an object was expected";
        return false;
    }
    std::string name;
    yajl_val nameValue = SampleJsonMember(value, "name");
    if (!nameValue || !ReadText(nameValue, name, error, where + " name") || name.empty()) {
        error = where + ": a resource name was expected";
        return false;
    }
    std::string embedded;
    if (yajl_val embeddedValue = SampleJsonMember(value, "embedded")) {
        if (!ReadText(embeddedValue, embedded, error, where + " embedded")) return false;
        DCArray<int> found;
        // A named file can be shared between agents, but an embedded object is the chore's own, so
        // its name must not be in use.
        if (chore.FindResources(Symbol(name.c_str()), found)) {
            error = where + ": the embedded resource \"" + name + "\" is named twice";
            return false;
        }
    }
    const String text(name.c_str());
    // A file's type follows from its extension. For an embedded object the type stays null until
    // EmbedChoreObject has made it, and the name is free.
    MetaClassDescription* type =
        embedded.empty() ? MetaClassDescription::FindByExtension(text.Extension().c_str()) : nullptr;
    if (!type && embedded.empty()) {
        error = where + ": \"" + name + "\" has no extension the engine knows";
        return false;
    }
    // Only file resources ask for reuse: an agent that names "walk.anm" after another gets the
    // same index, so settings read here apply to the shared resource.
    const int32_t index = chore.AddResource(Symbol(name.c_str()), type, embedded.empty() ? Chore::eReuseResource : 0);
    if (index < 0 || agent.AddResource(index) < 0) {
        error = "out of memory";
        return false;
    }
    ChoreResource& resource = *chore.GetResource(index);
    if (!embedded.empty()) {
        if (!EmbedChoreObject(resource, embedded, error, where)) return false;
        // Taken from the handle, so the comparison below holds for embedded objects and looks for
        // a handle that did not take the type for the others.
        type = resource.mhObject.GetTypeDescription();
    }
    if (resource.mhObject.GetTypeDescription() != type) {
        error = where + ": \"" + name + "\" cannot be named by a handle";
        return false;
    }
    if (yajl_val priority = SampleJsonMember(value, "priority")) {
        if (!ReadInt(priority, resource.mPriority, error, where + " priority")) return false;
    }
    if (yajl_val length = SampleJsonMember(value, "length")) {
        if (!ReadFloat(length, resource.mResLength, error, where + " length")) return false;
        if (!(resource.mResLength >= 0.0f)) {
            error = where + " length: a resource cannot last less than nothing";
            return false;
        }
    }
    if (yajl_val properties = SampleJsonMember(value, "properties")) {
        if (!YAJL_IS_OBJECT(properties)) {
            error = where + ": \"properties\" must be an object of keys";
            return false;
        }
        if (!ReadSet(properties, resource.mResourceProperties, 0, error, where + " properties")) return false;
    }
    // A line's speaker settings (its dialog event) come from the voice speaker's class among these.
    if (yajl_val parents = SampleJsonMember(value, "parents")) {
        std::vector<std::string> names;
        if (!ReadNameList(parents, names, error, where + " parent")) return false;
        for (const std::string& parent : names) {
            Handle<PropertySet> handle{ResourceAddress(Symbol(parent.c_str()))};
            if (handle.IsEmpty()) {
                error = where + ": the parent \"" + parent + "\" could not be named";
                return false;
            }
            resource.mResourceProperties.mParentList.push_back(handle);
        }
    }
    if (yajl_val curves = SampleJsonMember(value, "curves")) {
        if (!ReadChoreCurves(curves, resource, error, where + " curves")) return false;
    }
    bool looping = false;
    // Read before the blocks because the choice is stored in each of them.
    if (yajl_val loop = SampleJsonMember(value, "looping")) {
        if (!YAJL_IS_TRUE(loop) && !YAJL_IS_FALSE(loop)) {
            error = where + " looping: true or false was expected";
            return false;
        }
        looping = YAJL_IS_TRUE(loop);
    }
    yajl_val blocks = SampleJsonMember(value, "blocks");
    if (!blocks || !YAJL_IS_ARRAY(blocks) || blocks->u.array.len == 0) {
        error = where + ": \"blocks\" must be a non-empty array of [start, end]";
        return false;
    }
    // The blocks of the source replace whatever blocks the resource has at this point.
    resource.mBlocks.Clear();
    float previousEnd = 0.0f;
    for (size_t i = 0; i < blocks->u.array.len; ++i) {
        const std::string what = where + " block " + std::to_string(i);
        float span[2];
        if (!ReadFloats(blocks->u.array.values[i], span, 2, error, what)) return false;
        // A block may start where the one before ended: [[0, 2], [2, 5]] passes, [[0, 2], [1, 3]]
        // does not. previousEnd starts at 0, which rules out negative times. A block of no length
        // is accepted.
        if (span[0] < previousEnd || span[1] < span[0]) {
            error = what + ": blocks run forwards, one after another, from 0";
            return false;
        }
        previousEnd = span[1];
        ChoreResource::Block block;
        block.mStartTime = span[0];
        block.mEndTime = span[1];
        block.mbLoopingBlock = looping;
        if (!resource.mBlocks.Push(block)) {
            error = "out of memory";
            return false;
        }
    }
    return true;
}

// Where an agent is held while the chore plays: {"to": agent, "node": node (optional), "position": [x, y, z],
// "rotation": [x, y, z, w], "preserve world position": bool, "leave attached": bool}.
bool ReadChoreAttachment(yajl_val value, ChoreAgent::Attachment& attachment, std::string& error,
                         const std::string& where) {
    // "to" is the one required member, and its presence is what makes the agent attached. The
    // fields that are not given keep the defaults of the Attachment.
    if (!YAJL_IS_OBJECT(value) || !OnlyMembers(value, {"to", "node", "position", "rotation", "preserve world position",
                                                       "leave attached"},
                                               error, where)) {
        if (error.empty()) error = where + ": an object was expected";
        return false;
    }
    std::string to;
    yajl_val toValue = SampleJsonMember(value, "to");
    if (!toValue || !ReadText(toValue, to, error, where + " to") || to.empty()) {
        error = where + ": the agent to attach to was expected";
        return false;
    }
    attachment.mbDoAttach = true;
    attachment.mAttachTo = String(to.c_str());
    if (yajl_val node = SampleJsonMember(value, "node")) {
        std::string text;
        if (!ReadText(node, text, error, where + " node")) return false;
        attachment.mAttachToNode = String(text.c_str());
    }
    if (yajl_val position = SampleJsonMember(value, "position")) {
        float xyz[3];
        if (!ReadFloats(position, xyz, 3, error, where + " position")) return false;
        attachment.mAttachPos = Vector3(xyz[0], xyz[1], xyz[2]);
    }
    if (yajl_val rotation = SampleJsonMember(value, "rotation")) {
        float q[4];
        if (!ReadFloats(rotation, q, 4, error, where + " rotation")) return false;
        const float length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
        // Squaring very large components can overflow to infinity, which would turn the quotients
        // below into zeros, so an infinite length is refused along with 0.
        if (!(length > 0.0f) || !std::isfinite(length)) {
            error = where + " rotation: a quaternion of some length was expected";
            return false;
        }
        attachment.mAttachQuat = Quaternion(q[0] / length, q[1] / length, q[2] / length, q[3] / length);
    }
    // Pairs the member names with the fields they set, so both go through one test for true or
    // false. A member that is left out does not touch its field.
    const struct {
        const char* member;
        bool* flag;
    } flags[] = {{"preserve world position", &attachment.mbAttachPreserveWorldPos},
                 {"leave attached", &attachment.mbLeaveAttachedWhenComplete}};
    for (const auto& flag : flags) {
        yajl_val member = SampleJsonMember(value, flag.member);
        if (!member) continue;
        if (!YAJL_IS_TRUE(member) && !YAJL_IS_FALSE(member)) {
            error = where + " " + flag.member + ": true or false was expected";
            return false;
        }
        *flag.flag = YAJL_IS_TRUE(member);
    }
    return true;
}

// The style classes the agent acts in, [[time, class name], ...]: a "Style Idle" track on the agent's own
// resource, which the agent's lines read for their mumble and nothing plays.
bool ReadChoreStyleIdle(yajl_val value, Chore& chore, ChoreAgent& agent, std::string& error, const std::string& where) {
    // The track sits on the resource that stands for the agent itself. If the agent has none yet,
    // one is added to the chore and to the agent first.
    AnimationValueInterfaceBase* keys = ReadKeyedValue<String>(value, error, where);
    if (!keys) return false;
    keys->mName = Symbol("Style Idle");
    keys->SetValueKind(7);
    Ptr<ChoreResource> own = agent.GetAgentResource();
    if (!own) {
        const int32_t index = chore.AddResource(Symbol(agent.mAgentName), nullptr, Chore::eAgentResource);
        if (index >= 0 && agent.AddResource(index) >= 0) own = chore.GetResource(index);
    }
    // AddValue takes the track only when it succeeds, so it is deleted here otherwise. own then
    // tells the two causes apart: with a resource it was the name that is in use, without one the
    // resource could not be made.
    if (!own || !own->mControlAnimation.AddValue(keys)) {
        delete keys;
        error = own ? where + ": the agent has a style idle track already" : std::string("out of memory");
        return false;
    }
    return true;
}

// An agent: {"name": text, "flags": whole number, "resources": [resource, ...], "blocking": [[time, position],
// ...], "attachment": {...}}: the blocking keys are where the agent is staged, on its blocking track.
bool ReadChoreAgent(yajl_val value, Chore& chore, std::string& error, const std::string& where) {
    // Adds the agent to the chore and then reads its parts in a fixed order, independent of the
    // order in the source. Resources are numbered as they are added, so this order shows in the
    // stored chore.
    if (!YAJL_IS_OBJECT(value) ||
        !OnlyMembers(value, {"name", "flags", "resources", "blocking", "attachment", "style idle"}, error, where)) {
        if (error.empty()) error = where + ": an object was expected";
        return false;
    }
    std::string name;
    yajl_val nameValue = SampleJsonMember(value, "name");
    if (!nameValue || !ReadText(nameValue, name, error, where + " name") || name.empty()) {
        error = where + ": an agent name was expected";
        return false;
    }
    // A result of 0 or more is the index of an agent of that name, so the name is taken.
    if (chore.FindAgent(String(name.c_str())) >= 0) {
        error = where + ": the agent \"" + name + "\" is named twice";
        return false;
    }
    const int32_t index = chore.AddAgent(String(name.c_str()));
    if (index < 0) {
        error = "out of memory";
        return false;
    }
    ChoreAgent& agent = *chore.GetAgent(index);
    if (yajl_val flags = SampleJsonMember(value, "flags")) {
        int32_t bits = 0;
        if (!ReadInt(flags, bits, error, where + " flags")) return false;
        // The whole number is taken as a bit pattern, without a check against known flags.
        agent.mFlags = Flags(uint32_t(bits));
    }
    if (yajl_val attachment = SampleJsonMember(value, "attachment")) {
        if (!ReadChoreAttachment(attachment, agent.mAttachment, error, where + " attachment")) return false;
    }
    if (yajl_val resources = SampleJsonMember(value, "resources")) {
        if (!YAJL_IS_ARRAY(resources)) {
            error = where + " resources: an array was expected";
            return false;
        }
        for (size_t i = 0; i < resources->u.array.len; ++i)
            if (!ReadChoreResource(resources->u.array.values[i], chore, agent, error,
                                   where + " resource " + std::to_string(i)))
                return false;
    }
    if (yajl_val styles = SampleJsonMember(value, "style idle")) {
        if (!ReadChoreStyleIdle(styles, chore, agent, error, where + " style idle")) return false;
    }
    if (yajl_val blocking = SampleJsonMember(value, "blocking")) {
        AnimationValueInterfaceBase* keys = ReadKeyedValue<Transform>(blocking, error, where + " blocking");
        if (!keys) return false;
        // The blocking track carries the agent's own name. As with the curves, it is deleted here
        // when it could not be added.
        keys->mName = Symbol(name.c_str());
        keys->SetValueKind(4);
        Ptr<ChoreResource> track = agent.GetBlockingResource(true);
        if (!track || !track->mControlAnimation.AddValue(keys)) {
            delete keys;
            error = "out of memory";
            return false;
        }
    }
    return true;
}

bool SameChore(const Chore& written, const Chore& read) {
    // Agents and resources are compared by position, so counts have to agree before the loops. For
    // a resource this covers name, priority, type and the numbers of blocks and curves, not the
    // contents of the curves.
    if (read.GetNumAgents() != written.GetNumAgents() || read.GetNumResources() != written.GetNumResources() ||
        read.mLength != written.mLength || read.mFlags.mFlags != written.mFlags.mFlags)
        return false;
    for (int32_t i = 0; i < read.GetNumAgents(); ++i) {
        const ChoreAgent& a = *written.GetAgent(i);
        const ChoreAgent& b = *read.GetAgent(i);
        if (a.mAgentName != b.mAgentName || a.mResources.GetSize() != b.mResources.GetSize() ||
            a.mFlags.mFlags != b.mFlags.mFlags || a.mAttachment.mbDoAttach != b.mAttachment.mbDoAttach ||
            a.mAttachment.mAttachTo != b.mAttachment.mAttachTo)
            return false;
        for (int32_t r = 0; r < a.mResources.GetSize(); ++r)
            if (a.mResources[r] != b.mResources[r]) return false;
    }
    for (int32_t i = 0; i < read.GetNumResources(); ++i) {
        const ChoreResource& a = *written.GetResource(i);
        const ChoreResource& b = *read.GetResource(i);
        if (a.mResName != b.mResName || a.mPriority != b.mPriority || a.mBlocks.GetSize() != b.mBlocks.GetSize() ||
            a.mhObject.GetTypeDescription() != b.mhObject.GetTypeDescription() ||
            a.mControlAnimation.mValues.GetSize() != b.mControlAnimation.mValues.GetSize())
            return false;
    }
    return true;
}

} // namespace

// Builds a chore from its agents; the resources come in through them. The length is set last, when
// blocks and keys are known, because 0 asks for the length to be taken from them.
bool BuildChoreFile(const std::string& source, const std::string& output, std::string& error) {
    SampleJsonTree tree = ParseSource(source, error);
    if (!tree) return false;
    if (!YAJL_IS_OBJECT(tree.get()) || !OnlyMembers(tree.get(), {"length", "flags", "agents"}, error, "the chore")) {
        if (error.empty()) error = "the top level must be an object with \"agents\"";
        return false;
    }
    // The resources are handles: the table is up while the chore is built, and the chore goes first.
    HandleTableScope table;
    if (!table.Ok()) {
        error = "out of memory";
        return false;
    }
    Chore chore;
    chore.mName = String(std::filesystem::path(output).filename().string().c_str());
    if (yajl_val flags = SampleJsonMember(tree.get(), "flags")) {
        int32_t bits = 0;
        if (!ReadInt(flags, bits, error, "flags")) return false;
        chore.mFlags = Flags(uint32_t(bits));
    }
    yajl_val agents = SampleJsonMember(tree.get(), "agents");
    if (!agents || !YAJL_IS_ARRAY(agents) || agents->u.array.len == 0) {
        error = "agents: an array of at least one agent was expected";
        return false;
    }
    for (size_t i = 0; i < agents->u.array.len; ++i)
        if (!ReadChoreAgent(agents->u.array.values[i], chore, error, "agent " + std::to_string(i))) return false;
    float length = 0.0f;
    if (yajl_val lengthValue = SampleJsonMember(tree.get(), "length")) {
        if (!ReadFloat(lengthValue, length, error, "length")) return false;
        // An explicit 0 is refused, as further down 0 stands for "no length given".
        if (!(length > 0.0f)) {
            error = "length: a chore lasts more than nothing";
            return false;
        }
    }
    // Without a length the chore lasts as long as its blocks and keys.
    chore.SetLength(length > 0.0f ? length : 0.0f);
    return WriteCheckedResource<Chore>(chore, output, "chore", &SameChore, error);
}

// Fills a look-at from a few texts, an offset and a switch, then writes it through the common
// checked path.
bool BuildLookAtFile(const std::string& source, const std::string& output, std::string& error) {
    SampleJsonTree tree = ParseSource(source, error);
    if (!tree) return false;
    if (!YAJL_IS_OBJECT(tree.get()) ||
        !OnlyMembers(tree.get(), {"host", "target", "node", "offset", "private node"}, error, "the look-at")) {
        if (error.empty()) error = "the top level must be an object with \"host\" and \"target\"";
        return false;
    }
    Procedural_LookAt lookAt;
    std::string text;
    // The three text members are read by the same steps, each with the address of its field.
    // Whether a required one is absent is decided after the loop.
    for (const auto& [key, field] : {std::pair{"host", &lookAt.mHostNode}, {"target", &lookAt.mTargetAgent},
                                     {"node", &lookAt.mTargetNode}}) {
        yajl_val value = SampleJsonMember(tree.get(), key);
        if (!value) continue;
        if (!ReadText(value, text, error, key)) return false;
        *field = String(text.c_str());
    }
    // Tests the fields and not the members, so a "host" given as an empty text is refused like an
    // absent one.
    if (lookAt.mHostNode.empty() || lookAt.mTargetAgent.empty()) {
        error = "a look-at names its \"host\" node and its \"target\" agent";
        return false;
    }
    if (yajl_val offset = SampleJsonMember(tree.get(), "offset")) {
        float v[3] = {};
        if (!ReadFloats(offset, v, 3, error, "offset")) return false;
        lookAt.mTargetOffset = Vector3(v[0], v[1], v[2]);
    }
    if (yajl_val privateNode = SampleJsonMember(tree.get(), "private node")) {
        if (!YAJL_IS_TRUE(privateNode) && !YAJL_IS_FALSE(privateNode)) {
            error = "\"private node\" is true or false";
            return false;
        }
        lookAt.mbUsePrivateNode = YAJL_IS_TRUE(privateNode);
    }
    return WriteCheckedResource<Procedural_LookAt>(
        lookAt, output, "look-at",
        [](const Procedural_LookAt& written, const Procedural_LookAt& read) {
            return read.mHostNode == written.mHostNode && read.mTargetAgent == written.mTargetAgent &&
                   read.mTargetNode == written.mTargetNode && read.mbUsePrivateNode == written.mbUsePrivateNode;
        },
        error);
}

// Starts espeak-ng without a shell, so the arguments reach it word for word, and returns what it
// prints. Each failure gives an empty string: no pipe, no such program, a bad exit or too much
// output. The vector is taken by value because argv needs writable strings that live until the
// call is made.
std::string RunEspeak(std::vector<std::string> arguments) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return std::string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, standard output becomes the write end of the pipe, the unused read end is
    // closed, and messages on standard error go nowhere.
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    char program[] = "espeak-ng";
    // argv holds pointers into program and the arguments, and has to end with a null pointer.
    std::vector<char*> argv{program};
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    // Searches the PATH for the program. A result other than 0 means that no child was started, so
    // there is nothing to read or wait for.
    const int spawned = posix_spawnp(&child, program, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    // The parent has given up its write end by now. If it kept it open, the read loop would never
    // see the end of the stream after the child is done.
    std::string out;
    if (spawned == 0) {
        char chunk[65536];
        for (ssize_t got; (got = ::read(pipeEnds[0], chunk, sizeof chunk)) != 0;) {
            if (got < 0) {
                // A signal may interrupt the read; that is no error, so it is tried again. Other
                // errors end the loop.
                if (errno == EINTR) continue;
                break;
            }
            // Past the limit the output is still read but no longer kept, because a child writing
            // into a full pipe would block and the wait below would not return. A text that
            // reached the limit is refused at the end.
            if (out.size() < kMaxSpeechBytes) out.append(chunk, size_t(got));
        }
    }
    ::close(pipeEnds[0]);
    if (spawned != 0) return std::string();
    int status = 0;
    // Waits until the child has ended and collects it, so it does not stay behind as a zombie. An
    // interrupted wait is repeated.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // Output counts only after a normal exit with status 0; a child ended by a signal may have
    // left half a sound.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || out.size() >= kMaxSpeechBytes) return std::string();
    return out;
}
