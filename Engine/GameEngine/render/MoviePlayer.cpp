/*
 * Plays a movie on a mesh texture, steered by the properties of the agent it is bound to. Binding
 * registers one callback per property and runs them once, so the same setters serve the starting
 * values and later changes. The name and playing setters open or drop the decoder, while the
 * texture setter links the player with a texture instance of the agent's mesh. UpdateAll then
 * advances the bound players, each moving its decoder to its controller's time or to its own
 * clock. Player and texture instance point at each other, so both ends must be changed together.
 */
#include "GameEngine/render/MoviePlayer.h"

#include "GameEngine/animation/AnimationManager.h"
#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/meta/CallbackEntries.h"
#include "GameEngine/meta/MetaCountedPtr.h"
#include "GameEngine/props/PropertySetFromLocation.h"
#include "GameEngine/resource/ResourceConcreteLocation.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Node.h"

#include "Host/video/VideoDecoder.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The defaults, the callbacks and the controller route all find a property through these symbols,
// so a changed string changes all three.
const Symbol kMovieName("Movie name");
const Symbol kTextureName("Movie texture name");
const Symbol kLooping("Movie looping");
const Symbol kPlaying("Movie playing");
const Symbol kVolumeScale("Movie volume scale");

// A chore that animates the movie's name or playing flag hands its controller to the agent's player.
void RouteMovieKey(Agent* agent, PlaybackController* controller, const Symbol& key) {
    if (key != kMovieName && key != kPlaying) return;
    if (MoviePlayer* player = MoviePlayer::GetAgentMoviePlayer(agent)) player->SetController(controller);
}

} // namespace

// Only the agent pointer is described; the movie settings reach the player through property
// callbacks.
void MetaTypeSetUp<MoviePlayer>::Describe(MetaTypeBuilder<MoviePlayer>& b) {
    b.Member("mpAgent", MetaFieldOffset(&MoviePlayer::mpAgent), MetaCountedPtrDescription());
}

// ---- RenderObject_Mesh::TextureInstance's side of the binding ---------------------------------------------

void RenderObject_Mesh::TextureInstance::SetMoviePlayer(MoviePlayer* player) {
    // Setting the same player again must not mark the mesh as changed.
    if (moviePlayer == player) return;
    moviePlayer = player;
    // 0x1c combines eMeshChange_Textures (0x4), eMeshChange_Lights (0x8) and
    // eMeshChange_RenderState (0x10).
    owner->AddChangeFlags(0x1c); // what the texture shows changed
}

// ---- Module -----------------------------------------------------------------------------------------------

MoviePlayer::MoviePlayer(const MoviePlayer& other)
    : mMovieName(other.mMovieName), mTextureName(other.mTextureName), mbLooping(other.mbLooping),
      mVolumeScale(other.mVolumeScale) {}

namespace {
// The players bound to agents, in binding order; game thread only.
std::vector<MoviePlayer*> gBoundPlayers;
} // namespace

void MoviePlayer::UpdateAll(float seconds) {
    // A player's end may not unbind others, but iterate by index in case a callback does.
    for (size_t i = 0; i < gBoundPlayers.size(); ++i) gBoundPlayers[i]->Advance(seconds);
}

MoviePlayer::~MoviePlayer() {
    // Leaves the update list first, then the property callbacks, because both hold this pointer
    // and would otherwise call into a destroyed player.
    gBoundPlayers.erase(std::remove(gBoundPlayers.begin(), gBoundPlayers.end(), this), gBoundPlayers.end());
    if (mpBoundProps) mpBoundProps->RemoveAllKeyCallbacks(static_cast<const void*>(this));
    mpBoundProps = nullptr;
    UnbindTexture();
    mpDecoder.reset();
    mpController = nullptr;
    mpAgent = nullptr;
}

void MoviePlayer::AddModuleDefaults(PropertySet& set) {
    set.SetKeyValue<String>(kMovieName, String(), true);
    set.SetKeyValue<String>(kTextureName, String(), true);
    set.SetKeyValue<bool>(kLooping, false, true);
    set.SetKeyValue<bool>(kPlaying, false, true);
    set.SetKeyValue<float>(kVolumeScale, 2.0f, true);
}

bool MoviePlayer::CreateModuleProps(ResourceConcreteLocation* location) {
    if (!location) return false;
    PropertySet set;
    AddModuleDefaults(set);
    return LoadPropertySetFromLocation(location, String(kModuleFile), set);
}

void MoviePlayer::InstallKeyRoute() { AnimationManager::spMovieKeyRoute = &RouteMovieKey; }

// Answers null unless the agent has properties, a node and moduleSet among its property parents.
MoviePlayer* MoviePlayer::SetupAgent(Agent* agent, const Handle<PropertySet>& moduleSet) {
    PropertySet* props = agent ? agent->GetAgentProps() : nullptr;
    Node* node = agent ? agent->GetNode() : nullptr;
    if (!props || !node || moduleSet.IsEmpty() || !props->HasParent(moduleSet, true)) return nullptr;
    InstallKeyRoute();
    MetaClassDescription* type = TypeDescriptionOf<MoviePlayer>();
    auto* player = static_cast<MoviePlayer*>(type->New());
    if (!player) return nullptr;
    player->SetAgent(agent);
    // The player is already bound by now, so on failure Delete has to run the destructor, which
    // takes back the list entry and the callbacks.
    if (!node->AddObjData(player, type, Symbol())) {
        type->Delete(player);
        return nullptr;
    }
    return player;
}

MoviePlayer* MoviePlayer::GetAgentMoviePlayer(Agent* agent) {
    Node* node = agent ? agent->GetNode() : nullptr;
    return node ? node->FindObjData<MoviePlayer>(Symbol()) : nullptr;
}

// Also serves to rebind or, with null, to unbind. The old set's callbacks go first, or the former
// agent's properties would still drive this player. The search keeps a player from entering the
// update list twice.
void MoviePlayer::SetAgent(Agent* agent) {
    if (mpBoundProps) mpBoundProps->RemoveAllKeyCallbacks(static_cast<const void*>(this));
    mpBoundProps = nullptr;
    mpAgent = agent;
    const auto bound = std::find(gBoundPlayers.begin(), gBoundPlayers.end(), this);
    if (agent && bound == gBoundPlayers.end()) gBoundPlayers.push_back(this);
    if (!agent && bound != gBoundPlayers.end()) gBoundPlayers.erase(bound);
    PropertySet* props = agent ? agent->GetAgentProps() : nullptr;
    if (!props) return;
    mpBoundProps = props;
    props->AddKeyCallback(kMovieName, NewMethod(this, &MoviePlayer::SetMovieName));
    props->AddKeyCallback(kTextureName, NewMethod(this, &MoviePlayer::SetTextureName));
    props->AddKeyCallback(kLooping, NewMethod(this, &MoviePlayer::SetLooping));
    props->AddKeyCallback(kPlaying, NewMethod(this, &MoviePlayer::SetPlaying));
    props->AddKeyCallback(kVolumeScale, NewMethod(this, &MoviePlayer::SetVolumeScale));
    props->CallAllKeyCallbacks(static_cast<const void*>(this));
}

void MoviePlayer::SetController(PlaybackController* controller) { mpController = controller; }

void MoviePlayer::UnbindTexture() {
    if (!mpTextureInstance) return;
    mpTextureInstance->SetMoviePlayer(nullptr);
    mpTextureInstance = nullptr;
}

// Clears this side only: the caller is about to give the texture to another player, so resetting
// the texture's own pointer here would be wasted.
void MoviePlayer::ForgetTextureInstance(TextureInstance* texture) {
    if (mpTextureInstance == texture) mpTextureInstance = nullptr;
}

void MoviePlayer::SetTextureName(const String& name) {
    if (name == mTextureName) return;
    UnbindTexture();
    Node* node = mpAgent ? mpAgent->GetNode() : nullptr;
    if (RenderObject_Mesh* mesh = node ? node->FindObjData<RenderObject_Mesh>(Symbol()) : nullptr)
        if (TextureInstance* texture = mesh->FindTextureInstanceByName(Symbol(name))) {
            // A texture shows one movie: another player bound to it lets it go.
            if (texture->moviePlayer && texture->moviePlayer != this) texture->moviePlayer->ForgetTextureInstance(texture);
            texture->SetMoviePlayer(this);
            mpTextureInstance = texture;
        }
    // Kept even when no mesh or texture matched, so the same name given again returns early
    // without a new search.
    mTextureName = name;
}

// ---- Playback -----------------------------------------------------------------------------------------------

void MoviePlayer::SetMovieName(const String& name) {
    if (name == mMovieName) return;
    mMovieName = name;
    // Stop leaves mbWantsPlaying alone, which lets the new movie start at once. It also makes the
    // callback order harmless: a playing flag that arrives before the name takes effect here.
    Stop();
    if (mbWantsPlaying) Start();
}

void MoviePlayer::SetPlaying(bool playing) {
    // A movie that ends by itself leaves mbWantsPlaying true, so replaying it takes false and then
    // true.
    if (playing == mbWantsPlaying) return;
    mbWantsPlaying = playing;
    if (playing)
        Start();
    else
        Stop();
}

void MoviePlayer::Start() {
    mOwnTime = 0.0f;
    if (mMovieName.empty()) {
        mState = State::eStopped;
        return;
    }
    std::string error;
    mpDecoder = VideoDecoder::Open(std::string(mMovieName.c_str()), error);
    if (!mpDecoder) {
        // Told once per movie and reason, however often a script asks again.
        const String reason(error.c_str());
        if (reason != mLastError || mMovieName != mToldMovie)
            ConsoleMessage(1, "MoviePlayer", "%s: %s", mMovieName.c_str(), reason.c_str());
        mLastError = reason;
        mToldMovie = mMovieName;
        mState = State::eUnavailable;
        return;
    }
    // Forgetting the last error lets the same failure be reported again after a successful open.
    mLastError = String();
    mState = State::ePlaying;
}

void MoviePlayer::Stop() {
    mpDecoder.reset();
    mState = State::eStopped;
}

void MoviePlayer::Advance(float seconds) {
    // Written as a negated comparison so that a NaN step is refused along with zero and negative
    // ones.
    if (mState != State::ePlaying || !mpDecoder || !(seconds > 0.0f)) return;
    mOwnTime += seconds;
    const double duration = mpDecoder->GetDuration();
    // A duration of zero or less sets no end by time; playback then runs until the decoder refuses
    // to advance.
    if (duration > 0.0 && mOwnTime >= duration) {
        // Subtracting keeps the overshoot, and the loop handles steps longer than the movie: with
        // a duration of 4, a time of 9 becomes 5, then 1. The decoder stays open and is simply
        // asked for an earlier time.
        if (mbLooping) {
            while (mOwnTime >= duration) mOwnTime -= static_cast<float>(duration);
        } else {
            mOwnTime = static_cast<float>(duration);
            mpDecoder.reset();
            mState = State::eStopped;
            return;
        }
    }
    // A false answer ends playback even for a looping movie.
    if (!mpDecoder->AdvanceTo(GetPlaybackTime())) {
        mpDecoder.reset();
        mState = State::eStopped;
    }
}

// A controller, once set, takes precedence, so the chore's time rather than the summed frame steps
// picks the picture.
float MoviePlayer::GetPlaybackTime() const { return mpController ? mpController->GetCurrentTime() : mOwnTime; }
