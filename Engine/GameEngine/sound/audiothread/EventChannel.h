#pragma once

#include "GameEngine/sound/audiothread/Channel.h"

#include "Host/audio/AudioEventSystem.h"

#include <boost/container/flat_map.hpp>
#include <boost/container/small_vector.hpp>
#include <vector>

namespace SoundSystemInternal::AudioThread {

// An event of the loaded banks played through an instance of the studio layer; the snapshot kind plays a
// snapshot whose volume is its intensity. Parameters set before the start are kept and given again at every
// start, so a restart after a suspend sounds the same.
class EventChannel : public Channel {
public:
    // By name. An event has a few parameters: they sit in the channel, not in nodes of their own.
    using ParameterValues = boost::container::flat_map<Symbol, float, std::less<Symbol>,
                                                       boost::container::small_vector<std::pair<Symbol, float>, 4>>;

    EventChannel(AudioContext* context, int32_t internalId, int32_t kind, const SoundChannelRecord& record,
                 const Symbol& eventKey);
    // An event the caller has already found among the loaded banks' events (an ambience keeps its layers'
    // GUIDs while the tables stay as they are).
    EventChannel(AudioContext* context, int32_t internalId, const SoundChannelRecord& record, const Symbol& eventKey,
                 const AudioGuid& guid);
    ~EventChannel() override;

    void Stop(bool immediate) override;
    float GetPosition() override;
    float GetLength() override;
    bool IsLooping() override;
    bool CanResume() override { return mKind != eEventSnapshot; }
    bool IsEventLost() override { return mbEventLost; }
    Ptr<Channel> Clone(int32_t internalId) override;
    void Suspend() override;
    void Unsuspend() override;
    bool HasFailed() override { return mbFailed; }
    bool Start(float position) override;
    void ReleaseVoice() override;
    bool IgnoresPlayerOrigin() override;
    void Set3DPosition(const AudioVector& position) override;
    void ApplyVolume(float gain) override;
    void ApplyPaused(bool paused) override;
    void SetParameter(const Symbol& name, float value) override;
    void SetPosition(float seconds) override;
    bool IsPlaying() override;

    void MarkEventLost() { mbEventLost = true; }
    AudioEventInstance* GetInstance() const { return mpInstance; }
    const ParameterValues& GetParameters() const { return mParameters; }

protected:
    // Runs in Start once the instance is made and set, before it starts.
    virtual void PrepareInstance() {}
    void LookUpEvent();
    AudioEventSystem* Events() const;
    bool InstanceLive() const;
    void SetIntensity(float gain);

    bool mbEventLost = false;
    bool mbHasDescription = false;
    AudioGuid mGuid;
    AudioEventInstance* mpInstance = nullptr;
    AudioEventInstanceHandle mInstanceHandle; // of mpInstance: tells whether it still lives
    ParameterValues mParameters;
    // The game-controlled parameter names of the instance mNamedInstance names, by index (empty for the others).
    AudioEventInstanceHandle mNamedInstance;
    std::vector<Symbol> mInstanceParameterNames;
    bool mbFailed = false;
};

} // namespace SoundSystemInternal::AudioThread
