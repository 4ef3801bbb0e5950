// The resource patch sets' entries in the preferences (resource/ResourcePatchSet.h).
#include "GameEngine/props/PatchSetPreferences.h"

#include "GameEngine/containers/ContainerDescribedTypes.h"
#include "GameEngine/containers/Map.h"
#include "GameEngine/containers/Set.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/resource/EnginePreferences.h"
#include "GameEngine/resource/ResourcePatchSet.h"

namespace {

// Enabling writes the set's priority over any earlier one under the same name, and disabling
// erases the entry. Without preferences nothing is stored.
void StorePatchSetPreferences(const Symbol& name, int32_t priority, bool isSticky, bool enabled) {
    PropertySet* preferences = EnginePreferences().GetObject();
    if (!preferences) return;
    const Symbol activeKey(ResourcePatchSet::kActiveSetsKey);
    Map<Symbol, int> active;
    // The map found in the search is changed as a whole and stored again, so the other sets'
    // entries survive this call.
    if (!preferences->GetKeyValue<Map<Symbol, int>>(activeKey, active, PropertySet::eWithParents)) active.clear();
    if (enabled) active[name] = priority;
    else active.erase(name);
    preferences->SetKeyValue<Map<Symbol, int>>(activeKey, active, true);
    // A call that is not sticky leaves the sticky list as it was.
    if (!isSticky) return;
    const Symbol stickyKey(ResourcePatchSet::kStickySetsKey);
    Set<Symbol> sticky;
    if (!preferences->GetKeyValue<Set<Symbol>>(stickyKey, sticky, PropertySet::eWithParents)) sticky.clear();
    if (enabled) sticky.insert(name);
    else sticky.erase(name);
    preferences->SetKeyValue<Set<Symbol>>(stickyKey, sticky, true);
}

} // namespace

void InstallPatchSetPreferences() {
    // The comma expression installs the store while the static is initialised, which the language
    // does once even if several threads arrive together.
    static const bool sInstalled = (InstallPatchSetPreferenceStore(&StorePatchSetPreferences), true);
    (void)sInstalled;
}
