/*
 * Builds the run-time instances of a dialog's conditions and answers for them. A set instance asks
 * each condition for its instance through CreateInstance, switches it on, and later pauses,
 * resumes and deletes it with the rest. Timers take in time only while being evaluated, so every
 * change of their state has to keep the last tick reading in step. Input conditions enter
 * themselves in a global map by id, and a signal sent to that id sets the flag their next test
 * reads.
 */
#include "GameEngine/dlg/runtime/DlgConditionInstances.h"

#include "GameEngine/props/GameLogic.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/core/FrameClock.h"
#include "GameEngine/dlg/runtime/DlgContext.h"
#include "GameEngine/scene/Scene.h"
#include "Host/os/OsTime.h"

#include <new>

UID::Generator gDlgInputConditionIDs;
Map<int, DlgConditionInstanceInput*> gDlgInputConditions;
uint64_t (*DlgConditionInstanceTime::spTicks)() = &OsMonotonicNs;

namespace {
constexpr double kSecondsPerTick = 1e-9;
} // namespace

Handle<PropertySet>& DlgConditionInstanceRule::srLogicHandle = GameLogic::GetPropertySetHandle();

// The caller owns the instance these three return; a DlgConditionSetInstance deletes its own.
DlgConditionInstance* DlgConditionRule::CreateInstance() { return new DlgConditionInstanceRule(this); }
DlgConditionInstance* DlgConditionTime::CreateInstance() { return new DlgConditionInstanceTime(this); }
DlgConditionInstance* DlgConditionInput::CreateInstance() { return new DlgConditionInstanceInput(this); }

DlgConditionInstanceTime::DlgConditionInstanceTime(DlgConditionTime* condition)
    : DlgConditionInstance(condition, eTimeKind), mLastTicks(spTicks()) {
    // Unlike the base class, a timer starts switched off and evaluates to false until
    // SetActive(true) starts it.
    mbActive = false;
}

// Switching on restarts the count from zero, even for a timer already running. Switching off keeps
// mElapsed, so the remaining time can still be read.
void DlgConditionInstanceTime::SetActive(bool active) {
    mbActive = active;
    if (!active) return;
    mLastTicks = spTicks();
    mElapsed = 0.0f;
}

bool DlgConditionInstanceTime::Evaluate(DlgContext*) {
    auto* condition = static_cast<DlgConditionTime*>(mpCondition.Get());
    if (!mbActive || mbPaused || !condition || condition->mDurationClass == DlgConditionTime::eIndefinitely)
        return false;
    // The early return above leaves mLastTicks alone, which is why SetActive and Resume set it
    // anew.
    const uint64_t now = spTicks();
    // The whole gap gets the scale of this moment: 16,000,000 ticks at a time scale of 0.5 add
    // 0.008 seconds.
    double delta = double(now - mLastTicks) * kSecondsPerTick * FrameClock::Get().GetTimeScale();
    mLastTicks = now;
    // The scale of a hidden bottom scene is left out.
    if (Scene* scene = Scene::GetBottomScene(); scene && !scene->mbHidden) delta *= scene->mTimeScale;
    mElapsed += float(delta);
    return mElapsed >= condition->mSeconds;
}

void DlgConditionInstanceTime::Pause() {
    // Brings the elapsed time up to now first.
    Evaluate(nullptr);
    // Set only after the Evaluate above, which would return early for a paused timer and lose the
    // time since the last test.
    mbPaused = true;
}

void DlgConditionInstanceTime::Resume() {
    mbPaused = false;
    // Without this the next Evaluate would count the time spent paused.
    mLastTicks = spTicks();
}

// Uses the elapsed time as the last Evaluate left it: 5 seconds with 5.25 elapsed gives -0.25.
float DlgConditionInstanceTime::GetRemainingTime() {
    auto* condition = static_cast<DlgConditionTime*>(mpCondition.Get());
    if (!condition || condition->mDurationClass == DlgConditionTime::eIndefinitely) return 10000.0f;
    return condition->mSeconds - mElapsed;
}

float DlgConditionInstanceTime::GetTotalTime() {
    auto* condition = static_cast<DlgConditionTime*>(mpCondition.Get());
    if (!condition || condition->mDurationClass == DlgConditionTime::eIndefinitely) return -1.0f;
    return condition->mSeconds;
}

DlgConditionInstanceInput::DlgConditionInstanceInput(DlgConditionInput* condition)
    : DlgConditionInstance(condition, eInputKind), UID::Owner(gDlgInputConditionIDs) {
    gDlgInputConditions[miUniqueID] = this;
}

DlgConditionInstanceInput::~DlgConditionInstanceInput() {
    // Only its own entry: once the ids wrap, a newer condition may have taken the id over.
    auto it = gDlgInputConditions.find(miUniqueID);
    if (it != gDlgInputConditions.end() && it->second == this) gDlgInputConditions.erase(it);
}

void SetDlgInputConditionSignal(int32_t id, bool value) {
    auto it = gDlgInputConditions.find(id);
    if (it != gDlgInputConditions.end()) it->second->mbSignalled = value;
}

DlgConditionSetInstance::DlgConditionSetInstance(DlgConditionSet* set) {
    const int32_t wanted = set ? set->GetNumConditions() : 0;
    int32_t room = kInPlace;
    if (wanted > kInPlace)
        if (auto* block = new (std::nothrow) DlgConditionInstance*[size_t(wanted)]) {
            // Slots and room change together, so the in-place slot and a room of 1 stay in force
            // when the block cannot be had.
            mpInstances = block;
            room = wanted;
        }
    for (int32_t i = 0; i < wanted; ++i) {
        DlgCondition* condition = set->GetCondition(i);
        DlgConditionInstance* instance = condition ? condition->CreateInstance() : nullptr;
        // A null condition leaves no gap: three conditions with the second null give two instances
        // side by side.
        if (!instance) continue;
        // Starts the timers, which are made inactive.
        instance->SetActive(true);
        if (mCount < room)
            mpInstances[mCount++] = instance;
        else
            delete instance;
    }
}

DlgConditionSetInstance::~DlgConditionSetInstance() {
    for (DlgConditionInstance* instance : *this) delete instance;
    // The in-place slot is part of this object; only a separate block is freed, and after the loop
    // that reads it.
    if (mpInstances != mInPlace) delete[] mpInstances;
}

void DlgConditionSetInstance::PauseAll() {
    for (DlgConditionInstance* instance : *this) instance->Pause();
}

void DlgConditionSetInstance::ResumeAll() {
    for (DlgConditionInstance* instance : *this) instance->Resume();
}

bool DlgConditionSetInstance::GetInputConditionID(int32_t& id) const {
    id = -1;
    bool found = false;
    for (DlgConditionInstance* instance : *this)
        if (auto* input = dynamic_cast<DlgConditionInstanceInput*>(instance)) {
            if (id != -1) ConsoleMessage(3, "Dlg System", "A choice has more than one input condition");
            id = input->miUniqueID;
            found = true;
        }
    return found;
}

// With no timer, remaining and total are left as the caller had them. With several, the last one
// wins.
bool DlgConditionSetInstance::GetTimeConditionInfo(int32_t& id, float& remaining, float& total) const {
    id = -1;
    bool found = false;
    for (DlgConditionInstance* instance : *this)
        if (auto* timer = dynamic_cast<DlgConditionInstanceTime*>(instance)) {
            if (id != -1) ConsoleMessage(3, "Dlg System", "A choice has more than one timer condition");
            id = timer->miUniqueID;
            remaining = timer->GetRemainingTime();
            total = timer->GetTotalTime();
            found = true;
        }
    return found;
}
