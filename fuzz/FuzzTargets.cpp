/*
 * Maps target names to their entry functions and brings up the engine parts those functions rely
 * on. A caller finds a row by name and calls its function with one input; the targets in
 * FuzzStreams.cpp, for example, then call FuzzStartEngine first, so the caller need not do it. The
 * start-up runs once per process and its state stays in place for later inputs.
 */
#include "fuzz/FuzzTargets.h"

#include "GameEngine/core/ConsoleBase.h"
#include "GameEngine/core/LockedHeap.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/meta/MetaStateChecksum.h"
#include "GameEngine/resource/ResourceSystem.h"
#include "GameEngine/stream/Blowfish.h"
#include "GameEngine/stream/ResourceAddress.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

// The null row is what ends the walk in FindFuzzTarget, so new rows go in front of it; a row
// behind it would not be found.
const FuzzTarget kFuzzTargets[] = {
    {"metastream", &FuzzMetaStream},
    {"container", &FuzzContainerStream},
    {"cipher", &FuzzLegacyCipher},
    {"archive", &FuzzArchive},
    {"metajson", &FuzzMetaJson},
    {"prop", &FuzzPropBinary},
    {"propjson", &FuzzPropJson},
    {"vers", &FuzzVersFile},
    {"address", &FuzzResourceAddress},
    {"settings", &FuzzSettingsText},
    {"systemtext", &FuzzSystemText},
    {"animation", &FuzzAnimatedValues},
    {"anm", &FuzzAnimationResource},
    {"script", &FuzzScriptFile},
    {"imap", &FuzzInputMap},
    {"wbox", &FuzzWalkBoxes},
    {"walkpath", &FuzzWalkPath},
    {"skl", &FuzzSkeleton},
    {"scene", &FuzzScene},
    {"keytimes", &FuzzKeyTimes},
    {"vector3keys", &FuzzVector3Keys},
    {"quaternionkeys", &FuzzQuaternionKeys},
    {"transformkeys", &FuzzTransformKeys},
    {"skeletonposekeys", &FuzzSkeletonPoseKeys},
    {"phonemekeys", &FuzzPhonemeKeys},
    {"vertexpositionkeys", &FuzzVertexPositionKeys},
    {"vertexnormalkeys", &FuzzVertexNormalKeys},
    {"compressedkeys", &FuzzCompressedKeys},
    {"bundle", &FuzzBundle},
    {"rules", &FuzzRuleSet},
    {"savegame", &FuzzSaveGame},
    {"landb", &FuzzLanguageDatabase},
    {"langdb", &FuzzOlderLanguageDatabase},
    {"voicedata", &FuzzVoiceData},
    {"dlgparts", &FuzzDlgParts},
    {"d3dtx", &FuzzTexture},
    {"httpheaders", &FuzzHttpHeaders},
    {"httpjson", &FuzzHttpJson},
    {"dlgnodes", &FuzzDlgNodes},
    {"rxfxb", &FuzzEffectBinary},
    {"rxfxbpreloadpack", &FuzzEffectPreloadPackage},
    {"estore", &FuzzEventStore},
    {"epage", &FuzzEventPage},
    {"bulkanswer", &FuzzBulkAnswer},
    {"dlog", &FuzzDlog},
    {"audiobus", &FuzzAudioBus},
    {"style", &FuzzStyleGuide},
    {"d3dmesh", &FuzzMesh},
    {"dlg", &FuzzDialogResource},
    {"probe", &FuzzLightProbes},
    {"syncanswer", &FuzzSyncAnswer},
    {"chore", &FuzzChore},
    {"syncfsmanifest", &FuzzSyncFsManifest},
    {"actingcommand", &FuzzActingCommand},
    {"font", &FuzzFont},
    {"soundbank", &FuzzSoundBank},
    {"procedural", &FuzzProcedural},
    {"particle", &FuzzParticleProperties},
    {"sprite", &FuzzParticleSprite},
    {"particlesamples", &FuzzParticleSamples},
    {"richtext", &FuzzRichText},
    {nullptr, nullptr},
};

// The match is exact and respects case, so "Probe" does not find "probe". A null name matches
// nothing. The result points into the static table, so the caller must not free it.
const FuzzTarget* FindFuzzTarget(const char* name) {
    for (const FuzzTarget* target = kFuzzTargets; target->mName; ++target)
        if (name && std::strcmp(target->mName, name) == 0) return target;
    return nullptr;
}

// Threads that call this together wait until the first has finished, so none goes on with a
// half-started engine. Later calls return without doing anything.
void FuzzStartEngine() {
    static std::once_flag started;
    std::call_once(started, [] {
        ThreadContext::InitTable();
        ScratchStack::InitDefault();
        LockedHeap::Create();
        ResourceAddress::InitializeInternedSet();
        // Lives as long as the process: lines may still be written while it ends.
        ConsoleBase* console = new ConsoleBase();
        // Read during the one start-up, so changing the variable later has no effect. Anything but
        // exactly "1", such as "true" or "01", leaves the echo off. The flag is set before the
        // console is installed, so its first lines already follow it.
        const char* echo = std::getenv("FUZZ_ECHO");
        console->mbEchoToStderr = echo && std::strcmp(echo, "1") == 0;
        ConsoleBase::SetInstance(console);
        ResourceSystem::Initialize();
        MetaInstallStateChecksum();
        // Enciphered containers are read with the shared cipher, keyed as at engine start.
        SetDefaultBlowfishKey();
    });
}
