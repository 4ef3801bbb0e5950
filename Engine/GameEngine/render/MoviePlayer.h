#pragma once

#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/render/RenderObjectInterface.h"
#include "GameEngine/resource/Handle.h"
#include "Host/video/VideoDecoder.h"

#include <memory>

class Agent;
class PlaybackController;
class ResourceConcreteLocation;

// The movie player agent module: binds a movie to one texture of its agent's mesh, follows the five movie
// keys, and keeps the controller of the chore that animates them. Playback runs over the host's video
// decoder; without one, a movie asked to play stays stopped with the reason "no video backend", told once.
//
// Made by SetupAgent for an agent whose set inherits "module_movieplayer.prop", held by the agent's node
// under the empty name and destroyed with it: its key callbacks go, its texture is unbound and its
// controller and agent released. A texture instance the mesh rebuilds away unbinds itself first.
class MoviePlayer {
public:
    static constexpr const char* kModuleFile = "module_movieplayer.prop";
    using TextureInstance = RenderObject_Mesh::TextureInstance;

    enum class State { eStopped, ePlaying, eUnavailable };

    MoviePlayer() = default;
    // Copies the settings only: a copy is bound to no agent, texture or controller.
    MoviePlayer(const MoviePlayer& other);
    MoviePlayer& operator=(const MoviePlayer&) = delete;
    ~MoviePlayer();

    static void AddModuleDefaults(PropertySet& set);
    static bool CreateModuleProps(ResourceConcreteLocation* location);
    // Adds a player to the agent when its set inherits the module's; each call adds one.
    static MoviePlayer* SetupAgent(Agent* agent, const Handle<PropertySet>& moduleSet);
    static MoviePlayer* GetAgentMoviePlayer(Agent* agent);
    // Hands the controllers of chores that animate a movie key to the agent's player (the animation
    // manager's route); the module's installation and every player's set-up install it.
    static void InstallKeyRoute();

    void SetAgent(Agent* agent);
    void SetController(PlaybackController* controller);
    PlaybackController* GetController() const { return mpController.Get(); }

    // Key callbacks.
    void SetMovieName(const String& name);
    void SetTextureName(const String& name);
    void SetLooping(bool looping) { mbLooping = looping; }
    void SetPlaying(bool playing);
    void SetVolumeScale(float scale) { mVolumeScale = scale; }

    // Moves the movie's own clock on while it plays (a held controller's clock wins); an unlooped movie
    // stops at its end.
    void Advance(float seconds);
    // Once a game frame, after the chores have moved their clocks: every player bound to an agent advances.
    static void UpdateAll(float seconds);
    // Seconds into the movie: the chore's clock while a controller drives the keys, else its own.
    float GetPlaybackTime() const;
    State GetState() const { return mState; }
    const String& GetLastError() const { return mLastError; }

    // The mesh's texture instance is going away.
    void ForgetTextureInstance(TextureInstance* texture);

    const String& GetMovieName() const { return mMovieName; }
    const String& GetTextureName() const { return mTextureName; }
    bool IsLooping() const { return mbLooping; }
    float GetVolumeScale() const { return mVolumeScale; }
    TextureInstance* GetTextureInstance() const { return mpTextureInstance; }

    Ptr<Agent> mpAgent; // the only described member

private:
    void UnbindTexture();
    void Start();
    void Stop();

    String mMovieName;
    String mTextureName;
    bool mbLooping = false;
    float mVolumeScale = 2.0f;
    TextureInstance* mpTextureInstance = nullptr;
    Ptr<PlaybackController> mpController;
    PropertySet* mpBoundProps = nullptr;

    State mState = State::eStopped;
    bool mbWantsPlaying = false;
    float mOwnTime = 0.0f;
    String mLastError;
    String mToldMovie; // the movie mLastError was told for
    std::unique_ptr<VideoDecoder> mpDecoder;
};

template <>
struct MetaTypeName<MoviePlayer> {
    static constexpr auto kName = MetaName("MoviePlayer");
};
template <>
struct MetaTypeSetUp<MoviePlayer> {
    static void Describe(MetaTypeBuilder<MoviePlayer>& b);
};
