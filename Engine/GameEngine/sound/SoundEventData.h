#pragma once

#include "GameEngine/core/Symbol.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"

// One authored sound event, named by its GUID. Never read from a file: the data is made in memory under the GUID's
// name, by name as well as by HandleFor..., so that chores and modules hold it through ordinary handles.
class Agent;
class ChoreResource;
class HandleBase;
class HandleObjectInfo;
class PropertySet;

class SoundEventData {
public:
    // Both names at once.
    void SetEvent(const Symbol& guid) {
        mEventGuid = guid;
        mSecondName = guid;
    }
    const Symbol& GetEvent() const { return mEventGuid; }
    // Seconds, asked of the sound system while the cached length is not above 0 or when forced (0 when sound is
    // off or no loaded bank has the event).
    float GetLength(bool force = false);

    // The record of the event named by its GUID: an existing one, else event data made in memory under that
    // name, which goes with its last handle. The empty handle for the empty GUID.
    static HandleBase HandleForEvent(const Symbol& guid);

    Symbol mEventGuid;
    Symbol mSecondName;
    float mLength = 0.0f;
    // The record the data is attached to (not counted).
    HandleObjectInfo* mpHandleObjectInfo = nullptr;
};

// The dialog event a chore resource speaks through: its voice-speaker properties' "Voice Speaker - Dialog Event",
// or the 3D one (when set) for agents that play chore sounds in 3D. Empty for resources of no voice speaker.
Symbol GetChoreResourceDialogEvent(Agent* agent, ChoreResource* resource);
// The same from the two property sets (agentProps may be null).
Symbol GetDialogEventOfProperties(PropertySet* agentProps, PropertySet& resourceProps);

template <>
struct MetaTypeName<SoundEventData> {
    static constexpr auto kName = MetaName("SoundEventData");
};
template <>
struct MetaTypeSetUp<SoundEventData> {
    static void Describe(MetaTypeBuilder<SoundEventData>& b);
};
