#pragma once

#include <cstdint>

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/containers/Map.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/WeakPtr.h"
#include "GameEngine/dlg/model/DlgConditions.h"
#include "GameEngine/resource/UID.h"

class DlgContext;

// The run-time side of a choice's or Wait node's conditions: one instance per condition, all of which must
// hold.
class DlgConditionInstance {
public:
    explicit DlgConditionInstance(DlgCondition* condition) : mpCondition(condition) {}
    virtual ~DlgConditionInstance() = default;

    virtual bool Evaluate(DlgContext* context) = 0;
    virtual void SetActive(bool active) { mbActive = active; }
    // Conditions that wait on something override these; the others have nothing to hold.
    virtual void Pause() {}
    virtual void Resume() {}

    bool mbActive = true;
    WeakPtr<DlgCondition> mpCondition;
};

class DlgConditionInstanceRule final : public DlgConditionInstance {
public:
    using DlgConditionInstance::DlgConditionInstance;
    bool Evaluate(DlgContext* context) override;
};

// Seconds accumulate only when evaluated: each evaluation adds the time since the previous one, scaled by the
// engine's time scale and the bottom scene's.
class DlgConditionInstanceTime final : public DlgConditionInstance, public UID::Owner {
public:
    explicit DlgConditionInstanceTime(DlgConditionTime* condition);

    bool Evaluate(DlgContext* context) override;
    void SetActive(bool active) override;
    void Pause() override;
    void Resume() override;
    // 10000 for a timer that never ends (and one whose condition is gone); may be negative.
    float GetRemainingTime();
    // -1 for a timer that never ends (and one whose condition is gone).
    float GetTotalTime();

    // Where the ticks (nanoseconds) come from; tests step their own.
    static uint64_t (*spTicks)();

    uint64_t mLastTicks = 0;
    float mElapsed = 0.0f;
    bool mbPaused = false;
};

class DlgConditionInstanceInput final : public DlgConditionInstance, public UID::Owner {
public:
    explicit DlgConditionInstanceInput(DlgConditionInput* condition);
    DlgConditionInstanceInput(const DlgConditionInstanceInput&) = delete;
    DlgConditionInstanceInput& operator=(const DlgConditionInstanceInput&) = delete;
    ~DlgConditionInstanceInput() override;
    bool Evaluate(DlgContext*) override { return mbActive && mbSignalled; }

    // Set by scripts through SetDlgInputConditionSignal: the condition holds each frame while it is set.
    bool mbSignalled = false;
};

// Numbers the input conditions of every run; never reset.
extern UID::Generator gDlgInputConditionIDs;
// The live input conditions by id, which scripts signal. The signal is kept in the condition itself, so the
// choices' test every frame reads it without a look-up.
extern Map<int, DlgConditionInstanceInput*> gDlgInputConditions;
// A signal for an id no live input condition has changes nothing.
void SetDlgInputConditionSignal(int32_t id, bool value);

class DlgConditionSetInstance {
public:
    // One active instance per condition of the set, in order; none for a null set.
    explicit DlgConditionSetInstance(DlgConditionSet* set);
    DlgConditionSetInstance(const DlgConditionSetInstance&) = delete;
    DlgConditionSetInstance& operator=(const DlgConditionSetInstance&) = delete;
    ~DlgConditionSetInstance();

    // All hold (true for none); the first that does not stops the test.
    bool Evaluate(DlgContext* context) {
        // By index: nothing but the set is kept across the calls (the set of a parked Wait is tested every
        // frame).
        for (int32_t i = 0; i < mInstances.GetSize(); ++i)
            if (!mInstances[i]->Evaluate(context)) return false;
        return true;
    }
    void PauseAll();
    void ResumeAll();
    // The id of the (last) input condition; false when there is none.
    bool GetInputConditionID(int32_t& id) const;
    bool GetTimeConditionInfo(int32_t& id, float& remaining, float& total) const;
    int32_t GetNumInstances() const { return mInstances.GetSize(); }

private:
    DCArray<DlgConditionInstance*> mInstances;
};
