#include "GameEngine/resource/ResourceFramer.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/resource/ResourceConcreteLocation_Directory.h"
#include "GameEngine/resource/ResourceDirectory.h"
#include "GameEngine/resource/ResourceLogicalLocation.h"

#include <algorithm>

namespace {

struct FramerState {
    bool mbExists = false;
    std::vector<ResourceDirectory*> mDirectories;
};

FramerState& State() {
    static FramerState* state = new FramerState;
    return *state;
}

} // namespace

void ResourceFramer::Create() {
    FramerState& state = State();
    state.mbExists = true;
    state.mDirectories.clear();
}

void ResourceFramer::Destroy() {
    FramerState& state = State();
    state.mbExists = false;
    state.mDirectories.clear();
}

bool ResourceFramer::Exists() { return State().mbExists; }

void ResourceFramer::AddDirectory(ResourceDirectory* directory) {
    FramerState& state = State();
    if (!state.mbExists || !directory) return;
    if (std::find(state.mDirectories.begin(), state.mDirectories.end(), directory) != state.mDirectories.end()) return;
    state.mDirectories.push_back(directory);
}

std::vector<ResourceDirectory*> ResourceFramer::GetDirectories() { return State().mDirectories; }

void ResourceFramer::InjectLocation() {
    FramerState& state = State();
    const Ptr<ResourceLogicalLocation> root = ResourceLocations::GetRoot();
    if (!state.mbExists || state.mDirectories.empty() || !root) return;
    ResourceLogicalLocation* project = ResourceLogicalLocation::New<ResourceLogicalLocation>(Symbol(kProjectLocationName));
    if (!project || !root->AddChild(Symbol(kProjectLocationName), 0, project)) {
        if (project) ResourceLogicalLocation::Delete(project);
        ConsoleMessage(1, "ResourceLocation", "The project's locations could not be made");
        return;
    }
    const String properties = state.mDirectories.front()->GetPath() + "Properties\\";
    for (ResourceDirectory* directory : state.mDirectories) {
        const bool isProperties = directory->GetPath().EqualsNoCase(properties);
        const Symbol name = isProperties ? Symbol(kProjectPropertiesLocationName) : Symbol(directory->GetPath());
        const Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation_Directory::CreateOrFind(name, directory);
        if (location) project->AddChild(name, 0, location.Get());
    }
}
