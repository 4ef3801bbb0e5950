#pragma once

#include <cstdint>

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/dlg/model/DlgDescribed.h"
#include "GameEngine/meta/MetaFlags.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/resource/Handle.h"

// The kinds of a dialog object's own property sets; each has one bit in DlgObjectProps::mFlags.
enum DlgPropsKind : int32_t {
    eDlgPropsUser = 1,
    eDlgPropsProduction = 2,
    eDlgPropsAux = 4,
};

// Up to three property sets of a node, child or folder, each made on first need and owned. Copies clone
// the sets.
class DlgObjectProps {
public:
    DlgObjectProps() = default;
    DlgObjectProps(const DlgObjectProps& other);
    DlgObjectProps& operator=(const DlgObjectProps& other);
    ~DlgObjectProps() { Clear(); }

    bool HasProps(int32_t kind) const;
    // The kind's set, made empty when missing; null for a value that is no kind.
    PropertySet* GetProps(int32_t kind);
    void DeleteProps(int32_t kind);
    // Forgets the kind's set when it holds no keys of its own.
    void DropPropsIfEmpty(int32_t kind);
    void Clear();

    // Id 74: sets without keys of their own are not stored; "mFlags", then each stored set in kind order.
    // Writing leaves the object as it was. Ids 75 and 15 follow the sets the same way.
    static int32_t MetaOperation_StreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                               void* userData);
    static int32_t MetaOperation_StreamFinish(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                              void* userData);
    static int32_t MetaOperation_StateChecksum(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                               void* userData);

    static int32_t SlotOf(int32_t kind);

    PropertySet* mpProps[3] = {nullptr, nullptr, nullptr};
    Flags mFlags;
};

// The base of nodes, children and folders that carry property sets. Their user sets inherit the defaults the
// project's dialog settings name for their class.
class DlgObjectPropsOwner {
public:
    DlgObjectPropsOwner() = default;
    DlgObjectPropsOwner(const DlgObjectPropsOwner&) = default;
    DlgObjectPropsOwner& operator=(const DlgObjectPropsOwner&) = default;
    virtual ~DlgObjectPropsOwner() = default;

    // Appends the default sets of the kind that apply to this object.
    virtual void GetDefaultProps(int32_t kind, DCArray<Handle<PropertySet>>& defaults) = 0;

    // Makes the parents of the kind's set the defaults exactly: other parents go, missing defaults are added
    // (the set is made when there are defaults and it is missing). A set whose parents match is untouched.
    void SyncDefaultProps(int32_t kind);
    // The same with defaults already collected.
    void SyncDefaultProps(int32_t kind, const DCArray<Handle<PropertySet>>& defaults);

    // Id 75: reading brings the user set up to date with the defaults first (the settings load on demand).
    static int32_t MetaOperation_StreamFinish(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                              void* userData);

    DlgObjectProps mDlgObjectProps;
};

DLG_DESCRIBED(DlgObjectProps, "DlgObjectProps")
DLG_DESCRIBED(DlgObjectPropsOwner, "DlgObjectPropsOwner")
