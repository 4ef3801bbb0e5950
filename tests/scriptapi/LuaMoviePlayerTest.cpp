// The movie player on a television agent whose mesh has a screen and a frame texture: the texture it binds
// by name, the controller a chore hands it, and the movie keys a script sets, which without a video backend
// leave the movie stopped with the reason told once.

#include "scriptapi/AgentSceneScriptSupport.h"

#include "GameEngine/animation/AnimationManager.h"
#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/render/D3DMesh.h"
#include "GameEngine/render/MoviePlayer.h"
#include "GameEngine/render/RenderObjectInterface.h"
#include "GameEngine/render/RxTexture.h"

#include "Host/video/VideoDecoder.h"

#include <memory>
#include <string>

using scripttest::AgentSceneScriptTest;

namespace {

// Drives movie players through the properties scripts set and checks the state they reach. Two
// agents share the movie module: "tv" also has a mesh with two textures a movie can show on, while
// "radio" has no mesh. Set() writes a property from Lua and flushes the pending callbacks, which
// carry the new value to the player. Later tests call the chore route and the frame update
// directly, the last one with a decoder of its own. The fixture owns textures and mesh, so the
// scene is closed before their records are emptied.
class LuaMoviePlayerTest : public AgentSceneScriptTest {
protected:
    void SetUp() override {
        AgentSceneScriptTest::SetUp();
        RxSamplerStateBlock::InitLayout();
        // Both textures go into the diffuse list, so the movie can be moved from one to the other.
        for (int i = 0; i < 2; ++i) {
            mTextureRecords[i] = HandleObjectInfoTable::CreateForObject(&mTextures[i], TypeDescriptionOf<RxTexture>(),
                                                                        true, Symbol(kTextureNames[i]));
            D3DMesh::Texture entry;
            entry.mName = Handle<RxTexture>(mTextureRecords[i]);
            mMesh.mTextures[eTextureSlot_Diffuse].Push(entry);
        }
        mMeshRecord = HandleObjectInfoTable::CreateForObject(&mMesh, TypeDescriptionOf<D3DMesh>(), true, Symbol("tv.d3dmesh"));
        mMeshModule = ClassSet(RenderObject_Mesh::kModuleFile);
        RenderObject_Mesh::AddModuleDefaults(*mMeshModule.GetObject());
        mMovieModule = ClassSet(MoviePlayer::kModuleFile);
        MoviePlayer::AddModuleDefaults(*mMovieModule.GetObject());
        PropertySet* tv = ClassSet("agent_tv.prop").GetObject();
        tv->AddParent(mMeshModule, true, true, false, false);
        tv->AddParent(mMovieModule, true, true, false, false);
        tv->SetKeyValue<Handle<D3DMesh>>(Symbol("D3D Mesh"), Handle<D3DMesh>(mMeshRecord), true);
        // The radio gets the movie module alone, which makes it the player without a mesh.
        ClassSet("agent_radio.prop").GetObject()->AddParent(mMovieModule, true, true, false, false);
        Scene* room = MakeScene("room.scene");
        AddRecord(room, "tv", "agent_tv.prop");
        AddRecord(room, "radio", "agent_radio.prop");
        room->Open();
        mpMesh = RenderObject_Mesh::GetAgentMesh(Find("tv"));
        // Opening the scene may have created the mesh object and the player already; each is made
        // here when the agent has none.
        if (!mpMesh) mpMesh = RenderObject_Mesh::CreateMeshModule(Find("tv"), mMeshModule);
        mpPlayer = MoviePlayer::GetAgentMoviePlayer(Find("tv"));
        if (!mpPlayer) mpPlayer = MoviePlayer::SetupAgent(Find("tv"), mMovieModule);
    }
    void TearDown() override {
        // Closing the scene destroys the players, which may still be bound to texture instances,
        // so it comes before the textures and the mesh are detached.
        AgentSceneScriptTest::TearDown();
        for (HandleBase* handle : {&mMeshRecord, &mTextureRecords[0], &mTextureRecords[1]}) {
            // The record forgets the fixture's member before the handle goes, so it cannot point
            // into a destroyed fixture.
            if (HandleObjectInfo* record = handle->GetHandleObjectInfo()) record->mpObject.store(nullptr);
            *handle = HandleBase();
        }
        mMesh.mTextures[eTextureSlot_Diffuse].Clear();
    }
    // The value is pasted in as Lua source, so a string needs its own quotes: "'intro.ogv'", but
    // "true" or "0.5". The flush is needed because key callbacks wait until then; without it the
    // caller would look at the player before the change reached it. Returns whether the script
    // ran.
    bool Set(const std::string& agent, const std::string& key, const std::string& value) {
        const bool ran = Run(("AgentSetProperty('" + agent + "', '" + key + "', " + value + ")").c_str());
        PropertySet::FlushPendingCallbacks();
        return ran;
    }
    RenderObject_Mesh::TextureInstance* Instance(const char* name) {
        return mpMesh->FindTextureInstanceByName(Symbol(name));
    }

    static constexpr const char* kTextureNames[2] = {"screen.d3dtx", "frame.d3dtx"};
    RxTexture mTextures[2];
    HandleBase mTextureRecords[2];
    D3DMesh mMesh;
    HandleBase mMeshRecord;
    Handle<PropertySet> mMeshModule;
    Handle<PropertySet> mMovieModule;
    RenderObject_Mesh* mpMesh = nullptr;
    MoviePlayer* mpPlayer = nullptr;
};

TEST_F(LuaMoviePlayerTest, TheTextureNameBindsOnceAndAnUnknownNameUnbindsButIsKept) {
    ASSERT_TRUE(mpMesh && mpPlayer);
    EXPECT_EQ(mpPlayer->GetVolumeScale(), 2.0f) << "the module's defaults reach the player";
    // The cases build on each other. Naming the bound texture again tells the mesh nothing, a new
    // name moves the movie, and an unknown name takes it off the mesh, which counts as a change
    // too. The last case finds the texture whatever the letter case.
    const struct Case {
        const char* name;
        const char* bound; // the texture now showing the movie, or null
        uint32_t bits;     // what the mesh was told
    } cases[] = {
        {"'screen.d3dtx'", "screen.d3dtx", 0x1c},
        {"'screen.d3dtx'", "screen.d3dtx", 0},
        {"'frame.d3dtx'", "frame.d3dtx", 0x1c},
        {"'window.d3dtx'", nullptr, 0x1c},
        {"'SCREEN.D3DTX'", "screen.d3dtx", 0x1c},
    };
    for (const Case& c : cases) {
        // Cleared before each write, so the flags read below come from this write.
        mpMesh->ClearChangeFlags();
        ASSERT_TRUE(Set("tv", "Movie texture name", c.name)) << c.name;
        EXPECT_EQ(mpMesh->GetChangeFlags(), c.bits) << c.name;
        for (const char* name : kTextureNames) {
            const bool shows = c.bound && std::string(c.bound) == name;
            // Checks both textures, so a binding left behind on the earlier one would be noticed.
            EXPECT_EQ(Instance(name)->moviePlayer, shows ? mpPlayer : nullptr) << c.name << " " << name;
        }
        EXPECT_EQ(mpPlayer->GetTextureInstance(), c.bound ? Instance(c.bound) : nullptr) << c.name;
        // The player keeps the name as it was given, even when nothing is bound. The quotes are
        // put back to match the Lua literal in the case.
        EXPECT_EQ("'" + std::string(mpPlayer->GetTextureName().c_str()) + "'", c.name);
    }
    // An agent without a mesh keeps the name and binds nothing.
    MoviePlayer* radio = MoviePlayer::GetAgentMoviePlayer(Find("radio"));
    if (!radio) radio = MoviePlayer::SetupAgent(Find("radio"), mMovieModule);
    ASSERT_NE(radio, nullptr);
    ASSERT_TRUE(Set("radio", "Movie texture name", "'screen.d3dtx'"));
    EXPECT_EQ(std::string(radio->GetTextureName().c_str()), "screen.d3dtx");
    EXPECT_EQ(radio->GetTextureInstance(), nullptr);
}

TEST_F(LuaMoviePlayerTest, ARebuiltTextureLetsItsPlayerGo) {
    ASSERT_TRUE(mpMesh && mpPlayer);
    ASSERT_TRUE(Set("tv", "Movie texture name", "'screen.d3dtx'"));
    ASSERT_NE(mpPlayer->GetTextureInstance(), nullptr);
    // The mesh goes: its texture instances with it. The player must not keep the dead one (the scene's
    // close below destroys the player, which would unbind through it).
    mpMesh->SetMesh(Handle<D3DMesh>());
    // The instances are rebuilt here, and with an empty mesh none remain.
    mpMesh->UpdateInstances();
    EXPECT_EQ(mpMesh->GetTextureInstanceCount(eTextureSlot_Diffuse), 0);
    EXPECT_EQ(mpPlayer->GetTextureInstance(), nullptr);
}

TEST_F(LuaMoviePlayerTest, AChoreAnimatingTheMovieKeysHandsOverItsController) {
    ASSERT_TRUE(mpPlayer);
    ASSERT_NE(AnimationManager::spMovieKeyRoute, nullptr) << "the first player installs the route";
    Ptr<PlaybackController> first(new PlaybackController);
    Ptr<PlaybackController> second(new PlaybackController);
    // The cases run in order. Playing and name hand the controller over, and the later one
    // replaces the earlier; looping and volume scale leave the held controller as it was. The raw
    // pointers are good because first and second own the controllers throughout.
    const struct Case {
        const char* key;
        PlaybackController* controller;
        PlaybackController* held;
    } cases[] = {
        {"Movie looping", first.Get(), nullptr},
        {"Movie playing", first.Get(), first.Get()},
        {"Movie name", second.Get(), second.Get()},
        {"Movie volume scale", first.Get(), second.Get()},
    };
    for (const Case& c : cases) {
        // Called straight through the installed route, without a chore or an animation.
        AnimationManager::spMovieKeyRoute(Find("tv"), c.controller, Symbol(c.key));
        EXPECT_EQ(mpPlayer->GetController(), c.held) << c.key;
    }
    EXPECT_EQ(first->GetRefCount(), 1) << "the replaced controller is let go";
    // One reference is the local pointer's and the other the player's, which
    // SetController(nullptr) gives back below.
    EXPECT_EQ(second->GetRefCount(), 2);
    second->SetLength(10.0f);
    second->SetTime(4.0f);
    EXPECT_EQ(mpPlayer->GetPlaybackTime(), 4.0f) << "the chore's clock drives the movie";
    mpPlayer->SetController(nullptr);
    EXPECT_EQ(second->GetRefCount(), 1);
    first = nullptr;
    second = nullptr;
}

TEST_F(LuaMoviePlayerTest, WithoutAVideoBackendAMovieAskedToPlayStaysStoppedAndSaysWhyOnce) {
    ASSERT_TRUE(mpPlayer);
    // The rest of the test holds only while no decoder can be opened.
    ASSERT_FALSE(VideoDecoder::IsAvailable());
    ASSERT_TRUE(Set("tv", "Movie playing", "true"));
    EXPECT_EQ(mpPlayer->GetState(), MoviePlayer::State::eStopped) << "no movie named: nothing to start";
    EXPECT_FALSE(Logged("MoviePlayer"));
    ASSERT_TRUE(Set("tv", "Movie name", "'intro.ogv'"));
    // Playing was already true, so the name alone is enough to try a start. The failed start has a
    // state of its own, apart from eStopped.
    EXPECT_EQ(mpPlayer->GetState(), MoviePlayer::State::eUnavailable);
    EXPECT_EQ(std::string(mpPlayer->GetLastError().c_str()), VideoDecoder::kNoVideoBackend);
    // Asking twice more must not log the reason again: the log still has exactly one line for this
    // movie.
    for (const char* playing : {"false", "true", "false", "true"}) ASSERT_TRUE(Set("tv", "Movie playing", playing));
    EXPECT_EQ(Texts("MoviePlayer"), std::vector<std::string>{"intro.ogv: no video backend"});
    mpPlayer->Advance(1.0f);
    EXPECT_EQ(mpPlayer->GetPlaybackTime(), 0.0f) << "a movie that is not playing keeps its time";
    ASSERT_TRUE(Set("tv", "Movie name", "'credits.ogv'"));
    // The reason is told once per movie, so a new name is reported anew.
    EXPECT_TRUE(Logged("MoviePlayer", "credits.ogv: no video backend"));
    // Playing is still true from the loop above. Switching it off takes the player from
    // eUnavailable back to eStopped.
    ASSERT_TRUE(Set("tv", "Movie playing", "false"));
    EXPECT_EQ(mpPlayer->GetState(), MoviePlayer::State::eStopped);
    ASSERT_TRUE(Set("tv", "Movie looping", "true"));
    ASSERT_TRUE(Set("tv", "Movie volume scale", "0.5"));
    EXPECT_TRUE(mpPlayer->IsLooping());
    EXPECT_EQ(mpPlayer->GetVolumeScale(), 0.5f);
}

// A one-second movie whose frames are always there.
class SecondLongMovie : public VideoDecoder {
public:
    double GetDuration() const override { return 1.0; }
    // A frame is there up to and including 1.0; any later time is past the end.
    bool AdvanceTo(double seconds) override { return seconds <= 1.0; }
};

// Opens the same kind of movie for any name and never reports an error.
std::unique_ptr<VideoDecoder> OpenSecondLongMovie(const std::string&, std::string&) {
    return std::make_unique<SecondLongMovie>();
}

// The game frame moves every bound player's movie on, also one that shows on no mesh; an unlooped movie stops
// at its end and a looped one wraps.
TEST_F(LuaMoviePlayerTest, EveryFrameMovesThePlayingMoviesOnUntilTheirEnd) {
    ASSERT_TRUE(mpPlayer);
    MoviePlayer* radio = MoviePlayer::GetAgentMoviePlayer(Find("radio"));
    if (!radio) radio = MoviePlayer::SetupAgent(Find("radio"), mMovieModule);
    ASSERT_TRUE(radio);
    // SetOpener returns the opener it replaces, and the destructor puts that one back. This also
    // happens when an ASSERT leaves the test early, so other tests do not find a decoder they do
    // not expect.
    struct OpenerScope {
        VideoDecoder::Opener previous = VideoDecoder::SetOpener(&OpenSecondLongMovie);
        ~OpenerScope() { VideoDecoder::SetOpener(previous); }
    } scope;
    ASSERT_TRUE(Set("tv", "Movie name", "'intro.ogv'"));
    ASSERT_TRUE(Set("radio", "Movie name", "'song.ogv'"));
    ASSERT_TRUE(Set("radio", "Movie looping", "true"));
    for (const char* agent : {"tv", "radio"}) ASSERT_TRUE(Set(agent, "Movie playing", "true"));
    ASSERT_EQ(mpPlayer->GetState(), MoviePlayer::State::ePlaying);
    ASSERT_EQ(radio->GetState(), MoviePlayer::State::ePlaying);
    // Two steps of 0.4 bring both movies to 0.8. The third would reach 1.2, past the one-second
    // end: the television stops and rests at 1.0, while the looping radio goes on at 1.2 - 1.0 =
    // 0.2.
    MoviePlayer::UpdateAll(0.4f);
    MoviePlayer::UpdateAll(0.4f);
    EXPECT_FLOAT_EQ(mpPlayer->GetPlaybackTime(), 0.8f);
    EXPECT_FLOAT_EQ(radio->GetPlaybackTime(), 0.8f);
    MoviePlayer::UpdateAll(0.4f);
    EXPECT_EQ(mpPlayer->GetState(), MoviePlayer::State::eStopped);
    EXPECT_FLOAT_EQ(mpPlayer->GetPlaybackTime(), 1.0f);
    EXPECT_EQ(radio->GetState(), MoviePlayer::State::ePlaying);
    // The wrapped time comes from subtracting nearly equal numbers, so it gets a wider tolerance
    // than the others.
    EXPECT_NEAR(radio->GetPlaybackTime(), 0.2f, 1e-5f);
}

} // namespace
