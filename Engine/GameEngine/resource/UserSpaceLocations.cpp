#include "GameEngine/resource/UserSpaceLocations.h"

namespace {

struct UserSpaceState {
    Ptr<ResourceConcreteLocation> mpUser;
    Ptr<ResourceConcreteLocation> mpTemp;
    ResourceLogicalLocation* mpUserLogical = nullptr;
    bool mbUserHung = false;
};

UserSpaceState& State() {
    static UserSpaceState* state = new UserSpaceState;
    return *state;
}

void HangUser(UserSpaceState& state) {
    if (!state.mpUserLogical || !state.mpUser || state.mbUserHung) return;
    state.mbUserHung = state.mpUserLogical->AddChild(state.mpUser->GetName(), 0, state.mpUser.Get());
}

void UnhangUser(UserSpaceState& state) {
    if (state.mpUserLogical && state.mpUser && state.mbUserHung)
        state.mpUserLogical->RemoveChild(state.mpUser->GetName(), state.mpUser.Get());
    state.mbUserHung = false;
}

} // namespace

bool UserSpaceLocations::Create() {
    UserSpaceState& state = State();
    if (state.mpUserLogical) return true;
    const Ptr<ResourceLogicalLocation> root = ResourceLocations::GetRoot();
    if (!root) return false;
    ResourceLogicalLocation* logical = ResourceLogicalLocation::New<ResourceLogicalLocation>(Symbol(kUserLogicalName));
    if (!logical) return false;
    if (!root->AddChild(Symbol(kUserChildKey), kUserPriority, logical)) {
        ResourceLogicalLocation::Delete(logical);
        return false;
    }
    state.mpUserLogical = logical;
    HangUser(state);
    ChooseUserSpace();
    return true;
}

void UserSpaceLocations::Destroy() {
    ShutdownTransfers();
    UserSpaceState& state = State();
    UnhangUser(state);
    if (state.mpUserLogical) ResourceLogicalLocation::Delete(state.mpUserLogical);
    state.mpUserLogical = nullptr;
    state.mpUser = nullptr;
    state.mpTemp = nullptr;
}

bool UserSpaceLocations::Exists() { return State().mpUserLogical != nullptr; }

void UserSpaceLocations::RegisterUserLocation(ResourceConcreteLocation* location) {
    UserSpaceState& state = State();
    if (state.mpUser.Get() == location) return;
    UnhangUser(state);
    state.mpUser = location;
    HangUser(state);
    if (location && !GetUserDirectory()) ChooseUserSpace();
}

void UserSpaceLocations::RegisterTempLocation(ResourceConcreteLocation* location) { State().mpTemp = location; }
Ptr<ResourceConcreteLocation> UserSpaceLocations::GetUserLocation() { return State().mpUser; }
Ptr<ResourceConcreteLocation> UserSpaceLocations::GetTempLocation() { return State().mpTemp; }
bool UserSpaceLocations::HasUserFolder() { return State().mbUserHung; }
