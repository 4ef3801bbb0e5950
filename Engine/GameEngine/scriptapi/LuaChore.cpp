// Script functions over chores: playing them (and waiting for them), the default agent remap, reading and
// editing a loaded chore's length, flags, agents, attachments and tracks.

#include "GameEngine/animation/Animation.h"
#include "GameEngine/animation/AnimationManager.h"
#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/chore/Chore.h"
#include "GameEngine/chore/ChoreInst.h"
#include "GameEngine/chore/ProceduralLookAt.h"
#include "GameEngine/core/Random.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/resource/Handle.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/scriptapi/ScriptAnswers.h"
#include "GameEngine/scriptapi/ScriptApiLists.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

extern "C" {
#include <lua.h>
}

// Shared with the controller functions (LuaController.cpp).
int ScriptPushController(lua_State* L, PlaybackController* controller);
int ScriptWaitForController(lua_State* L, PlaybackController* controller);

namespace LuaChoreDetail {

using scriptanswer::Boolean;
using scriptanswer::Nil;

// Used when the script passes the chore alone. A second argument that is present but not a number
// does not fall back to this: lua_tonumber reads it as 0.
constexpr int32_t kDefaultPriority = 100;

// The handle is local, so callers get a borrowed pointer, and null stands for a chore that is not
// loaded. Each caller has to test for that before touching the chore.
Chore* LoadedChore(lua_State* L, int index) {
    const Handle<Chore> handle = ScriptManager::GetHandleArgument<Chore>(L, index);
    return handle.GetObject();
}

// The text of a Lua value: numbers as their text, anything else but strings as "".
String Text(lua_State* L, int index) {
    // The type is tested first because lua_tolstring accepts only strings and numbers. For a
    // number it also rewrites the stack slot as a string, so a numeric argument must be read as a
    // number before its text is taken.
    const int type = lua_type(L, index);
    if (type != LUA_TSTRING && type != LUA_TNUMBER) return String();
    size_t length = 0;
    const char* text = lua_tolstring(L, index, &length);
    return text ? String(text, length) : String();
}

// A number argument that must be finite: a script error otherwise.
bool FiniteNumber(lua_State* L, int index, float& out) {
    // lua_tonumber gives 0 for nil, a missing argument or non-numeric text, so these pass as 0.
    // Only infinities and NaN are reported here.
    const lua_Number value = lua_tonumber(L, index);
    if (!std::isfinite(value)) {
        ScriptManager::ReportError();
        return false;
    }
    // Narrowing to float can lose the range: 1e39 is finite as a double but not as a float. The
    // second test refuses it too, this time without reporting an error. Callers must not use the
    // output when the result is false.
    out = float(value);
    return std::isfinite(out);
}

// The returned pointer does not own the agent. Callers test for null once, which also covers a
// chore that did not load.
ChoreAgent* NamedChoreAgent(Chore* chore, const String& name) {
    if (!chore) return nullptr;
    return chore->GetAgent(chore->FindAgent(name)).Get();
}

// Pairs of texts from `first` up to the count, complete pairs only.
void ReadRemap(lua_State* L, int first, int count, Map<String, String>& remap) {
    // Stopping at i < count guarantees that slot i + 1 exists. With first 3 and count 6 the pairs
    // are (3,4) and (5,6); with count 5 only (3,4) is read and the lone fifth text is dropped. A
    // name repeated on the left keeps its last partner.
    for (int i = first; i < count; i += 2) remap[Text(L, i)] = Text(L, i + 1);
}

// Starts the chore of argument 1 on a new controller; empty when it does not load or a number is no number.
Ptr<PlaybackController> StartChore(lua_State* L) {
    // The count has to be taken before the stack is cleared, since it decides which optional
    // arguments were given.
    const int count = lua_gettop(L);
    Chore* chore = LoadedChore(L, 1);
    int32_t priority = kDefaultPriority;
    if (count >= 2) {
        const lua_Number value = lua_tonumber(L, 2);
        if (!std::isfinite(value)) {
            ScriptManager::ReportError();
            lua_settop(L, 0);
            return Ptr<PlaybackController>();
        }
        // The value is clamped while still a double because casting one outside the int32 range is
        // undefined. For example 3000000000 becomes INT32_MAX, and -2.7 becomes -2.
        const double truncated = std::trunc(value);
        priority = truncated > double(INT32_MAX) ? INT32_MAX
                   : truncated < double(INT32_MIN) ? INT32_MIN
                                                   : int32_t(truncated);
    }
    Map<String, String> remap;
    // The first full pair occupies arguments 3 and 4, so a third argument on its own changes
    // nothing.
    if (count >= 4) ReadRemap(L, 3, count, remap);
    // Everything needed has been copied out of the Lua stack by now. Clearing it here leaves the
    // callers an empty stack for their own results.
    lua_settop(L, 0);
    if (!chore) return Ptr<PlaybackController>();
    Ptr<PlaybackController> controller(new PlaybackController());
    if (!controller) return controller;
    // A remap without pairs is passed as null, so CreateInstance can tell "none given" from a real
    // mapping.
    chore->CreateInstance(priority, remap.empty() ? nullptr : &remap, controller.Get(), false);
    controller->Play();
    // Cleared last, so the flag ends up off whatever CreateInstance or Play did to it.
    // ChorePlayAndWait waits for the chore's end, which a looping controller would not reach.
    controller->mFlags &= ~PlaybackController::eFlagLooping;
    return controller;
}

// ChorePlay(chore[, priority[, from, to, ...]])
int ChorePlay(lua_State* L) { return ScriptPushController(L, StartChore(L).Get()); }

// ChorePlayAndWait(chore[, priority[, from, to, ...]]): the calling thread sleeps until the chore ends.
int ChorePlayAndWait(lua_State* L) {
    // Held in a local so the controller stays alive while the wait is being set up.
    Ptr<PlaybackController> controller = StartChore(L);
    // A chore that could not start returns no values and does not put the thread to sleep.
    if (!controller) return 0;
    // The wait's result is returned unchanged, as Lua requires of a C function that yields its
    // thread.
    return ScriptWaitForController(L, controller.Get());
}

// ChoreSetAgentRemap(from, to, ...): an odd count, or none, empties the default remap.
int ChoreSetAgentRemap(lua_State* L) {
    const int count = lua_gettop(L);
    Map<String, String> remap;
    if (count >= 2 && count % 2 == 0) ReadRemap(L, 1, count, remap);
    lua_settop(L, 0);
    // The whole default is replaced, not merged: setting a to b and later c to d leaves only c to
    // d. Three arguments leave it empty, because the local map was never filled.
    ChoreInst::DefaultRemap() = remap;
    return 0;
}

int ChoreGetAgents(lua_State* L) {
    Chore* chore = LoadedChore(L, 1);
    lua_settop(L, 0);
    if (!chore) return Nil(L);
    DCArray<String> names;
    chore->GetAgentNames(names);
    // A loaded chore without agents gives an empty table; nil is kept for a chore that is not
    // loaded.
    lua_createtable(L, 0, names.GetSize());
    for (int32_t i = 0; i < names.GetSize(); ++i) {
        lua_pushlstring(L, names[i].c_str(), names[i].length());
        // Keys start at 0, so three names land at 0, 1 and 2. The table sits at -2 because the
        // name just pushed is on top, and lua_rawseti pops that name.
        lua_rawseti(L, -2, i);
    }
    return 1;
}

int ChoreGetLength(lua_State* L) {
    Chore* chore = LoadedChore(L, 1);
    lua_settop(L, 0);
    // An unloaded chore answers 0, which a script cannot tell apart from a chore whose length is
    // 0.
    lua_pushnumber(L, chore ? chore->mLength : 0.0f);
    return 1;
}

int ChoreSetLength(lua_State* L) {
    Chore* chore = LoadedChore(L, 1);
    float length = 0.0f;
    // Read even when the chore is missing, so a non-finite length is reported either way.
    const bool finite = FiniteNumber(L, 2, length);
    lua_settop(L, 0);
    if (!chore || !finite) return Boolean(L, false);
    chore->SetLength(length);
    return Boolean(L, true);
}

int ChoreGetAgentAttachment(lua_State* L) {
    ChoreAgent* agent = NamedChoreAgent(LoadedChore(L, 1), Text(L, 2));
    lua_settop(L, 0);
    // The flag and the target name must both be set for an attachment to count.
    // ChoreSetAttachmentAgent keeps the two in step by deriving the flag from the name.
    if (!agent || !agent->mAttachment.mbDoAttach || agent->mAttachment.mAttachTo.empty()) return Nil(L);
    lua_createtable(L, 2, 0);
    lua_pushstring(L, agent->mAttachment.mAttachTo.c_str());
    lua_rawseti(L, -2, 1);
    // The node name may be empty, so slot 2 can hold "" while slot 1 always has text.
    lua_pushstring(L, agent->mAttachment.mAttachToNode.c_str());
    lua_rawseti(L, -2, 2);
    return 1;
}

// The keys of a keyframed track: times, tangent modes and values in the value type's layout; false for a
// value that keeps no keys.
struct Keys {
    // The three arrays run in parallel: key i has its time and mode at i and its value at byte i *
    // mValueSize. The byte vector frees its memory but knows nothing of the objects built inside
    // it, which is why DestroyKeys exists.
    std::vector<float> mTimes;
    std::vector<int32_t> mModes;
    std::vector<unsigned char> mValues;
    uint32_t mValueSize = 0;
};
// Works in two passes: one call to count the keys, a second to fill arrays of that size. After
// true the caller owes exactly one DestroyKeys; after false no value has been constructed and
// nothing is owed.
bool ReadKeys(AnimationValueInterfaceBase* value, Keys& keys) {
    MetaClassDescription* type = value ? value->GetValueType() : nullptr;
    // The cast is only a test for a keyframed track; the keys are still read through the base
    // interface.
    if (!type || !dynamic_cast<KeyframedValueInterface*>(value)) return false;
    // Null arrays ask for the count alone. Zero is a valid answer and gives true with empty
    // arrays, while a negative count means failure.
    const int32_t count = value->GetKeys(nullptr, nullptr, nullptr);
    if (count < 0) return false;
    // At least one byte per value keeps the slots distinct. With 16-byte values, three keys start
    // at bytes 0, 16 and 32.
    keys.mValueSize = std::max<uint32_t>(1, type->mSize);
    keys.mTimes.resize(size_t(count));
    keys.mModes.resize(size_t(count));
    // The values may be objects: each slot is constructed before the track writes it.
    keys.mValues.assign(size_t(count) * keys.mValueSize, 0);
    for (int32_t i = 0; i < count; ++i) type->Construct(&keys.mValues[size_t(i) * keys.mValueSize]);
    value->GetKeys(keys.mTimes.data(), keys.mModes.data(), keys.mValues.data());
    return true;
}
// Takes the same value that filled the keys, since its type supplies the destructor. The buffer
// keeps its size afterwards, but its contents must not be read again, nor destroyed twice.
void DestroyKeys(AnimationValueInterfaceBase* value, Keys& keys) {
    MetaClassDescription* type = value->GetValueType();
    for (size_t i = 0; i < keys.mTimes.size(); ++i) type->Destroy(&keys.mValues[i * keys.mValueSize]);
}

// ChoreGetPropertyKeysAsStrings(chore, agent, property): {time, mode, text, ...}
int ChoreGetPropertyKeysAsStrings(lua_State* L) {
    ChoreAgent* agent = NamedChoreAgent(LoadedChore(L, 1), Text(L, 2));
    const Symbol property(Text(L, 3));
    lua_settop(L, 0);
    // The animated value below is a plain pointer into this resource's animation, so the Ptr must
    // outlive all use of it, DestroyKeys included.
    Ptr<ChoreResource> own = agent ? agent->GetAgentResource() : nullptr;
    AnimationValueInterfaceBase* value = own ? own->mControlAnimation.FindAnimatedValue(property) : nullptr;
    Keys keys;
    if (!value || !ReadKeys(value, keys)) return Nil(L);
    MetaClassDescription* type = value->GetValueType();
    lua_newtable(L);
    int index = 1;
    for (size_t i = 0; i < keys.mTimes.size(); ++i) {
        String text;
        // A key whose type has no text operation, or whose conversion fails, is left out whole.
        // The index does not move for it, so if the second of three keys fails, the first fills 1
        // to 3 and the third fills 4 to 6.
        if (!type->GetOperation(MetaOperation_FormatText) ||
            MetaPerformOperation(&keys.mValues[i * keys.mValueSize], type, nullptr, MetaOperation_FormatText,
                                 &text) != eMetaOp_Succeed)
            continue;
        lua_pushnumber(L, keys.mTimes[i]);
        lua_rawseti(L, -2, index);
        lua_pushinteger(L, keys.mModes[i]);
        lua_rawseti(L, -2, index + 1);
        lua_pushlstring(L, text.c_str(), text.length());
        lua_rawseti(L, -2, index + 2);
        index += 3;
    }
    DestroyKeys(value, keys);
    // The index still being 1 means no key was written. The script then receives two results, the
    // empty table followed by nil.
    if (index > 1) return 1;
    lua_pushnil(L);
    return 2;
}

// ChoreGetBlockingKeysTable(chore, agent): one table per mover track, nine numbers per key.
int ChoreGetBlockingKeysTable(lua_State* L) {
    ChoreAgent* agent = NamedChoreAgent(LoadedChore(L, 1), Text(L, 2));
    lua_settop(L, 0);
    if (!agent) return Nil(L);
    Ptr<ChoreResource> blocking = agent->GetBlockingResource(true);
    if (!blocking) return Nil(L);
    Animation& control = blocking->mControlAnimation;
    bool anyKey = false;
    int pushed = 0;
    for (int32_t v = 0; v < control.mValues.GetSize(); ++v) {
        AnimationValueInterfaceBase* value = control.mValues[v].Get();
        Keys keys;
        // The Transform check is what permits the cast further down. ReadKeys comes last in the
        // chain, so a track skipped here never holds constructed keys that need destroying.
        if (!value || value->GetValueKind() != 4 || value->GetValueType() != TypeDescriptionOf<Transform>() ||
            !ReadKeys(value, keys))
            continue;
        // Each table takes a stack slot: refused rather than overflowing the stack.
        if (!lua_checkstack(L, 2)) {
            // ReadKeys has already succeeded for this track, so its values are destroyed before
            // leaving. The tables built so far are still returned.
            DestroyKeys(value, keys);
            break;
        }
        lua_newtable(L);
        // Tables stay on the stack as separate results, so this count becomes the number of values
        // returned.
        ++pushed;
        // Every track's table counts its own keys from 1.
        int index = 1;
        for (size_t i = 0; i < keys.mTimes.size(); ++i) {
            const auto* key = reinterpret_cast<const Transform*>(&keys.mValues[i * keys.mValueSize]);
            // The order is time, mode, position x y z, rotation x y z w. The second key of a track
            // therefore fills slots 10 to 18, with its position at 12 to 14.
            const float numbers[9] = {keys.mTimes[i],  float(keys.mModes[i]), key->mTrans.x, key->mTrans.y,
                                      key->mTrans.z,   key->mRot.x,           key->mRot.y,   key->mRot.z,
                                      key->mRot.w};
            for (int n = 0; n < 9; ++n) {
                lua_pushnumber(L, numbers[n]);
                lua_rawseti(L, -2, index + n);
            }
            index += 9;
        }
        anyKey = anyKey || index > 1;
        DestroyKeys(value, keys);
    }
    // When no track has a key, nil follows whatever empty tables were made: two keyless mover
    // tracks return three values, and no mover track at all returns nil alone.
    if (anyKey) return pushed;
    lua_pushnil(L);
    return pushed + 1;
}

int ChoreRemoveAgent(lua_State* L) {
    Chore* chore = LoadedChore(L, 1);
    const String name = Text(L, 2);
    lua_settop(L, 0);
    // A missing chore and an unknown name both end as a negative index, so one test answers false
    // for either.
    const int32_t index = chore ? chore->FindAgent(name) : -1;
    if (index < 0) return Boolean(L, false);
    chore->RemoveAgent(index);
    return Boolean(L, true);
}

int ChoreSetAttachmentAgent(lua_State* L) {
    ChoreAgent* agent = NamedChoreAgent(LoadedChore(L, 1), Text(L, 2));
    const String to = Text(L, 3);
    const String node = Text(L, 4);
    lua_settop(L, 0);
    if (!agent) return 0;
    // An empty target, which Text also gives for nil, detaches the agent. Both names are
    // overwritten in every case, so no earlier target remains behind a cleared flag.
    agent->mAttachment.mbDoAttach = !to.empty();
    agent->mAttachment.mAttachTo = to;
    agent->mAttachment.mAttachToNode = node;
    return 0;
}

// Reads `count` finite numbers from `first`; false (a script error for a non-finite one) otherwise.
bool FiniteNumbers(lua_State* L, int first, int count, float* out) {
    // Stops at the first bad number and leaves the rest of the output unwritten. Callers pass
    // uninitialised arrays, so they may read them only after true.
    for (int i = 0; i < count; ++i)
        if (!FiniteNumber(L, first + i, out[i])) return false;
    return true;
}

int ChoreSetAttachmentPosition(lua_State* L) {
    ChoreAgent* agent = NamedChoreAgent(LoadedChore(L, 1), Text(L, 2));
    float p[3];
    const bool ok = FiniteNumbers(L, 3, 3, p);
    lua_settop(L, 0);
    // The position changes as a whole or not at all; one bad coordinate leaves the old one in
    // place.
    if (agent && ok) agent->mAttachment.mAttachPos = Vector3(p[0], p[1], p[2]);
    return 0;
}

int ChoreSetAttachmentRotation(lua_State* L) {
    ChoreAgent* agent = NamedChoreAgent(LoadedChore(L, 1), Text(L, 2));
    float a[3];
    const bool ok = FiniteNumbers(L, 3, 3, a);
    lua_settop(L, 0);
    if (!agent || !ok) return 0;
    Quaternion q(0.0f, 0.0f, 0.0f, 1.0f);
    // Script angles are in degrees; the factor is pi / 180, so 90 becomes about 1.5708 radians.
    q.SetEuler(a[0] * 0.017453292f, a[1] * 0.017453292f, a[2] * 0.017453292f);
    agent->mAttachment.mAttachQuat = q;
    return 0;
}

int ChoreSetAttachmentQuaternion(lua_State* L) {
    ChoreAgent* agent = NamedChoreAgent(LoadedChore(L, 1), Text(L, 2));
    float c[4];
    const bool ok = FiniteNumbers(L, 3, 4, c);
    lua_settop(L, 0);
    if (!agent || !ok) return 0;
    // The squared length decides whether the input can be normalised. For 0, 0, 0, 2 it is 4, the
    // scale is 0.5 and the result is 0, 0, 0, 1. A length near zero, or components so large that
    // the sum overflows to infinity, leave the identity rotation instead.
    const float s = c[0] * c[0] + c[1] * c[1] + c[2] * c[2] + c[3] * c[3];
    Quaternion q(0.0f, 0.0f, 0.0f, 1.0f);
    if (s - 1e-20f >= 0.0f && std::isfinite(s)) {
        const float k = 1.0f / std::sqrt(s);
        q = Quaternion(c[0] * k, c[1] * k, c[2] * k, c[3] * k);
    }
    agent->mAttachment.mAttachQuat = q;
    return 0;
}

int ChoreSetAttachmentPreserveWorldPos(lua_State* L) {
    ChoreAgent* agent = NamedChoreAgent(LoadedChore(L, 1), Text(L, 2));
    // Lua truth applies: only nil, false and a missing argument turn this off, while the number 0
    // turns it on.
    const bool on = lua_toboolean(L, 3) != 0;
    lua_settop(L, 0);
    if (agent) agent->mAttachment.mbAttachPreserveWorldPos = on;
    return 0;
}

int ChoreSetAttachmentLeaveAttached(lua_State* L) {
    ChoreAgent* agent = NamedChoreAgent(LoadedChore(L, 1), Text(L, 2));
    const bool on = lua_toboolean(L, 3) != 0;
    lua_settop(L, 0);
    if (agent) agent->mAttachment.mbLeaveAttachedWhenComplete = on;
    return 0;
}

int ChoreResourceRemoveAnimatedValue(lua_State* L) {
    Chore* chore = LoadedChore(L, 1);
    // Kept as a Lua number until the range test has passed, because casting NaN or a huge value to
    // an integer is undefined. With three resources 2.9 selects resource 2, while -0.5 is refused
    // because the test precedes the truncation.
    const lua_Number index = lua_tonumber(L, 2);
    const Symbol name(Text(L, 3));
    lua_settop(L, 0);
    // Out of the list (or no number at all) does nothing.
    if (!chore || !std::isfinite(index) || index < 0 || index >= chore->GetNumResources()) return 0;
    Animation& control = chore->GetResource(int32_t(index))->mControlAnimation;
    if (AnimationValueInterfaceBase* value = control.FindAnimatedValue(name)) control.RemoveValue(value);
    return 0;
}

// ChoreAgentEnableRandomSFX(chore, agent): one of the agent's sound resources, drawn at random, plays.
int ChoreAgentEnableRandomSFX(lua_State* L) {
    Chore* chore = LoadedChore(L, 1);
    auto* agent = static_cast<Agent*>(ScriptManager::GetAgentArgument(L, 2));
    lua_settop(L, 0);
    if (!chore || !agent) return 0;
    // The scene agent only supplies a name; the chore's own agent of that name holds the
    // resources.
    ChoreAgent* choreAgent = NamedChoreAgent(chore, agent->mName);
    if (!choreAgent) return 0;
    std::vector<ChoreResource*> sounds;
    for (int32_t i = 0; i < choreAgent->GetNumResources(); ++i) {
        // The agent lists its resources as indices into the chore's list, so each one is checked
        // against that list before use.
        const int32_t index = choreAgent->GetResourceIndex(i);
        if (index < 0 || index >= chore->GetNumResources()) continue;
        ChoreResource* resource = chore->GetResource(index).Get();
        const char* name = resource->mResName.ToNameText();
        // Only the text after the last dot counts, and case matters: "step.left.wav" is a sound,
        // "step.WAV" is not.
        const char* dot = name ? std::strrchr(name, '.') : nullptr;
        if (dot && std::strcmp(dot + 1, "wav") == 0) sounds.push_back(resource);
    }
    // The draw is taken whether or not there is a sound to choose.
    const uint32_t draw = Random::Shared().Next();
    if (sounds.empty()) return 0;
    // With three sounds a draw of 7 picks the one at position 1. The empty case has to return
    // first, since a remainder by zero is undefined.
    const size_t chosen = draw % sounds.size();
    // Every sound but the chosen one is switched off, and the agent's other resources keep their
    // state. The flag is set on the chore's resources, not on a playing instance.
    for (size_t j = 0; j < sounds.size(); ++j) sounds[j]->mbEnabled = j == chosen;
    return 0;
}

// ChoreForceLookAtConstraint(agent, controller name, value name, index): the look-ats contributing to the
// named value of the agent's instance in the chore the controller plays take the constraint (-1: all).
int ChoreForceLookAtConstraint(lua_State* L) {
    auto* agent = static_cast<Agent*>(ScriptManager::GetAgentArgument(L, 1));
    const Symbol controllerName(Text(L, 2));
    const Symbol valueName(Text(L, 3));
    // Lua would read a missing or non-numeric index as 0, a specific constraint, so that case is
    // turned into -1 explicitly.
    const double number = lua_isnumber(L, 4) ? lua_tonumber(L, 4) : -1.0;
    // Truncated, and kept inside the range a constraint index can have.
    const int32_t index = std::isfinite(number) ? int32_t(std::clamp(number, double(INT_MIN), double(INT_MAX))) : -1;
    lua_settop(L, 0);
    if (!agent || !agent->GetNode()) return 0;
    AnimationManager* manager = AnimationManager::GetForAgent(agent->GetNode(), Symbol(), true);
    // Each lookup depends on the one before. An unknown controller, one that carries no chore
    // instance, or a chore without this agent ends in null, and the call does nothing.
    Ptr<PlaybackController> controller = manager ? manager->FindController(controllerName) : nullptr;
    auto* inst = controller ? controller->FindObjData<ChoreInst>(Symbol()) : nullptr;
    ChoreAgentInst* agentInst = inst ? inst->FindAgentInst(agent) : nullptr;
    if (agentInst)
        Procedural_LookAt::ForceConstraintInMixer(agentInst->GetAnimation().FindAnimatedValue(valueName), index);
    return 0;
}

// Shared by the four flag getters below. A chore that is not loaded answers false, the same as a
// flag that is not set.
int FlagAnswer(lua_State* L, uint32_t bit) {
    Chore* chore = LoadedChore(L, 1);
    lua_settop(L, 0);
    return Boolean(L, chore && chore->mFlags.Test(bit));
}
int ChoreGetResetNavCamsOnExit(lua_State* L) { return FlagAnswer(L, Chore::eResetNavCams); }
int ChoreGetBackgroundFade(lua_State* L) { return FlagAnswer(L, Chore::eBackgroundFade); }
int ChoreGetBackgroundLoop(lua_State* L) { return FlagAnswer(L, Chore::eBackgroundLoop); }
int ChoreGetEndPause(lua_State* L) { return FlagAnswer(L, Chore::eEndPause); }

// Each row ties a script name to its function, an argument pattern and an empty answer. The empty
// answer should match what the function itself gives for a chore that is not loaded, as
// ChoreGetLength pushes 0 and is listed with eZero; change the two together.
const ScriptFunctionEntry kEntries[] = {
    {"ChorePlay", &ChorePlay, "h|n*", ScriptEmptyAnswer::eNil},
    {"ChorePlayAndWait", &ChorePlayAndWait, "h|n*", ScriptEmptyAnswer::eNothing},
    {"ChoreSetAgentRemap", &ChoreSetAgentRemap, "*", ScriptEmptyAnswer::eNothing},
    {"ChoreGetAgents", &ChoreGetAgents, "h", ScriptEmptyAnswer::eNil},
    {"ChoreGetLength", &ChoreGetLength, "h", ScriptEmptyAnswer::eZero},
    {"ChoreSetLength", &ChoreSetLength, "hn", ScriptEmptyAnswer::eFalse},
    {"ChoreGetAgentAttachment", &ChoreGetAgentAttachment, "hs", ScriptEmptyAnswer::eNil},
    {"ChoreGetPropertyKeysAsStrings", &ChoreGetPropertyKeysAsStrings, "hss", ScriptEmptyAnswer::eNil},
    {"ChoreGetBlockingKeysTable", &ChoreGetBlockingKeysTable, "hs", ScriptEmptyAnswer::eNil},
    {"ChoreRemoveAgent", &ChoreRemoveAgent, "hs", ScriptEmptyAnswer::eFalse},
    {"ChoreSetAttachmentAgent", &ChoreSetAttachmentAgent, "hsss", ScriptEmptyAnswer::eNothing},
    {"ChoreSetAttachmentPosition", &ChoreSetAttachmentPosition, "hsnnn", ScriptEmptyAnswer::eNothing},
    {"ChoreSetAttachmentRotation", &ChoreSetAttachmentRotation, "hsnnn", ScriptEmptyAnswer::eNothing},
    {"ChoreSetAttachmentQuaternion", &ChoreSetAttachmentQuaternion, "hsnnnn", ScriptEmptyAnswer::eNothing},
    {"ChoreSetAttachmentPreserveWorldPos", &ChoreSetAttachmentPreserveWorldPos, "hsb", ScriptEmptyAnswer::eNothing},
    {"ChoreSetAttachmentLeaveAttached", &ChoreSetAttachmentLeaveAttached, "hsb", ScriptEmptyAnswer::eNothing},
    {"ChoreResourceRemoveAnimatedValue", &ChoreResourceRemoveAnimatedValue, "hns", ScriptEmptyAnswer::eNothing},
    {"ChoreAgentEnableRandomSFX", &ChoreAgentEnableRandomSFX, "h.", ScriptEmptyAnswer::eNothing},
    {"ChoreForceLookAtConstraint", &ChoreForceLookAtConstraint, ".ssn", ScriptEmptyAnswer::eNothing},
    {"ChoreGetResetNavCamsOnExit", &ChoreGetResetNavCamsOnExit, "h", ScriptEmptyAnswer::eFalse},
    {"ChoreGetBackgroundFade", &ChoreGetBackgroundFade, "h", ScriptEmptyAnswer::eFalse},
    {"ChoreGetBackgroundLoop", &ChoreGetBackgroundLoop, "h", ScriptEmptyAnswer::eFalse},
    {"ChoreGetEndPause", &ChoreGetEndPause, "h", ScriptEmptyAnswer::eFalse},
};

} // namespace LuaChoreDetail

// Holds a pointer to the table rather than building its own, which works because kEntries has
// static storage and lives as long as the program.
const ScriptFunctionList gChoreScriptFunctions{nullptr, LuaChoreDetail::kEntries};
