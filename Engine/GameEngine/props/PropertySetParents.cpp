#include "GameEngine/props/PropertySet.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/props/PropertySetInternal.h"
#include "GameEngine/resource/HandleObjectInfo.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>
#include <vector>

using namespace PropertySetInternal;

namespace {

// The set's name for messages: a copy, since one message may name two sets and the decimal text lives in
// one buffer per thread.
String SetName(PropertySet* set) {
    HandleObjectInfo* record = set->GetHandleObjectInfo();
    return record ? record->GetObjectName().AsString() : String("(unnamed)");
}

// Does the handle name the set: the set its record holds, or the record the set is attached to (a set being
// loaded has its record before the record publishes it)?
bool NamesSet(const Handle<PropertySet>& handle, PropertySet* set) {
    HandleObjectInfo* record = handle.GetHandleObjectInfo();
    if (record && record == set->GetHandleObjectInfo()) return true;
    return PropertySet::LoadedSet(handle) == set;
}

// Is target the set itself or anywhere in its parent chains?
bool ChainsReach(PropertySet* set, PropertySet* target, int32_t depth, ChainVisit& visit) {
    if (set == target) return true;
    if (!visit.Enter(set)) return false;
    if (depth >= PropertySet::kMaxParentDepth) {
        ReportDepthLimit();
        return false;
    }
    for (const Handle<PropertySet>& parent : set->GetParentList()) {
        if (NamesSet(parent, target)) return true;
        if (PropertySet* p = PropertySet::LoadedSet(parent))
            if (ChainsReach(p, target, depth + 1, visit)) return true;
    }
    return false;
}

// Numbers of any width convert to one another as numbers: the conversion operations convert only a few
// pairs of them.
template <class T>
bool ReadNumber(const void* from, MetaClassDescription* type, T& out) {
    auto read = [&](auto tag) {
        using U = decltype(tag);
        if (type != TypeDescriptionOf<U>()) return false;
        U value;
        std::memcpy(&value, from, sizeof value);
        out = static_cast<T>(value);
        return true;
    };
    return read(bool{}) || read((signed char){}) || read((unsigned char){}) || read(short{}) ||
           read((unsigned short){}) || read(int{}) || read((unsigned int){}) || read(long{}) ||
           read((unsigned long){}) || read(float{}) || read(double{});
}

bool ConvertNumber(void* to, MetaClassDescription* toType, const void* from, MetaClassDescription* fromType) {
    double real = 0.0;
    long integer = 0;
    if (!ReadNumber(from, fromType, real) || !ReadNumber(from, fromType, integer)) return false;
    const bool fromReal = fromType == TypeDescriptionOf<float>() || fromType == TypeDescriptionOf<double>();
    auto write = [&](auto tag) {
        using U = decltype(tag);
        if (toType != TypeDescriptionOf<U>()) return false;
        const U value = fromReal ? static_cast<U>(real) : static_cast<U>(integer);
        std::memcpy(to, &value, sizeof value);
        return true;
    };
    if (toType == TypeDescriptionOf<float>() || toType == TypeDescriptionOf<double>()) {
        if (toType == TypeDescriptionOf<float>()) {
            const float value = static_cast<float>(real);
            std::memcpy(to, &value, sizeof value);
        } else {
            std::memcpy(to, &real, sizeof real);
        }
        return true;
    }
    if (fromReal && !(real > -9.3e18 && real < 9.3e18)) return false;
    return write(bool{}) || write((signed char){}) || write((unsigned char){}) || write(short{}) ||
           write((unsigned short){}) || write(int{}) || write((unsigned int){}) || write(long{}) ||
           write((unsigned long){});
}

bool IsDirectParent(PropertySet* set, PropertySet* parent) {
    for (const Handle<PropertySet>& entry : set->GetParentList())
        if (PropertySet::LoadedSet(entry) == parent) return true;
    return false;
}

} // namespace

bool PropertySet::WouldMakeCycle(PropertySet* parent) {
    // A parent without parents of its own (the top of a line being built) reaches nothing but itself.
    if (parent == this) return true;
    if (parent->mParentList.empty()) return false;
    ChainVisit visit;
    return ChainsReach(parent, this, 0, visit);
}

bool PropertySet::AddParent(const Handle<PropertySet>& parent, bool notifyKeys, bool checkDuplicateChild,
                            bool atFront, bool linkEmbedded) {
    PropertySet* set = LoadedSet(parent);
    if (!set) return true;
    if (WouldMakeCycle(set)) {
        ConsoleMessage(1, "PropertySet", "Parent %s of set %s refused: the set would inherit from itself",
                       SetName(set).c_str(), SetName(this).c_str());
        return false;
    }
    // HasParent with the set loaded above.
    if (!mParentList.empty())
        if (ChainVisit visit; HasParentInChains(parent, set, true, 0, visit)) return false;

    try {
        if (atFront)
            mParentList.push_front(parent);
        else
            mParentList.push_back(parent);
    } catch (const std::bad_alloc&) {
        ConsoleMessage(1, "PropertySet", "Out of memory: parent %s not added", SetName(set).c_str());
        return false;
    }
    set->AddChild(this, parent, checkDuplicateChild);

    if (linkEmbedded) {
        MetaClassDescription* setType = TypeDescriptionOf<PropertySet>();
        std::vector<KeyInfo*> embeddedKeys;
        for (KeyInfo& key : mKeyMap)
            if (key.GetType() == setType) embeddedKeys.push_back(&key);
        for (KeyInfo* key : embeddedKeys) {
            PropertySet* embedded = static_cast<PropertySet*>(key->GetValue());
            PropertySet* inherited = set->GetEmbeddedPropertySet(key->mKeyName, true);
            if (!inherited || IsDirectParent(embedded, inherited)) continue;
            embedded->AddParent(inherited->GetHandleToSelf(), notifyKeys, checkDuplicateChild, atFront, true);
        }
    }

    // When the addition reaches nobody below (an agent's line of sets, which nothing listens through at that moment), its
    // check has taken the parents of the sets below as the keys' walk would, and no key can be heard.
    const bool reachedOthers = NotifyChange(eParentAdded, this, nullptr, notifyKeys);

    // The notifications below only mark callbacks of the keys pending; the one above has marked the
    // runtime sets below as modified already.
    if (notifyKeys && reachedOthers && NotificationReachesOthers(this, false, true)) {
        Set<Symbol> keys;
        set->GetKeys(keys, true);
        for (const Symbol& name : keys) {
            KeyInfo* info = FindKeyInfo(name, eSearchParents);
            if (info) NotifyKeyChanged(eKeyValueChanged, this, info);
        }
    }
    return true;
}

void PropertySet::RemoveParent(const Handle<PropertySet>& parent, int32_t keyMode, bool unlinkEmbedded) {
    PropertySet* set = LoadedSet(parent);
    if (!set) return;
    if (keyMode == 2) keyMode = eRemoveKeysFromParent;

    std::vector<Symbol> keysFromParent;
    if (keyMode == eRemoveKeysFromParent)
        for (const KeyInfo& key : mKeyMap)
            if (ChainVisit visit; KeyOriginInChains(key.mKeyName, 0, visit) == set) keysFromParent.push_back(key.mKeyName);

    set->RemoveChild(this);
    const HandleObjectInfo* record = parent.GetHandleObjectInfo();
    ForgetParkedChild(this, record);
    mParentList.remove_if([&](const Handle<PropertySet>& entry) {
        return entry.GetHandleObjectInfo() == record || entry == parent || LoadedSet(entry) == set;
    });

    for (const Symbol& name : keysFromParent) RemoveKey(name);

    if (unlinkEmbedded) {
        MetaClassDescription* setType = TypeDescriptionOf<PropertySet>();
        std::vector<KeyInfo*> embeddedKeys;
        for (KeyInfo& key : mKeyMap)
            if (key.GetType() == setType) embeddedKeys.push_back(&key);
        for (KeyInfo* key : embeddedKeys) {
            PropertySet* embedded = static_cast<PropertySet*>(key->GetValue());
            PropertySet* inherited = set->GetEmbeddedPropertySet(key->mKeyName, true);
            if (inherited && IsDirectParent(embedded, inherited))
                embedded->RemoveParent(inherited->GetHandleToSelf(), eKeepKeys, true);
        }
    }

    NotifyKeyChanged(eParentsChanged, this, nullptr);
}

bool PropertySet::HasParent(const Handle<PropertySet>& handle, bool recursive) {
    PropertySet* target = LoadedSet(handle);
    if (target == this) return true;
    // A set without parents (one whose line is being built) has no chains to look through.
    if (mParentList.empty()) return false;
    if (recursive) {
        // Most chains are single lines (an agent's own, transient, runtime and record sets, then its class and
        // a module's set): followed in a loop. At a set of several parents, or after kParentLineLength sets (a line
        // that leads back into itself), the general walk takes over from the start and answers the same.
        // As in FindInParents, each step goes on to the parent the set noted and only compares it with the
        // one its list leads to, so the loads of the list node and record stay off the step's path.
        MetaClassDescription* const setType = SetTypeDescription();
        PropertySet* set = this;
        for (int32_t steps = 0; steps < kParentLineLength; ++steps) {
            const auto first = set->mParentList.begin();
            if (first == set->mParentList.end()) return false;
            if (std::next(first) != set->mParentList.end()) break;
            PropertySet* next = set->LineParent(*first, setType);
            if (*first == handle) return true;
            if (!next) return false;
            if (next == target) return true;
            set = next;
        }
    }
    ChainVisit visit;
    return HasParentInChains(handle, target, recursive, 0, visit);
}

bool PropertySet::HasParentInChains(const Handle<PropertySet>& handle, PropertySet* target, bool recursive,
                                    int32_t depth, ChainVisit& visit) {
    if (!visit.Enter(this)) return false;
    for (const Handle<PropertySet>& entry : mParentList) {
        if (entry == handle) return true;
        if (target && LoadedSetInline(entry) == target) return true;
    }
    if (!recursive || mParentList.empty()) return false;
    if (depth >= kMaxParentDepth) {
        ReportDepthLimit();
        return false;
    }
    for (const Handle<PropertySet>& entry : mParentList)
        if (PropertySet* set = LoadedSetInline(entry))
            if (set->HasParentInChains(handle, target, true, depth + 1, visit)) return true;
    return false;
}

void PropertySet::GetParents(Set<Handle<PropertySet>>& parents, bool recursive) {
    ChainVisit visit;
    ParentsInChains(parents, recursive, 0, visit);
}

void PropertySet::ParentsInChains(Set<Handle<PropertySet>>& parents, bool recursive, int32_t depth,
                                  ChainVisit& visit) {
    if (!visit.Enter(this)) return;
    if (recursive && depth >= kMaxParentDepth && !mParentList.empty()) {
        ReportDepthLimit();
        return;
    }
    for (const Handle<PropertySet>& entry : mParentList) {
        PropertySet* set = LoadedSet(entry);
        if (!set) continue;
        bool added = false;
        try {
            added = parents.insert(entry).second;
        } catch (const std::bad_alloc&) {
            return;
        }
        // A set reached by two paths is walked once.
        if (added && recursive) set->ParentsInChains(parents, true, depth + 1, visit);
    }
}

void PropertySet::ClearParents() {
    ForgetParkedChild(this, nullptr);
    if (mParentList.empty()) return;
    for (const Handle<PropertySet>& entry : mParentList) {
        HandleObjectInfo* record = entry.GetHandleObjectInfo();
        // Only parents already in memory know this set as a child; nothing is loaded for this.
        if (!record || record->GetTypeDescription() != TypeDescriptionOf<PropertySet>()) continue;
        if (PropertySet* set = static_cast<PropertySet*>(record->GetObject())) set->RemoveChild(this);
    }
    mParentList.clear();
    NotifyKeyChanged(eParentsChanged, this, nullptr);
}

bool PropertySet::MoveParentToFront(const Handle<PropertySet>& parent) {
    PropertySet* set = LoadedSet(parent);
    if (!set || set == this || !IsDirectParent(this, set)) return false;
    Handle<PropertySet> keep(parent);
    mParentList.remove_if([&](const Handle<PropertySet>& entry) { return entry == keep || LoadedSet(entry) == set; });
    try {
        mParentList.push_front(keep);
    } catch (const std::bad_alloc&) {
        // The node of a removed entry went back to the same pool a moment ago: this does not happen in
        // practice, and the parent is then merely lost from the front.
        ConsoleMessage(1, "PropertySet", "Out of memory: parent %s dropped", SetName(set).c_str());
        set->RemoveChild(this);
        return false;
    }
    return true;
}

bool PropertySet::HasEmbeddedParent() {
    for (const Handle<PropertySet>& entry : mParentList)
        if (PropertySet* set = LoadedSet(entry))
            if (set->HasFlags(eEmbeddedSet)) return true;
    return false;
}

void PropertySet::AddChild(PropertySet* child, const Handle<PropertySet>& self, bool checkDuplicate) {
    if (checkDuplicate && child != this)
        for (PropertySet* listed : mChildren)
            if (listed == child) return;
    if (!mpHandleObjectInfo) SetHandleObjectInfo(self.GetHandleObjectInfo());
    try {
        mChildren.push_back(child);
    } catch (const std::bad_alloc&) {
        ConsoleMessage(1, "PropertySet", "Out of memory: child of set %s not registered", SetName(this).c_str());
        return;
    }
    // While the set has children its record stays locked, so that the object cache keeps it.
    if (!mpChildLockRecord && mpHandleObjectInfo) {
        mpChildLockRecord = mpHandleObjectInfo;
        mpChildLockRecord->ModifyLockCount(+1);
    }
}

void PropertySet::RemoveChild(PropertySet* child) {
    mChildren.remove(child);
    if (mChildren.empty() && mpChildLockRecord) {
        HandleObjectInfo* record = mpChildLockRecord;
        mpChildLockRecord = nullptr;
        record->ModifyLockCount(-1);
    }
}

void PropertySet::DetachChildren() {
    if (mChildren.empty()) return;
    std::vector<PropertySet*> children(mChildren.begin(), mChildren.end());
    const Handle<PropertySet> self(mpHandleObjectInfo);
    for (PropertySet* child : children) {
        child->RemoveParent(self, eKeepKeys, false);
        // A child that could not find this set through the record still lets go of it.
        RemoveChild(child);
    }
}

// ---- Children of a reloaded set -------------------------------------------------------------------------

namespace {

// Children whose parent set was replaced by a reload of its record, waiting for the record's next set.
struct ParkedChild {
    const HandleObjectInfo* mpRecord;
    PropertySet* mpChild;
};

std::vector<ParkedChild>& ParkedChildren() {
    static std::vector<ParkedChild>* list = new std::vector<ParkedChild>;
    return *list;
}

bool ListsRecord(const PropertySet* child, const HandleObjectInfo* record) {
    for (const Handle<PropertySet>& entry : child->GetParentList())
        if (entry.GetHandleObjectInfo() == record) return true;
    return false;
}

} // namespace

bool PropertySetInternal::ParkChildrenOfReplacedSet(PropertySet* set) {
    HandleObjectInfo* record = set->GetHandleObjectInfo();
    if (!record || set->HasFlags(PropertySet::eGeneratedRecord) || record->GetObject() != set ||
        !record->HasAnyFlag(HandleObjectInfo::eLoading))
        return false;
    const std::vector<PropertySet*> children(set->GetChildren().begin(), set->GetChildren().end());
    for (PropertySet* child : children) {
        bool parked = false;
        try {
            ParkedChildren().push_back({record, child});
            parked = true;
        } catch (const std::bad_alloc&) {
            ConsoleMessage(1, "PropertySet", "Out of memory: child of reloaded set %s drops it", SetName(set).c_str());
        }
        if (!parked) child->RemoveParent(Handle<PropertySet>(record), PropertySet::eKeepKeys, false);
        set->RemoveChild(child);
    }
    return true;
}

void PropertySetInternal::AdoptParkedChildren(PropertySet* set, HandleObjectInfo* record) {
    std::vector<ParkedChild>& parked = ParkedChildren();
    if (parked.empty()) return;
    std::vector<PropertySet*> children;
    for (auto it = parked.begin(); it != parked.end();) {
        if (it->mpRecord != record) {
            ++it;
            continue;
        }
        try {
            children.push_back(it->mpChild);
        } catch (const std::bad_alloc&) {
            ConsoleMessage(1, "PropertySet", "Out of memory: a child of set %s is not registered", SetName(set).c_str());
        }
        it = parked.erase(it);
    }
    if (children.empty()) return;
    // Not made before it is needed: a handle released here would retire a transient record that is still
    // being attached.
    const Handle<PropertySet> self(record);
    // A child that let go of the record meanwhile no longer inherits from it.
    for (PropertySet* child : children)
        if (child != set && ListsRecord(child, record)) set->AddChild(child, self, true);
}

void PropertySetInternal::ForgetParkedChild(PropertySet* child, const HandleObjectInfo* record) {
    std::vector<ParkedChild>& parked = ParkedChildren();
    if (parked.empty()) return;
    parked.erase(std::remove_if(parked.begin(), parked.end(),
                                [&](const ParkedChild& entry) {
                                    return entry.mpChild == child && (!record || entry.mpRecord == record);
                                }),
                 parked.end());
}

void PropertySet::LinkToParents() {
    DropParentLoops();
    const List<Handle<PropertySet>> parents(mParentList);
    for (const Handle<PropertySet>& entry : parents)
        if (PropertySet* set = LoadedSet(entry)) set->AddChild(this, entry, false);
}

void PropertySet::DropParentLoops() {
    // A stored parent list may name the set itself, or sets that inherit from it. A set given its record
    // before any parent (every set made at run time) has nothing to check and no list to copy.
    if (mParentList.empty()) return;
    const List<Handle<PropertySet>> parents(mParentList);
    for (const Handle<PropertySet>& entry : parents) {
        PropertySet* set = LoadedSet(entry);
        bool loop = NamesSet(entry, this);
        if (!loop && set) {
            ChainVisit visit;
            loop = ChainsReach(set, this, 0, visit);
        }
        if (!loop) continue;
        HandleObjectInfo* record = entry.GetHandleObjectInfo();
        ConsoleMessage(1, "PropertySet", "Parent %s of set %s dropped: the set would inherit from itself",
                       record ? record->GetObjectName().AsString().c_str() : "(unnamed)", SetName(this).c_str());
        if (set && set != this) set->RemoveChild(this);
        ForgetParkedChild(this, record);
        mParentList.remove_if([&](const Handle<PropertySet>& e) {
            return (record && e.GetHandleObjectInfo() == record) || (set && LoadedSet(e) == set);
        });
    }
}

PropertySet* PropertySet::KeyOwner(const Symbol& key, bool lookInOwnMap) {
    // Every key change asks this of each child set it reaches, and most chains are single lines (an agent's
    // own set, its transient set, its runtime set, its scene record): followed in a loop, with the sets
    // entered kept on the stack. A set of several parents or a long chain takes the general walk from the
    // start, which answers the same (it looks at, and loads, the same parents in the same order).
    if (lookInOwnMap && FindKey(key)) return this;
    const PropertySet* entered[kParentLineLength];
    int32_t count = 0;
    entered[count++] = this;
    PropertySet* set = this;
    for (;;) {
        if (set->mParentList.empty()) return nullptr;
        if (count >= kParentLineLength || std::next(set->mParentList.begin()) != set->mParentList.end()) break;
        PropertySet* next = LoadedSet(set->mParentList.front());
        if (!next) return nullptr;
        for (int32_t i = 0; i < count; ++i)
            if (entered[i] == next) return nullptr;
        entered[count++] = next;
        if (next->FindKey(key)) return next;
        set = next;
    }
    ChainVisit visit;
    return KeyOwnerInChains(key, lookInOwnMap, 0, visit);
}

PropertySet* PropertySet::KeyOwnerInChains(const Symbol& key, bool lookInOwnMap, int32_t depth, ChainVisit& visit) {
    if (!visit.Enter(this)) return nullptr;
    if (lookInOwnMap && FindKey(key)) return this;
    if (mParentList.empty()) return nullptr;
    if (depth >= kMaxParentDepth) {
        ReportDepthLimit();
        return nullptr;
    }
    for (const Handle<PropertySet>& entry : mParentList)
        if (PropertySet* set = LoadedSet(entry))
            if (PropertySet* owner = set->KeyOwnerInChains(key, true, depth + 1, visit)) return owner;
    return nullptr;
}

Handle<PropertySet> PropertySet::GetKeyOwnerHandle(const Symbol& key, bool lookInOwnMap) {
    PropertySet* owner = KeyOwner(key, lookInOwnMap);
    return owner ? owner->GetHandleToSelf() : Handle<PropertySet>();
}

PropertySet* PropertySet::KeyOriginInChains(const Symbol& key, int32_t depth, ChainVisit& visit) {
    if (!visit.Enter(this)) return nullptr;
    if (depth < kMaxParentDepth) {
        for (const Handle<PropertySet>& entry : mParentList) {
            PropertySet* set = LoadedSet(entry);
            ChainVisit search;
            if (!set || !set->ExistInChains(key, depth + 1, search)) continue;
            // The most distant definition on the first path that has the key.
            if (set->ExistKeyInParents(key))
                if (PropertySet* origin = set->KeyOriginInChains(key, depth + 1, visit)) return origin;
            return set;
        }
    } else if (!mParentList.empty()) {
        ReportDepthLimit();
    }
    return FindKey(key) ? this : nullptr;
}

Handle<PropertySet> PropertySet::GetKeyOriginHandle(const Symbol& key) {
    ChainVisit visit;
    PropertySet* origin = KeyOriginInChains(key, 0, visit);
    return origin ? origin->GetHandleToSelf() : Handle<PropertySet>();
}

void PropertySet::ImportKeysValuesAndParents(PropertySet& source, bool recurse, bool importParents,
                                             const Handle<PropertySet>& filter, bool overwrite) {
    ChainVisit visit;
    ImportInChains(source, recurse, importParents, LoadedSet(filter), overwrite, 0, visit);
}

void PropertySet::ImportInChains(PropertySet& source, bool recurse, bool importParents, PropertySet* filter,
                                 bool overwrite, int32_t depth, ChainVisit& visit) {
    if (&source == this || !visit.Enter(&source)) return;
    if (!source.HasFlags(eGeneratedSet)) {
        // Names first: storing a value may run callbacks that change the source.
        std::vector<Symbol> names;
        for (const KeyInfo& key : source.mKeyMap)
            if (key.GetType()) names.push_back(key.mKeyName);
        for (const Symbol& name : names) {
            KeyInfo* from = source.FindKey(name);
            if (!from || !from->GetType()) continue;
            if (filter && !filter->ExistKey(name, true)) continue;
            if (overwrite) {
                KeyInfo* to = nullptr;
                PropertySet* owner = nullptr;
                FindKeyInfo(name, &to, &owner, eSearchCreate);
                if (to) to->SetValue(owner, from->GetValue(), from->GetType());
            } else if (!ExistKey(name, true)) {
                SetKeyValue(name, from->GetValue(), from->GetType(), true);
            }
        }
    }

    if (!recurse && !importParents) return;
    if (depth >= kMaxParentDepth) {
        ReportDepthLimit();
        return;
    }
    const List<Handle<PropertySet>> parents(source.mParentList);
    for (const Handle<PropertySet>& entry : parents) {
        PropertySet* set = LoadedSet(entry);
        // The source's own values win over those of its parents.
        if (recurse && set) ImportInChains(*set, true, importParents, filter, false, depth + 1, visit);
        if (importParents && set && !set->HasFlags(eGeneratedSet) && !IsDirectParent(this, set) &&
            (!filter || filter == set))
            AddParent(entry, false, false, false, false);
    }
}

bool PropertySet::ImportMissingKeysAndTypes(PropertySet& source) {
    if (source.HasFlags(eGeneratedSet) || &source == this) return false;
    std::vector<Symbol> names;
    for (const KeyInfo& key : source.mKeyMap)
        if (key.GetType()) names.push_back(key.mKeyName);

    bool changed = false;
    for (const Symbol& name : names) {
        KeyInfo* from = source.FindKey(name);
        if (!from || !from->GetType()) continue;
        MetaClassDescription* type = from->GetType();
        KeyInfo* seen = FindKeyInfo(name, eSearchParents);
        if (seen && seen->GetType() == type) continue;

        PropertyValue converted;
        const void* value = from->GetValue();
        if (seen && seen->GetType() && converted.SetData(nullptr, type)) {
            MetaConvertData data{seen->GetValue(), seen->GetType()};
            // A type's own conversion may know only a few sources; the default one converts numbers. A value
            // that neither can convert gives way to the source's.
            MetaOperationFn own = type->GetOperation(MetaOperation_Convert);
            MetaOperationFn fallback = MetaGetDefaultOperation(MetaOperation_Convert);
            if ((own && own(converted.GetData(), type, nullptr, &data) == eMetaOp_Succeed) ||
                (fallback && fallback != own && fallback(converted.GetData(), type, nullptr, &data) == eMetaOp_Succeed) ||
                ConvertNumber(converted.GetData(), type, seen->GetValue(), seen->GetType()))
                value = converted.GetData();
        }
        KeyInfo* to = nullptr;
        PropertySet* owner = nullptr;
        FindKeyInfo(name, &to, &owner, eSearchCreate);
        if (!to) continue;
        to->SetValue(owner, value, type);
        changed = true;
    }
    return changed;
}
