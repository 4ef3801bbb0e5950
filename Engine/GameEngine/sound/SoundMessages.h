#pragma once

#include "GameEngine/sound/SoundReverbDefinition.h"

#include "GameEngine/core/CriticalSection.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/sound/SoundAmbience.h"
#include "GameEngine/sound/SoundChannelRecord.h"

#include <cstdint>

class SoundReplyRecord;

namespace SoundSystemInternal::AudioThread {
struct BusSnapshotBlock;
}

// The kinds of sound messages, built once from their texts. The misspelt "ChangeChannel3dPostion" is the
// kind's name.
struct SoundMessageKinds {
    Symbol AdjustUserControlVolume{"AdjustUserControlVolume"};
    Symbol OverrideMuteUserControlBus{"OverrideMuteUserControlBus"};
    Symbol MuteSystem{"MuteSystem"};
    Symbol PauseSystem{"PauseSystem"};
    Symbol PlaySoundData{"PlaySoundData"};
    Symbol PlaySoundEventData{"PlaySoundEventData"};
    Symbol PlayAmbience{"PlayAmbience"};
    Symbol StopChannel{"StopChannel"};
    Symbol PauseChannel{"PauseChannel"};
    Symbol SetChannelLooped{"SetChannelLooped"};
    Symbol ChangeChannelEffectEnabled{"ChangeChannelEffectEnabled"};
    Symbol ChangeChannelParameter{"ChangeChannelParameter"};
    Symbol ChangeChannelEventParameter{"ChangeChannelEventParameter"};
    Symbol ChangeBusParameter{"ChangeBusParameter"};
    Symbol ChangeChannel3dPostion{"ChangeChannel3dPostion"};
    Symbol ChangeChannelBus{"ChangeChannelBus"};
    Symbol ChangeChannelSnapshot{"ChangeChannelSnapshot"};
    Symbol UpdateListener{"UpdateListener"};
    Symbol ChangeReverb{"ChangeReverb"};
    Symbol QueueSoundEventDataForPreload{"QueueSoundEventDataForPreload"};
    Symbol QueueSoundDataForPreload{"QueueSoundDataForPreload"};
    Symbol PreloadSoundData{"PreloadSoundData"};
    Symbol UnloadSoundData{"UnloadSoundData"};
    Symbol LoadEventBank{"LoadEventBank"};
    Symbol UnloadEventBank{"UnloadEventBank"};
    Symbol LoadDialogSoundBank{"LoadDialogSoundBank"};
    Symbol UnloadDialogSoundBank{"UnloadDialogSoundBank"};
    Symbol QueryAsyncSoundDataLength{"QueryAsyncSoundDataLength"};
    Symbol Heartbeat{"Heartbeat"};
    Symbol ChannelTimelinePosition{"ChannelTimelinePosition"};
    Symbol SoundLength{"SoundLength"};
    Symbol SoundEventLength{"SoundEventLength"};
    Symbol SoundEventGuidFromDisplayName{"SoundEventGuidFromDisplayName"};
    Symbol ShutdownTemporarily{"ShutdownTemporarily"};
    Symbol RestartFromTemporaryShutdown{"RestartFromTemporaryShutdown"};
    Symbol Synchronize{"Synchronize"};
    Symbol InitComplete{"InitComplete"};
    Symbol CreateBus{"CreateBus"};
    Symbol ChannelStopped{"ChannelStopped"};
    Symbol ChannelPlayed{"ChannelPlayed"};
    Symbol AsyncSoundDataLengthResult{"AsyncSoundDataLengthResult"};

    static const SoundMessageKinds& Get();
};

// Payloads: plain records copied whole. Pointers are 8 bytes here, and the fields behind them move with them;
// only the producer and the consumer in this process read them.
namespace SoundPayload {

struct Heartbeat { // empty unless the frames pace the mix
    double mClock = 0.0;
};
struct Flag { // MuteSystem, PauseSystem
    uint8_t mValue = 0;
};
struct InitComplete {
    uint8_t mbFailed = 0;
    uint8_t mbBusesFromDescriptions = 0;
    uint8_t mbBanksLoaded = 0;
};
struct CreateBus {
    char mName[32] = {};
    Symbol mKey;
    int32_t mUserControlSlot = -1;
    uint8_t mbLowPass = 0;
    uint8_t mbHighPass = 0;
};
struct ChannelStopped {
    int32_t mChannelId = -1;
    uint8_t mbEventLost = 0;
};
struct ChannelPlayed {
    int32_t mChannelId = -1;
    uint8_t mbStarted = 0;
};
struct AsyncSoundDataLengthResult {
    Symbol mResource;
    float mSeconds = 0.0f;
};
struct QueryAsyncSoundDataLength {
    Symbol mResource;
    Symbol mLocation;
    uint8_t mbStream = 0;
};
struct QueueSoundEventDataForPreload {
    Symbol mEvent; // the event's key, as PlaySoundEventData names it
    float mDelay = 0.0f;
};
struct QueueSoundDataForPreload {
    Symbol mResource;
    Symbol mLocation;
    float mDelay = 0.0f;
};
struct PreloadSoundData {
    Symbol mResource;
    Symbol mLocation;
    int32_t mMode = 0; // 0 sample, 1 stream, both holding a reference
};
struct UnloadSoundData {
    Symbol mResource;
    Symbol mLocation;
};
struct PlaySoundData {
    int32_t mChannelId = -1;
    Symbol mResource;
    Symbol mLocation;
    uint8_t mbVoice = 0; // the sound's controller speaks: unload it once idle
    uint8_t mbStream = 0;
    SoundChannelRecord mRecord{0};
};
// An event, snapshot or dialog line. Event source 0 event, 1 snapshot, 2 dialog line; a dialog line found as a
// loose file names it and its location instead of the owner and line keys.
struct PlaySoundEventData {
    int32_t mChannelId = -1;
    int32_t mEventSource = 0;
    Symbol mEventKey;
    SoundChannelRecord mRecord{0};
    Symbol mLooseResource;
    Symbol mLooseLocation;
    Symbol mOwnerKey;
    Symbol mLineKey;
    float mLineLength = 0.0f;
};
// The definition is a copy the audio thread owns from here on (never null).
struct PlayAmbience {
    int32_t mChannelId = -1;
    SoundChannelRecord mRecord{0};
    SoundAmbience::AmbienceDefinition* mpDefinition = nullptr;
    Symbol mResource;
};
struct ChannelId { // StopChannel
    int32_t mChannelId = -1;
};
struct ChannelFlag { // PauseChannel, SetChannelLooped
    int32_t mChannelId = -1;
    uint8_t mValue = 0;
};
struct ChangeChannelEffectEnabled {
    int32_t mChannelId = -1;
    int32_t mEffect = 0;
    uint8_t mbEnabled = 0;
};
struct ChangeChannelParameter {
    int32_t mChannelId = -1;
    int32_t mParameter = 0;
    float mValue = 0.0f;
};
struct ChangeChannelEventParameter {
    int32_t mChannelId = -1;
    Symbol mName;
    float mValue = 0.0f;
};
struct ChangeChannel3dPostion {
    int32_t mChannelId = -1;
    float mPosition[3] = {0.0f, 0.0f, 0.0f};
};
struct ChangeChannelBus {
    int32_t mChannelId = -1;
    Symbol mBus;
};
// The message holds one reference to the block, which its handler lets go once the channel has taken its own (a
// block nobody takes is freed there). Null clears the channel's snapshot.
struct ChangeChannelSnapshot {
    int32_t mChannelId = -1;
    SoundSystemInternal::AudioThread::BusSnapshotBlock* mpBlock = nullptr;
    float mIntensity = 0.0f;
};
// Where the scene hears from, and the agent distances are measured from when there is one.
struct UpdateListener {
    float mListenerPosition[3] = {0.0f, 0.0f, 0.0f};
    float mListenerOrientation[4] = {0.0f, 0.0f, 0.0f, 1.0f}; // x, y, z, w
    uint8_t mbUsePlayerOrigin = 0;
    uint8_t mPad[3] = {0, 0, 0};
    float mPlayerOrigin[3] = {0.0f, 0.0f, 0.0f};
};
static_assert(sizeof(UpdateListener) == 44);
// The reverb to blend towards, whole.
struct ChangeReverb {
    SoundReverbDefinition mDefinition;
};
static_assert(sizeof(ChangeReverb) == 56);
struct ChangeBusParameter {
    Symbol mBus;
    int32_t mParameter = 0;
    float mValue = 0.0f;
};
struct AdjustUserControlVolume {
    int32_t mSlot = -1;
    float mVolume = 1.0f;
};
struct OverrideMuteUserControlBus {
    int32_t mSlot = -1;
    uint8_t mbMute = 0;
};
// Every blocking kind starts with the reply record's address.
struct ChannelTimelinePosition {
    SoundReplyRecord* mpReply = nullptr;
    int32_t mChannelId = -1;
};
struct SoundLength {
    SoundReplyRecord* mpReply = nullptr;
    Symbol mResource;
    Symbol mLocation;
    uint8_t mbStream = 0;
};
struct SymbolQuery { // SoundEventLength, SoundEventGuidFromDisplayName
    SoundReplyRecord* mpReply = nullptr;
    Symbol mName;
};
struct ReplyOnly { // ShutdownTemporarily, RestartFromTemporaryShutdown
    SoundReplyRecord* mpReply = nullptr;
};
struct Synchronize {
    SoundReplyRecord* mpReply = nullptr;
    CriticalSection* mpSection = nullptr;
};

} // namespace SoundPayload
