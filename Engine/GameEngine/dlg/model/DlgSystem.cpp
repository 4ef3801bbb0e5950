/*
 * Decides once whether the project uses the second dialog system and keeps the answer, along with
 * two process-wide switches. The version is looked up on the first question after a reset, with an
 * override taking precedence over the project's property set.
 */
#include "GameEngine/dlg/model/DlgSystem.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/resource/Handle.h"
#include "GameEngine/resource/ResourceConcreteLocation.h"
#include "GameEngine/resource/ResourceLogicalLocation.h"
#include "GameEngine/stream/ResourceAddress.h"

#include <atomic>

namespace {

// -1 until the project was asked; a plain word of the main thread.
int32_t gDlgSystemVersion = -1;
int32_t gDlgSystemVersionOverride = 0;
// Relaxed access is enough for these two switches because no other data is published through them.
std::atomic<bool> gDlgScriptNodeBlockingDefault{false};
std::atomic<bool> gDlgDebuggingMode{false};

void ReadDlgSystemVersion() {
    // Set before any early return, so a missing file, set or key settles on version 1 and the
    // lookup is not repeated on every question.
    gDlgSystemVersion = 1;
    if (gDlgSystemVersionOverride != 0) {
        gDlgSystemVersion = gDlgSystemVersionOverride;
        return;
    }
    const Symbol name(kDlgSystemInfoFile);
    if (!ResourceLogicalLocation::LocateConcrete(name)) return;
    Handle<PropertySet> handle;
    handle.SetObjectInfoFromAddress(ResourceAddress(name), TypeDescriptionOf<PropertySet>());
    PropertySet* set = handle.GetObjectIfPresent();
    if (!set) return;
    int32_t version = kDlgSystemVersion2;
    if (set->GetKeyValue(Symbol(kDlgSystemVersionKey), version, PropertySet::eWithParents))
        gDlgSystemVersion = version;
}

} // namespace

bool IsDlg20SystemEnabled() {
    if (gDlgSystemVersion < 0) ReadDlgSystemVersion();
    return gDlgSystemVersion == kDlgSystemVersion2;
}

// An override of 0 means none. Resetting the cached version makes the next question evaluate the
// override afresh.
void SetDlgSystemVersionOverride(int32_t version) {
    gDlgSystemVersionOverride = version;
    gDlgSystemVersion = -1;
}

void DlgEnable20System(bool enable) {
    if (IsDlg20SystemEnabled()) {
        if (!enable) ConsoleMessage(1, "Dlg System", "The dialog system stays on for the rest of the run");
        return;
    }
    if (!enable) return;
    ConsoleMessage(1, "Dlg System", "The dialog system is on; its manager starts with the next engine start-up");
    // Only the cached version changes, so a later reset to -1 makes the override or the project
    // decide again.
    gDlgSystemVersion = kDlgSystemVersion2;
}

void SetDlgScriptNodeBlockingDefault(bool blocking) {
    gDlgScriptNodeBlockingDefault.store(blocking, std::memory_order_relaxed);
}

bool GetDlgScriptNodeBlockingDefault() { return gDlgScriptNodeBlockingDefault.load(std::memory_order_relaxed); }

void SetDlgDebuggingMode(bool on) { gDlgDebuggingMode.store(on, std::memory_order_relaxed); }

bool GetDlgDebuggingMode() { return gDlgDebuggingMode.load(std::memory_order_relaxed); }

void ForgetDlgSystemVersion() { gDlgSystemVersion = -1; }
