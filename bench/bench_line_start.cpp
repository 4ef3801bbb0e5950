// Starting a spoken line: a chore's agent instance runs the line record's chore-resource operation (subtitle,
// mouth, voice) until its voice file is scheduled on the sound system, against the sound system playing the
// same voice file by itself. Goal: the line within 3x of the plain play.
//   - BM_LineStartToScheduledVoice: LanguageRes's operation 3 on a fresh controller: the voice flag and
//     priority, a subtitle attached to the controller, the mouth step (the line has no animation of its own, so
//     it looks for a mumble and finds none), the voice step (the line's voice file) and its scheduler;
//   - BM_SoundSystemPlayVoiceFile: SoundSystem::Play of that voice file, which makes its controller and one
//     scheduler.
// Both end each start the same way: the controller is killed, and every 64 starts the frame's passes clear the
// ended controllers, their schedulers and subtitles. The sound system runs on the scripted audio backend; nothing is mixed.
#include "GameEngine/animation/ChorePlayContext.h"
#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/app/ProgramTypeRegistration.h"
#include "GameEngine/app/SceneSubsystems.h"
#include "GameEngine/chore/Chore.h"
#include "GameEngine/chore/ChoreInst.h"
#include "GameEngine/core/FrameClock.h"
#include "GameEngine/core/LockedHeap.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/lang/LanguageDB.h"
#include "GameEngine/lang/LanguageRes.h"
#include "GameEngine/meta/EngineTypeRegistration.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/AgentModules.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/Subtitle.h"
#include "GameEngine/sound/SoundData.h"
#include "GameEngine/sound/SoundSystem.h"
#include "GameEngine/sound/mainthread/PlaybackScheduler.h"
#include "GameEngine/stream/ResourceAddress.h"
#include "Host/audio/AudioBackend.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <thread>

namespace {

// The engine runs several threads; the C library's locks behave differently in a single-threaded process.
const bool kMultiThreaded = [] {
    std::thread([] {}).join();
    return true;
}();

constexpr int kClearEvery = 64;

// The bearer in an open room, a running sound system, and line 7 of database 1 with its voice file "7.wav".
struct Speaker {
    Speaker() {
        ThreadContext::InitTable();
        ScratchStack::InitDefault();
        LockedHeap::Create();
        ResourceAddress::InitializeInternedSet();
        InstallProgramTypeRegistration();
        MetaRegistration::RegisterAllTypes();
        RemoveProgramTypeRegistration();
        HandleObjectInfoTable::Create();
        HandleObjectInfo::CreateEmptyRecord();
        for (int32_t file = 0; file < AgentModules::kModuleFileCount; ++file) {
            const std::string name = AgentModules::GetModuleFileName(file);
            HandleObjectInfoTable::CreateForObject(new PropertySet(), TypeDescriptionOf<PropertySet>(), true,
                                                   Symbol(name.c_str()));
        }
        InstallSceneSubsystems();
        AgentModules::LoadModuleSets();
        FrameClock::Get().SetFixedStep(1.0f / 30.0f);
        FrameClock::Get().UpdateFrameTime(false);

        scene.mName = "room";
        scene.AddAgentInfo(String("Bearer"), Handle<PropertySet>());
        scene.Open();

        SoundStartSettings settings;
        settings.mBackendFactory = [] { return std::make_unique<ScriptedAudioBackend>(); };
        settings.mPoolBytes = 4 << 20;
        SoundSystem::SetStartSettings(settings);
        SoundSystem::Initialize();

        auto* sound = static_cast<SoundData*>(TypeDescriptionOf<SoundData>()->New());
        sound->mName = Symbol("7.wav");
        sound->mLength = 2.0f;
        voice = HandleObjectInfoTable::CreateForObject(sound, TypeDescriptionOf<SoundData>(), true, Symbol("7.wav"));

        database.miUniqueID = 1;
        database.AddToList();
        LanguageRes& made = database.mLanguageResources[7u];
        made.mID = 7;
        made.mResName = Symbol("7.lang");
        line = &made;

        chore.mName = "greeting";
        chore.mLength = 2.0f;
        const int32_t agent = chore.AddAgent(String("Bearer"));
        const int32_t index = chore.AddResource(Symbol("7.lang"), TypeDescriptionOf<LanguageRes>(), 0);
        resource = chore.GetResource(index).Get();
        resource->mResLength = 2.0f;
        resource->mBlocks.Push(ChoreResource::Block{0.0f, 2.0f});
        chore.GetAgent(agent)->AddResource(index);
        root = Ptr<PlaybackController>(new PlaybackController());
        ChoreInst* instance = chore.CreateInstance(100, nullptr, root.Get(), false);
        agentInst = instance ? instance->GetAgentInsts().GetHead() : nullptr;
    }

    bool Ready() const {
        SoundSystem* system = GetSoundSystem();
        return agentInst && agentInst->GetAgent() && system && !system->IsDisabled();
    }

    Scene scene;
    LanguageDB database;
    LanguageRes* line = nullptr;
    HandleBase voice;
    Chore chore;
    ChoreResource* resource = nullptr;
    Ptr<PlaybackController> root;
    ChoreAgentInst* agentInst = nullptr;
};

Speaker& TheSpeaker() {
    static Speaker* speaker = new Speaker();
    return *speaker;
}

// Ended controllers go, and with them the schedulers whose sound they held and the subtitles they owned (whose
// entries the frame's subtitle pass drops).
void ClearEnded() {
    PlaybackController::UpdateAllNoTime();
    GetSoundSystem()->GetContext().UpdateSchedulers();
    Subtitle::UpdateAll();
}

void BM_LineStartToScheduledVoice(benchmark::State& state) {
    Speaker& speaker = TheSpeaker();
    if (!speaker.Ready()) {
        state.SkipWithError("the speaker's room or the sound system did not start");
        return;
    }
    MetaClassDescription* type = TypeDescriptionOf<LanguageRes>();
    int64_t scheduled = 0;
    int count = 0;
    for (auto _ : state) {
        Ptr<PlaybackController> controller(new PlaybackController());
        ChorePlayContext context;
        context.mpAgentInst = speaker.agentInst;
        context.mpResource = speaker.resource;
        context.mpController = controller.Get();
        LanguageRes::MetaOperation_CollectChoreResources(speaker.line, type, nullptr, &context);
        if (SoundSystem::GetChannelHolderId(*controller) >= 0) ++scheduled;
        controller->Kill();
        controller = Ptr<PlaybackController>();
        if (++count % kClearEvery == 0) ClearEnded();
    }
    ClearEnded();
    if (scheduled != state.iterations()) state.SkipWithError("a line's voice was not scheduled");
}
BENCHMARK(BM_LineStartToScheduledVoice);

void BM_SoundSystemPlayVoiceFile(benchmark::State& state) {
    Speaker& speaker = TheSpeaker();
    if (!speaker.Ready()) {
        state.SkipWithError("the speaker's room or the sound system did not start");
        return;
    }
    SoundSystem* system = GetSoundSystem();
    int64_t scheduled = 0;
    int count = 0;
    for (auto _ : state) {
        SoundPlayRequest request;
        request.mhResource = speaker.voice;
        request.mKind = SoundPlayRequest::eSoundData;
        SoundSystem::PlayResult played = system->Play(request, SoundPlayParams());
        if (played.mId >= 0) ++scheduled;
        if (played.mpController) played.mpController->Kill();
        played.mpController = Ptr<PlaybackController>();
        if (++count % kClearEvery == 0) ClearEnded();
    }
    ClearEnded();
    if (scheduled != state.iterations()) state.SkipWithError("the voice file was not scheduled");
}
BENCHMARK(BM_SoundSystemPlayVoiceFile);

} // namespace
