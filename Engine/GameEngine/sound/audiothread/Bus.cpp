/*
 * Builds the tree of mixing buses and passes volume, pause, mute, filter and reverb changes on to
 * the audio layer. A BusTree fills one map either with low-level buses, made from descriptions or
 * defaults, or with studio buses bound by GUID, and points its user-control slots at some of them.
 * Requests reach the tree, which finds the bus by key or slot and calls it; Update then moves the
 * low-level fades. Low-level buses link to one another by plain pointers, so they have to go
 * together, through Clear. The player's volumes and mutes live in the tree and outlast a rebuild.
 */
#include "GameEngine/sound/audiothread/Bus.h"

#include "GameEngine/sound/SoundGain.h"

#include "Host/audio/AudioEventSystem.h"
#include "Host/audio/AudioSystem.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <deque>

namespace SoundBusSystem {

const BusDescription& DefaultBusDescription() {
    static const BusDescription description;
    return description;
}

} // namespace SoundBusSystem

namespace SoundSystemInternal::AudioThread {

namespace {

constexpr float kBusEpsilon = 0.000001f;
constexpr float kTopFrequency = 22000.0f;

std::string Lower(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Runs linearly from kTopFrequency at amount 0 down to the cutoff at amount 1. With a cutoff of
// 1000, amount 0.5 gives 21000 * 0.5 + 1000 = 11500.
float HighPassFrequency(float cutoff, float amount) { return (kTopFrequency - cutoff) * (1.0f - amount) + cutoff; }

} // namespace

// Any bus called music, in whatever case, becomes the music user-control bus, even when the caller
// passed eNone as Build does for children. Wet levels add up in dB down the path: -3 under a
// parent at -6 accumulates to -9.
LowLevelBus::LowLevelBus(AudioSystem& audio, const std::string& name, LowLevelBus* parent,
                         const SoundBusSystem::BusDescription& description, int32_t userControl, double now)
    : Bus(name, Lower(name) == "music" ? int32_t(eMusic) : userControl), mpParent(parent), mClock(now),
      mbLowPass(description.bEnableLowPass), mbHighPass(description.bEnableHighPass),
      mBaseGain(DbToGain(description.fVolumedB)), mReverbLevel(description.fReverbWetLeveldB),
      mAccumulatedReverbLevel(description.fReverbWetLeveldB + (parent ? parent->mAccumulatedReverbLevel : 0.0f)),
      mLowPassCutoff(description.fLowPassFrequencyCutoff), mHighPassCutoff(description.fHighPassFrequencyCutoff) {
    // The root bus is the layer's own master group, so nothing mixes past it.
    if (parent)
        audio.CreateGroup(name.c_str(), &mpBusGroup);
    else
        mpBusGroup = audio.GetMasterGroup();
    // Channels and child buses join the attach group. Where there is a player group it sits below
    // the bus group, so the player's volume scales what plays through the bus while the bus
    // group's volume stays free for the factor and fades.
    mpAttachGroup = mpBusGroup;
    if (mUserControl != eNone) {
        audio.CreateGroup((name + "_User").c_str(), &mpPlayerGroup);
        if (mpPlayerGroup) {
            mpPlayerGroup->SetParent(mpBusGroup);
            mpAttachGroup = mpPlayerGroup;
        }
    }
    if (mpBusGroup && parent) mpBusGroup->SetParent(parent->GetChannelGroup());
    if (parent) mEffectiveReverbScale = parent->mEffectiveReverbScale;
    if (mbLowPass && audio.CreateFilter(AudioFilterType::eLowPass, &mpLowPass) == eAudioOk && mpBusGroup) {
        mpLowPass->SetCutoff(mLowPassCutoff * mLowPassAmount);
        mpBusGroup->AddFilter(mpLowPass);
    }
    if (mbHighPass && audio.CreateFilter(AudioFilterType::eHighPass, &mpHighPass) == eAudioOk && mpBusGroup) {
        mpHighPass->SetCutoff(HighPassFrequency(mHighPassCutoff, mHighPassAmount));
        mpBusGroup->AddFilter(mpHighPass);
    }
    // Pushes the base gain to the group, which GetVolumeFactor expects to find in the group's
    // volume.
    SetVolumeFactor(1.0f);
    if (parent) parent->mChildren.push_back(this);
}

// Interpolates in dB, not in gain: from 0 to -20 over 2 seconds, the level after 0.5 seconds is
// -5. A duration near zero yields the target and avoids the division.
float LowLevelBus::FadeLevel() const {
    if (std::fabs(mFadeDuration) <= kBusEpsilon) return mFadeTarget;
    return mFadeStart + (mFadeTarget - mFadeStart) * mFadeElapsed / mFadeDuration;
}

void LowLevelBus::Update(double now) {
    const float dt = float(now - mClock);
    mClock = now;
    // The factor is not stored but worked back out of the group's volume. It has to be read before
    // mFadeElapsed moves, because the division needs the level that volume was set with.
    const float factor = GetVolumeFactor();
    if (mFadeElapsed < mFadeDuration) {
        mFadeElapsed = std::clamp(mFadeElapsed + dt, 0.0f, mFadeDuration);
        SetVolumeFactor(factor);
    }
}

void LowLevelBus::SetFade(float targetDb, float seconds) {
    // Has to come first, as FadeLevel reads the fields overwritten below. A fade begun during
    // another picks up from the level reached.
    mFadeStart = FadeLevel();
    mFadeTarget = targetDb;
    mFadeDuration = std::max(seconds, 0.0f);
    mFadeElapsed = 0.0f;
}

float LowLevelBus::GetVolumeFactor() const {
    // Undoes SetVolumeFactor: with no fade, a base gain of 0.5 and a factor of 0.8 the group holds
    // 0.4, and 0.4 / 0.5 gives 0.8 back.
    const float divisor = DbToGain(FadeLevel()) * mBaseGain;
    return mpBusGroup && divisor > 0.0f ? mpBusGroup->GetVolume() / divisor : 1.0f;
}

void LowLevelBus::SetVolumeFactor(float factor) {
    if (mpBusGroup) mpBusGroup->SetVolume(DbToGain(FadeLevel()) * mBaseGain * factor);
}

void LowLevelBus::SetUserVolume(float volume) {
    if (mpPlayerGroup) mpPlayerGroup->SetVolume(volume);
}

void LowLevelBus::SetPaused(bool paused) {
    if (mpBusGroup) mpBusGroup->SetPaused(paused);
}

// Wet levels are summed in dB along the path and reverb scales multiplied along it; the two meet
// here.
float LowLevelBus::GetReverbScale() const { return DbToGain(mAccumulatedReverbLevel) * mEffectiveReverbScale; }

void LowLevelBus::ApplyMute() {
    // Either flag alone mutes, so lifting one leaves the bus silent while the other is set.
    if (mpBusGroup) mpBusGroup->SetMute(mbMutedByPlayer || mbMutedBySystem);
}

// Keeps mEffectiveReverbScale equal to the product of the own factors from the root down to each
// bus, by walking this bus and its whole subtree breadth first.
void LowLevelBus::SetOwnReverbScale(float scale) {
    const float old = mOwnReverbScale;
    // Stored before the walk, because the product below reads mOwnReverbScale of this bus as well.
    mOwnReverbScale = scale;
    std::deque<LowLevelBus*> walk{this};
    while (!walk.empty()) {
        LowLevelBus* bus = walk.front();
        walk.pop_front();
        if (scale <= kBusEpsilon) {
            bus->mEffectiveReverbScale = 0.0f;
        } else if (old <= kBusEpsilon) {
            // Nothing to scale back from: the product along the path, again.
            float product = 1.0f;
            // A bus on the path that is itself still at zero keeps the product at zero.
            for (LowLevelBus* up = bus; up; up = up->mpParent) product *= up->mOwnReverbScale;
            bus->mEffectiveReverbScale = product;
        } else {
            // Going from 0.5 to 0.25 turns an effective 0.4 into 0.2, with no walk up to the root.
            bus->mEffectiveReverbScale = bus->mEffectiveReverbScale * scale / old;
        }
        walk.insert(walk.end(), bus->mChildren.begin(), bus->mChildren.end());
    }
}

void LowLevelBus::SetLowPassAmount(float amount) {
    mLowPassAmount = amount;
    if (mpLowPass) mpLowPass->SetCutoff(mLowPassCutoff * amount);
}

void LowLevelBus::SetHighPassAmount(float amount) {
    mHighPassAmount = amount;
    if (mpHighPass) mpHighPass->SetCutoff(HighPassFrequency(mHighPassCutoff, amount));
}

// ---------------------------------------------------------------------------------------------------------------

LowLevelBus* BusTree::Create(AudioSystem& audio, const std::string& name, LowLevelBus* parent,
                             const SoundBusSystem::BusDescription& description, int32_t index, double now) {
    auto* bus = new LowLevelBus(audio, name, parent, description, index, now);
    // The map's reference keeps the bus alive, so the returned pointer is good until Clear.
    // Storing under a taken key would drop the earlier bus while its parent still lists it, so
    // callers make sure that the name is free.
    mBuses[Symbol(name.c_str())] = bus;
    return bus;
}

bool BusTree::Validate(const SoundBusSystem::BusDescription& description, int depth,
                       const std::function<void(const std::string&)>& report) const {
    static_assert(kMaxDepth == 64, "the message names the depth");
    // The root counts as depth 1, so 64 levels pass and a bus at depth 65 refuses the whole tree.
    // The first failure ends the walk, which keeps the report to one line.
    if (depth > kMaxDepth) {
        report("the bus tree is deeper than 64 levels; the default buses are used");
        return false;
    }
    for (const auto& [name, child] : description.children) {
        if (!Validate(child, depth + 1, report)) return false;
    }
    return true;
}

void BusTree::Build(AudioSystem& audio, const std::string& name, LowLevelBus* parent,
                    const SoundBusSystem::BusDescription& description, int32_t index, double now,
                    const std::function<void(const std::string&)>& report) {
    if (mBuses.count(Symbol(name.c_str()))) {
        // Its key is taken: the second bus of a name would answer for the first.
        std::string line = "a second bus named \"";
        line += name;
        line += "\" is left out";
        report(line);
        // Leaves before the children are visited, so the whole subtree is left out with its bus.
        return;
    }
    LowLevelBus* bus = Create(audio, name, parent, description, index, now);
    for (const auto& [childName, child] : description.children)
        Build(audio, std::string(childName.data(), childName.size()), bus, child, Bus::eNone, now, report);
}

void BusTree::BuildLowLevel(AudioSystem& audio, const SoundBusSystem::BusHolder* holder, double now,
                            const std::function<void(const std::string&)>& report) {
    Clear();
    const auto& defaults = SoundBusSystem::DefaultBusDescription();
    // The whole description is checked before the first bus is made, so a refused one leaves no
    // half-built tree behind.
    mbFromDescriptions = holder && Validate(holder->masterBus, 1, report);
    if (!mbFromDescriptions) {
        LowLevelBus* master = Create(audio, "master", nullptr, defaults, Bus::eMaster, now);
        Create(audio, "music", master, defaults, Bus::eMusic, now);
        Create(audio, "sfx", master, defaults, Bus::eEffects, now);
        Create(audio, "ambient", master, defaults, Bus::eAmbience, now);
        Create(audio, "voice", master, defaults, Bus::eVoice, now);
    } else {
        Build(audio, "master", nullptr, holder->masterBus, Bus::eMaster, now, report);
    }
    auto* master = static_cast<LowLevelBus*>(Find(Symbol("master")));
    mUser[Bus::eMaster] = master;
    struct Shortcut {
        const char* name;
        int32_t slot;
        int32_t index; // of a bus made for a missing one
    };
    // A name that the descriptions lack gets a default bus directly under master. A missing sfx is
    // made with eNone, so it has no player group, yet it still fills the eEffects slot.
    const Shortcut shortcuts[] = {{"music", Bus::eMusic, Bus::eMusic},
                                  {"sfx", Bus::eEffects, Bus::eNone},
                                  {"voice", Bus::eVoice, Bus::eVoice},
                                  {"ambient", Bus::eAmbience, Bus::eAmbience}};
    for (const Shortcut& shortcut : shortcuts) {
        Bus* bus = Find(Symbol(shortcut.name));
        if (!bus) bus = Create(audio, shortcut.name, master, defaults, shortcut.index, now);
        mUser[shortcut.slot] = bus;
    }
}

void BusTree::BuildStudio(AudioEventSystem& events, const std::vector<std::pair<AudioGuid, Symbol>>& buses) {
    // Has to run before Clear, since it finds the studio buses through mBuses. A bus still
    // referenced elsewhere then stops using the event system.
    ForgetStudio();
    Clear();
    for (const auto& [guid, path] : buses) {
        int32_t index = Bus::eNone;
        for (int32_t user = Bus::eMaster; user <= Bus::eEffects; ++user)
            if (path == Symbol(Bus::kUserControlPaths[user])) index = user;
        auto* bus = new EventSystemBus(events, guid, events.LookupPath(guid), index);
        mBuses[Symbol(AudioGuidText(guid))] = bus;
        if (index == Bus::eNone) continue;
        mUser[index] = bus;
        // A new bus starts at volume 1 and unmuted, so the values kept in the tree are handed over
        // here.
        bus->SetUserVolume(mUserVolumes[index]);
        bus->mbMutedByPlayer = mbUserMutes[index];
        if (index == Bus::eMaster) bus->mbMutedBySystem = mbSystemMute;
        bus->ApplyMute();
        bus->Lock();
    }
    if (!mUser[Bus::eEffects]) mUser[Bus::eEffects] = mUser[Bus::eMaster];
}

void BusTree::ForgetStudio() {
    for (auto& [key, bus] : mBuses)
        if (auto* studio = dynamic_cast<EventSystemBus*>(bus.Get())) studio->Forget();
}

void BusTree::Clear() {
    // The slots hold references of their own, so emptying the map alone would keep the
    // user-control buses alive.
    for (auto& bus : mUser) bus = nullptr;
    mBuses.clear();
    mbFromDescriptions = false;
}

Bus* BusTree::Find(const Symbol& key) const {
    auto found = mBuses.find(key);
    return found == mBuses.end() ? nullptr : found->second.Get();
}

void BusTree::AdjustUserControlVolume(int32_t index, float volume, bool studio) {
    // Only master and music answer to the player once the game describes its own buses.
    if (index < Bus::eMaster || index > Bus::eEffects) return;
    if (index > Bus::eMusic && (studio || mbFromDescriptions)) return;
    // Stored even when the slot is empty, so that BuildStudio can hand it to a bus made later.
    mUserVolumes[index] = volume;
    if (Bus* bus = GetUserBus(index)) bus->SetUserVolume(volume);
}

void BusTree::OverrideMute(int32_t index, bool mute) {
    if (index >= Bus::eMaster && index <= Bus::eEffects) mbUserMutes[index] = mute;
    if (Bus* bus = GetUserBus(index)) {
        bus->mbMutedByPlayer = mute;
        bus->ApplyMute();
    }
}

void BusTree::MuteSystem(bool mute) {
    mbSystemMute = mute;
    if (Bus* bus = GetUserBus(Bus::eMaster)) {
        bus->mbMutedBySystem = mute;
        bus->ApplyMute();
    }
}

void BusTree::PauseSystem(bool pause) {
    if (Bus* bus = GetUserBus(Bus::eMaster)) bus->SetPaused(pause);
}

void BusTree::ChangeBusParameter(const Symbol& key, int32_t kind, float value, bool studio) {
    // Has to precede the cast: in studio mode the map holds EventSystemBus objects, which must not
    // be treated as LowLevelBus.
    if (studio) return;
    auto* bus = static_cast<LowLevelBus*>(Find(key));
    if (!bus) return;
    switch (kind) {
    case 1: bus->SetVolumeFactor(value); break;
    case 2:
        bus->SetOwnReverbScale(value);
        mbReverbChanged = true;
        break;
    case 3: bus->SetLowPassAmount(value); break;
    case 4: bus->SetHighPassAmount(value); break;
    default: break;
    }
}

void BusTree::Update(double now) {
    for (auto& [key, bus] : mBuses) bus->Update(now);
}

} // namespace SoundSystemInternal::AudioThread

// ---------------------------------------------------------------------------------------------------------------

namespace SoundSystemInternal::AudioThread {

EventSystemBus::EventSystemBus(AudioEventSystem& events, const AudioGuid& guid, std::string path,
                               int32_t userControl)
    : Bus(std::move(path), userControl), mpEvents(&events) {
    // The header knows AudioGuid by forward declaration alone, so the bytes are kept in a plain
    // array. A differing size would make the copies overrun.
    static_assert(sizeof(AudioGuid) == sizeof(mGuid));
    std::memcpy(mGuid, &guid, sizeof(mGuid));
}

// Unlock may look the bus up through mpEvents, so the event system must still exist here unless
// Forget ran first.
EventSystemBus::~EventSystemBus() { Unlock(); }

AudioBus* EventSystemBus::GetStudioBus() const {
    if (!mpEvents) return nullptr;
    AudioGuid guid;
    std::memcpy(&guid, mGuid, sizeof(mGuid));
    return mpEvents->GetBusByID(guid);
}

void EventSystemBus::SetUserVolume(float volume) {
    mUserVolume = volume;
    if (AudioBus* bus = GetStudioBus()) bus->SetFaderLevel(volume);
}

void EventSystemBus::SetPaused(bool paused) {
    if (AudioBus* bus = GetStudioBus()) bus->SetPaused(paused);
}

void EventSystemBus::ApplyMute() {
    if (AudioBus* bus = GetStudioBus()) bus->SetMute(mbMutedByPlayer || mbMutedBySystem);
}

AudioGroup* EventSystemBus::GetChannelGroup() const {
    AudioBus* bus = GetStudioBus();
    return bus ? bus->GetChannelGroup() : nullptr;
}

void EventSystemBus::Lock() {
    if (AudioBus* bus = GetStudioBus()) {
        bus->LockChannelGroup();
        // Set only when a lock was really taken, so that Unlock gives back no more than Lock got.
        mbLocked = true;
    }
}

void EventSystemBus::Unlock() {
    if (!mbLocked) return;
    mbLocked = false;
    if (AudioBus* bus = GetStudioBus()) bus->UnlockChannelGroup();
}

void EventSystemBus::Forget() {
    // Unlock needs mpEvents to find the studio bus; clearing the pointer first would leave the
    // group locked.
    Unlock();
    mpEvents = nullptr;
}

} // namespace SoundSystemInternal::AudioThread
