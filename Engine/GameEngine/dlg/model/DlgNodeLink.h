#pragma once

#include <cstdint>

#include "GameEngine/dlg/DlgObjID.h"

// The chain-context types a link requires of its target.
enum DlgChainContextType : int32_t {
    eDlgCCUnspecified = 1,
    eDlgCCAction = 2,
    eDlgCCData = 3,
};

// A reference to another dialog object by id, with the chain-context type the target must have. Stored data
// never holds addresses: nodes name their neighbours, children their chain, sets their owner through links.
class DlgNodeLink : public DlgObjIDOwner {
public:
    DlgNodeLink() = default;
    DlgNodeLink(const DlgObjID& id, int32_t requiredType) : DlgObjIDOwner(id), mRequiredCCType(requiredType) {}
    DlgNodeLink(const DlgNodeLink&) = default;
    DlgNodeLink& operator=(const DlgNodeLink&) = default;
    ~DlgNodeLink() override = default;

    MetaClassDescription* GetMetaClassDescription() const override;
    void* GetObjectPointer() override { return this; }

    bool IsEmpty() const { return mDlgObjID == DlgObjID::NoID; }

    // Id 31: a link's id names another object and is never reset.
    static int32_t MetaOperation_ClearDlgObjIDs(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                                void* userData);

    int32_t mRequiredCCType = eDlgCCUnspecified;
};

// The start of a chain of nodes: its own id and the link to the chain's first node. Every child is one.
class DlgChainHead : public DlgObjIDOwner {
public:
    explicit DlgChainHead(bool newID = false) {
        if (newID) mDlgObjID.Clear();
    }
    DlgChainHead(const DlgChainHead&) = default;
    DlgChainHead& operator=(const DlgChainHead&) = default;
    ~DlgChainHead() override = default;

    MetaClassDescription* GetMetaClassDescription() const override;
    void* GetObjectPointer() override { return this; }

    DlgNodeLink mLink;
};

template <>
struct MetaTypeName<DlgNodeLink> {
    static constexpr auto kName = MetaName("DlgNodeLink");
};
template <>
struct MetaTypeSetUp<DlgNodeLink> {
    static void Describe(MetaTypeBuilder<DlgNodeLink>& b);
};
template <>
struct MetaTypeName<DlgChainHead> {
    static constexpr auto kName = MetaName("DlgChainHead");
};
template <>
struct MetaTypeSetUp<DlgChainHead> {
    static void Describe(MetaTypeBuilder<DlgChainHead>& b);
};
