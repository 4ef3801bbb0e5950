// ".ambience.json" and the footstep values of ".prop.json": an ambience's events and the footstep modules' banks,
// written through their descriptions.
#include "SampleBuildRules.h"

#include "GameEngine/containers/ContainerDescribedTypes.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/resource/ResourceOperations.h"
#include "GameEngine/sound/SoundContainers.h"
#include "GameEngine/stream/ResourceAddress.h"
#include "Host/audio/AudioBank.h"
#include "SoundBankBuild/SoundBankBuild.h"

#include <yajl/yajl_tree.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <vector>

namespace {

// Returning false from here lets a reader set the message and give up in one return statement. The
// readers below pass a growing label along as what, so the text names the spot: a reversed range
// in the third event comes out as "event 2 silent: the range's min is above its max".
bool Fail(std::string& error, const std::string& text) {
    error = text;
    return false;
}

// The yajl type tests are false for a null node too, so the readers need no null check of their
// own before them. On failure out keeps the value it had.
bool Number(yajl_val value, float& out, const std::string& what, std::string& error) {
    if (!YAJL_IS_NUMBER(value)) return Fail(error, what + ": a number was expected");
    const double number = YAJL_GET_DOUBLE(value);
    // The range is checked while the value is still a double, because converting a double beyond
    // float's range is undefined. 1e39 is refused here, while 0.1 passes and is merely rounded.
    if (!std::isfinite(number) || std::fabs(number) > double(std::numeric_limits<float>::max()))
        return Fail(error, what + ": the number is not a float");
    out = float(number);
    return true;
}

bool Text(yajl_val value, std::string& out, const std::string& what, std::string& error) {
    if (!YAJL_IS_STRING(value)) return Fail(error, what + ": a text was expected");
    out = YAJL_GET_STRING(value);
    return true;
}

// "event:/Ambience/Wind" as the GUID text the bank tool makes from the path.
bool EventPath(yajl_val value, SoundEventNameBase& name, const std::string& what, std::string& error) {
    // Text's own message is overwritten by the fuller one, so a number, a wrong prefix and an
    // empty name all report the same thing. The rfind with position 0 tests only the start of the
    // text, and a size of 7 means that nothing follows "event:/".
    std::string path;
    if (!Text(value, path, what, error) || path.rfind("event:/", 0) != 0 || path.size() == 7)
        return Fail(error, what + ": an event path beginning with \"event:/\" was expected");
    // Only the GUID's text is kept, not the path. Both bank readers and the ambience events come
    // through here, so one path gives the same name in all of them.
    name.mEventGuid = Symbol(AudioGuidText(SoundBankGuidFromPath(path)).c_str());
    return true;
}

// A range [min, max] with min <= max, neither negative unless `signedValues`.
bool ReadAmbienceRange(yajl_val value, TRange<float>& out, bool signedValues, const std::string& what,
                       std::string& error) {
    // The length is tested before values[0] and values[1] are touched, so a shorter array is never
    // read past its end.
    if (!YAJL_IS_ARRAY(value) || value->u.array.len != 2)
        return Fail(error, what + ": a range [min, max] was expected");
    float low = 0.0f, high = 0.0f;
    if (!Number(value->u.array.values[0], low, what, error) || !Number(value->u.array.values[1], high, what, error))
        return false;
    // Equal ends are allowed: [3, 3] is a fixed value. Once min <= max holds, testing low alone
    // for a negative is enough. [-6, 0] therefore passes for a volume in dB but is refused for a
    // time. out is written only after the last check, so a refused range leaves the defaults
    // standing.
    if (low > high) return Fail(error, what + ": the range's min is above its max");
    if (!signedValues && low < 0.0f) return Fail(error, what + ": a range of times cannot be negative");
    out.min = low;
    out.max = high;
    return true;
}

// Adds the place and some sample names to the plain yes or no of ParseFootstepMaterial, which is
// defined after this namespace and also serves callers outside it.
bool Material(const char* name, SoundFootsteps::EnumMaterial& out, const std::string& what, std::string& error) {
    if (!ParseFootstepMaterial(name, out))
        return Fail(error, what + ": \"" + name + "\" is not a footstep material (\"Grass\", \"Gravel\", \"Wood\", ...)");
    return true;
}

// An empty array is accepted and gives an empty list, but an empty name inside it is refused. On
// failure out may already hold the files before the bad one, so callers must drop it, as those
// here do by returning at once.
bool SoundFiles(yajl_val value, DCArray<Handle<SoundData>>& out, const std::string& what, std::string& error) {
    if (!YAJL_IS_ARRAY(value)) return Fail(error, what + ": an array of sound file names was expected");
    for (size_t i = 0; i < value->u.array.len; ++i) {
        std::string name;
        if (!Text(value->u.array.values[i], name, what, error) || name.empty())
            return Fail(error, what + ": an array of sound file names was expected");
        // The file's name becomes an address and the handle is made from that. This function does
        // not itself look for the sound file.
        if (!out.Push(Handle<SoundData>(ResourceAddress(Symbol(name.c_str()))))) return Fail(error, "out of memory");
    }
    return true;
}

// Keys are material names and values are lists of files. A failure leaves the materials read so
// far in out, so the map is usable only when this returns true.
bool MaterialFiles(yajl_val value, Map<SoundFootsteps::EnumMaterial, DCArray<Handle<SoundData>>>& out,
                   const std::string& what, std::string& error) {
    if (!YAJL_IS_OBJECT(value)) return Fail(error, what + ": an object of materials was expected");
    for (size_t i = 0; i < value->u.object.len; ++i) {
        SoundFootsteps::EnumMaterial material;
        if (!Material(value->u.object.keys[i], material, what, error)) return false;
        DCArray<Handle<SoundData>> files;
        if (!SoundFiles(value->u.object.values[i], files, what + " \"" + value->u.object.keys[i] + "\"", error))
            return false;
        // If two keys name the same material, the later list replaces the earlier one; they are
        // not joined.
        out[material] = files;
    }
    return true;
}

// Checks that the value is an object and that its member names are known, so callers can look
// members up right after it. A misspelt name, such as "volume" for "volume dB", stops the build
// instead of silently leaving a default in place. Members that are absent are not reported: a
// caller that needs one has to test for it.
bool OnlyMembers(yajl_val object, std::initializer_list<const char*> allowed, const std::string& what,
                 std::string& error) {
    if (!YAJL_IS_OBJECT(object)) return Fail(error, what + ": an object was expected");
    for (size_t i = 0; i < object->u.object.len; ++i) {
        bool known = false;
        for (const char* name : allowed) known = known || std::strcmp(name, object->u.object.keys[i]) == 0;
        if (!known) return Fail(error, what + ": unknown member \"" + object->u.object.keys[i] + "\"");
    }
    return true;
}

// {"event": path, "materials": {"<material>": path, ...}}
bool NewerBank(yajl_val value, Footsteps2::FootstepBank& bank, const std::string& what, std::string& error) {
    // Both members are optional, so {} is accepted and leaves the bank as its constructor made it.
    if (!OnlyMembers(value, {"event", "materials"}, what, error)) return false;
    if (yajl_val event = SampleJsonMember(value, "event");
        event && !EventPath(event, bank.mEventName, what + " event", error))
        return false;
    if (yajl_val materials = SampleJsonMember(value, "materials")) {
        if (!YAJL_IS_OBJECT(materials)) return Fail(error, what + " materials: an object of materials was expected");
        for (size_t i = 0; i < materials->u.object.len; ++i) {
            SoundFootsteps::EnumMaterial material;
            SoundEventName<0> event;
            const std::string where = what + " material \"" + materials->u.object.keys[i] + "\"";
            // The key is resolved before the path, so an unknown material is reported even when
            // its path is bad as well. material and event are declared inside the loop and reach
            // the map only when both were read.
            if (!Material(materials->u.object.keys[i], material, what + " materials", error) ||
                !EventPath(materials->u.object.values[i], event, where, error))
                return false;
            bank.mMaterialMap[material] = event;
        }
    }
    return true;
}

// {"sounds": [file, ...], "materials": {"<material>": [file, ...], ...}}
bool OlderBank(yajl_val value, FootSteps::FootstepBank& bank, const std::string& what, std::string& error) {
    // Differs from the newer bank in that it holds lists of sound files, not event names. Here too
    // both members may be absent.
    if (!OnlyMembers(value, {"sounds", "materials"}, what, error)) return false;
    if (yajl_val sounds = SampleJsonMember(value, "sounds");
        sounds && !SoundFiles(sounds, bank.mSounds, what + " sounds", error))
        return false;
    Map<SoundFootsteps::EnumMaterial, DCArray<Handle<SoundData>>> lists;
    if (yajl_val materials = SampleJsonMember(value, "materials");
        materials && !MaterialFiles(materials, lists, what + " materials", error))
        return false;
    // The lists are gathered first and handed over in one call, which happens even when there is
    // no "materials" member; the bank then receives an empty map.
    bank.SetMaterialFootsteps(lists);
    return true;
}

// Shared by both bank types: readBank is NewerBank or OlderBank and must match Bank. The JSON key
// becomes the bank's name in the map, and a repeated name keeps the later bank.
template <class Bank>
bool Banks(yajl_val value, Map<Symbol, Bank>& out, bool (*readBank)(yajl_val, Bank&, const std::string&, std::string&),
           const std::string& what, std::string& error) {
    if (!YAJL_IS_OBJECT(value)) return Fail(error, what + ": an object of banks was expected");
    for (size_t i = 0; i < value->u.object.len; ++i) {
        const char* name = value->u.object.keys[i];
        if (!*name) return Fail(error, what + ": a bank has no name");
        // A fresh bank for each name, so that members left out of one bank do not take over the
        // values of the bank before it.
        Bank bank;
        if (!readBank(value->u.object.values[i], bank, what + " bank \"" + name + "\"", error)) return false;
        out[Symbol(name)] = bank;
    }
    return true;
}

// Element is Symbol or String here and is built from the C text. Unlike SoundFiles, this accepts
// an empty text as an element.
template <class Element>
bool Names(yajl_val value, DCArray<Element>& out, const std::string& what, std::string& error) {
    if (!YAJL_IS_ARRAY(value)) return Fail(error, what + ": an array of names was expected");
    for (size_t i = 0; i < value->u.array.len; ++i) {
        if (!YAJL_IS_STRING(value->u.array.values[i])) return Fail(error, what + ": an array of names was expected");
        if (!out.Push(Element(YAJL_GET_STRING(value->u.array.values[i])))) return Fail(error, "out of memory");
    }
    return true;
}

// {"event": path, "chance": percent, "silent": range, "play": range, "volume dB": range, "fade": range}
bool AmbienceEvent(yajl_val value, SoundAmbience::EventContext& event, const std::string& what, std::string& error) {
    // Only "event" is required; other members that are absent keep the values EventContext starts
    // with. Some fields may already be changed when a later member is refused, so the caller must
    // discard the event on false.
    if (!OnlyMembers(value, {"event", "chance", "silent", "play", "volume dB", "fade"}, what, error)) return false;
    yajl_val path = SampleJsonMember(value, "event");
    if (!path) return Fail(error, what + ": \"event\" is missing");
    if (!EventPath(path, event.mEventname, what + " event", error)) return false;
    if (yajl_val chance = SampleJsonMember(value, "chance")) {
        if (!Number(chance, event.mPlayChance, what + " chance", error)) return false;
        // Both ends are valid: 0 and 100 pass, 100.5 does not. The value is a percentage, so 0.5
        // means half a percent and not one half.
        if (event.mPlayChance < 0.0f || event.mPlayChance > 100.0f)
            return Fail(error, what + " chance: a percentage from 0 to 100 was expected");
    }
    yajl_val silent = SampleJsonMember(value, "silent");
    yajl_val play = SampleJsonMember(value, "play");
    yajl_val volume = SampleJsonMember(value, "volume dB");
    yajl_val fade = SampleJsonMember(value, "fade");
    // An absent range counts as success without a call. The chain stops at the first bad range, so
    // its message is the one that remains in error. Only the volume may be negative, since
    // decibels below zero are ordinary values.
    return (!silent || ReadAmbienceRange(silent, event.mSilentTimeRange, false, what + " silent", error)) &&
           (!play || ReadAmbienceRange(play, event.mPlayTimeRange, false, what + " play", error)) &&
           (!volume || ReadAmbienceRange(volume, event.mVolumeRangedB, true, what + " volume dB", error)) &&
           (!fade || ReadAmbienceRange(fade, event.mVolumeFadeTimeRange, false, what + " fade", error));
}

// Proves that the stored file loads through the same type description and holds the expected
// number of events. The fields of the events are not compared.
bool AmbienceReadsBack(const std::string& path, int32_t events) {
    SoundAmbience::AmbienceDefinition read;
    return ReadStoredFile(path, &read, TypeDescriptionOf<SoundAmbience::AmbienceDefinition>()) &&
           read.mEvents.GetSize() == events;
}

} // namespace

// The accepted names come from the enum's own type description through its text parsing operation,
// so there is no list of materials to maintain here. Parsing goes into a local first, which keeps
// material unchanged when the name is refused or the type has no description.
bool ParseFootstepMaterial(const char* name, SoundFootsteps::EnumMaterial& material) {
    MetaClassDescription* type = TypeDescriptionOf<SoundFootsteps::EnumMaterial>();
    String text(name);
    SoundFootsteps::EnumMaterial parsed;
    if (!type || MetaPerformOperation(&parsed, type, nullptr, MetaOperation_ParseText, &text) != eMetaOp_Succeed)
        return false;
    material = parsed;
    return true;
}

// Two results tell the caller what happened. When known is false, the type is not one handled here
// and error was not touched, so the caller can deal with the type in another way. When known is
// true, a false return means the value could not be read or set.
bool ReadFootstepValue(const std::string& type, yajl_val value, PropertySet& set, const Symbol& key, bool& known,
                       std::string& error, const std::string& what) {
    known = true;
    // Types are compared as exact text, spaces included: "Map<Symbol,Footsteps2::FootstepBank>" is
    // recognised, but the same name with a space after the comma is not.
    if (type == "DCArray<Symbol>") {
        DCArray<Symbol> names;
        // The && order matters: the key is set only after the whole value was read, so a list that
        // fails halfway does not reach the property set. The branches below keep the same order.
        return Names(value, names, what, error) && set.SetKeyValue(key, names, true);
    }
    if (type == "DCArray<String>") {
        DCArray<String> names;
        return Names(value, names, what, error) && set.SetKeyValue(key, names, true);
    }
    if (type == "DCArray<Handle<SoundData>>") {
        DCArray<Handle<SoundData>> files;
        return SoundFiles(value, files, what, error) && set.SetKeyValue(key, files, true);
    }
    if (type == "Map<SoundFootsteps::EnumMaterial,DCArray<Handle<SoundData>>>") {
        Map<SoundFootsteps::EnumMaterial, DCArray<Handle<SoundData>>> files;
        return MaterialFiles(value, files, what, error) && set.SetKeyValue(key, files, true);
    }
    if (type == "Footsteps2::FootstepBank") {
        Footsteps2::FootstepBank bank;
        return NewerBank(value, bank, what, error) && set.SetKeyValue(key, bank, true);
    }
    if (type == "Map<Symbol,Footsteps2::FootstepBank>") {
        Map<Symbol, Footsteps2::FootstepBank> banks;
        return Banks<Footsteps2::FootstepBank>(value, banks, &NewerBank, what, error) && set.SetKeyValue(key, banks, true);
    }
    // This name differs from the newer type's by its capital S and the missing 2. A new branch
    // must pair the spelling with the matching reader.
    if (type == "FootSteps::FootstepBank") {
        FootSteps::FootstepBank bank;
        return OlderBank(value, bank, what, error) && set.SetKeyValue(key, bank, true);
    }
    if (type == "Map<Symbol,FootSteps::FootstepBank>") {
        Map<Symbol, FootSteps::FootstepBank> banks;
        return Banks<FootSteps::FootstepBank>(value, banks, &OlderBank, what, error) && set.SetKeyValue(key, banks, true);
    }
    known = false;
    return false;
}

// Matches the build function that RunSampleBuild calls through a rule. The definition is built and
// serialized wholly in memory, and the output is touched only in the last step, so a refused
// source leaves the old file alone.
bool BuildAmbienceFile(const std::string& source, const std::string& output, std::string& error) {
    std::ifstream in(source, std::ios::binary);
    if (!in) return Fail(error, "cannot be read");
    std::stringstream buffer;
    buffer << in.rdbuf();
    // The tree owns the nodes that events and the values below point into, so it has to live until
    // the loop has finished.
    SampleJsonTree tree = ParseSampleJson(buffer.str(), error);
    if (!tree) return false;
    // OnlyMembers would refuse a non-object as well; testing first gives a message that says what
    // the file must contain.
    if (!YAJL_IS_OBJECT(tree.get())) return Fail(error, "the top level must be an object with \"events\"");
    if (!OnlyMembers(tree.get(), {"events"}, "the ambience", error)) return false;
    yajl_val events = SampleJsonMember(tree.get(), "events");
    // An ambience without events is refused, so count below is at least 1.
    if (!events || !YAJL_IS_ARRAY(events) || events->u.array.len == 0)
        return Fail(error, "events: an array of one or more events was expected");
    SoundAmbience::AmbienceDefinition definition;
    for (size_t i = 0; i < events->u.array.len; ++i) {
        SoundAmbience::EventContext event;
        // Events are numbered from 0 in messages, so "event 0" is the first one in the file.
        if (!AmbienceEvent(events->u.array.values[i], event, "event " + std::to_string(i), error)) return false;
        if (!definition.mEvents.Push(event)) return Fail(error, "out of memory");
    }
    // The resource takes its name from the output's file name, without the folders, and is
    // addressed in the memory scheme because no file is written at this point.
    const Ptr<DataStream> stored =
        SerializeResourceToMemory(&definition, TypeDescriptionOf<SoundAmbience::AmbienceDefinition>(),
                                  ResourceAddress(Symbol(std::filesystem::path(output).filename().string().c_str()),
                                                  eResourceScheme_Memory),
                                  false);
    std::vector<char> bytes(stored ? size_t(stored->GetSize()) : 0);
    DataStreamOp op;
    op.mpBuffer = bytes.data();
    op.mSize = uint32_t(bytes.size());
    op.mOffset = 0;
    // A null stream gives an empty vector, so the empty test must come first: it stops the chain
    // before stored is used. A short read counts as a failure too, which keeps a cut-off ambience
    // from being passed on.
    if (bytes.empty() || !stored->Read(op) || op.mTransferred != bytes.size())
        return Fail(error, "the ambience could not be written");
    const int32_t count = definition.mEvents.GetSize();
    // The check receives the path of the newly written file and compares it with the count taken
    // from the definition in memory. count is captured by value, so the lambda does not depend on
    // the definition.
    return ReplaceOutput(
        output, bytes.data(), bytes.size(), "the ambience",
        [count](const std::string& fresh) { return AmbienceReadsBack(fresh, count); },
        "the written ambience does not read back", error);
}
