#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/sound/SoundFootsteps.h"

#include <yajl/yajl_tree.h>

struct MetaClassDescription;
class PropertySet;

// A parsed JSON source, freed with its holder.
struct SampleJsonFree {
    void operator()(yajl_val value) const { yajl_tree_free(value); }
};
using SampleJsonTree = std::unique_ptr<std::remove_pointer_t<yajl_val>, SampleJsonFree>;
// Parses a JSON source; null with "not JSON: <why>" in `error` when it is none.
SampleJsonTree ParseSampleJson(const std::string& text, std::string& error);
// A member of a JSON object by name, the first of that name; null when absent or when `object` is no object.
yajl_val SampleJsonMember(yajl_val object, const char* name);

// Resources refer to others through handles (a scene to its agents' classes, a sprite to its sheet), and a
// handle made without a table up is empty and is written without its name: rules that write handles keep a
// table up while they build, and the built object goes before the table. A table its caller already had up
// stays up.
class HandleTableScope {
public:
    HandleTableScope()
        : mbOwnsTable(!HandleObjectInfoTable::Exists()),
          mbOk(HandleObjectInfoTable::Create() && HandleObjectInfo::CreateEmptyRecord()) {}
    ~HandleTableScope() {
        if (!mbOwnsTable) return;
        HandleObjectInfo::ReleaseEmptyRecord();
        HandleObjectInfoTable::Destroy();
    }
    HandleTableScope(const HandleTableScope&) = delete;
    HandleTableScope& operator=(const HandleTableScope&) = delete;
    bool Ok() const { return mbOk; }

private:
    bool mbOwnsTable;
    bool mbOk;
};

// What the project tool can build. A rule turns one readable source file into the file the engine reads;
// a new kind of game data is one more row in SampleRules().
struct SampleRule {
    const char* mSourceSuffix; // e.g. ".prop.json"
    const char* mOutputSuffix; // replaces the source suffix, e.g. ".prop"
    const char* mDescription;
    // False with a message when the source is refused; the output is then left as it was.
    bool (*mBuild)(const std::string& source, const std::string& output, std::string& error);
};

std::span<const SampleRule> SampleRules();

// The recording device the texture writers lock and convert textures on; started once, on first use.
bool StartTextureDevice();

// What espeak-ng writes to its standard output with these arguments (run without a shell); empty when it
// cannot be run, fails or writes more than 64 MB.
std::string RunEspeak(std::vector<std::string> arguments);

// Builds a data folder as the tool's command line asks: `arguments` are SOURCE_FOLDER and OUTPUT_FOLDER. What
// the tool prints goes to `out`, its errors and warnings to `err`. Returns the tool's exit code: 0 when all
// was built, 1 when a file could not be (its output is left as it was), 2 for bad arguments. Runs inside a
// SampleBuildEnvironment, or a program that has made the same.
int RunSampleBuild(const std::vector<std::string>& arguments, std::FILE* out, std::FILE* err);
// Where a rule's warnings go: the running build's error stream (standard error outside one).
std::FILE* SampleBuildWarnings();

// What the engine's writers need while the tool runs: thread contexts, the locked heap, the address set and
// the type descriptions. Made once in main; given back at the end.
class SampleBuildEnvironment {
public:
    SampleBuildEnvironment();
    ~SampleBuildEnvironment();
    SampleBuildEnvironment(const SampleBuildEnvironment&) = delete;
    SampleBuildEnvironment& operator=(const SampleBuildEnvironment&) = delete;
};

// ".prop.json": a JSON object whose members are the set's keys. A plain JSON value gives its own type (text:
// String, true/false: bool, a whole number: int, any other number: float); an object with one member names
// the type: {"float": 1}, {"int": 2}, {"bool": true}, {"String": "x"}, {"Symbol": "x"}, {"Vector2": [x, y]},
// {"Vector3": [x, y, z]}, {"Color": [r, g, b, a]}, {"PropertySet": {...}} (a set inside the set).
bool BuildPropertySetFile(const std::string& source, const std::string& output, std::string& error);

// ".imap.json": an input map, {"name": text, "mappings": [{"input": ..., "event": ..., "function": text,
// "controller": whole number}, ...]}. "input" is an input code's name as the engine shows it ("Escape",
// "Left", "Mouse Left Button") or its number; "event" is "begin" or "end" (or 0 or 1); "controller" is
// optional (-1: the event's own). Mappings keep their order.
bool BuildInputMapFile(const std::string& source, const std::string& output, std::string& error);

// ".lua": Lua source, compiled (never run) and enciphered into the engine's script file of the same name. The
// compiled functions name the file (without its folders) as their source.
bool BuildScriptFile(const std::string& source, const std::string& output, std::string& error);
// ".wbox.json": walk boxes, {"verts": [[x, y, z], ...], "quads": [[q0, q1, q2, q3], ...], "tris": [[a, b, c], ...]}
// with quads or triangles or both; corners are vertex numbers from 0. A quad becomes the triangles (q0, q1,
// q2) and (q3, q2, q1) when the engine reads the file. Corners that name no vertex are refused. A fourth (for
// a quad: fifth) member names the footstep material under it ("Grass", "Gravel", ...); a quad with one is
// split into its two triangles here, both of that material.
bool BuildWalkBoxesFile(const std::string& source, const std::string& output, std::string& error);
// ".rules.json": a rule set, {"<rule name>": {"if": group, "then": group, "else": group, "once": bool,
// "runtime": text}, ...}. A group is {"any": bool, "items": {"<target>": item, ...}}: the target is "Game
// Logic" or an agent's name; an item is {"keys": {<key>: value, ...}, "compare": {<key>: "less" | "greater"
// | "at most" | "at least"}, "negate": [<key>, ...], "act": {<key>: "add" | "subtract"}} with values as in
// ".prop.json". "once" makes the rule inactive after it fired; "runtime" names the rule's runtime set
// (default "rule_<name>.prop").
bool BuildRuleSetFile(const std::string& source, const std::string& output, std::string& error);
// ".scene.json": a scene, {"hidden": bool, "references": [scene file names], "agents": [{"name": text,
// "parents": [property set names], "props": {keys as in ".prop.json"}}, ...]}. The scene is named after its
// file, and its own agent (the record of that name) comes first, made when the file does not list it. Agents
// keep their order; a start attachment ("Scene: Attached" with "Scene: Attach Agent") must name an agent of
// the scene and must not lead back to itself; without "Scene: Attach Node" the agent hangs on its carrier's own
// node.
bool BuildSceneFile(const std::string& source, const std::string& output, std::string& error);
// ".anm.json": an animation, {"length": seconds, "values": [{"name": text, "type": "float" | "Vector3" |
// "Transform", "kind": 0..255, "flags": whole number, "keys": [[time, value, tangent], ...]}, ...]}. A
// Transform's value is a position [x, y, z] or [[x, y, z], [x, y, z, w]] with a rotation; a tangent is
// "stepped", "knot", "smooth" or "flat" (or 1 to 4), knot when left out. Keys must be in time order, and every
// number finite. A "SkeletonPose" track also names its "bones" and each key holds one such transform per bone:
// [time, [transform, ...], tangent]. The values keep their order; the animation is named after the output file.
bool BuildAnimationFile(const std::string& source, const std::string& output, std::string& error);
// ".skl.json": a skeleton, {"bones": [{"name": text, "parent": a bone's name (none: the root), "pos": [x, y, z],
// "rot": [x, y, z, w], "animScale": [x, y, z], "groups": {"<group>": weight, ...}, "constraint": {"type":
// "hinge" | "ball", "axis": [x, y, z], "range": [[min, max] × 3 in radians]}}, ...]}. Names must be unique;
// a parent must be another bone of the file, and parents must not make a ring.
bool BuildSkeletonFile(const std::string& source, const std::string& output, std::string& error);
// ".landb.json": a language database, {"id": 1 .. 511, "project": 0 .. 2047, "lines": [{"record": 1 .. 4095,
// "name": text, "alias": record, "voice": file, "animation": file, "flags": ["Is Silent", ...], "entries":
// [{"language": "english", "prefix": text, "text": text}, ...]}, ...]}: one entry per language of the table.
bool BuildLanguageDatabaseFile(const std::string& source, const std::string& output, std::string& error);
// ".langdb.json": an older language database named after its file, {"lines": [{"id": int, "prefix": text,
// "text": text, "voice": file, "animation": file, "no anim": bool, "flags": [...]}, ...]}.
bool BuildOlderLanguageDatabaseFile(const std::string& source, const std::string& output, std::string& error);

// ".voice.json": a spoken line, {"text": text, "voice": an espeak-ng voice name (optional, "en" by default)}.
// espeak-ng speaks it (the text is one argument, no shell), the speech is resampled to 16 kHz and coded as
// wideband Speex voice data. Without espeak-ng a 1.5 s voice-like tone stands in, with a warning.
bool BuildVoiceFile(const std::string& source, const std::string& output, std::string& error);
// ".dss.json": the dialog settings, {"user": [group, ...], "production": [group, ...]}, both optional. A group
// is {"category": c, "props": "<property set name>"}: c a number (1000 every object, 1001 every node, 1002
// every child, 1003 every folder, a node class 1 to 18, a child class 100 to 106) or its name ("all", "all
// nodes", "all children", "folders", "text", "choice", ...). The engine stores one group per set, in the order
// of the sets' names.
bool BuildDialogSettingsFile(const std::string& source, const std::string& output, std::string& error);

// ".dlog.json": a dialog tree named after its file, {"folders": [{"name": ..., "chains": [{"name": ..., "nodes":
// [node, ...]}, ...]}, ...]}. A node is {"kind": ..., "name": ..., "props": {keys as in ".prop.json"}} with its
// kind's members: Start, Wait, Exit and Marker none; Text "line": {"speaker": ..., "text": ...}; Exchange "lines":
// [line, ...]; Script "script": text, "blocking": bool; Notes "text"; Jump "to": a node's name; Choices "pre",
// "choices": [child, ...], "post", a child being {"name": ..., "nodes": [...], "props": {...}, "visible": "<Lua
// expression it is shown by>"}. Ids are made from
// the names, so every name is given once; the lines go to the tree's own database (English).
bool BuildDialogFile(const std::string& source, const std::string& output, std::string& error);
// ".aam.json": an actor-to-agent map, {"actors": {"<actor>": "<agent>", ...}, "action actors": [name, ...]}.
bool BuildActorAgentMapFile(const std::string& source, const std::string& output, std::string& error);

// ".png" (eight-bit RGB or RGBA) with an optional "<name>.texture.json" beside it: {"format": "DXT1" | "DXT5" |
// "ARGB8" | "L8" (DXT5), "mips": 0 for the full chain or a count, "addressU"/"addressV": "clamp" | "wrap" |
// "border" (wrap), "filtering": "point" | "linear", "type": "standard" | "lookup" | "particle" | "detail" |
// "normalmap", "gamma": "linear" | "srgb"}. Written by the engine's texture writer as ".d3dtx".
bool BuildTextureFile(const std::string& source, const std::string& output, std::string& error);
// ".lookup.json": a lookup texture computed here, {"table": "smaa area" | "smaa search"}, written as a 1-level
// ARGB8 ".d3dtx" read texel by texel. "smaa area" (16 x 16): texel (before, after) holds in red twice the
// anti-aliasing weight across an edge that many pixels from its two ends. "smaa search" (16 x 1): texel m,
// whose bit i marks an edge i + 1 pixels on, holds in red a quarter of the marks in a row from the first.
bool BuildLookupTextureFile(const std::string& source, const std::string& output, std::string& error);
constexpr int32_t kSmaaAreaLookupSize = 16;
constexpr int32_t kSmaaSearchLookupWidth = 16;
void FillSmaaAreaLookup(uint8_t* texels, int32_t pitch);
void FillSmaaSearchLookup(uint8_t* texels);

// ".tone.json": a sound made by the tool's synthesizer, written as Ogg Vorbis (".ogg"): {"length": seconds,
// "rate": 48000, "notes": [{"frequency", "start", "length", "amplitude", "attack", "decay", "release",
// "harmonics": [levels]}], "noise": [{"start", "length", "amplitude", "lowpass", "highpass", "pops", "seed",
// "attack", "release"}], "loop": {"start", "end"}, "syncpoints": [seconds]}; the loop and sync points go into
// the Vorbis comments "LOOPSTART", "LOOPEND" (the loop's last frame) and "SYNCPOINT", in frames.
bool BuildToneFile(const std::string& source, const std::string& output, std::string& error);

// ".audiobus.json": the game's bus tree, {"master": bus, "assets": {"<sound file>": "<bus name>", ...}}. A bus
// is {"volume dB": x, "reverb dB": x, "low pass": Hz, "high pass": Hz (each filter is on when given), "include":
// [masks], "exclude": [masks], "filter": text, "children": {"<name>": bus, ...}}; names have 1 to 31
// characters and are unique in the whole tree, which is at most 64 levels deep.
bool BuildAudioBusFile(const std::string& source, const std::string& output, std::string& error);
// ".obj" (triangles or polygons, with the ".mtl" files it names) with an optional "<name>.mesh.json" beside it:
// {"blend": "Normal" | "Alpha" | ... (a blend mode's name, or 0 to 10), "doubleSided": bool, "specularPower":
// number, "skeleton": "<name>.skl.json", "bones": [bone names]}. With a skeleton the mesh is skinned: each
// vertex follows the nearest of the named bones (all bones without "bones") at rest. Position, normal, texture-coordinate and colour streams (white unless the OBJ has vertex colours),
// one triangle set per material with its diffuse texture ("<picture name>.d3dtx") in slot 0, and the bounds;
// written by the engine's mesh writer as ".d3dmesh".
bool BuildMeshFile(const std::string& source, const std::string& output, std::string& error);
// ".effect.json": a shader effect's source (tools/EffectBuild/EffectBuild.h tells its form), built into one
// ".rxfxb" per feature set and quality level, named as the engine names them. Sources in an "effects" folder
// write their binaries to the folder above it, where the game's location finds them; the output name itself
// is not written.
bool BuildEffectFiles(const std::string& source, const std::string& output, std::string& error);

// Writes the bytes beside the output, lets the check read them there, then puts them in the output's place;
// on any failure the old output stays and nothing is left beside it.
bool ReplaceOutput(const std::string& output, const char* data, size_t size, const std::string& what,
                   const std::function<bool(const std::string&)>& readsBack, const std::string& readBackError,
                   std::string& error);

// The object as the engine stores it (named after the output's file name); empty when it cannot be written.
std::vector<char> StoredBytes(void* object, MetaClassDescription* type, const std::string& output);
// Reads stored bytes into the object as a resource load reads them (the stream named `name`); false when they do
// not read whole. The file form reads the bytes of the file at `path`.
bool ReadStoredBytes(const char* data, size_t size, const std::string& name, void* object, MetaClassDescription* type);
bool ReadStoredFile(const std::string& path, void* object, MetaClassDescription* type);

// ".style.json": a style guide, {"classes": [{"name": text, "alternates": [text, ...], "groups": [{"name": text,
// "idle": "x.anm" or "x.chore", "mumble": "x.anm" or "x.chore", "weight": number}, ...]}, ...], "generatesLookAts":
// true or false}. The first class is the default; every class has the group "Default", which a group of that name
// fills. A group's mumble is the mouth of its agent's lines that have no lip-sync animation of their own.
bool BuildStyleGuideFile(const std::string& source, const std::string& output, std::string& error);

// ".amap.json": an agent map, {"Agent Name": {"actor": text, "models": [text, ...], "guides": [text, ...]}, ...}.
bool BuildAgentMapFile(const std::string& source, const std::string& output, std::string& error);

// ".dlg.json": an older dialog resource named after its file, {"dialogs": [{"name": text, "branches": [{"name":
// text, "enter": [item, ...], "choices": [item, ...], "exit": [item, ...]}, ...]}, ...], "solo items": [item,
// ...], "texts": [{"name": text, "line": language line id}, ...]}. An item is {"name": text, "exchanges":
// [{"lines": [language line id, ...]}, ...]}. Names are unique among their siblings (letter case ignored); the
// first branch is the one a dialog starts with. Every element's own id is its key.
bool BuildLegacyDialogFile(const std::string& source, const std::string& output, std::string& error);
// ".chore.json": a chore named after its file, {"length": seconds (left out: as long as its blocks and keys),
// "flags": whole number, "agents": [{"name": text, "resources": [{"name": "x.anm" or "x.chore" (any extension
// the engine knows), "blocks": [[start, end], ...], "priority": whole number, "looping": bool}, ...], "blocking":
// [[time, position, tangent], ...], "style idle": [[time, class name], ...]}, ...]}. Positions are as in ".anm.json"
// Transform keys; blocking keys stage the agent on its blocking track; style idle keys name the style class whose
// mumble the agent's lines take when they have no mouth of their own. A resource named by two agents is one resource of the chore. A resource with
// "embedded": a type name (e.g. "InverseKinematicsAttach", which has no file) is an object the chore carries
// itself, set up by the resource's "properties"; its name needs no extension.
bool BuildChoreFile(const std::string& source, const std::string& output, std::string& error);
// ".look.json": a look-at animation {"host": node turned (e.g. "head"), "target": agent looked at, "node": the
// target's node (left out: its origin), "offset": [x, y, z] from that node, "private node": bool (left out:
// true)}, written through its description.
bool BuildLookAtFile(const std::string& source, const std::string& output, std::string& error);

// ".bank.json": a sound bank as tools/SoundBankBuild reads it (see SoundBankBuild.h), written as ".bank"; a
// sample may name a ".tone.json" source beside it, which is synthesized into the bank as Ogg Vorbis.
bool BuildSoundBankFile(const std::string& source, const std::string& output, std::string& error);

// ".particle.json": particle properties, {"animations": [{"name": text, "samples": [[x, y, z, unused, m00, m01,
// m10, m11, red, green, blue, alpha], ...], "positionMin": [x, y, z], "positionMax": [x, y, z]}, ...]}: samples
// equally spaced over a particle's life, no property textures.
bool BuildParticlePropertiesFile(const std::string& source, const std::string& output, std::string& error);
// ".sprite.json": a particle sprite sheet, {"texture": "x.d3dtx", "grid": [columns, rows], "size": [w, h],
// "blend": blend mode number, "animations": [{"name": text, "start": frame, "frames": count}, ...]}.
bool BuildParticleSpriteFile(const std::string& source, const std::string& output, std::string& error);

// ".ambience.json": an ambience, {"events": [{"event": "event:/...", "chance": percent (100), "silent": [min, max]
// seconds (10-15), "play": [min, max] seconds (10-15), "volume dB": [min, max] (0-0), "fade": [min, max] seconds
// (0-0)}, ...]}, at least one event; written through its description as ".ambience".
bool BuildAmbienceFile(const std::string& source, const std::string& output, std::string& error);

// The footstep material of that name, as the engine shows it ("Grass", "Concrete (Wet)"); false for any other.
bool ParseFootstepMaterial(const char* name, SoundFootsteps::EnumMaterial& material);

// The footstep modules' values of ".prop.json": {"DCArray<Symbol>": [names]}, {"DCArray<String>": [names]},
// {"DCArray<Handle<SoundData>>": [files]}, {"Map<SoundFootsteps::EnumMaterial,DCArray<Handle<SoundData>>>":
// {"<material>": [files]}}, {"Footsteps2::FootstepBank": {"event": path, "materials": {"<material>": path}}},
// {"FootSteps::FootstepBank": {"sounds": [files], "materials": {"<material>": [files]}}} and the maps of banks
// by name {"Map<Symbol,Footsteps2::FootstepBank>": {"<bank>": bank}} (likewise FootSteps). `known` is false
// for any other type name.
bool ReadFootstepValue(const std::string& type, yajl_val value, PropertySet& set, const Symbol& key, bool& known,
                       std::string& error, const std::string& what);
// ".probe.json": a scene's light probes, {"probes": [{"position": [x, y, z], "red": [9 numbers], "green": [...],
// "blue": [...]}, ...], "tetrahedra": [[probe, probe, probe, probe], ...]}; each cell's matrix and the cells
// across its faces are computed, and a cell whose four probes lie on a plane is refused.
bool BuildLightProbeFile(const std::string& source, const std::string& output, std::string& error);

// ".ptable.json": a phoneme table, {"shapes": {"AA": "<mouth shape>.anm", ...}, "contribution": number (optional)}:
// the mouth shape of each phoneme named (a new table names the twelve "AA" ... "Default" without one).
bool BuildPhonemeTableFile(const std::string& source, const std::string& output, std::string& error);
// ".lipsync.json" -> ".anm": a spoken line's mouth, {"text": text, "voice": an espeak-ng voice (optional, "en")}: a
// "Phoneme" track of phoneme keys, one per mouth shape espeak-ng hears in the text (its "-x" phonemes mapped onto
// the twelve shapes, a rest between words), spread evenly over the length it speaks the text in. Without
// espeak-ng the mouth opens and closes ("AA", "MM") over 1.5 s, with a warning.
bool BuildLipSyncAnimationFile(const std::string& source, const std::string& output, std::string& error);
