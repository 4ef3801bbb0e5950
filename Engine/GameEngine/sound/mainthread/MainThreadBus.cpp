/*
 * Mirrors the audio thread's buses on the main thread and links their mix values to agent
 * properties. A property callback or setter changes the mirror and raises a dirty flag; Flush
 * later posts the flagged values and clears the flags. Callbacks and user-control slots point
 * straight at the mirrors in the map, so a mirror must keep its address.
 */
#include "GameEngine/sound/mainthread/MainThreadBus.h"

#include "GameEngine/core/Callbacks.h"
#include "GameEngine/meta/CallbackEntries.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/sound/SoundMessages.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

namespace SoundSystemInternal::MainThread {

namespace {

constexpr float kMirrorEpsilon = 1e-6f;

using BusKeyMethod = MethodOptimizedImpl<Bus, float&>;

// One row per mix value, so Bind treats all four alike; mWanted leaves out filter values on buses
// that lack that filter.
struct Binding {
    const char* mSuffix;
    float Bus::*mValue;
    void (Bus::*mSetter)(float&);
    bool (*mWanted)(const Bus&);
};

const Binding kBindings[] = {
    {"Volume", &Bus::mVolume, &Bus::OnVolumeKey, [](const Bus&) { return true; }},
    {"Reverb Wet Level", &Bus::mReverbWetLevel, &Bus::OnReverbWetLevelKey, [](const Bus&) { return true; }},
    {"Low Pass Cutoff", &Bus::mLowPassCutoff, &Bus::OnLowPassCutoffKey,
     [](const Bus& bus) { return bus.mbLowPassAvailable != 0; }},
    {"High Pass Cutoff", &Bus::mHighPassCutoff, &Bus::OnHighPassCutoffKey,
     [](const Bus& bus) { return bus.mbHighPassAvailable != 0; }},
};

} // namespace

void Bus::Set(float& field, float value, uint32_t flag) {
    // A value within the tolerance is neither stored nor flagged, so writing the same level every
    // frame posts nothing.
    if (std::fabs(field - value) <= kMirrorEpsilon) return;
    field = value;
    mDirtyFlags |= flag;
}

String Bus::PropertyKeyName(const char* suffix) const {
    std::string text = "Audio Bus: ";
    text += mName.c_str();
    text += ' ';
    text += suffix;
    return String(text.c_str());
}

void BusMirrors::OnCreateBus(const SoundPayload::CreateBus& notice) {
    // Keyed by what the audio thread keys the bus by: the name in the notice may be cut short.
    Bus& bus = mBuses[notice.mKey];
    // The extra zero byte terminates a name that fills the whole field.
    char name[sizeof(notice.mName) + 1] = {};
    std::memcpy(name, notice.mName, sizeof(notice.mName));
    // Assigning in place resets the values but keeps the map node, so pointers held by slots and
    // property callbacks stay valid.
    bus = Bus();
    bus.mName = String(name);
    bus.mKey = notice.mKey;
    bus.mbLowPassAvailable = notice.mbLowPass;
    bus.mbHighPassAvailable = notice.mbHighPass;
    bus.mUserControlSlot = notice.mUserControlSlot;
    if (notice.mUserControlSlot >= 0 && notice.mUserControlSlot < 5) mpSlots[notice.mUserControlSlot] = &bus;
}

// Several changes to one value between flushes go out as one post with the latest value. Parameter
// numbers are not the flag bits: the low pass has flag 4 but parameter 3.
void BusMirrors::Flush(bool banksLoaded, const Post& post) {
    for (auto& [key, bus] : mBuses) {
        if (!banksLoaded) {
            if (bus.mDirtyFlags & Bus::eVolume) post(key, 1, bus.mVolume);
            if (bus.mDirtyFlags & Bus::eReverbWetLevel) post(key, 2, bus.mReverbWetLevel);
            if (bus.mDirtyFlags & Bus::eLowPassCutoff) post(key, 3, bus.mLowPassCutoff);
            if (bus.mDirtyFlags & Bus::eHighPassCutoff) post(key, 4, bus.mHighPassCutoff);
        }
        // Cleared even when nothing was posted, so changes made while banks are loaded are not
        // sent later.
        bus.mDirtyFlags = 0;
    }
}

void BusMirrors::Bind(PropertySet& runtime, PropertySet& agentProps) {
    for (auto& [key, bus] : mBuses) {
        for (const Binding& binding : kBindings) {
            if (!binding.mWanted(bus)) continue;
            const Symbol propertyKey(bus.PropertyKeyName(binding.mSuffix).c_str());
            float value = 0.0f;
            // A value found here goes through the setter, so it is flagged and reaches the audio
            // thread with the next flush.
            if (runtime.GetKeyValue(propertyKey, value, PropertySet::eWithParents))
                (bus.*binding.mSetter)(value);
            else
                runtime.SetKeyValue(propertyKey, bus.*binding.mValue, true);
            // A temporary with the same bus and setter serves to look for an existing callback, so
            // calling Bind again does not hook the setter twice.
            BusKeyMethod probe(&bus, binding.mSetter);
            if (!agentProps.HasKeyCallback(propertyKey, &probe))
                agentProps.AddKeyCallback(propertyKey, NewCallbackEntry<BusKeyMethod>(&bus, binding.mSetter));
        }
    }
}

void BusMirrors::ResetAgent(PropertySet& runtime) {
    const Symbol voice("voice");
    for (auto& [key, bus] : mBuses) {
        bus.SetReverbWetLevel(1.0f);
        bus.SetLowPassCutoff(1.0f);
        bus.SetHighPassCutoff(1.0f);
        // Other buses keep their volume over a reset; only the voice bus returns to 1.
        if (key == voice) {
            bus.SetVolume(1.0f);
            runtime.SetKeyValue(Symbol(bus.PropertyKeyName("Volume").c_str()), 1.0f, true);
        }
        runtime.SetKeyValue(Symbol(bus.PropertyKeyName("Reverb Wet Level").c_str()), 1.0f, true);
        for (const char* suffix : {"Low Pass Cutoff", "High Pass Cutoff"}) {
            const Symbol propertyKey(bus.PropertyKeyName(suffix).c_str());
            // Bind writes filter keys only for buses that have the filter, so a missing key is not
            // created here.
            if (runtime.ExistKey(propertyKey, true)) runtime.SetKeyValue(propertyKey, 1.0f, true);
        }
    }
}

Bus* BusMirrors::Find(const Symbol& key) {
    auto found = mBuses.find(key);
    return found == mBuses.end() ? nullptr : &found->second;
}

std::string BusMirrors::DescribeNames() const {
    // The map is ordered by Symbol, so a set of strings puts the names in alphabetical order and
    // merges equal ones.
    std::set<std::string> names;
    for (const auto& [key, bus] : mBuses) names.insert(bus.mName.c_str());
    std::string text;
    for (const auto& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

void BusMirrors::UpdateVoiceMute(bool mute, const std::function<bool(int32_t slot, uint8_t mute)>& post) {
    constexpr int32_t kVoiceSlot = 2;
    Bus* voice = GetUserControlBus(kVoiceSlot);
    // The flag holds the last state the post accepted. It starts at 0, and again when the bus is
    // recreated, so an unmuted preference posts nothing at first while a mute is sent anew.
    if (!voice || (voice->mbMuteOverrideSent != 0) == mute) return;
    if (post(kVoiceSlot, mute ? 1 : 0)) voice->mbMuteOverrideSent = mute ? 1 : 0;
}

} // namespace SoundSystemInternal::MainThread
