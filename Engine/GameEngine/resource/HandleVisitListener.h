#pragma once

class HandleObjectInfo;

// Hears every record that a handle visit (meta operation 54) reaches on this thread while it is installed,
// with the time hint the visit carries (seconds from now at which the object is expected to be needed): how
// a preload or dependency walk learns what an object refers to. The records themselves ignore the hint, and
// with no listener installed a visit has no effect.
//
// A listener installs itself for the calling thread when made and gives the place back to the one it replaced
// when destroyed, so walks nest.
class HandleVisitListener {
public:
    HandleVisitListener();
    virtual ~HandleVisitListener();
    HandleVisitListener(const HandleVisitListener&) = delete;
    HandleVisitListener& operator=(const HandleVisitListener&) = delete;

    virtual void OnVisit(HandleObjectInfo* record, float timeHint) = 0;

    // Hands the record and hint to the calling thread's listener, if any.
    static void Report(HandleObjectInfo* record, float timeHint);

private:
    HandleVisitListener* mpPrevious = nullptr;
};
