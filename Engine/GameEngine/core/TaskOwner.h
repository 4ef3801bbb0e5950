#pragma once

#include <cstdint>

struct MetaClassDescription;

// The base of the dialog objects that carry a task id (dialogs, folders, nodes). Derived classes answer
// GetMetaClassDescription and GetObjectPointer for the whole object, so a task owner found through this
// base reports the complete object's type and address.
class TaskOwner {
public:
    TaskOwner() = default;
    TaskOwner(const TaskOwner& other) = default;
    TaskOwner& operator=(const TaskOwner& other) = default;
    virtual ~TaskOwner() = default;

    // Whether the owner has a task running; a plain owner never has.
    virtual bool HasRunningTask() const { return false; }
    virtual MetaClassDescription* GetMetaClassDescription() const;
    virtual void* GetObjectPointer() { return this; }

    uint32_t mTaskID = 0;
};
