#pragma once

// The entry functions of the fuzz targets: one per reader of bytes that come from outside the engine.
// Each takes one input, feeds it to its reader the way the engine does, and answers 0; a fault shows as
// a sanitizer report or a crash. The fuzzer programs (FuzzMain.cpp, built by `make fuzz`) and the replay
// test of the corpora (tests/fuzz) call the same functions, so they cannot drift apart.
//
// A new reader of outside bytes gets its entry here, its row in kFuzzTargets, seeds in FuzzCorpus.cpp and
// its folders fuzz/corpus/<name>/ and fuzz/regressions/<name>/.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

using FuzzEntryFn = int (*)(const uint8_t* data, size_t size);

struct FuzzTarget {
    const char* mName; // also the name of the corpus and regression folders
    FuzzEntryFn mFn;
};

// Every target in a fixed order, ended by an entry with a null name.
extern const FuzzTarget kFuzzTargets[];
// Null when no target has the name.
const FuzzTarget* FindFuzzTarget(const char* name);

// What the readers need of engine start-up (thread context, heaps, interned addresses, the resource system
// and the meta registrations), done once per process; a quiet console keeps the fuzzers fast. The
// environment variable FUZZ_ECHO=1 lets console lines through to stderr.
void FuzzStartEngine();

// Binary meta streams of every header layout, reading described objects (byte 0 picks the object).
int FuzzMetaStream(const uint8_t* data, size_t size);
// Paged containers ("ZCOx" and the enciphered forms), read whole and in pieces.
int FuzzContainerStream(const uint8_t* data, size_t size);
// The legacy deciphering stream (byte 0 picks the kind, byte 1 where the data starts).
int FuzzLegacyCipher(const uint8_t* data, size_t size);
// Archives in both layouts, given as decoded bytes: open, find, list names, open resources.
int FuzzArchive(const uint8_t* data, size_t size);
// Resource bundles: read, listed, every entry opened, written again and re-read.
int FuzzBundle(const uint8_t* data, size_t size);
// JSON meta streams reading described objects (byte 0 picks the object).
int FuzzMetaJson(const uint8_t* data, size_t size);
// Binary ".prop" files read into a property set.
int FuzzPropBinary(const uint8_t* data, size_t size);
// JSON ".prop" documents read into a property set.
int FuzzPropJson(const uint8_t* data, size_t size);
// ".vers" files: stored layouts of types.
int FuzzVersFile(const uint8_t* data, size_t size);
// Textual resource addresses.
int FuzzResourceAddress(const uint8_t* data, size_t size);
// Script files: enciphered compiled chunks (byte 0: bit 0 puts the magic in front of the rest, bit 1 takes
// the rest as the plain chunk after its signature).
int FuzzScriptFile(const uint8_t* data, size_t size);
// Settings section files (the first line names the value asked for), read and rewritten.
int FuzzSettingsText(const uint8_t* data, size_t size);
// The system files the platform reads ("/proc/cpuinfo", os-release, a status file, locale names) and
// "user-dirs.dirs".
int FuzzSystemText(const uint8_t* data, size_t size);
// Animated values (keyframe tracks, constant values, vertex samples, pose keys) from binary meta streams, or
// from JSON documents when bit 7 of byte 0 is set; the rest of byte 0 picks the value.
int FuzzAnimatedValues(const uint8_t* data, size_t size);
// Animation (".anm") files: the members and the value section, then a checksum and look-ups of every value.
int FuzzAnimationResource(const uint8_t* data, size_t size);
// Input map (".imap") files read into a mapper, walked, edited and written again.
int FuzzInputMap(const uint8_t* data, size_t size);
// Walk boxes (".wbox"): read, turned from quads into triangles and rebuilt, then queried and searched.
int FuzzWalkBoxes(const uint8_t* data, size_t size);
int FuzzSkeleton(const uint8_t* data, size_t size);
// ".audiobus": bus trees read and built on a scripted mixer.
int FuzzAudioBus(const uint8_t* data, size_t size);
// Walk paths: their segments read by the name hash of their type.
int FuzzWalkPath(const uint8_t* data, size_t size);
// Parts of dialog trees (byte 0 picks: child set, condition set, visibility record, object props, props map,
// settings, note, note collection) read from binary meta streams, written again and checksummed.
int FuzzDlgParts(const uint8_t* data, size_t size);
// Dialog nodes (byte 0 picks one of the eighteen kinds) read from binary meta streams, copied, written again
// and checksummed; the seeds of every kind as the engine writes them.
int FuzzDlgNodes(const uint8_t* data, size_t size);
std::vector<std::pair<std::string, std::vector<uint8_t>>> FuzzDlgNodeSeeds();
// Dialog trees (".dlog", byte 0 even) and their preload records (byte 0 odd) read from binary meta streams;
// every walk over what reads ends, and a whole tree writes back. The seeds as the engine writes them.
int FuzzDlog(const uint8_t* data, size_t size);
std::vector<std::pair<std::string, std::vector<uint8_t>>> FuzzDlogSeeds();
// Older dialog resources (".dlg") read into a resource holding one element: a failed read leaves it, what reads
// answers its look-ups and writes back. The seeds as the engine writes them.
int FuzzDialogResource(const uint8_t* data, size_t size);
std::vector<std::pair<std::string, std::vector<uint8_t>>> FuzzDialogResourceSeeds();
// Scenes (".scene"): agent records and referenced scenes read, checked against the name index, written again.
int FuzzScene(const uint8_t* data, size_t size);

// Textures (".d3dtx"): members, region table and region bytes streamed into a texture of the recording
// device, then every level locked and read.
int FuzzTexture(const uint8_t* data, size_t size);
// The render device over a recording device and a window without a screen, once per process (textures).
bool FuzzStartRenderDevice();
// Meshes (".d3dmesh"): members and buffers read with their descriptions checked, then queried as drawing
// queries them and written again. The seeds as the engine's mesh writer writes them.
int FuzzMesh(const uint8_t* data, size_t size);
std::vector<std::pair<std::string, std::vector<uint8_t>>> FuzzMeshSeeds();
// Particle property samples.
int FuzzParticleSamples(const uint8_t* data, size_t size);
std::vector<std::pair<std::string, std::vector<uint8_t>>> FuzzParticleSampleSeeds();
// Effect binaries (".rxfxb"): header and entries read, effects made for a few variance keys, a device loss.
int FuzzEffectBinary(const uint8_t* data, size_t size);
// Effect preload packages (".rxfxbpreloadpack"): entries read, their binary names formed.
int FuzzEffectPreloadPackage(const uint8_t* data, size_t size);
// Fonts (".font"): metrics, glyphs and pages read, the pages' levels requested, glyphs looked up.
int FuzzFont(const uint8_t* data, size_t size);
// Rich-text markup: styles, names and escapes laid out into pages, the first page's quads built.
int FuzzRichText(const uint8_t* data, size_t size);

// The animated values that target reads, and their writer for the seeds (sample contents).
inline constexpr uint8_t kFuzzAnimatedChoices = 9;
void FuzzReadAnimated(class MetaStream& stream, uint8_t selector);
void FuzzWriteAnimated(class MetaStream& stream, uint8_t selector);
// Bit-packed animation keys (FuzzAnimationKeys.h): key times after a 16-bit key count; the vector, rotation,
// transform, whole-pose, phoneme and vertex tracks as an animation stores them.
int FuzzKeyTimes(const uint8_t* data, size_t size);
int FuzzVector3Keys(const uint8_t* data, size_t size);
int FuzzQuaternionKeys(const uint8_t* data, size_t size);
int FuzzTransformKeys(const uint8_t* data, size_t size);
int FuzzSkeletonPoseKeys(const uint8_t* data, size_t size);
int FuzzPhonemeKeys(const uint8_t* data, size_t size);
int FuzzVertexPositionKeys(const uint8_t* data, size_t size);
int FuzzVertexNormalKeys(const uint8_t* data, size_t size);
// Compressed key tracks of the value types (FuzzAnimationKeys.h).
int FuzzCompressedKeys(const uint8_t* data, size_t size);
// Rule sets (".rules"): read, run twice against a logic set, written again.
int FuzzRuleSet(const uint8_t* data, size_t size);
// Saved games: a bundle's "default.save" and the runtime sets it names, read as a load reads them.
int FuzzSaveGame(const uint8_t* data, size_t size);
// Language databases (".landb"): a database that does not read whole stays off the list of databases.
int FuzzLanguageDatabase(const uint8_t* data, size_t size);
// The older language databases (".langdb").
int FuzzOlderLanguageDatabase(const uint8_t* data, size_t size);
// Voice data (".vox"): Speex packets behind their settings, read and decoded into outputs of several sizes.
int FuzzVoiceData(const uint8_t* data, size_t size);
// Web answers: header lines as the HTTP client's parser reads them, and the address as the event log keeps it.
int FuzzHttpHeaders(const uint8_t* data, size_t size);
// JSON bodies read into Lua values and written back as scripts convert them.
int FuzzHttpJson(const uint8_t* data, size_t size);
int FuzzEventStore(const uint8_t* data, size_t size);
int FuzzEventPage(const uint8_t* data, size_t size);
int FuzzBulkAnswer(const uint8_t* data, size_t size);
// A stored event store (or only its page) of six frames, as the seed of "estore" ("epage").
std::vector<uint8_t> FuzzEventSeed(bool pageOnly);
// Style guides (".style"): read, checked for what a read promises, drawn from and written again.
int FuzzStyleGuide(const uint8_t* data, size_t size);
// Acting commands written in line texts: any text parses, the same way twice.
int FuzzActingCommand(const uint8_t* data, size_t size);
// Light probes (".probe"): read as a load reads them, written again when they read; seeds from the writer.
int FuzzLightProbes(const uint8_t* data, size_t size);
std::vector<std::pair<std::string, std::vector<uint8_t>>> FuzzLightProbeSeeds();
// Cloud Sync answers and ".mft" manifests (the first line names the location).
int FuzzSyncAnswer(const uint8_t* data, size_t size);
// Chores (".chore"): read, checked for what a read promises, played without a scene and written again.
int FuzzChore(const uint8_t* data, size_t size);
// SyncFs manifests (".json" in "Meta/"): parsed, copied and compared.
int FuzzSyncFsManifest(const uint8_t* data, size_t size);
// Sound banks (".bank"): read, loaded beside another, looked up through the GUID tables and written again.
int FuzzSoundBank(const uint8_t* data, size_t size);
// Procedural animations (".look", ".eyes", ".ik"; the first byte picks): read, bound without an agent, written and
// read again; seeds from the engine's writer.
int FuzzProcedural(const uint8_t* data, size_t size);
std::vector<std::pair<std::string, std::vector<uint8_t>>> FuzzProceduralSeeds();
// Particle property (".particle") and sprite (".sprite") resources: read, used as drawing uses them, written back.
int FuzzParticleProperties(const uint8_t* data, size_t size);
int FuzzParticleSprite(const uint8_t* data, size_t size);
std::vector<std::pair<std::string, std::vector<uint8_t>>> FuzzParticlePropertySeeds();
std::vector<std::pair<std::string, std::vector<uint8_t>>> FuzzParticleSpriteSeeds();
