#pragma once

#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/stream/Blowfish.h"
#include "GameEngine/stream/DataStream.h"
#include "GameEngine/stream/ResourceAddress.h"

#include <cstdint>
#include <utility>

// What handle records ask of the code around them: the locations that hold resources, the object cache, the
// asynchronous load queue and the preferences. Each of those installs its part at start-up (and takes it away
// at shutdown); without them records behave as if nothing answers: no location is found, nothing is queued, no
// pressure is relieved. The resource operations (load 25, save 68, attach 72, detach 73, destroy 76) are
// the types' own or the defaults plugged into the meta operations.

class HandleObjectInfo;
class MetaStream;
class ResourceConcreteLocation;

// The location code's side. Locations are owned by their registries: the count only counts, nothing is
// deleted when it reaches 0, so a lookup may answer a bare pointer.
struct HandleLocationServices {
    // The concrete location that holds the name, found through the logical locations; null when none.
    ResourceConcreteLocation* (*mpLocateConcrete)(const Symbol& name) = nullptr;
    // The registered concrete location whose own address equals the given location address; null when none.
    ResourceConcreteLocation* (*mpFindByAddress)(const ResourceAddress& locationAddress) = nullptr;
    // The location's own address.
    ResourceAddress (*mpGetAddress)(const ResourceConcreteLocation* location) = nullptr;
    // Adds delta to the location's count.
    void (*mpModifyRefCount)(ResourceConcreteLocation* location, int32_t delta) = nullptr;
    // The text of a name the location holds; empty when it holds none of that name.
    String (*mpGetResourceName)(ResourceConcreteLocation* location, const Symbol& name) = nullptr;

    // Null uninstalls.
    static void Install(const HandleLocationServices* services);
    static const HandleLocationServices* Get();

    static ResourceConcreteLocation* LocateConcrete(const Symbol& name);
    static ResourceConcreteLocation* FindByAddress(const ResourceAddress& locationAddress);
    // The empty address for a null location or before the location code is installed.
    static ResourceAddress AddressOf(const ResourceConcreteLocation* location);
    static void ModifyRefCount(ResourceConcreteLocation* location, int32_t delta);
    // A resource's name as console messages show it: its text when the location knows it or a Symbol was
    // made from it, else the Symbol's number after a '#'.
    static String NameForMessage(ResourceConcreteLocation* location, const Symbol& name);
};

// A counted pointer to a concrete location: one word, counted through the location services.
class ConcreteLocationRef {
public:
    ConcreteLocationRef() = default;
    ConcreteLocationRef(std::nullptr_t) {}
    explicit ConcreteLocationRef(ResourceConcreteLocation* location) { Assign(location); }
    ConcreteLocationRef(const ConcreteLocationRef& other) { Assign(other.mpLocation); }
    ConcreteLocationRef(ConcreteLocationRef&& other) noexcept : mpLocation(std::exchange(other.mpLocation, nullptr)) {}
    ~ConcreteLocationRef() { Clear(); }

    ConcreteLocationRef& operator=(const ConcreteLocationRef& other) {
        Assign(other.mpLocation);
        return *this;
    }
    ConcreteLocationRef& operator=(ConcreteLocationRef&& other) noexcept {
        if (this != &other) {
            ResourceConcreteLocation* old = std::exchange(mpLocation, std::exchange(other.mpLocation, nullptr));
            if (old) HandleLocationServices::ModifyRefCount(old, -1);
        }
        return *this;
    }
    ConcreteLocationRef& operator=(std::nullptr_t) {
        Clear();
        return *this;
    }

    // The new location is counted before the old one is let go.
    void Assign(ResourceConcreteLocation* location) {
        if (location) HandleLocationServices::ModifyRefCount(location, +1);
        ResourceConcreteLocation* old = std::exchange(mpLocation, location);
        if (old) HandleLocationServices::ModifyRefCount(old, -1);
    }
    void Clear() {
        ResourceConcreteLocation* old = std::exchange(mpLocation, nullptr);
        if (old) HandleLocationServices::ModifyRefCount(old, -1);
    }

    ResourceConcreteLocation* Get() const { return mpLocation; }
    explicit operator bool() const { return mpLocation != nullptr; }
    friend bool operator==(const ConcreteLocationRef& a, const ConcreteLocationRef& b) {
        return a.mpLocation == b.mpLocation;
    }

private:
    ResourceConcreteLocation* mpLocation = nullptr;
};

// The user data of operation 25 (locate, test or load a resource). Records fill the kind, the name, the
// location and, when given, the key; the operation fills the rest.
struct ResourceLoadRequest {
    enum Kind : int32_t { eLocate = 0, eExists = 1, eLoad = 2 };

    // Holds the shared default cipher, which a given key replaces.
    ResourceLoadRequest();

    int32_t mKind = eLocate;
    Symbol mName;
    ConcreteLocationRef mpLocation; // filled in by the operation when null
    Ptr<DataStream> mpStream;       // opened by the operation (kind 2), released once a meta stream owns it
    Ptr<Blowfish> mpKey;            // key for enciphered streams
    void* mpObject = nullptr;       // the new object (kind 2)
    uint64_t mBytesRead = 0;        // what the object's bytes took in the stream (kind 2)
    bool mbExists = false;          // kind 1, and kind 2 when a stream could be opened
    // What a loader that found the object by a name known only by its hash calls it in messages ("line 4 of
    // the language databases"); empty when the name's text says it.
    String mNameForMessage;
};

// The user data of operation 68 (save a loaded resource to its location).
struct ResourceSaveRequest {
    HandleObjectInfo* mpRecord = nullptr;
    Symbol mName;
    ConcreteLocationRef mpLocation;
    uint8_t mFlags = 0; // handed to the meta stream that opens for writing
};

// The object cache, the asynchronous load queue and the engine's preferences.
struct HandleRecordHooks {
    // The object cache relieves memory pressure before a load (extra pressure, callers pass 0).
    void (*mpCheckMemoryPressure)(uint32_t extra) = nullptr;
    // Keeps the game alive during long loads; called by every load and unload.
    void (*mpLoadThrottle)() = nullptr;
    // Installed while the asynchronous load queue exists: finishes the record's pending entry now.
    void (*mpFinishPendingLoad)(HandleObjectInfo* record) = nullptr;
    // Installed while the asynchronous load queue exists: queues the record from a thread other than the
    // main thread (the stream is the one being read, or null).
    void (*mpQueueFromStream)(MetaStream* stream, HandleObjectInfo* record) = nullptr;
    // The record of the preferences handle is saved through the engine's preference writer.
    bool (*mpIsPreferencesRecord)(const HandleObjectInfo* record) = nullptr;
    bool (*mpSavePreferences)() = nullptr;

    static void Install(const HandleRecordHooks* hooks);
    static const HandleRecordHooks& Get();
};
