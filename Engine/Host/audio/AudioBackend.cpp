/*
 * Stands in for an audio device by keeping books instead of mixing. Buffers are remembered only as
 * frame counts: QueueBuffer adds them, Render moves them to the played total, and TakePlayedFrames
 * hands that total out. Tests script file states, lengths and refusals by name, and read back what
 * happened from the log. One mutex guards this state, and every method defined here except Log
 * takes it.
 */
#include "Host/audio/AudioBackend.h"

#include <cstdio>

// Does not lock: the caller must already hold mLock, and taking a std::mutex twice on one thread
// is not allowed.
void ScriptedAudioBackend::Log(std::string line) { mLog.push_back(std::move(line)); }

uint32_t ScriptedAudioBackend::CreateSource() {
    std::lock_guard<std::mutex> hold(mLock);
    // The limit counts living sources, so destroying one makes room again. Ids start at 1 because
    // 0 means refusal, and a destroyed source's id is not handed to the next one.
    if (mSources.size() >= mMaxSources) {
        Log("CreateSource -> none");
        return 0;
    }
    uint32_t id = mNextSource++;
    mSources[id];
    Log("CreateSource -> " + std::to_string(id));
    return id;
}

// Drops the source's queue and any played frames not yet taken. An unknown id is still logged.
void ScriptedAudioBackend::DestroySource(uint32_t source) {
    std::lock_guard<std::mutex> hold(mLock);
    mSources.erase(source);
    Log("DestroySource " + std::to_string(source));
}

// The samples are ignored. An unknown source is neither queued nor logged; otherwise 512 stereo
// frames on source 1 log as "QueueBuffer 1 512x2 @48000".
void ScriptedAudioBackend::QueueBuffer(uint32_t source, const float*, int frames, int channels, int rate) {
    std::lock_guard<std::mutex> hold(mLock);
    auto found = mSources.find(source);
    if (found == mSources.end()) return;
    found->second.mQueued.push_back(frames);
    Log("QueueBuffer " + std::to_string(source) + " " + std::to_string(frames) + "x" + std::to_string(channels) +
        " @" + std::to_string(rate));
}

int ScriptedAudioBackend::TakePlayedFrames(uint32_t source) {
    std::lock_guard<std::mutex> hold(mLock);
    auto found = mSources.find(source);
    if (found == mSources.end()) return 0;
    int frames = found->second.mPlayed;
    // Reset on reading, so that each played frame is reported once.
    found->second.mPlayed = 0;
    return frames;
}

int ScriptedAudioBackend::GetQueuedBuffers(uint32_t source) {
    std::lock_guard<std::mutex> hold(mLock);
    auto found = mSources.find(source);
    return found == mSources.end() ? 0 : int(found->second.mQueued.size());
}

// Kept on the source instead of logged; FindSourceParams reads it back.
void ScriptedAudioBackend::SetSourceParams(uint32_t source, const AudioSourceParams& params) {
    std::lock_guard<std::mutex> hold(mLock);
    auto found = mSources.find(source);
    if (found == mSources.end()) return;
    found->second.mParams = params;
}

const AudioSourceParams* ScriptedAudioBackend::FindSourceParams(uint32_t source) const {
    std::lock_guard<std::mutex> hold(mLock);
    auto found = mSources.find(source);
    return found == mSources.end() ? nullptr : &found->second.mParams;
}

void ScriptedAudioBackend::SetListener(const AudioVector& p, const AudioVector& f, const AudioVector& u) {
    std::lock_guard<std::mutex> hold(mLock);
    // Room enough: a float printed with %g takes at most 12 characters, so nine of them with the
    // fixed text need 132 and a terminator.
    char line[160];
    std::snprintf(line, sizeof(line), "SetListener %g %g %g / %g %g %g / %g %g %g", p.x, p.y, p.z, f.x, f.y, f.z,
                  u.x, u.y, u.z);
    Log(line);
}

void ScriptedAudioBackend::SetReverb(const AudioReverbProperties& reverb) {
    std::lock_guard<std::mutex> hold(mLock);
    Log(std::string("SetReverb ") + (reverb.mbEnabled ? "on" : "off"));
}

bool ScriptedAudioBackend::Render(float* output, int frames) {
    std::lock_guard<std::mutex> hold(mLock);
    // Silence for two interleaved channels, matching GetChannelCount.
    for (int i = 0; i < frames * 2; ++i) output[i] = 0.0f;
    // Every source that is not paused plays its whole queue.
    for (auto& [id, source] : mSources) {
        if (source.mParams.mbPaused) continue;
        // The frames asked for do not limit this: with two buffers of 512 queued, a Render of 10
        // frames still counts 1024 as played. The total builds up until it is taken.
        for (int queued : source.mQueued) source.mPlayed += queued;
        source.mQueued.clear();
    }
    return true;
}

void ScriptedAudioBackend::ScriptOpenState(const std::string& name, AudioOpenState state) {
    std::lock_guard<std::mutex> hold(mLock);
    mOpenStates[name] = state;
}

bool ScriptedAudioBackend::FindScriptedOpenState(const std::string& name, AudioOpenState* state) const {
    std::lock_guard<std::mutex> hold(mLock);
    auto found = mOpenStates.find(name);
    // The caller's state is left untouched when nothing is scripted for the name.
    if (found == mOpenStates.end()) return false;
    *state = found->second;
    return true;
}

void ScriptedAudioBackend::ScriptLength(const std::string& name, uint32_t milliseconds) {
    std::lock_guard<std::mutex> hold(mLock);
    mLengths[name] = milliseconds;
}

bool ScriptedAudioBackend::FindScriptedLength(const std::string& name, uint32_t* milliseconds) const {
    std::lock_guard<std::mutex> hold(mLock);
    auto found = mLengths.find(name);
    if (found == mLengths.end()) return false;
    *milliseconds = found->second;
    return true;
}

void ScriptedAudioBackend::ScriptRefusedOpen(const std::string& name) {
    std::lock_guard<std::mutex> hold(mLock);
    mRefused.push_back(name);
}

bool ScriptedAudioBackend::RefusesOpen(const std::string& name) const {
    std::lock_guard<std::mutex> hold(mLock);
    for (const auto& refused : mRefused) {
        if (refused == name) return true;
    }
    return false;
}

// Swapping empties the log, so the next call returns only lines added since this one.
std::vector<std::string> ScriptedAudioBackend::TakeLog() {
    std::lock_guard<std::mutex> hold(mLock);
    std::vector<std::string> log;
    log.swap(mLog);
    return log;
}
