/*
 * Maps the user and temporary folders into logical locations through resource patch sets, and
 * keeps the registered folder locations in one shared state. Registering a location and mounting
 * it are separate steps: HasUserFolder answers true only when a user location is registered and
 * its set is enabled. The cloud transfers keep their own reference to the chosen user space, which
 * Destroy drops as well.
 */
#include "GameEngine/resource/UserSpaceLocations.h"

#include "GameEngine/resource/ResourcePatchSet.h"

namespace {

struct UserSpaceState {
    Ptr<ResourceConcreteLocation> mpUser;
    Ptr<ResourceConcreteLocation> mpTemp;
    bool mbCreated = false;
};

// Allocated on first use and never deleted, so no static destructor releases the locations at
// exit; Destroy clears the pointers instead.
UserSpaceState& SharedUserSpaceState() {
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
    // A set found by name may hold this mapping from an earlier call, so mounting the same folder
    // twice still leaves one entry.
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
    // MountThroughSet makes this location when it is missing, so the lookup comes after it.
    const Ptr<ResourceLogicalLocation> user = ResourceLogicalLocation::Find(Symbol(UserSpaceLocations::kUserLogicalName));
    return root && user &&
           root->AddChild(Symbol(UserSpaceLocations::kUserChildKey), UserSpaceLocations::kUserPriority, user.Get());
}

bool CreateTempSpaceLocations(ResourceConcreteLocation* tempLocation) {
    return MountThroughSet(tempLocation, UserSpaceLocations::kTempSpaceSetName, UserSpaceLocations::kTempLogicalName);
}

bool UserSpaceLocations::Create() {
    SharedUserSpaceState().mbCreated = true;
    ChooseUserSpace();
    return true;
}

void UserSpaceLocations::Destroy() {
    // Waits for a running transfer to finish before the registered locations are let go.
    ShutdownTransfers();
    UserSpaceState& state = SharedUserSpaceState();
    state.mbCreated = false;
    state.mpUser = nullptr;
    state.mpTemp = nullptr;
}

bool UserSpaceLocations::Exists() { return SharedUserSpaceState().mbCreated; }

void UserSpaceLocations::RegisterUserLocation(ResourceConcreteLocation* location) {
    UserSpaceState& state = SharedUserSpaceState();
    if (state.mpUser.Get() == location) return;
    state.mpUser = location;
    // The choice goes by name, "<CloudUserSpace>/" first and then "<User>/", so the space chosen
    // need not be the location passed in.
    if (location && !GetUserDirectory()) ChooseUserSpace();
}

void UserSpaceLocations::RegisterTempLocation(ResourceConcreteLocation* location) { SharedUserSpaceState().mpTemp = location; }
Ptr<ResourceConcreteLocation> UserSpaceLocations::GetUserLocation() { return SharedUserSpaceState().mpUser; }
Ptr<ResourceConcreteLocation> UserSpaceLocations::GetTempLocation() { return SharedUserSpaceState().mpTemp; }
bool UserSpaceLocations::HasUserFolder() {
    const Ptr<ResourcePatchSet> set = FindResourcePatchSet(Symbol(kUserDataSetName));
    return SharedUserSpaceState().mpUser && set && set->IsEnabled();
}
