/*
 * Keeps two process-wide pointers, one to the location services and one to the record hooks, and
 * forwards calls through them. Install publishes a table with a release store and Get reads it
 * with an acquire load, so a thread that sees the pointer also sees the functions filled in before
 * it. Only the pointer is kept, so an installed table must outlive its use.
 */
#include "GameEngine/resource/HandleObjectInfoServices.h"

#include <atomic>

namespace {

std::atomic<const HandleLocationServices*> gpLocationServices{nullptr};
std::atomic<const HandleRecordHooks*> gpRecordHooks{nullptr};
// Its members are all null, so callers of Get need no test of the reference but must test the hook
// they want.
const HandleRecordHooks kNoHooks;

} // namespace

void HandleLocationServices::Install(const HandleLocationServices* services) {
    gpLocationServices.store(services, std::memory_order_release);
}

const HandleLocationServices* HandleLocationServices::Get() {
    return gpLocationServices.load(std::memory_order_acquire);
}

ResourceConcreteLocation* HandleLocationServices::LocateConcrete(const Symbol& name) {
    // The pointer is read once: an uninstall between the test and the call cannot turn it null
    // here.
    const HandleLocationServices* services = Get();
    return services && services->mpLocateConcrete ? services->mpLocateConcrete(name) : nullptr;
}

ResourceConcreteLocation* HandleLocationServices::FindByAddress(const ResourceAddress& locationAddress) {
    const HandleLocationServices* services = Get();
    return services && services->mpFindByAddress ? services->mpFindByAddress(locationAddress) : nullptr;
}

ResourceAddress HandleLocationServices::AddressOf(const ResourceConcreteLocation* location) {
    const HandleLocationServices* services = Get();
    if (!location || !services || !services->mpGetAddress) return ResourceAddress();
    return services->mpGetAddress(location);
}

void HandleLocationServices::ModifyRefCount(ResourceConcreteLocation* location, int32_t delta) {
    const HandleLocationServices* services = Get();
    if (location && services && services->mpModifyRefCount) services->mpModifyRefCount(location, delta);
}

String HandleLocationServices::NameForMessage(ResourceConcreteLocation* location, const Symbol& name) {
    const HandleLocationServices* services = Get();
    // A record made from a stored name alone carries no location: the one that holds the name knows its text.
    if (!location && services && services->mpLocateConcrete && !name.IsEmpty()) location = services->mpLocateConcrete(name);
    if (location && services && services->mpGetResourceName) {
        String text = services->mpGetResourceName(location, name);
        // An empty text means that the location does not hold the name, so the Symbol's own names
        // are tried next.
        if (!text.empty()) return text;
    }
    // A name any Symbol was made from prints as its text; only a name never seen as text prints as its CRC.
    if (const char* known = name.FindName()) return String(known);
    return String("#") + name.ToDecimalText();
}

ResourceLoadRequest::ResourceLoadRequest() : mpKey(GetDefaultBlowfish()) {}

void HandleRecordHooks::Install(const HandleRecordHooks* hooks) {
    gpRecordHooks.store(hooks, std::memory_order_release);
}

const HandleRecordHooks& HandleRecordHooks::Get() {
    const HandleRecordHooks* hooks = gpRecordHooks.load(std::memory_order_acquire);
    return hooks ? *hooks : kNoHooks;
}
