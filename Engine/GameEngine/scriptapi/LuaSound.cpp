// Script functions that play sound resources and steer what plays through its controller.

#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/script/ScriptRegistration.h"
#include "GameEngine/scriptapi/ScriptAnswers.h"
#include "GameEngine/scriptapi/ScriptApiLists.h"
#include "GameEngine/scriptapi/ScriptSceneArgument.h"
#include "GameEngine/sound/SoundData.h"
#include "GameEngine/sound/SoundEventData.h"
#include "GameEngine/sound/SoundReverbDefinition.h"
#include "GameEngine/sound/SoundReverbPreset.h"
#include "GameEngine/sound/SoundSystem.h"

#include <lua.h>

#include <cmath>

// Lets scripts start sounds, events and voices and then steer them through a playback controller.
// Each play function goes through PlaySound or PlayEvent, which read the Lua arguments, clear the
// stack, send one request to the sound system and give back its controller; the thin wrappers then
// push that controller, drop it or wait on it. The steering functions turn a controller into a
// sound id through SoundIdArgument and do nothing when it is negative. Arguments have to be read
// before lua_settop clears them, and the sound system is fetched anew on each call because it may
// be absent.
PlaybackController* ScriptControllerArgument(lua_State* L, int index);
int ScriptPushController(lua_State* L, PlaybackController* controller);
int ScriptWaitForController(lua_State* L, PlaybackController* controller);

namespace LuaSoundDetail {

// Chooses how PlaySound reads the arguments after the sound: eSound checks the type of its numbers
// and bus name and takes up to five of them, eAudio takes volume and fade-in, and eVoice takes
// volume and a voice flag.
enum class Family { eSound, eAudio, eVoice };

// A number argument that must be finite: false (with a script error) when it is not.
bool FiniteArgument(float value, const char* what, int index) {
    // Refuses NaN as well as both infinities. Callers test the result before they hand the value
    // to the sound system, so a bad number ends in a script error and no change to the sound.
    if (std::isfinite(value)) return true;
    ScriptManager::ReportArgumentError(what, index);
    return false;
}

// The shared play of the three families; null when nothing was played.
Ptr<PlaybackController> PlaySound(lua_State* L, Family family) {
    // Taken while the arguments are still on the stack. It tells an argument that was left out,
    // which keeps the default in params, from one that was given.
    const int count = lua_gettop(L);
    Handle<SoundData> sound = ScriptManager::GetHandleArgument<SoundData>(L, 1);
    SoundPlayParams params;
    bool ok = true;
    Scene* scene = nullptr;
    bool stream = false;
    if (family == Family::eSound) {
        // A volume that is no number plays at full volume.
        if (count > 1 && lua_type(L, 2) == LUA_TNUMBER) params.mContribution = float(lua_tonumberx(L, 2, nullptr));
        // Each position is judged by itself, so with (sound, nil, 2) the volume keeps its default
        // and the fade-in still becomes 2.
        if (count > 2 && lua_type(L, 3) == LUA_TNUMBER) params.mFadeInTime = float(lua_tonumberx(L, 3, nullptr));
        if (count > 3) scene = GetSceneArgument(L, 4);
        if (count > 4) stream = lua_toboolean(L, 5) != 0;
        if (count > 5 && lua_type(L, 6) == LUA_TSTRING) params.mBusName = Symbol(lua_tolstring(L, 6, nullptr));
    } else {
        // These read what is given as numbers: anything else is 0.
        if (count >= 2) params.mContribution = float(lua_tonumberx(L, 2, nullptr));
        // The third argument depends on the family: a fade-in time for audio, a truth value for
        // voice. Lua truth applies to the latter, so a given 0 counts as true and sets the voice
        // flag; only nil and false leave it unset.
        if (family == Family::eAudio && count >= 3) params.mFadeInTime = float(lua_tonumberx(L, 3, nullptr));
        if (family == Family::eVoice && count >= 3 && lua_toboolean(L, 3))
            params.mExtraControllerFlags |= PlaybackController::eFlagVoice;
    }
    // Runs for every family, on defaults too. The second check is skipped when the first fails, so
    // one call reports at most one error.
    ok = FiniteArgument(params.mContribution, "the volume must be a finite number", 2) &&
         FiniteArgument(params.mFadeInTime, "the fade-in time must be a finite number", 3);
    // Nothing below may read an argument any more. The stack is left empty so that a wrapper's
    // result is the only thing on it.
    lua_settop(L, 0);
    SoundSystem* system = GetSoundSystem();
    // The load comes last in the test, so a call with a bad number or without a sound system does
    // not load the resource. Past this line the sound is loaded, which the GetObject() call below
    // relies on.
    if (!ok || !system || !sound.EnsureLoaded()) return Ptr<PlaybackController>();
    if (family == Family::eSound) {
        // Only the eSound family sets a scene; the other two leave the default in params. Without
        // a scene argument the first open scene that is not hidden is used, and with none open
        // this stays null.
        params.mpScene = scene ? scene : Scene::GetBottomScene();
        // The stream setting goes on the sound object and not into the request, so each SoundPlay
        // call sets it again: leaving the argument out turns streaming off, even if an earlier
        // call turned it on.
        sound.GetObject()->SetStream(stream);
    }
    SoundPlayRequest request;
    request.mhResource = sound;
    request.mKind = SoundPlayRequest::eSoundData;
    return system->Play(request, params).mpController;
}

// SoundPlay(sound[, volume, fadeIn, scene, stream, bus])
int SoundPlay(lua_State* L) {
    Ptr<PlaybackController> controller = PlaySound(L, Family::eSound);
    return ScriptPushController(L, controller.Get());
}
int SoundPlayNoReturn(lua_State* L) {
    // The returned controller is dropped at once, so the script gets nothing to steer or stop this
    // sound with.
    PlaySound(L, Family::eSound);
    return 0;
}
int SoundPlayAndWait(lua_State* L) {
    Ptr<PlaybackController> controller = PlaySound(L, Family::eSound);
    return ScriptWaitForController(L, controller.Get());
}
// AudioPlay(sound[, volume, fadeIn])
int AudioPlay(lua_State* L) {
    Ptr<PlaybackController> controller = PlaySound(L, Family::eAudio);
    return ScriptPushController(L, controller.Get());
}
int AudioPlayAndWait(lua_State* L) {
    Ptr<PlaybackController> controller = PlaySound(L, Family::eAudio);
    return ScriptWaitForController(L, controller.Get());
}
// VoicePlay(sound[, volume, voice])
int VoicePlay(lua_State* L) {
    // Without a true third argument this sends the same request as AudioPlay: (sound, 0.5) gives
    // the same parameters in both.
    Ptr<PlaybackController> controller = PlaySound(L, Family::eVoice);
    return ScriptPushController(L, controller.Get());
}
int VoicePlayAndWait(lua_State* L) {
    Ptr<PlaybackController> controller = PlaySound(L, Family::eVoice);
    return ScriptWaitForController(L, controller.Get());
}
int GetVoiceLength(lua_State* L) {
    lua_settop(L, 0);
    lua_pushnumber(L, 0.0);
    return 1;
}

// Plays the event of a GUID (text, or looked up by its display name); null when nothing was played.
Ptr<PlaybackController> PlayEvent(lua_State* L, bool byName) {
    // Follows the SoundPlay rules for volume, fade-in and scene, but has no stream or bus
    // argument.
    const int count = lua_gettop(L);
    const char* text = lua_tolstring(L, 1, nullptr);
    // Made before the stack is cleared, because text points into a string that Lua owns and may
    // free once it is off the stack. An argument that cannot be read as text gives an empty
    // symbol.
    const Symbol name = text ? Symbol(text) : Symbol();
    SoundPlayParams params;
    Scene* scene = nullptr;
    if (count > 1 && lua_type(L, 2) == LUA_TNUMBER) params.mContribution = float(lua_tonumberx(L, 2, nullptr));
    if (count > 2 && lua_type(L, 3) == LUA_TNUMBER) params.mFadeInTime = float(lua_tonumberx(L, 3, nullptr));
    if (count > 3) scene = GetSceneArgument(L, 4);
    const bool ok = FiniteArgument(params.mContribution, "the volume must be a finite number", 2) &&
                    FiniteArgument(params.mFadeInTime, "the fade-in time must be a finite number", 3);
    lua_settop(L, 0);
    SoundSystem* system = GetSoundSystem();
    if (!ok || !system) return Ptr<PlaybackController>();
    // Without sound the name finds no GUID, and the play below answers nothing.
    const Symbol guid = byName ? system->QuerySoundEventGuid(name) : name;
    params.mpScene = scene ? scene : Scene::GetBottomScene();
    SoundPlayRequest request;
    // Unlike PlaySound, no load is tried here; an event that cannot be played shows only as a null
    // controller in the result of Play.
    request.mhResource = SoundEventData::HandleForEvent(guid);
    request.mKind = SoundPlayRequest::eSoundEventData;
    return system->Play(request, params).mpController;
}

// SoundPlayEventByGuid(guid[, volume, fadeIn, scene])
int SoundPlayEventByGuid(lua_State* L) {
    Ptr<PlaybackController> controller = PlayEvent(L, false);
    return ScriptPushController(L, controller.Get());
}
int SoundPlayEventByGuidAndWait(lua_State* L) {
    Ptr<PlaybackController> controller = PlayEvent(L, false);
    return ScriptWaitForController(L, controller.Get());
}
// SoundPlayEventByName(displayName[, volume, fadeIn, scene])
int SoundPlayEventByName(lua_State* L) {
    Ptr<PlaybackController> controller = PlayEvent(L, true);
    return ScriptPushController(L, controller.Get());
}
int SoundPlayEventByNameAndWait(lua_State* L) {
    Ptr<PlaybackController> controller = PlayEvent(L, true);
    return ScriptWaitForController(L, controller.Get());
}

// The sound id of the controller argument; -1 without a controller, a sound or a sound system.
int32_t SoundIdArgument(lua_State* L, int index) {
    PlaybackController* controller = ScriptControllerArgument(L, index);
    // A result of 0 or more also proves that a sound system exists. The callers rely on this when
    // they use GetSoundSystem() without a null check after testing the id.
    return controller && GetSoundSystem() ? SoundSystem::GetChannelHolderId(*controller) : -1;
}

// SoundSetPitch(controller, pitch)
int SoundSetPitch(lua_State* L) {
    const int32_t id = SoundIdArgument(L, 1);
    const float pitch = float(lua_tonumberx(L, 2, nullptr));
    lua_settop(L, 0);
    // The number is checked before the id, so a bad pitch is reported even when the controller has
    // no sound. A missing sound alone is passed over silently.
    if (FiniteArgument(pitch, "the pitch must be a finite number", 2) && id >= 0)
        GetSoundSystem()->SetSoundPitch(id, pitch);
    return 0;
}
// SoundStopWithCoda(controller)
int SoundStopWithCoda(lua_State* L) {
    const int32_t id = SoundIdArgument(L, 1);
    lua_settop(L, 0);
    if (id >= 0) GetSoundSystem()->StopSound(id);
    return 0;
}
// SoundGetRawTime(controller)
int SoundGetRawTime(lua_State* L) {
    const int32_t id = SoundIdArgument(L, 1);
    lua_settop(L, 0);
    // A script cannot tell a sound at its very start from no sound at all, since both answer 0.
    lua_pushnumber(L, id >= 0 ? GetSoundSystem()->GetSoundRawTime(id) : 0.0);
    return 1;
}
// SoundRawSetTime(controller, seconds)
int SoundRawSetTime(lua_State* L) {
    const int32_t id = SoundIdArgument(L, 1);
    const float seconds = float(lua_tonumberx(L, 2, nullptr));
    lua_settop(L, 0);
    if (FiniteArgument(seconds, "the time must be a finite number", 2) && id >= 0)
        GetSoundSystem()->SetSoundRawTime(id, seconds);
    return 0;
}
// SoundRawAdjustTime(controller, seconds)
int SoundRawAdjustTime(lua_State* L) {
    const int32_t id = SoundIdArgument(L, 1);
    const float delta = float(lua_tonumberx(L, 2, nullptr));
    lua_settop(L, 0);
    if (!FiniteArgument(delta, "the time must be a finite number", 2) || id < 0) return 0;
    SoundSystem* system = GetSoundSystem();
    // Moves relative to the current position: at 12.5 seconds, a delta of -2 sets 10.5.
    system->SetSoundRawTime(id, system->GetSoundRawTime(id) + delta);
    return 0;
}
// SoundSystemSetAudioThreadPauseThreshold(seconds)
int SoundSystemSetAudioThreadPauseThreshold(lua_State* L) {
    const float seconds = float(lua_tonumberx(L, 1, nullptr));
    lua_settop(L, 0);
    // A negative or endless threshold would hold every sound that does not loop paused for good.
    if (!(std::isfinite(seconds) && seconds >= 0.0f)) {
        ScriptManager::ReportArgumentError("the pause threshold must be a finite number of seconds, 0 or more", 1);
        return 0;
    }
    if (SoundSystem* system = GetSoundSystem()) system->SetAudioThreadPauseThreshold(seconds);
    return 0;
}
// The scripts own the banks they ask for, under one requester name.
const Symbol& ScriptBankOwner() {
    // Load and unload must name the same requester, so both take it from here. All scripts share
    // it, which means the sound system cannot tell which script asked for a bank.
    static const Symbol kOwner("Script");
    return kOwner;
}
// SoundLoadEventBank(name), SoundUnloadEventBank(name): recorded in the scripts' sets; the bank update acts.
int EditScriptBank(lua_State* L, bool load) {
    // The strict type test keeps a number from being turned into a bank name; such a call ends at
    // the empty check below.
    const char* name = lua_type(L, 1) == LUA_TSTRING ? lua_tolstring(L, 1, nullptr) : "";
    const Symbol bank(name);
    lua_settop(L, 0);
    SoundSystem* system = GetSoundSystem();
    if (!system || bank.IsEmpty()) return 0;
    if (load)
        system->LoadEventBank(ScriptBankOwner(), bank);
    else
        system->UnloadEventBank(ScriptBankOwner(), bank);
    return 0;
}
int SoundLoadEventBank(lua_State* L) { return EditScriptBank(L, true); }
int SoundUnloadEventBank(lua_State* L) { return EditScriptBank(L, false); }
// SoundStartMusicDriftForSceneChange(scene): the scene's music may carry on into the next scene.
int SoundStartMusicDriftForSceneChange(lua_State* L) {
    Scene* scene = GetSceneArgument(L, 1);
    lua_settop(L, 0);
    if (SoundSystem* system = GetSoundSystem(); system && scene) system->StartMusicDriftForSceneChange(*scene);
    return 0;
}
// SoundGetSceneReverbName(scene): the name of the reverb preset the scene's agent asks for ("Scene Audio
// Reverb"), nil when it names none of the table.
int SoundGetSceneReverbName(lua_State* L) {
    Scene* scene = GetSceneArgument(L, 1);
    lua_settop(L, 0);
    Agent* agent = scene ? scene->GetSceneAgent() : nullptr;
    PropertySet* props = agent ? agent->GetAgentProps() : nullptr;
    static const Symbol kReverbKey("Scene Audio Reverb");
    // The -1 is only a starting value: the preset is looked up by name only when GetKeyValue has
    // found the key, in the agent's set or in its parents.
    SoundReverbPreset preset(-1);
    const char* name = props && props->GetKeyValue(kReverbKey, preset, PropertySet::eWithParents)
                           ? SoundReverbDefinition::PresetName(preset.mPreset)
                           : "";
    // Every way to fail meets here as an empty name: no scene, no scene agent, no property set, no
    // such key, or a preset without a name.
    if (!*name) {
        lua_pushnil(L);
        return 1;
    }
    lua_pushstring(L, name);
    return 1;
}
// Stands behind two script names in the table below, so scripts can call them with any arguments
// and get no result.
int NoEffect(lua_State* L) {
    lua_settop(L, 0);
    return 0;
}

// Each row ties a script name to its function, an argument pattern with the optional ones after
// the bar, and the answer for an empty call. A pattern has to stay in step with the stack
// positions its function reads: SoundPlay has one required and five optional arguments, matching
// indexes 1 to 6 in PlaySound.
const ScriptFunctionEntry kEntries[] = {
    {"SoundPlay", &SoundPlay, "h|.....", ScriptEmptyAnswer::eNil},
    {"SoundPlayNoReturn", &SoundPlayNoReturn, "h|.....", ScriptEmptyAnswer::eNothing},
    {"SoundPlayAndWait", &SoundPlayAndWait, "h|.....", ScriptEmptyAnswer::eNothing},
    {"AudioPlay", &AudioPlay, "h|nn", ScriptEmptyAnswer::eNil},
    {"AudioPlayAndWait", &AudioPlayAndWait, "h|nn", ScriptEmptyAnswer::eNothing},
    {"VoicePlay", &VoicePlay, "h|nb", ScriptEmptyAnswer::eNil},
    {"VoicePlayAndWait", &VoicePlayAndWait, "h|nb", ScriptEmptyAnswer::eNothing},
    {"GetVoiceLength", &GetVoiceLength, "*", ScriptEmptyAnswer::eZero},
    {"SoundPlayEventByGuid", &SoundPlayEventByGuid, "s|...", ScriptEmptyAnswer::eNil},
    {"SoundPlayEventByGuidAndWait", &SoundPlayEventByGuidAndWait, "s|...", ScriptEmptyAnswer::eNothing},
    {"SoundPlayEventByName", &SoundPlayEventByName, "s|...", ScriptEmptyAnswer::eNil},
    {"SoundPlayEventByNameAndWait", &SoundPlayEventByNameAndWait, "s|...", ScriptEmptyAnswer::eNothing},
    {"SoundSetPitch", &SoundSetPitch, "on", ScriptEmptyAnswer::eNothing},
    {"SoundStopWithCoda", &SoundStopWithCoda, "o", ScriptEmptyAnswer::eNothing},
    {"SoundGetRawTime", &SoundGetRawTime, "o", ScriptEmptyAnswer::eZero},
    {"SoundRawSetTime", &SoundRawSetTime, "on", ScriptEmptyAnswer::eNothing},
    {"SoundRawAdjustTime", &SoundRawAdjustTime, "on", ScriptEmptyAnswer::eNothing},
    {"SoundSystemSetAudioThreadPauseThreshold", &SoundSystemSetAudioThreadPauseThreshold, "n",
     ScriptEmptyAnswer::eNothing},
    {"SoundSystemActivateAdvancedFeatures", &NoEffect, "*", ScriptEmptyAnswer::eNothing},
    {"SoundDebugDumpMessageQueueStatistics", &NoEffect, "*", ScriptEmptyAnswer::eNothing},
    {"SoundLoadEventBank", &SoundLoadEventBank, "s", ScriptEmptyAnswer::eNothing},
    {"SoundUnloadEventBank", &SoundUnloadEventBank, "s", ScriptEmptyAnswer::eNothing},
    {"SoundStartMusicDriftForSceneChange", &SoundStartMusicDriftForSceneChange, ".", ScriptEmptyAnswer::eNothing},
    {"SoundGetSceneReverbName", &SoundGetSceneReverbName, ".", ScriptEmptyAnswer::eNil},
};

} // namespace LuaSoundDetail

// Scripts reach the functions above through this list, so a new one also needs its row in
// kEntries.
const ScriptFunctionList gSoundPlaybackScriptFunctions{nullptr, LuaSoundDetail::kEntries};
