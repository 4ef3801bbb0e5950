// Walking, each beside a plain baseline in the same run:
// - WalkAnimator::UpdateAll over 200 walking agents (each moved forward a step a frame), against the same
//   velocity and ratio maths over plain arrays of places and turns. Goal: within 3x.
// - 200 path movers' frame steps, against sampling WalkPath::GetPositionAtDistance twice and slerping the
//   turn in a plain loop over the same paths. Goal: within 2x.
// - NavCam::FindBestAnimationTime on a 10 s keyframed camera track, against evaluating the same track at
//   the same times in a plain loop. Goal: within 1.5x and under 0.5 ms.
#include "GameEngine/animation/Animation.h"
#include "GameEngine/animation/AnimationMixerTypes.h"
#include "GameEngine/animation/ComputedValueTypes.h"
#include "GameEngine/animation/KeyframedValue.h"
#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/animation/SingleValue.h"
#include "GameEngine/animation/WalkAnimator.h"
#include "GameEngine/app/DisplayResolution.h"
#include "GameEngine/app/ProgramTypeRegistration.h"
#include "GameEngine/app/SceneSubsystems.h"
#include "GameEngine/containers/ComputedValue.h"
#include "GameEngine/core/LockedHeap.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/meta/EngineTypeRegistration.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/AgentModules.h"
#include "GameEngine/scene/Camera.h"
#include "GameEngine/scene/NavCam.h"
#include "GameEngine/scene/Node.h"
#include "GameEngine/scene/PathMover.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/ScenePropertyKeys.h"
#include "GameEngine/scene/WalkBoxes.h"
#include "GameEngine/scene/WalkPath.h"
#include "GameEngine/stream/ResourceAddress.h"
#include "scene/WalkBoxesTestSupport.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace {

// The engine runs several threads; the C library's locks behave differently in a single-threaded process.
const bool kMultiThreaded = [] {
    std::thread([] {}).join();
    return true;
}();

constexpr int kWalkers = 200;
constexpr float kFrame = 1.0f / 30.0f;

Animation* RegisterAnimation(const char* name, float length) {
    auto* animation = static_cast<Animation*>(TypeDescriptionOf<Animation>()->New());
    animation->mLength = length;
    HandleObjectInfoTable::CreateForObject(animation, TypeDescriptionOf<Animation>(), true, Symbol(name));
    return animation;
}

// A hill of 60 x 60 unit cells, 200 walkers with a walk cycle whose root motion moves 1.5 units a second, and
// a camera agent with a navigation camera looking at the first walker, opened once.
struct Hill {
    Hill() {
        ThreadContext::InitTable();
        ScratchStack::InitDefault();
        LockedHeap::Create();
        ResourceAddress::InitializeInternedSet();
        InstallProgramTypeRegistration();
        MetaRegistration::RegisterAllTypes();
        RemoveProgramTypeRegistration();
        RegisterMixerOperations();
        RegisterComputedValueOperations();
        HandleObjectInfoTable::Create();
        HandleObjectInfo::CreateEmptyRecord();
        SetWindowResolution(1280, 720);
        for (int32_t file = 0; file < AgentModules::kModuleFileCount; ++file) {
            auto* set = new PropertySet();
            const std::string name = AgentModules::GetModuleFileName(file);
            if (name == "module_walk_animator.prop") WalkAnimator::AddModuleDefaults(*set);
            if (name == "module_nav_cam.prop") NavCam::AddModuleDefaults(*set);
            HandleObjectInfoTable::CreateForObject(set, TypeDescriptionOf<PropertySet>(), true, Symbol(name.c_str()));
        }
        InstallSceneSubsystems();
        AgentModules::LoadModuleSets();

        Animation* walk = RegisterAnimation("bench_walk.anm", 1.0f);
        auto* motion = new SingleValue<Transform>(Transform(Quaternion(), Vector3(0.0f, 0.0f, 1.5f)));
        motion->mName = Symbol("relativeNode");
        walk->AddValue(motion);

        // The camera track: 301 keys over 10 s sliding along x and turning slowly about y.
        Animation* slide = RegisterAnimation("bench_slide.anm", 10.0f);
        track = new KeyframedValue<Transform>();
        track->mName = Symbol("absoluteNode");
        track->SetValueKind(4);
        for (int i = 0; i <= 300; ++i) {
            const float t = float(i) / 30.0f;
            KeyframedSample<Transform>* key = track->mSamples.AddElement();
            key->mTime = t;
            key->mValue = Transform(Quaternion::FromAxisAngle(Vector3(0.0f, 1.0f, 0.0f), 0.05f * t),
                                    Vector3(t, 1.5f, -6.0f));
            key->mTangentMode = eTangentSmooth;
        }
        track->ComputeReciprocalGaps();
        slide->AddValue(track);

        // The floor, read back from its stored form as the game loads it.
        WalkBoxes authored;
        scenetest::Grid(authored, 60, 60);
        MetaClassDescription* boxesType = TypeDescriptionOf<WalkBoxes>();
        auto* boxes = static_cast<WalkBoxes*>(boxesType->New());
        MetaStream stream;
        stream.Open(scenetest::Store(authored), eMetaStream_Read, nullptr);
        MetaPerformOperation(boxes, boxesType, nullptr, MetaOperation_StreamMembers, &stream);
        MetaPerformOperation(boxes, boxesType, nullptr, MetaOperation_StreamFinish, &stream);
        stream.Close();
        HandleObjectInfoTable::CreateForObject(boxes, boxesType, true, Symbol("bench_hill.wbox"));

        scene.mName = "bench hill";
        scene.PushCameraLayer("bench hill", 0);
        scene.SetWalkBoxes(Handle<WalkBoxes>(String("bench_hill.wbox")));
        AnimOrChore forward;
        forward.mhAnim = Handle<Animation>(String("bench_walk.anm"));
        for (int i = 0; i < kWalkers; ++i) {
            Scene::AgentInfo* info = scene.AddAgentInfo(Name(i), Handle<PropertySet>());
            info->mAgentSceneProps.AddParent(Handle<PropertySet>(String("module_walk_animator.prop")), true, true,
                                             false, false);
            info->mAgentSceneProps.SetKeyValue<Vector3>(AgentSceneKeys::StartPosition(), Start(i), true);
            info->mAgentSceneProps.SetKeyValue<AnimOrChore>(WalkAnimator::GetKeys().mForward, forward, true);
        }
        Scene::AgentInfo* cam = scene.AddAgentInfo("bench cam", Handle<PropertySet>());
        cam->mAgentSceneProps.AddParent(Handle<PropertySet>(String("module_camera.prop")), true, true, false, false);
        cam->mAgentSceneProps.AddParent(Handle<PropertySet>(String("module_nav_cam.prop")), true, true, false, false);
        cam->mAgentSceneProps.SetKeyValue<bool>(Symbol("Camera Push"), true, true);
        cam->mAgentSceneProps.SetKeyValue<String>(NavCam::GetKeys().mTargetAgent, Name(0), true);
        scene.Open();
        for (int i = 0; i < kWalkers; ++i) walkers.push_back(Agent::FindAgent(Symbol(Name(i))));
        camAgent = Agent::FindAgent(Symbol("bench cam"));
        Camera* camera = camAgent->GetNode()->FindObjData<Camera>(Symbol());
        camera->SetFieldOfView(60.0f);
        camera->SetNearClip(0.1f);
        camera->SetFarClip(1000.0f);
        navCam = NavCam::Find(camAgent);
        AnimOrChore slideSource;
        slideSource.mhAnim = Handle<Animation>(String("bench_slide.anm"));
        camAgent->GetAgentProps()->SetKeyValue<AnimOrChore>(NavCam::GetKeys().mAnimation, slideSource, true);
        PropertySet::FlushPendingCallbacks();
        NavCam::UpdateAll(); // finds the target
    }

    static String Name(int i) { return String(("walker " + std::to_string(i)).c_str()); }
    static Vector3 Start(int i) { return Vector3(0.5f + float(i % 50), 0.0f, 0.5f + float(i / 50) * 10.0f); }

    Scene scene;
    std::vector<Agent*> walkers;
    Agent* camAgent = nullptr;
    NavCam* navCam = nullptr;
    KeyframedValue<Transform>* track = nullptr;
};

Hill& TheHill() {
    static Hill* hill = new Hill();
    return *hill;
}

// ---------------------------------------------------------------------------------------------------------
// Walk animators

void BM_WalkAnimatorUpdateAll(benchmark::State& state) {
    Hill& hill = TheHill();
    float step = 0.05f;
    for (auto _ : state) {
        for (Agent* walker : hill.walkers) {
            Node* node = walker->GetNode();
            node->mLocalXform.mTrans.z += step;
            node->Invalidate();
        }
        step = -step; // back and forth, so the walkers stay on the hill
        WalkAnimator::UpdateAll(kFrame);
    }
    state.SetItemsProcessed(state.iterations() * kWalkers);
}
BENCHMARK(BM_WalkAnimatorUpdateAll);

void BM_WalkRatioPlain(benchmark::State& state) {
    std::vector<Vector3> prev(kWalkers), pos(kWalkers);
    std::vector<Quaternion> rot(kWalkers);
    std::vector<float> time(kWalkers, 0.0f), contribution(kWalkers, 0.0f);
    for (int i = 0; i < kWalkers; ++i) pos[i] = prev[i] = Hill::Start(i);
    const Transform motion(Quaternion(), Vector3(0.0f, 0.0f, 1.5f));
    float step = 0.05f;
    for (auto _ : state) {
        for (int i = 0; i < kWalkers; ++i) {
            pos[i].z += step;
            const Vector3 local = rot[i].Conjugate().Rotate(prev[i] - pos[i]) * (-1.0f / kFrame);
            const float speed = local.Length();
            if (speed > 0.0001f) {
                contribution[i] = std::fmin(1.0f, contribution[i] + kFrame / 0.1f);
                const float ratio = local.z / motion.mTrans.z;
                const bool usable = std::isfinite(ratio) && std::fabs(ratio) > 0.001f && std::fabs(ratio) < 1e30f;
                time[i] = std::fmod(time[i] + (usable ? ratio : 1.0f) * kFrame + 1.0f, 1.0f);
            }
            prev[i] = pos[i];
        }
        step = -step;
        benchmark::DoNotOptimize(time.data());
        benchmark::DoNotOptimize(contribution.data());
    }
    state.SetItemsProcessed(state.iterations() * kWalkers);
}
BENCHMARK(BM_WalkRatioPlain);

// ---------------------------------------------------------------------------------------------------------
// Path movers

std::vector<PathMover*>& Movers() {
    static std::vector<PathMover*> movers = [] {
        Hill& hill = TheHill();
        std::vector<PathMover*> made;
        for (Agent* walker : hill.walkers) {
            PathMover* mover = PathMover::GetOrCreate(walker);
            mover->SetAgent(walker);
            made.push_back(mover);
        }
        return made;
    }();
    return movers;
}

// Every walker back at its start with no walk, whatever the benchmarks that ran before left (the report
// interleaves their repetitions in a random order): a walker that another benchmark left off the hill finds no
// path, is sent again on every round and makes the run endless.
void PlaceAtStart(std::vector<PathMover*>& movers) {
    for (size_t i = 0; i < movers.size(); ++i) {
        movers[i]->SetPath(nullptr);
        Node* node = TheHill().walkers[i]->GetNode();
        node->mLocalXform.mTrans = Hill::Start(int(i));
        node->Invalidate();
    }
}

// Each walker walks 8 units along its row, back and forth.
void StartWalks(std::vector<PathMover*>& movers, int& leg) {
    for (size_t i = 0; i < movers.size(); ++i) {
        if (movers[i]->GetPath()) continue;
        const Vector3 start = Hill::Start(int(i));
        movers[i]->WalkTo(start + Vector3(0.0f, 0.0f, (leg + int(i)) % 2 ? 0.0f : 8.0f));
    }
    ++leg;
}

void BM_PathMoverSteps(benchmark::State& state) {
    std::vector<PathMover*>& movers = Movers();
    PlaceAtStart(movers);
    int leg = 0;
    StartWalks(movers, leg);
    for (auto _ : state) {
        for (PathMover* mover : movers) mover->Step(kFrame);
        state.PauseTiming();
        StartWalks(movers, leg);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kWalkers);
}
BENCHMARK(BM_PathMoverSteps);

void BM_PathSamplingPlain(benchmark::State& state) {
    std::vector<PathMover*>& movers = Movers();
    PlaceAtStart(movers);
    int leg = 0;
    // A walker standing on its first target finds no path there: the second round sends it to the other end.
    StartWalks(movers, leg);
    StartWalks(movers, leg);
    std::vector<WalkPath> paths;
    for (PathMover* mover : movers) {
        if (!mover->GetPath()) {
            state.SkipWithError("a walker has no path to sample");
            return;
        }
        paths.push_back(*mover->GetPath());
    }
    std::vector<float> distance(kWalkers, 0.0f);
    std::vector<Quaternion> facing(kWalkers), turn(kWalkers);
    std::vector<Vector3> place(kWalkers);
    for (auto _ : state) {
        for (int i = 0; i < kWalkers; ++i) {
            float d = distance[i] + 1.5f * kFrame;
            if (d >= paths[i].GetLength()) d = 0.0f;
            distance[i] = d;
            const Vector3 at = paths[i].GetPositionAtDistance(d);
            Vector3 ahead = paths[i].GetPositionAtDistance(d + 0.01f) - at;
            ahead.y = 0.0f;
            if (ahead.LengthSquared() > 1e-20f) facing[i].SetFromDirection(ahead.Normalized());
            Quaternion::SlerpInto(turn[i], turn[i], facing[i], 12.5f * kFrame);
            place[i] = at;
        }
        benchmark::DoNotOptimize(place.data());
        benchmark::DoNotOptimize(turn.data());
    }
    state.SetItemsProcessed(state.iterations() * kWalkers);
}
BENCHMARK(BM_PathSamplingPlain);

// ---------------------------------------------------------------------------------------------------------
// Navigation camera

const Vector3 kFramedPoint(4.2f, 0.5f, 3.0f);

void BM_NavCamFindBestAnimationTime(benchmark::State& state) {
    Hill& hill = TheHill();
    float best = 0.0f;
    for (auto _ : state) {
        best = hill.navCam->FindBestAnimationTime(kFramedPoint);
        benchmark::DoNotOptimize(best);
    }
    state.counters["best time"] = best;
}
BENCHMARK(BM_NavCamFindBestAnimationTime)->Unit(benchmark::kMicrosecond);

// The same evaluations: 100 samples a tenth apart, then three refinements of 20 samples each.
void BM_CameraTrackPlain(benchmark::State& state) {
    Hill& hill = TheHill();
    PlaybackController* controller = hill.navCam->GetController();
    for (auto _ : state) {
        float closest = 1e30f;
        auto sample = [&](float t) {
            ComputedValue<Transform> record;
            const float full = 1.0f;
            hill.track->ComputeValue(&record, controller, t, &full);
            const Vector3 p = record.mValue.mRot.Conjugate().Rotate(kFramedPoint - record.mValue.mTrans);
            closest = std::fmin(closest, p.x * p.x + p.y * p.y);
        };
        for (float t = 0.0f; t < 10.0f; t += 0.1f) sample(t);
        for (float step : {0.01f, 0.001f, 0.0001f})
            for (int i = 0; i < 20; ++i) sample(4.0f + step * float(i));
        benchmark::DoNotOptimize(closest);
    }
}
BENCHMARK(BM_CameraTrackPlain)->Unit(benchmark::kMicrosecond);

} // namespace
