#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>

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

    // The blank id: the Symbol of the empty text (0). No id generator runs in the engine: every object that
    // asks for a new id gets this one until a loaded file gives it its own.
    void Clear() { mID = Symbol(""); }

    friend bool operator==(const DlgObjID&, const DlgObjID&) = default;
    friend auto operator<=>(const DlgObjID& a, const DlgObjID& b) { return a.mID <=> b.mID; }

    Symbol mID;
};

// 64-bit keys (Symbol, DlgObjID) as two 32-bit words, low word first.
inline uint32_t Key64Low(uint64_t key) { return static_cast<uint32_t>(key); }
inline uint32_t Key64High(uint64_t key) { return static_cast<uint32_t>(key >> 32); }
// The order of every ordered container keyed by a 64-bit key: the high words decide, unsigned, then the
// low words, unsigned; that is the order of the unsigned 64-bit value.
inline bool Key64Less(uint64_t a, uint64_t b) {
    if (Key64High(a) != Key64High(b)) return Key64High(a) < Key64High(b);
    return Key64Low(a) < Key64Low(b);
}
inline bool Key64NotEqual(uint64_t a, uint64_t b) { return Key64High(a) != Key64High(b) || Key64Low(a) != Key64Low(b); }
inline bool Key64Less(const Symbol& a, const Symbol& b) { return Key64Less(a.GetCRC(), b.GetCRC()); }
inline bool Key64Less(const DlgObjID& a, const DlgObjID& b) { return Key64Less(a.mID, b.mID); }
inline bool Key64NotEqual(const DlgObjID& a, const DlgObjID& b) { return Key64NotEqual(a.mID.GetCRC(), b.mID.GetCRC()); }
inline void Key64Clear(Symbol& key) { key = Symbol(""); }
inline void Key64Clear(DlgObjID& key) { key.Clear(); }

// Key64Less's order, in one comparison of the whole value.
struct DlgObjIDLess {
    bool operator()(const DlgObjID& a, const DlgObjID& b) const { return a.mID.GetCRC() < b.mID.GetCRC(); }
};

// The hash of the id maps: the low word alone (equality still compares both words). Noexcept and cheap, so
// the maps keep no hash code beside each key: smaller nodes, one cache line less per look-up.
struct Key64LowWordHash {
    size_t operator()(const DlgObjID& key) const noexcept { return Key64Low(key.mID.GetCRC()); }
    size_t operator()(const Symbol& key) const noexcept { return Key64Low(key.GetCRC()); }
};

// The hash maps keyed by 64-bit ids: the Dlg's indexes and the legacy dialogs' maps.
template <class V>
using DlgObjIDHashMap = std::unordered_map<DlgObjID, V, Key64LowWordHash>;
template <class V>
using SymbolHashMap = std::unordered_map<Symbol, V, Key64LowWordHash>;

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
