#pragma once

#include <array>
#include <cstdint>

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/dlg/model/DlgDescribed.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/resource/Handle.h"
#include "GameEngine/resource/UID.h"

class DlgNode;
class DlgChild;
class DlgObjectPropsOwner;
class ResourceConcreteLocation;

// The project's default property sets of dialog objects, by the class of object they apply to. Copies clone
// the groups.
class DlgObjectPropsMap : public UID::Generator {
public:
    // Which objects a group applies to, besides the node class ids (1 to 18) and child class ids (100 to 106).
    enum GroupCategory : int32_t {
        eGroupCatAll = 1000,
        eGroupCatAllNodes = 1001,
        eGroupCatAllChildren = 1002,
        eGroupCatFolders = 1003,
    };

    class GroupDefinition : public UID::Owner {
    public:
        MetaClassDescription* GetMetaClassDescription() const override;
        void* GetObjectPointer() override { return this; }

        int32_t mVer = 2;
        int32_t mGroupCat = eGroupCatAll;
        Handle<PropertySet> mhProps;
    };

    DlgObjectPropsMap() = default;
    DlgObjectPropsMap(const DlgObjectPropsMap& other);
    DlgObjectPropsMap& operator=(const DlgObjectPropsMap& other);
    ~DlgObjectPropsMap() override { Clear(); }

    MetaClassDescription* GetMetaClassDescription() const override;
    void* GetObjectPointer() override { return this; }

    // A new group at the end (category 1000, version 2, no set) with the map's next id; null when out of memory.
    GroupDefinition* AddGroup();
    // Deletes every group and starts the ids from 1 again.
    void Clear();
    int32_t GetNumGroups() const { return mGroups.GetSize(); }
    GroupDefinition* GetGroup(int32_t index) const { return mGroups[index].Get(); }

    // Append the sets of the groups, in order, that apply to the object; true when one was appended.
    bool CollectForNode(DlgNode& node, DCArray<Handle<PropertySet>>& out) const;
    bool CollectForChild(DlgChild& child, DCArray<Handle<PropertySet>>& out) const;
    bool CollectForFolder(DlgObjectPropsOwner& folder, DCArray<Handle<PropertySet>>& out) const;

    // Id 74: writing first orders the groups by the 64-bit name of their set (a set named twice is kept
    // once); then an int32 count and the groups. Reading replaces every group; groups stored without an id
    // get the map's next ids.
    static int32_t MetaOperation_StreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                               void* userData);

    DCArray<Ptr<GroupDefinition>> mGroups;

private:
    bool Collect(int32_t specific, int32_t everyOfKind, DCArray<Handle<PropertySet>>& out) const;
};

// The project's dialog settings ("dialog_system_settings.dss"): the default sets of user and production
// properties.
class DlgSystemSettings {
public:
    // A new settings object has one user group: every child inherits the choice presentation set.
    DlgSystemSettings();
    DlgSystemSettings(const DlgSystemSettings&) = default;
    DlgSystemSettings& operator=(const DlgSystemSettings&) = default;

    // The map of a property kind: user (1) or production (2); null for any other kind.
    DlgObjectPropsMap* GetPropsMap(int32_t kind);

    DlgObjectPropsMap mPropsMapUser;
    DlgObjectPropsMap mPropsMapProduction;
};

inline constexpr const char kDlgSystemSettingsFile[] = "dialog_system_settings.dss";
inline constexpr const char kDlgChoicePresentationFile[] = "module_dlg_choice_presentation.prop";
inline constexpr const char kDlgProjectFile[] = "project_dlg.prop";
inline constexpr const char kDlgProjectIDKey[] = "Dialog Project ID";
inline constexpr const char kDlgChoiceDisplayTextKey[] = "Choice Display Text";
inline constexpr const char kDlgChoiceIconKey[] = "Choice Icon";

Handle<DlgSystemSettings> GetDlgSystemSettingsHandle();
// The props map of a kind in the project's settings, loading them when needed; null when the settings are
// missing or the kind has no map.
DlgObjectPropsMap* DlgFindDefaultPropsMap(int32_t kind);
// While one lives on its thread, DlgFindDefaultPropsMap there asks for the settings once, at the first look-up,
// and keeps the answer: a tree's second pass looks up the defaults of every node, child and folder it holds.
// Scopes nest; each keeps its own answer.
class DlgDefaultPropsScope {
public:
    DlgDefaultPropsScope();
    ~DlgDefaultPropsScope();
    DlgDefaultPropsScope(const DlgDefaultPropsScope&) = delete;
    DlgDefaultPropsScope& operator=(const DlgDefaultPropsScope&) = delete;

    // The innermost scope of this thread, or null.
    static DlgDefaultPropsScope* Current();
    // The settings, asked for on the first call only; null when they are missing.
    DlgSystemSettings* Settings();

private:
    DlgDefaultPropsScope* mpOuter;
    Handle<DlgSystemSettings> mhSettings;
    DlgSystemSettings* mpSettings = nullptr;
    bool mbAsked = false;
};
// The handle of "module_dlg_choice_presentation.prop" (its record is made when missing).
Handle<PropertySet> GetDlgChoicePresentationProps();
// Makes the set the preferences name under "Choice Presentation Properties" (parents searched) the only
// parent of the presentation set, which is loaded on demand. A value that is no Handle<PropertySet>, or a
// set that does not load, changes nothing.
void RefreshDlgChoicePresentationParent(PropertySet* preferences);
// The change callback of "Choice Presentation Properties": the same with the key's new value, which the
// preferences already hold.
void OnChoicePresentationPropertiesChanged(const Handle<PropertySet>& properties);

// The 28 empty module files of dialog objects, then the three files with preset keys.
inline constexpr std::array<const char*, 28> gDlgModulePropFiles = {
    "module_dlgProps_all.prop",           "module_dlgProps_allNodes.prop",   "module_dlgProps_allChildren.prop",
    "module_dlgProps_CancelChoices.prop", "module_dlgProps_Choices.prop",    "module_dlgProps_Chore.prop",
    "module_dlgProps_Conditional.prop",   "module_dlgProps_Exchange.prop",   "module_dlgProps_Exit.prop",
    "module_dlgProps_Idle.prop",          "module_dlgProps_Jump.prop",       "module_dlgProps_Logic.prop",
    "module_dlgProps_Notes.prop",         "module_dlgProps_Script.prop",     "module_dlgProps_Sequence.prop",
    "module_dlgProps_Start.prop",         "module_dlgProps_Text.prop",       "module_dlgProps_Wait.prop",
    "module_dlgProps_Marker.prop",        "module_dlgProps_Parallel.prop",   "module_dlgProps_StoryBoard.prop",
    "module_dlgProps_Choice.prop",        "module_dlgProps_PreChoice.prop",  "module_dlgProps_PostChoice.prop",
    "module_dlgProps_Case.prop",          "module_dlgProps_Element.prop",    "module_dlgProps_PElement.prop",
    "module_dlgProps_Folder.prop",
};
inline constexpr const char kDlgScriptOutputFile[] = "module_dlgProps_ScriptOutput.prop";
inline constexpr const char kDlgOutputIndexFile[] = "module_dlgProps_OutputIndex.prop";
inline constexpr const char kDlgOutdatedChoreFile[] = "module_dlgProps_OutdatedChore.prop";

// Writes the dialog module files a writable location lacks (empty sets, through the property-file writer)
// and brings the three preset files up to date. False when a file could not be written.
bool CreateDlgModulePropFiles(ResourceConcreteLocation* location);
// The defaults of "module_dlg_choice_presentation.prop" ("Choice Display Text", "Choice Icon") and of
// "project_dlg.prop", through the writer.
bool CreateDlgChoicePresentationPropFile(ResourceConcreteLocation* location);
bool CreateDlgProjectPropFile(ResourceConcreteLocation* location);

DLG_DESCRIBED(DlgObjectPropsMap::GroupDefinition, "DlgObjectPropsMap::GroupDefinition")
DLG_DESCRIBED(DlgObjectPropsMap, "DlgObjectPropsMap")
DLG_DESCRIBED(DlgSystemSettings, "DlgSystemSettings")
