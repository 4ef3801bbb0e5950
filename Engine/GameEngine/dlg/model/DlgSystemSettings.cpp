#include "GameEngine/dlg/model/DlgSystemSettings.h"

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/dlg/model/DlgNode.h"
#include "GameEngine/dlg/model/DlgPolymorphic.h"
#include "GameEngine/dlg/model/DlgSystem.h"
#include "GameEngine/lang/LanguageResProxy.h"
#include "GameEngine/meta/CoreTypeDeclarations.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/meta/MetaTrivialOperations.h"
#include "GameEngine/props/PropertySetFromLocation.h"
#include "GameEngine/render/RxTexture.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/resource/ResourceConcreteLocation.h"
#include "GameEngine/stream/ResourceAddress.h"

#include <algorithm>
#include <map>

// ---- DlgObjectPropsMap --------------------------------------------------------------------------------------

MetaClassDescription* DlgObjectPropsMap::GroupDefinition::GetMetaClassDescription() const {
    return TypeDescriptionOf<DlgObjectPropsMap::GroupDefinition>();
}

MetaClassDescription* DlgObjectPropsMap::GetMetaClassDescription() const { return TypeDescriptionOf<DlgObjectPropsMap>(); }

DlgObjectPropsMap::DlgObjectPropsMap(const DlgObjectPropsMap& other) : UID::Generator(other) { *this = other; }

DlgObjectPropsMap& DlgObjectPropsMap::operator=(const DlgObjectPropsMap& other) {
    if (&other == this) return *this;
    Clear();
    if (mGroups.Reserve(other.mGroups.GetSize()))
        for (const Ptr<GroupDefinition>& group : other.mGroups)
            if (GroupDefinition* copy = EngineNew<GroupDefinition>(*group)) mGroups.Push(Ptr<GroupDefinition>(copy));
    miNextUniqueID = other.miNextUniqueID;
    return *this;
}

DlgObjectPropsMap::GroupDefinition* DlgObjectPropsMap::AddGroup() {
    if (mGroups.GetSize() == mGroups.GetCapacity() &&
        !mGroups.Reserve(mGroups.GetCapacity() + std::max(mGroups.GetSize(), 10)))
        return nullptr;
    GroupDefinition* group = EngineNew<GroupDefinition>();
    if (!group) return nullptr;
    group->miUniqueID = GetNextId(true);
    mGroups.Push(Ptr<GroupDefinition>(group));
    return group;
}

void DlgObjectPropsMap::Clear() {
    for (Ptr<GroupDefinition>& group : mGroups) EngineDelete(group.Get());
    mGroups.Clear();
    Reset();
}

bool DlgObjectPropsMap::Collect(int32_t specific, int32_t everyOfKind, DCArray<Handle<PropertySet>>& out) const {
    bool any = false;
    for (const Ptr<GroupDefinition>& group : mGroups) {
        const int32_t cat = group->mGroupCat;
        if (cat == eGroupCatAll || cat == everyOfKind || (specific != 0 && cat == specific)) {
            out.Push(group->mhProps);
            any = true;
        }
    }
    return any;
}

bool DlgObjectPropsMap::CollectForNode(DlgNode& node, DCArray<Handle<PropertySet>>& out) const {
    return Collect(node.GetType(), eGroupCatAllNodes, out);
}

bool DlgObjectPropsMap::CollectForChild(DlgChild& child, DCArray<Handle<PropertySet>>& out) const {
    return Collect(child.GetType(), eGroupCatAllChildren, out);
}

bool DlgObjectPropsMap::CollectForFolder(DlgObjectPropsOwner&, DCArray<Handle<PropertySet>>& out) const {
    return Collect(0, eGroupCatFolders, out);
}

int32_t DlgObjectPropsMap::MetaOperation_StreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry*,
                                                       void* userData) {
    auto* map = static_cast<DlgObjectPropsMap*>(object);
    MetaStream& stream = *static_cast<MetaStream*>(userData);
    MetaClassDescription* groupType = TypeDescriptionOf<GroupDefinition>();
    MetaOperationFn streamGroup = groupType->GetOperation(MetaOpId::MetaOperation_StreamMembers);
    if (!streamGroup) streamGroup = &MetaDefaultStreamMembers;

    if (stream.mMode == eMetaStream_Write) {
        // One group per set, in the order of the sets' 64-bit names.
        std::map<uint64_t, Ptr<GroupDefinition>> ordered;
        for (Ptr<GroupDefinition>& group : map->mGroups) {
            auto [at, added] = ordered.emplace(group->mhProps.GetObjectName().GetCRC(), group);
            if (!added) EngineDelete(group.Get());
        }
        map->mGroups.Clear();
        for (auto& [name, group] : ordered) map->mGroups.Push(group);
        int32_t count = map->mGroups.GetSize();
        if (!stream.Value32(&count)) return eMetaOp_Fail;
        int32_t answer = eMetaOp_Succeed;
        for (Ptr<GroupDefinition>& group : map->mGroups)
            if (streamGroup(group.Get(), groupType, nullptr, userData) != eMetaOp_Succeed) answer = eMetaOp_Fail;
        return answer;
    }

    map->Clear();
    int32_t count = 0;
    if (!stream.Value32(&count)) return eMetaOp_Fail;
    if (!DlgStoredCountFits(stream, count, std::max<uint64_t>(MetaMinimumStoredBytes(groupType, &stream), 1), type))
        return eMetaOp_Fail;
    if (!map->mGroups.Reserve(count)) return 3;
    for (int32_t i = 0; i < count; ++i) {
        GroupDefinition* group = EngineNew<GroupDefinition>();
        if (!group) return 3;
        map->mGroups.Push(Ptr<GroupDefinition>(group));
        if (streamGroup(group, groupType, nullptr, userData) != eMetaOp_Succeed) return eMetaOp_Fail;
        if (group->miUniqueID == UID::kInvalidId) group->miUniqueID = map->GetNextId(true);
    }
    return eMetaOp_Succeed;
}

// ---- DlgSystemSettings --------------------------------------------------------------------------------------

DlgSystemSettings::DlgSystemSettings() {
    const Handle<PropertySet> presentation = GetDlgChoicePresentationProps();
    if (!presentation.GetHandleObjectInfo() ||
        !HandleObjectInfoTable::Contains(ResourceAddress(Symbol(kDlgChoicePresentationFile))))
        return;
    if (DlgObjectPropsMap::GroupDefinition* group = mPropsMapUser.AddGroup()) {
        group->mGroupCat = DlgObjectPropsMap::eGroupCatAllChildren;
        group->mhProps = presentation;
    }
}

DlgObjectPropsMap* DlgSystemSettings::GetPropsMap(int32_t kind) {
    if (kind == 1) return &mPropsMapUser;
    if (kind == 2) return &mPropsMapProduction;
    return nullptr;
}

Handle<DlgSystemSettings> GetDlgSystemSettingsHandle() {
    static const Symbol name(kDlgSystemSettingsFile);
    Handle<DlgSystemSettings> handle;
    handle.SetObjectInfoFromAddress(ResourceAddress(name),
                                    TypeDescriptionOf<DlgSystemSettings>());
    return handle;
}

namespace {
thread_local DlgDefaultPropsScope* tDefaultPropsScope = nullptr;
} // namespace

DlgDefaultPropsScope::DlgDefaultPropsScope() : mpOuter(tDefaultPropsScope) { tDefaultPropsScope = this; }

DlgDefaultPropsScope::~DlgDefaultPropsScope() { tDefaultPropsScope = mpOuter; }

DlgDefaultPropsScope* DlgDefaultPropsScope::Current() { return tDefaultPropsScope; }

DlgSystemSettings* DlgDefaultPropsScope::Settings() {
    if (!mbAsked) {
        mbAsked = true;
        mhSettings = GetDlgSystemSettingsHandle();
        mpSettings = mhSettings.GetObjectIfPresent();
    }
    return mpSettings;
}

DlgObjectPropsMap* DlgFindDefaultPropsMap(int32_t kind) {
    if (kind != 1 && kind != 2) return nullptr;
    DlgSystemSettings* settings = nullptr;
    if (DlgDefaultPropsScope* scope = DlgDefaultPropsScope::Current())
        settings = scope->Settings();
    else
        settings = GetDlgSystemSettingsHandle().GetObjectIfPresent();
    return settings ? settings->GetPropsMap(kind) : nullptr;
}

Handle<PropertySet> GetDlgChoicePresentationProps() {
    Handle<PropertySet> handle;
    handle.SetObjectInfoFromAddress(ResourceAddress(Symbol(kDlgChoicePresentationFile)),
                                    TypeDescriptionOf<PropertySet>());
    return handle;
}

void RefreshDlgChoicePresentationParent(PropertySet* preferences) {
    Handle<PropertySet> parent;
    if (preferences)
        preferences->GetKeyValue<Handle<PropertySet>>(Symbol(kDlgPrefChoicePresentationProps), parent,
                                                      PropertySet::eWithParents);
    OnChoicePresentationPropertiesChanged(parent);
}

void OnChoicePresentationPropertiesChanged(const Handle<PropertySet>& properties) {
    if (!properties.EnsureLoaded()) return;
    PropertySet* presentation = GetDlgChoicePresentationProps().GetObject();
    if (!presentation || presentation == properties.GetObject()) return;
    presentation->ClearParents();
    presentation->AddParent(properties, false, false, false, false);
}

// ---- Module files -------------------------------------------------------------------------------------------

bool CreateDlgModulePropFiles(ResourceConcreteLocation* location) {
    if (!location) return false;
    bool ok = true;
    for (const char* name : gDlgModulePropFiles) {
        if (location->HasResource(Symbol(name))) continue;
        PropertySet empty;
        ok = LoadPropertySetFromLocation(location, String(name), empty) && ok;
    }
    PropertySet scriptOutput;
    scriptOutput.SetKeyValue(Symbol("Include In Script Output"), true, true);
    ok = LoadPropertySetFromLocation(location, String(kDlgScriptOutputFile), scriptOutput) && ok;
    PropertySet outputIndex;
    outputIndex.SetKeyValue(Symbol("Output Index"), int32_t(10000), false);
    ok = LoadPropertySetFromLocation(location, String(kDlgOutputIndexFile), outputIndex) && ok;
    PropertySet outdatedChore;
    outdatedChore.SetKeyValue(Symbol("Chore Out Of Date"), false, true);
    outdatedChore.SetKeyValue(Symbol("Recently Updated"), false, true);
    ok = LoadPropertySetFromLocation(location, String(kDlgOutdatedChoreFile), outdatedChore) && ok;
    return ok;
}

bool CreateDlgChoicePresentationPropFile(ResourceConcreteLocation* location) {
    if (!location) return false;
    PropertySet defaults;
    defaults.SetKeyValue(Symbol(kDlgChoiceDisplayTextKey), LanguageResProxy(), true);
    defaults.SetKeyValue(Symbol(kDlgChoiceIconKey), Handle<RxTexture>(), true);
    return LoadPropertySetFromLocation(location, String(kDlgChoicePresentationFile), defaults);
}

bool CreateDlgProjectPropFile(ResourceConcreteLocation* location) {
    if (!location) return false;
    PropertySet defaults;
    defaults.SetKeyValue(Symbol("Dialog Debugging Mode"), false, true);
    defaults.SetKeyValue(Symbol("Choice Presentation Properties"), Handle<PropertySet>(), true);
    defaults.SetKeyValue(Symbol("Enable Dialog System 2.0"), false, true);
    defaults.SetKeyValue(Symbol(kDlgProjectIDKey), int32_t(0), true);
    return LoadPropertySetFromLocation(location, String(kDlgProjectFile), defaults);
}

// ---- Descriptions -------------------------------------------------------------------------------------------

void MetaTypeSetUp<DlgObjectPropsMap::GroupDefinition>::Describe(MetaTypeBuilder<DlgObjectPropsMap::GroupDefinition>& b) {
    b.Lifetime(&MetaLifetimeVirtual<DlgObjectPropsMap::GroupDefinition>::kTable);
    b.Base<UID::Owner>();
    b.Member("mGroupCat", &DlgObjectPropsMap::GroupDefinition::mGroupCat, 0x20);
    b.Member("mVer", &DlgObjectPropsMap::GroupDefinition::mVer, 0x20);
    b.Member("mhProps", &DlgObjectPropsMap::GroupDefinition::mhProps, 0x20);
    b.Operation(MetaOperation_Reserved4, &MetaOpSucceed);
}

void MetaTypeSetUp<DlgObjectPropsMap>::Describe(MetaTypeBuilder<DlgObjectPropsMap>& b) {
    b.Lifetime(&MetaLifetimeVirtual<DlgObjectPropsMap>::kTable);
    b.Operation(MetaOperation_StreamMembers, &DlgObjectPropsMap::MetaOperation_StreamMembers);
}

void MetaTypeSetUp<DlgSystemSettings>::Describe(MetaTypeBuilder<DlgSystemSettings>& b) {
    b.Extension("dss");
    b.Member("mPropsMapUser", &DlgSystemSettings::mPropsMapUser);
    b.Member("mPropsMapProduction", &DlgSystemSettings::mPropsMapProduction);
}
