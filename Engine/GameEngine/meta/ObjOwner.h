#pragma once

#include "GameEngine/core/Symbol.h"

#include <cstdint>

class Agent;
class Animation;
class Chore;
class ChoreAgentInst;
class ChoreInst;
class PlaybackController;
struct JSONBuffer;
struct MetaClassDescription;
template <class T>
MetaClassDescription* TypeDescriptionOf();

// One named, typed attachment of an ObjOwner. Records come from the "ObjData" pool.
struct ObjData {
    ObjData* mpPrev = nullptr;
    ObjData* mpNext = nullptr;
    Symbol mName;
    MetaClassDescription* mpType = nullptr;
    void* mpObject = nullptr; // owned: destroyed through mpType with its record
};

// Holds a list of named, typed attachments and destroys them with itself.
class ObjOwner {
public:
    ObjOwner() = default;
    ObjOwner(const ObjOwner&) = delete;
    ObjOwner& operator=(const ObjOwner&) = delete;
    ~ObjOwner();

    // Appends an attachment; the owner takes the object (made by the type's New) and deletes it through
    // the type. False, with nothing taken, when no record can be had or an argument is null.
    bool AddObjData(void* object, MetaClassDescription* type, const Symbol& name);
    // The same for an object of a described type; answers the object, or null when it was not taken.
    template <class T>
    T* AddObjData(const Symbol& name, T* object) {
        return AddObjData(object, TypeDescriptionOf<T>(), name) ? object : nullptr;
    }
    template <class T>
    T* FindObjData(const Symbol& name) const {
        return static_cast<T*>(FindObjData(name, TypeDescriptionOf<T>()));
    }
    // Chore instances hung on a controller, and chore agent instances on their owners (defined with the
    // chores): added at the head of the list; the owner destroys them through their descriptions.
    bool AddChoreInst(ChoreInst* instance, const Symbol& name);
    bool AddChoreAgentInst(ChoreAgentInst* instance, const Symbol& name);
    // The first chore agent instance of that name goes; nothing when there is none.
    void RemoveChoreAgentInst(const Symbol& name);
    // Plays the chore's agent for the agent under the controller (a camera's track; see
    // Chore::CreateAgentInst), holds the instance under the name and answers its animation. Null, with nothing
    // held, when no instance could be made or held (defined with the chores).
    Animation* AddChoreAgentAnimation(Chore* chore, Agent* agent, PlaybackController* controller, const Symbol& name);
    // A JSON meta stream's decoded sub-stream bytes, kept as long as the stream lives.
    bool AddJSONBuffer(JSONBuffer* buffer, const Symbol& name);
    // The first attachment with that name and type, or null.
    void* FindObjData(const Symbol& name, const MetaClassDescription* type) const;
    // Removes and destroys the attachment holding this object; false when none does.
    bool RemoveObjData(const void* object);
    // Removes and destroys every attachment through its type description.
    void RemoveAllObjData();

    int32_t ObjDataCount() const { return mObjDataCount; }
    ObjData* FirstObjData() const { return mpFirstObjData; }

private:
    int32_t mObjDataCount = 0;
    ObjData* mpFirstObjData = nullptr;
    ObjData* mpLastObjData = nullptr;
};
