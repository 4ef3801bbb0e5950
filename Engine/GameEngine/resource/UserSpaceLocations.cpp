#include "GameEngine/resource/UserSpaceLocations.h"

#include "GameEngine/core/EngineHeap.h"

namespace {

UserSpaceLocations* gpUserSpaceLocations = nullptr;

} // namespace

UserSpaceLocations* UserSpaceLocations::Create() {
    if (!gpUserSpaceLocations) gpUserSpaceLocations = EngineNew<UserSpaceLocations>();
    if (gpUserSpaceLocations) gpUserSpaceLocations->ChooseUserSpace();
    return gpUserSpaceLocations;
}

void UserSpaceLocations::Destroy() {
    UserSpaceLocations* manager = gpUserSpaceLocations;
    gpUserSpaceLocations = nullptr;
    EngineDelete(manager);
}

UserSpaceLocations* UserSpaceLocations::Get() { return gpUserSpaceLocations; }

void UserSpaceLocations::ChooseUserSpace() {
    mpUserSpace = ResourceConcreteLocation::FindByName(Symbol(kCloudUserSpaceName));
    if (!mpUserSpace) mpUserSpace = ResourceConcreteLocation::FindByName(Symbol(kUserName));
}
