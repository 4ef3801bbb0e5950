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
    // The class of an instance, which Evaluate reads in place of a virtual call: the conditions of a parked Wait
    // are tested every frame, and rules, the common kind, are tested in line.
    enum Kind : uint8_t { eRuleKind, eTimeKind, eInputKind };

    DlgConditionInstance(DlgCondition* condition, Kind kind) : mKind(kind), mpCondition(condition) {}
    virtual ~DlgConditionInstance() = default;

    // Whether the condition holds now.
    bool Evaluate(DlgContext* context);
    virtual void SetActive(bool active) { mbActive = active; }
    // Conditions that wait on something override these; the others have nothing to hold.
    virtual void Pause() {}
    virtual void Resume() {}

    bool mbActive = true;
    const Kind mKind;
    WeakPtr<DlgCondition> mpCondition;
};

class DlgConditionInstanceRule final : public DlgConditionInstance {
public:
    explicit DlgConditionInstanceRule(DlgConditionRule* condition)
        : DlgConditionInstance(condition, eRuleKind), mpRuleCondition(condition) {}

    bool Evaluate(DlgContext*) {
        // The weak pointer says whether the condition still lives; the plain one reaches it without waiting for
        // that answer (the test of a parked Wait is a chain of loads).
        if (!mpCondition.Get()) [[unlikely]]
            return false;
        DlgConditionRule* condition = mpRuleCondition;
        // A dialog's rules read the game logic of the moment: a dialog loaded before a saved game replaced the
        // game would otherwise keep reading the set the load dropped.
        if (condition->mRule.mhLogicProps.GetHandleObjectInfo() != srLogicHandle.GetHandleObjectInfo()) [[unlikely]]
            condition->mRule.SetLogicProps(srLogicHandle);
        return condition->mRule.TestConditions();
    }

    // The game logic's handle lives as long as the program: found once, not on every rule test of every frame.
    static Handle<PropertySet>& srLogicHandle;

private:
    // The condition mpCondition was made with (it is never pointed elsewhere); read only while that one lives.
    DlgConditionRule* const mpRuleCondition;
};

// Seconds accumulate only when evaluated: each evaluation adds the time since the previous one, scaled by the
// engine's time scale and the bottom scene's.
class DlgConditionInstanceTime final : public DlgConditionInstance, public UID::Owner {
public:
    explicit DlgConditionInstanceTime(DlgConditionTime* condition);

    bool Evaluate(DlgContext* context);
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
    bool Evaluate(DlgContext*) { return mbActive && mbSignalled; }

    // Set by scripts through SetDlgInputConditionSignal: the condition holds each frame while it is set.
    bool mbSignalled = false;
};

inline bool DlgConditionInstance::Evaluate(DlgContext* context) {
    switch (mKind) {
    case eRuleKind: [[likely]] return static_cast<DlgConditionInstanceRule*>(this)->Evaluate(context);
    case eInputKind: return static_cast<DlgConditionInstanceInput*>(this)->Evaluate(context);
    case eTimeKind: break;
    }
    return static_cast<DlgConditionInstanceTime*>(this)->Evaluate(context);
}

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
    bool Evaluate(DlgContext* context) { return EvaluateAll(Begin(), End(), context); }
    static bool EvaluateAll(DlgConditionInstance* const* begin, DlgConditionInstance* const* end,
                            DlgContext* context) {
        for (; begin != end; ++begin)
            if (!(*begin)->Evaluate(context)) return false;
        return true;
    }
    // The instances in order; made with the set, they stay where they are until it goes.
    DlgConditionInstance* const* Begin() const { return mpInstances; }
    DlgConditionInstance* const* End() const { return mpInstances + mCount; }
    void PauseAll();
    void ResumeAll();
    // The id of the (last) input condition; false when there is none.
    bool GetInputConditionID(int32_t& id) const;
    bool GetTimeConditionInfo(int32_t& id, float& remaining, float& total) const;
    int32_t GetNumInstances() const { return mCount; }

private:
    DlgConditionInstance* const* begin() const { return Begin(); }
    DlgConditionInstance* const* end() const { return End(); }

    // One in place: most sets (a choice's input or timer, a Wait's test) hold one, and every offered choice
    // makes its set. A larger set gets a block as large as the set.
    static constexpr int32_t kInPlace = 1;
    DlgConditionInstance* mInPlace[kInPlace] = {};
    DlgConditionInstance** mpInstances = mInPlace;
    int32_t mCount = 0;
};
