#pragma once

#include <cstdint>

#include "GameEngine/core/Symbol.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"

struct MetaClassDescription;
struct MetaMemberEntry;

// The 64-bit id of a dialog object. Stored data names objects by id, never by address.
struct DlgObjID {
    // "No object": an empty link, the end of a chain, a missing parent. Not 0: the Symbol of
    // "_*_**_TheEnd_**_*_", kept as its CRC so that ids made during static initialisation get it too.
    static constexpr uint64_t kNoIDCrc = 0x988D0903F713877Bull;
    static const DlgObjID NoID;

    DlgObjID() : mID(kNoIDCrc) {}
    explicit DlgObjID(const Symbol& id) : mID(id) {}

    // The blank id: the Symbol of the empty text (0).
    void Clear() { mID = Symbol(""); }

    friend bool operator==(const DlgObjID&, const DlgObjID&) = default;
    friend auto operator<=>(const DlgObjID& a, const DlgObjID& b) { return a.mID <=> b.mID; }

    Symbol mID;
};

// The base of every dialog object that carries an id. Derived classes answer GetMetaClassDescription and
// GetObjectPointer for the whole object, so generic code reaches the complete object from this part.
class DlgObjIDOwner {
public:
    DlgObjIDOwner() = default;
    explicit DlgObjIDOwner(const DlgObjID& id) : mDlgObjID(id) {}
    DlgObjIDOwner(const DlgObjIDOwner&) = default;
    DlgObjIDOwner& operator=(const DlgObjIDOwner&) = default;
    virtual ~DlgObjIDOwner() = default;

    virtual MetaClassDescription* GetMetaClassDescription() const;
    virtual void* GetObjectPointer() { return this; }

    DlgObjID* GetID() { return &mDlgObjID; }

    // Id 31: clears the object's own id, then every member's ids (each member's operation 31, else the
    // walk of its members); 1 when no member failed.
    static int32_t MetaOperation_ClearDlgObjIDs(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                                void* userData);

    DlgObjID mDlgObjID;
};

template <>
struct MetaTypeName<DlgObjID> {
    static constexpr auto kName = MetaName("DlgObjID");
};
template <>
struct MetaTypeSetUp<DlgObjID> {
    static void Describe(MetaTypeBuilder<DlgObjID>& b);
};
template <>
struct MetaTypeName<DlgObjIDOwner> {
    static constexpr auto kName = MetaName("DlgObjIDOwner");
};
template <>
struct MetaTypeSetUp<DlgObjIDOwner> {
    static void Describe(MetaTypeBuilder<DlgObjIDOwner>& b);
};
