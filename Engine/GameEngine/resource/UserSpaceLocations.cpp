#include "GameEngine/resource/UserSpaceLocations.h"

#include "GameEngine/resource/ResourcePatchSet.h"

namespace {

struct UserSpaceState {
    Ptr<ResourceConcreteLocation> mpUser;
    Ptr<ResourceConcreteLocation> mpTemp;
    bool mbCreated = false;
};

UserSpaceState& State() {
    static UserSpaceState* state = new UserSpaceState;
    return *state;
}

// A set named setName that maps the location into the logical location logicalName (made here), enabled.
bool MountThroughSet(ResourceConcreteLocation* location, const char* setName, const char* logicalName) {
    if (!location) return false;
    Ptr<ResourcePatchSet> set = FindResourcePatchSet(Symbol(setName));
    if (!set) {
        set = new ResourcePatchSet();
        set->SetName(Symbol(setName));
    }
    const ResourcePatchSet::SetData mapping{location->GetName(), Symbol(logicalName)};
    bool mapped = false;
    for (int32_t i = 0; i < set->GetMappings().GetSize(); ++i) mapped = mapped || set->GetMappings()[i] == mapping;
    if (!mapped) set->AddMapping(mapping.mSrcLocation, mapping.mDstLocation);
    if (!ResourceLogicalLocation::Find(Symbol(logicalName)) &&
        !ResourceLogicalLocation::New<ResourceLogicalLocation>(Symbol(logicalName)))
        return false;
    return set->Enable(false, false);
}

} // namespace

bool CreateUserDataLocations(ResourceConcreteLocation* userLocation) {
    if (!MountThroughSet(userLocation, UserSpaceLocations::kUserDataSetName, UserSpaceLocations::kUserLogicalName))
        return false;
    const Ptr<ResourceLogicalLocation> root = ResourceLocations::GetRoot();
    const Ptr<ResourceLogicalLocation> user = ResourceLogicalLocation::Find(Symbol(UserSpaceLocations::kUserLogicalName));
    return root && user &&
           root->AddChild(Symbol(UserSpaceLocations::kUserChildKey), UserSpaceLocations::kUserPriority, user.Get());
}

bool CreateTempSpaceLocations(ResourceConcreteLocation* tempLocation) {
    return MountThroughSet(tempLocation, UserSpaceLocations::kTempSpaceSetName, UserSpaceLocations::kTempLogicalName);
}

bool UserSpaceLocations::Create() {
    State().mbCreated = true;
    ChooseUserSpace();
    return true;
}

void UserSpaceLocations::Destroy() {
    ShutdownTransfers();
    UserSpaceState& state = State();
    state.mbCreated = false;
    state.mpUser = nullptr;
    state.mpTemp = nullptr;
}

bool UserSpaceLocations::Exists() { return State().mbCreated; }

void UserSpaceLocations::RegisterUserLocation(ResourceConcreteLocation* location) {
    UserSpaceState& state = State();
    if (state.mpUser.Get() == location) return;
    state.mpUser = location;
    if (location && !GetUserDirectory()) ChooseUserSpace();
}

void UserSpaceLocations::RegisterTempLocation(ResourceConcreteLocation* location) { State().mpTemp = location; }
Ptr<ResourceConcreteLocation> UserSpaceLocations::GetUserLocation() { return State().mpUser; }
Ptr<ResourceConcreteLocation> UserSpaceLocations::GetTempLocation() { return State().mpTemp; }
bool UserSpaceLocations::HasUserFolder() {
    const Ptr<ResourcePatchSet> set = FindResourcePatchSet(Symbol(kUserDataSetName));
    return State().mpUser && set && set->IsEnabled();
}
