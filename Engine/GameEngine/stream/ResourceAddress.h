#pragma once

#include <cstdint>

#include "GameEngine/core/String.h"
#include "GameEngine/core/Symbol.h"

// Scheme kinds of a resource address; the text is what is written before the colon.
enum ResourceAddressScheme : int32_t {
    eResourceScheme_None = 0,
    eResourceScheme_Locator = 1,  // "locator": a bare name, found in whichever location holds it
    eResourceScheme_File = 2,     // "file": a file or folder of the local file system
    eResourceScheme_Http = 3,     // "http"
    eResourceScheme_Logical = 4,  // "logical": in, or the root of, a logical location such as "<User>/"
    eResourceScheme_OxCache = 5,  // "oxcache": the engine's in-memory cache
    eResourceScheme_OxArch = 6,   // "oxarch": an archive location or a resource inside one
    eResourceScheme_Bundle = 7,   // "bundle": a bundle location or a resource inside one
    eResourceScheme_WinExe = 8,   // "winexe": a program file or a resource inside it
    eResourceScheme_Ps3Save = 9,  // "ps3save": a console save container
    eResourceScheme_Memory = 10,  // "memory": exists only in memory
    eResourceScheme_Count = 11,
};

// The scheme text of a kind ("" for kind 0 and unknown kinds).
const char* ResourceSchemeName(int32_t kind);
// Kinds 1, 5, 9 and 10: the name stands alone and is always meaningful.
bool IsPlainNameScheme(int32_t kind);
// Kinds 2, 3, 4, 6, 7 and 8: the name is relative to the parent when there is one.
bool IsNestingScheme(int32_t kind);

// A text that holds none of '/', '<', '>', '*', '?' and '!'.
bool IsPlainResourceName(const String& text);
bool HasNoDoubleSlash(const String& text);

class ResourceAddress;
class ResourceAddressString;

// How an address that names no place by itself finds the concrete location that holds it. The location
// code installs these at start-up; without them such addresses resolve to the empty address. Each function
// fills the address of the concrete location and answers true, or answers false when there is none.
struct ResourceLocationLookup {
    // The concrete location that holds a resource name (asked of the root logical location).
    bool (*mpLocateConcrete)(const Symbol& name, ResourceAddress& locationAddress) = nullptr;
    // The concrete location registered under a logical location name such as "<User>/".
    bool (*mpFindConcreteByName)(const Symbol& name, ResourceAddress& locationAddress) = nullptr;
};

// The name of a resource, folder, archive or bundle: a scheme kind, a name and an optional parent address
// that the name is relative to. Parents are elements of the interned address set and are not owned: the
// pointer is a stable identity, so two addresses with equal parents hold the same pointer.
class ResourceAddress {
public:
    ResourceAddress() = default;
    explicit ResourceAddress(const Symbol& name) : mKind(eResourceScheme_Locator), mName(name) {}
    ResourceAddress(const Symbol& name, int32_t kind) : mKind(kind), mName(name) {}
    ResourceAddress(int32_t kind, const Symbol& name, const ResourceAddress* pParent)
        : mKind(kind), mName(name), mpParent(pParent) {}
    ResourceAddress(const ResourceAddressString& address);
    ResourceAddress(const String& text);
    ResourceAddress(const char* text);
    ResourceAddress(const String& text, int32_t defaultKind);
    ResourceAddress(const char* text, int32_t defaultKind);
    ResourceAddress(const ResourceAddress&) = default;
    ResourceAddress& operator=(const ResourceAddress&) = default;
    ~ResourceAddress() = default;

    int32_t GetKind() const { return mKind; }
    const ResourceAddress* GetParent() const { return mpParent; }
    // The stored name whatever the kind (GetName applies the rule of the scheme).
    const Symbol& GetRawName() const { return mName; }

    // Kinds 0, 1, 5, 9, 10: the name; nesting kinds: the name only when a parent is set.
    Symbol GetName() const;
    // Kind 0, or no name and no parent.
    bool IsEmpty() const;

    bool operator==(const ResourceAddress& other) const {
        return mKind == other.mKind && mName == other.mName && mpParent == other.mpParent;
    }
    bool operator!=(const ResourceAddress& other) const { return !(*this == other); }
    bool operator<(const ResourceAddress& other) const;

    // Names print as the decimal text of their Symbol: a Symbol keeps no text.
    String ToString() const;
    // False when the address or one up its parent chain is of kind 1 or 4.
    bool IsConcrete() const;
    bool IsLocationAddress() const;
    ResourceAddress Resolve() const;
    // The address of the named resource inside this location address; the empty address (reported on the
    // console) when this is not a location address.
    ResourceAddress Assign(const Symbol& name) const;
    ResourceAddress MakeContainerAddress(int32_t kind) const;
    // The interned location that holds the resolved address; the shared empty address for plain names.
    const ResourceAddress* GetLocationAddress() const;

    static ResourceAddress FromKindAndText(int32_t kind, const String& text, bool resolve);
    static const ResourceAddress* Intern(const ResourceAddress& address);
    static const ResourceAddress& Empty();

    static void InitializeInternedSet();
    static void ShutdownInternedSet();
    // Number of interned addresses (diagnostics and tests).
    static uint32_t InternedCount();

    static void SetLocationLookup(const ResourceLocationLookup* pLookup);
    static const ResourceLocationLookup* GetLocationLookup();

private:
    int32_t mKind = eResourceScheme_None;
    Symbol mName;
    const ResourceAddress* mpParent = nullptr;
};

// A resource address whose name is still text: what parsing fills and what is converted into a
// ResourceAddress. It is never made from a ResourceAddress, whose name text is not kept.
class ResourceAddressString {
public:
    ResourceAddressString() = default;
    ResourceAddressString(const String& text);
    ResourceAddressString(const char* text);
    ResourceAddressString(const String& text, int32_t defaultKind);
    ResourceAddressString(const char* text, int32_t defaultKind);
    ResourceAddressString(int32_t kind, const String& name, const ResourceAddress* pParent)
        : mKind(kind), mName(name), mpParent(pParent) {}

    // Fills this record from the first level of the text; answers the part that belongs to deeper levels.
    String ParseFirst(const String& text, int32_t defaultKind);
    void Parse(const String& text) { ParseFirst(text, eResourceScheme_Locator); }

    int32_t GetKind() const { return mKind; }
    const String& GetRawName() const { return mName; }
    const ResourceAddress* GetParent() const { return mpParent; }
    String GetName() const;

    ResourceAddress ToAddress() const { return ResourceAddress(*this); }
    bool operator==(const ResourceAddressString& other) const {
        return mKind == other.mKind && mName == other.mName && mpParent == other.mpParent;
    }
    bool operator!=(const ResourceAddressString& other) const { return !(*this == other); }
    bool operator<(const ResourceAddressString& other) const { return ToAddress() < other.ToAddress(); }

    ResourceAddressString Assign(const String& name) const;
    const ResourceAddress* GetLocationAddress() const { return ToAddress().GetLocationAddress(); }

    static String NormalizePath(const String& path);

private:
    // Reports the text and leaves the empty address.
    void Reject(const String& text);
    // The level parsers answer false for a text they reject; the caller reports the whole text.
    bool ParseFile(const String& path);
    bool ParseAbsolutePath(const String& path);
    bool ParseDrivePath(const String& text);
    bool ParseLogical(const String& path);
    bool ParseHttp(const String& path);
    // A folder: kind 2, no parent; entered into the interned set.
    void SetFolder(const String& folder);
    // A name inside the interned location {kind, parentName, no parent}.
    void SetNested(int32_t kind, const String& name, const String& parentName);
    // Takes the name of a resource inside a container from the rest of the text: up to its next '!'.
    void TakeNameFromRest(String& rest, const String& text);

    int32_t mKind = eResourceScheme_None;
    String mName;
    const ResourceAddress* mpParent = nullptr;
};
