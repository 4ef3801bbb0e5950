/*
 * Holds up to three property sets behind a word of kind bits and carries them through copying,
 * streaming and checksums. The bits are streamed as an ordinary member, and they then decide which
 * sets follow in the stream. Sets without own keys are hidden during writing and checksumming, so
 * creating one on demand changes neither result. The owner class keeps a set's parents equal to
 * the defaults its virtual GetDefaultProps collects, and after reading it does so for the user set
 * before the finish operation goes on.
 */
#include "GameEngine/dlg/model/DlgObjectProps.h"

#include "GameEngine/dlg/model/DlgSystemSettings.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/meta/MetaStateChecksum.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/meta/MetaTrivialOperations.h"

#include <optional>

namespace {

// Entry i is the kind kept in slot i, the inverse of SlotOf; the loops below rely on both using
// the same order, which is also the stored order.
constexpr int32_t kKinds[3] = {eDlgPropsUser, eDlgPropsProduction, eDlgPropsAux};

// Runs the operation PropertySet registers for the id, or the fallback when it registers none. The
// member argument is null because the set is reached through a plain pointer, not a described
// member.
int32_t SetOperation(PropertySet* set, int32_t id, MetaOperationFn fallback, void* userData) {
    MetaClassDescription* type = TypeDescriptionOf<PropertySet>();
    MetaOperationFn fn = type->GetOperation(id);
    return (fn ? fn : fallback)(set, type, nullptr, userData);
}

// While props are written or checksummed, the sets without keys of their own are not there.
class HiddenEmptySets {
public:
    // Takes a snapshot of flags and pointers before hiding anything. With user and aux sets
    // present the flags are 5; if the aux set has no keys, slot 2 becomes null and the flags read
    // 1 until the destructor puts 5 back.
    explicit HiddenEmptySets(DlgObjectProps& props) : mProps(props), mFlags(props.mFlags) {
        for (int32_t i = 0; i < 3; ++i) {
            mpSets[i] = props.mpProps[i];
            if (props.mpProps[i] && props.mpProps[i]->GetNumKeys(false) == 0) {
                // The set is only unhooked, not deleted; mpSets keeps the sole pointer to it until
                // the destructor runs.
                props.mpProps[i] = nullptr;
                props.mFlags.Clear(uint32_t(kKinds[i]));
            }
        }
    }
    // Puts back all three pointers and the flags on every way out of the scope. Sets or flags
    // changed while the guard lives would be overwritten here.
    ~HiddenEmptySets() {
        for (int32_t i = 0; i < 3; ++i) mProps.mpProps[i] = mpSets[i];
        mProps.mFlags = mFlags;
    }
    HiddenEmptySets(const HiddenEmptySets&) = delete;
    HiddenEmptySets& operator=(const HiddenEmptySets&) = delete;

private:
    DlgObjectProps& mProps;
    Flags mFlags;
    PropertySet* mpSets[3];
};

} // namespace

// ---- DlgObjectProps -----------------------------------------------------------------------------------------

int32_t DlgObjectProps::SlotOf(int32_t kind) {
    // Kinds are single bits (1, 2, 4) and slots are indices (0, 1, 2). A combination such as 3 is
    // no kind and gives -1, which callers must check before indexing.
    switch (kind) {
        case eDlgPropsUser: return 0;
        case eDlgPropsProduction: return 1;
        case eDlgPropsAux: return 2;
        default: return -1;
    }
}

DlgObjectProps::DlgObjectProps(const DlgObjectProps& other) { *this = other; }

// Self-assignment has to leave early, since Clear would delete the very sets about to be copied.
// The flags are rebuilt from the sets actually cloned rather than copied from the other object.
DlgObjectProps& DlgObjectProps::operator=(const DlgObjectProps& other) {
    if (&other == this) return *this;
    Clear();
    for (int32_t i = 0; i < 3; ++i) {
        if (!other.mpProps[i]) continue;
        mpProps[i] = new PropertySet(*other.mpProps[i]);
        if (mpProps[i]) mFlags.Set(uint32_t(kKinds[i]));
    }
    return *this;
}

// The slot check comes first so that a combined value such as 3 answers false instead of testing
// two bits at once.
bool DlgObjectProps::HasProps(int32_t kind) const { return SlotOf(kind) >= 0 && mFlags.Test(uint32_t(kind)); }

PropertySet* DlgObjectProps::GetProps(int32_t kind) {
    const int32_t slot = SlotOf(kind);
    if (slot < 0) return nullptr;
    // Asking for a valid kind creates its set, so code that only wants to know whether one exists
    // should call HasProps.
    if (!mpProps[slot]) mpProps[slot] = new PropertySet();
    if (mpProps[slot]) mFlags.Set(uint32_t(kind));
    return mpProps[slot];
}

void DlgObjectProps::DeleteProps(int32_t kind) {
    const int32_t slot = SlotOf(kind);
    if (slot < 0) return;
    delete mpProps[slot];
    mpProps[slot] = nullptr;
    mFlags.Clear(uint32_t(kind));
}

// Parents do not count: a set that only inherits is dropped too, along with its parent list.
void DlgObjectProps::DropPropsIfEmpty(int32_t kind) {
    const int32_t slot = SlotOf(kind);
    if (slot >= 0 && mpProps[slot] && mpProps[slot]->GetNumKeys(false) == 0) DeleteProps(kind);
}

void DlgObjectProps::Clear() {
    for (int32_t kind : kKinds) DeleteProps(kind);
}

int32_t DlgObjectProps::MetaOperation_StreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                                    void* userData) {
    auto* props = static_cast<DlgObjectProps*>(object);
    MetaStream& stream = *static_cast<MetaStream*>(userData);
    const bool writing = stream.mMode == eMetaStream_Write;
    // Declared at function scope so that the hiding lasts through the flags and the sets and ends
    // on any return. When reading it stays empty, and keyless sets are really deleted instead.
    std::optional<HiddenEmptySets> hidden;
    if (writing)
        hidden.emplace(*props);
    else
        for (int32_t kind : kKinds) props->DropPropsIfEmpty(kind);
    // Streams mFlags, the one described member. When writing, the hidden sets' bits are already
    // cleared, so the stored flags match the sets that follow.
    int32_t answer = MetaDefaultStreamMembers(object, type, member, userData);
    if (answer != eMetaOp_Succeed) return answer;
    // Bits outside 7 announce sets this code cannot read. Stored flags of 9 leave 8 after masking:
    // the error is reported, the flags are cut to 1 and reading stops before any set.
    if (!writing && (props->mFlags.Bits() & ~uint32_t(eDlgPropsUser | eDlgPropsProduction | eDlgPropsAux))) {
        stream.ReadError("Stored dialog properties name unknown kinds (%#x)", props->mFlags.Bits());
        props->mFlags.Clear(~uint32_t(eDlgPropsUser | eDlgPropsProduction | eDlgPropsAux));
        return eMetaOp_Fail;
    }
    // Sets the stream does not name must not survive a read into an object already in use. Stored
    // flags of 5 delete the production set, while existing user and aux sets are read into in
    // place.
    if (!writing)
        for (int32_t kind : kKinds)
            if (!props->mFlags.Test(uint32_t(kind))) props->DeleteProps(kind);
    for (int32_t kind : kKinds) {
        if (!props->mFlags.Test(uint32_t(kind))) continue;
        // When reading, GetProps makes the set if the slot is empty; when writing, nothing may be
        // created, so the slot is used directly.
        PropertySet* set = writing ? props->mpProps[SlotOf(kind)] : props->GetProps(kind);
        if (!set) return 3;
        // A failing set does not end the loop; the remaining sets are still streamed and the
        // failure is kept for the final answer.
        if (SetOperation(set, MetaOpId::MetaOperation_StreamMembers, &MetaDefaultStreamMembers, userData) != eMetaOp_Succeed)
            answer = eMetaOp_Fail;
    }
    return answer;
}

int32_t DlgObjectProps::MetaOperation_StreamFinish(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                                   void* userData) {
    auto* props = static_cast<DlgObjectProps*>(object);
    int32_t answer = MetaDefaultStreamFinish(object, type, member, userData);
    for (PropertySet* set : props->mpProps)
        if (set && SetOperation(set, MetaOpId::MetaOperation_StreamFinish, &MetaDefaultStreamFinish, userData) != eMetaOp_Succeed)
            answer = eMetaOp_Fail;
    return answer;
}

int32_t DlgObjectProps::MetaOperation_StateChecksum(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                                    void* userData) {
    auto* props = static_cast<DlgObjectProps*>(object);
    // Hiding keyless sets here gives an object the same checksum whether or not such a set was
    // ever made.
    HiddenEmptySets hidden(*props);
    const int32_t answer = MetaDefaultStateChecksum(object, type, member, userData);
    for (PropertySet* set : props->mpProps)
        if (set) SetOperation(set, MetaOpId::MetaOperation_StateChecksum, &MetaDefaultStateChecksum, userData);
    return answer;
}

// ---- DlgObjectPropsOwner ------------------------------------------------------------------------------------

void DlgObjectPropsOwner::SyncDefaultProps(int32_t kind) {
    DCArray<Handle<PropertySet>> defaults;
    GetDefaultProps(kind, defaults);
    SyncDefaultProps(kind, defaults);
}

// Works in two passes, first removing parents that are not defaults, then adding the defaults that
// are missing.
void DlgObjectPropsOwner::SyncDefaultProps(int32_t kind, const DCArray<Handle<PropertySet>>& defaults) {
    if (mDlgObjectProps.HasProps(kind)) {
        PropertySet* set = mDlgObjectProps.GetProps(kind);
        // Unwanted parents are gathered first, so that none is removed while the loop is still
        // walking the parent list.
        DCArray<Handle<PropertySet>> stale;
        for (const Handle<PropertySet>& parent : set->GetParentList()) {
            bool wanted = false;
            for (const Handle<PropertySet>& d : defaults) wanted = wanted || d == parent;
            if (!wanted) stale.Push(parent);
        }
        for (const Handle<PropertySet>& parent : stale) set->RemoveParent(parent, PropertySet::eKeepKeys, false);
    }
    // Without defaults no set is created; one that already existed has lost its parents above.
    if (defaults.IsEmpty()) return;
    PropertySet* set = mDlgObjectProps.GetProps(kind);
    if (!set) return;
    for (const Handle<PropertySet>& d : defaults)
        if (!set->HasParent(d, true)) set->AddParent(d, false, false, false, false);
}

int32_t DlgObjectPropsOwner::MetaOperation_StreamFinish(void* object, MetaClassDescription* type,
                                                        MetaMemberEntry* member, void* userData) {
    const MetaStream& stream = *static_cast<MetaStream*>(userData);
    if (stream.mMode != eMetaStream_Write) {
        // Reached through the description of the owner part: the virtual call finds the whole object.
        static_cast<DlgObjectPropsOwner*>(object)->SyncDefaultProps(eDlgPropsUser);
    }
    // Runs after the sync, so the user set already has its default parents when the finish
    // operation goes on to the members.
    return MetaDefaultStreamFinish(object, type, member, userData);
}

// ---- Descriptions -------------------------------------------------------------------------------------------

void MetaTypeSetUp<DlgObjectProps>::Describe(MetaTypeBuilder<DlgObjectProps>& b) {
    // Only the flags are described; the set pointers are left to the three operations registered
    // below, which visit the sets themselves.
    b.Member("mFlags", &DlgObjectProps::mFlags, 0x20);
    b.Operation(MetaOperation_StreamMembers, &DlgObjectProps::MetaOperation_StreamMembers);
    b.Operation(MetaOperation_StreamFinish, &DlgObjectProps::MetaOperation_StreamFinish);
    b.Operation(MetaOperation_StateChecksum, &DlgObjectProps::MetaOperation_StateChecksum);
    b.Operation(MetaOperation_Reserved4, &MetaOpSucceed);
}

void MetaTypeSetUp<DlgObjectPropsOwner>::Describe(MetaTypeBuilder<DlgObjectPropsOwner>& b) {
    b.AddFlags(8);
    b.Member("mDlgObjectProps", &DlgObjectPropsOwner::mDlgObjectProps);
    b.Operation(MetaOperation_StreamFinish, &DlgObjectPropsOwner::MetaOperation_StreamFinish);
}
