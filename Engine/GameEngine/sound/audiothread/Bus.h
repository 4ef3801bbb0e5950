#pragma once

#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/sound/SoundBusSystem.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

class AudioBus;
class AudioEventSystem;
class AudioFilter;
class AudioGroup;
class AudioSystem;
struct AudioGuid;

namespace SoundSystemInternal::AudioThread {

// A mixing group that channels play into. Counted; audio thread only.
class Bus {
public:
    enum UserControl : int32_t { eNone = -1, eMaster = 0, eMusic = 1, eVoice = 2, eAmbience = 3, eEffects = 4 };
    // The bank paths of the user-control buses in event mode, by UserControl index.
    static constexpr const char* kUserControlPaths[5] = {"/", "/Music", "/Voice", "/Ambience", "/SFX"};

    Bus(std::string name, int32_t userControl) : mName(std::move(name)), mUserControl(userControl) {}
    virtual ~Bus() = default;
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;

    static void RefCountHook(Bus* bus, int delta) {
        if (delta > 0)
            bus->mRefCount.fetch_add(1, std::memory_order_relaxed);
        else if (bus->mRefCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete bus;
    }

    virtual void Update(double now) { (void)now; }
    virtual float GetVolumeFactor() const { return 1.0f; }
    // The base bus has no group to act on: the low-level and event buses override these.
    virtual void SetVolumeFactor(float) {}
    virtual void SetUserVolume(float) {}
    virtual void SetPaused(bool) {}
    virtual bool IsLowPassEnabled() const { return false; }
    virtual bool IsHighPassEnabled() const { return false; }
    virtual AudioGroup* GetChannelGroup() const { return nullptr; }
    virtual float GetReverbScale() const { return 1.0f; }
    virtual void ApplyMute() {}

    const std::string& GetName() const { return mName; }
    int32_t GetUserControl() const { return mUserControl; }
    bool mbMutedByPlayer = false;
    bool mbMutedBySystem = false;

protected:
    std::atomic<int32_t> mRefCount{0};
    std::string mName;
    int32_t mUserControl;
};

// A bus of the low-level mix: a group of the audio layer under its parent's, with a second group for the
// player's volume on the user-control buses, and optional low- and high-pass filters.
class LowLevelBus : public Bus {
public:
    LowLevelBus(AudioSystem& audio, const std::string& name, LowLevelBus* parent,
                const SoundBusSystem::BusDescription& description, int32_t userControl, double now);

    void Update(double now) override;
    float GetVolumeFactor() const override;
    void SetVolumeFactor(float factor) override;
    void SetUserVolume(float volume) override;
    void SetPaused(bool paused) override;
    bool IsLowPassEnabled() const override { return mbLowPass; }
    bool IsHighPassEnabled() const override { return mbHighPass; }
    AudioGroup* GetChannelGroup() const override { return mpAttachGroup; }
    float GetReverbScale() const override;
    void ApplyMute() override;

    // kind 2 of ChangeBusParameter: this bus's own factor; every bus below follows.
    void SetOwnReverbScale(float scale);
    void SetLowPassAmount(float amount);
    void SetHighPassAmount(float amount);
    // A fade of the bus level in dB (snapshots).
    void SetFade(float targetDb, float seconds);

    LowLevelBus* GetParent() const { return mpParent; }
    const std::vector<LowLevelBus*>& GetChildren() const { return mChildren; }
    AudioGroup* GetBusGroup() const { return mpBusGroup; }
    AudioGroup* GetPlayerGroup() const { return mpPlayerGroup; }
    AudioFilter* GetLowPassFilter() const { return mpLowPass; }
    AudioFilter* GetHighPassFilter() const { return mpHighPass; }
    float GetEffectiveReverbScale() const { return mEffectiveReverbScale; }
    float GetOwnReverbScale() const { return mOwnReverbScale; }

private:
    float FadeLevel() const;

    LowLevelBus* mpParent;
    std::vector<LowLevelBus*> mChildren;
    double mClock;
    AudioGroup* mpBusGroup = nullptr;
    AudioGroup* mpPlayerGroup = nullptr;
    AudioGroup* mpAttachGroup = nullptr;
    AudioFilter* mpLowPass = nullptr;
    AudioFilter* mpHighPass = nullptr;
    bool mbLowPass;
    bool mbHighPass;
    float mFadeStart = 0.0f, mFadeTarget = 0.0f, mFadeDuration = 0.0f, mFadeElapsed = 0.0f;
    float mBaseGain;
    float mReverbLevel;
    float mAccumulatedReverbLevel;
    float mOwnReverbScale = 1.0f;
    float mEffectiveReverbScale = 1.0f;
    float mLowPassCutoff;
    float mHighPassCutoff;
    float mLowPassAmount = 1.0f;
    float mHighPassAmount = 1.0f;

public:
    int32_t mSnapshotContribution = -1;
};

// A bus of the loaded sound banks. It finds its studio bus by GUID each time (a bank may have gone), keeps the
// player's volume to give it again after a rebuild, and holds its channel group locked while it is a
// user-control bus.
class EventSystemBus : public Bus {
public:
    EventSystemBus(AudioEventSystem& events, const AudioGuid& guid, std::string path, int32_t userControl);
    ~EventSystemBus() override;

    void SetUserVolume(float volume) override;
    void SetPaused(bool paused) override;
    void ApplyMute() override;
    // The studio bus's group: sound-data channels that play on the bus join it as events do.
    AudioGroup* GetChannelGroup() const override;
    float GetUserVolume() const { return mUserVolume; }
    // Null once no loaded bank has the bus, or after Forget.
    AudioBus* GetStudioBus() const;
    void Lock();
    void Unlock();
    // The bus's events go away (temporary shutdown): unlocked and no longer looked up.
    void Forget();

private:
    AudioEventSystem* mpEvents;
    uint8_t mGuid[16];
    float mUserVolume = 1.0f;
    bool mbLocked = false;
};

// The buses of the audio thread by key, with the five user-control shortcuts.
//
// Lifecycle: BuildLowLevel (from descriptions or the five defaults) -> messages change them, Update each frame
// -> Clear (temporary shutdown, end of the thread; the audio layer's groups go with the layer).
class BusTree {
public:
    static constexpr int kMaxDepth = 64;

    // Without a holder (or with one the tree refuses) the five default buses. Problems are told through
    // report, one line each.
    void BuildLowLevel(AudioSystem& audio, const SoundBusSystem::BusHolder* holder, double now,
                       const std::function<void(const std::string&)>& report);
    // Studio mode: one bus per entry of the bus table (path relative to "bus:", as the GUID tables hold it),
    // under the Symbol of its GUID's text; "/", "/Music", "/Voice", "/Ambience" and "/SFX" are the user-control
    // buses, locked; without "/SFX" the master stands for the effects. A rebuild keeps the player's volumes
    // and mutes of the user-control buses.
    void BuildStudio(AudioEventSystem& events, const std::vector<std::pair<AudioGuid, Symbol>>& buses);
    // Unlocks and forgets every studio bus (temporary shutdown).
    void ForgetStudio();
    void Clear();
    Bus* Find(const Symbol& key) const;
    Bus* GetUserBus(int32_t index) const { return index >= 0 && index < 5 ? mUser[index].Get() : nullptr; }
    const std::map<Symbol, Ptr<Bus>>& GetBuses() const { return mBuses; }
    bool IsFromDescriptions() const { return mbFromDescriptions; }

    void AdjustUserControlVolume(int32_t index, float volume, bool studio);
    void OverrideMute(int32_t index, bool mute);
    void MuteSystem(bool mute);
    void PauseSystem(bool pause);
    void ChangeBusParameter(const Symbol& key, int32_t kind, float value, bool studio);
    void Update(double now);
    // True once after a reverb scale changed (channels apply their reverb send again).
    bool TakeReverbChanged() { return std::exchange(mbReverbChanged, false); }
    bool IsReverbChanged() const { return mbReverbChanged; }
    void ClearReverbChanged() { mbReverbChanged = false; }

private:
    LowLevelBus* Create(AudioSystem& audio, const std::string& name, LowLevelBus* parent,
                        const SoundBusSystem::BusDescription& description, int32_t index, double now);
    bool Validate(const SoundBusSystem::BusDescription& description, int depth,
                  const std::function<void(const std::string&)>& report) const;
    void Build(AudioSystem& audio, const std::string& name, LowLevelBus* parent,
               const SoundBusSystem::BusDescription& description, int32_t index, double now,
               const std::function<void(const std::string&)>& report);

    std::map<Symbol, Ptr<Bus>> mBuses;
    Ptr<Bus> mUser[5];
    // What the player set on each user-control bus, given again to a rebuilt studio bus.
    float mUserVolumes[5] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    bool mbUserMutes[5] = {};
    bool mbSystemMute = false;
    bool mbFromDescriptions = false;
    bool mbReverbChanged = false;
};

} // namespace SoundSystemInternal::AudioThread
