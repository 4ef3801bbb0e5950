#pragma once

#include <cstdint>
#include <unordered_map>

#include "GameEngine/chore/Chore.h"
#include "GameEngine/chore/StyleGuide.h"
#include "GameEngine/chore/StyleGuideRef.h"
#include "GameEngine/containers/DArray.h"
#include "GameEngine/containers/DCArray.h"
#include "GameEngine/containers/Map.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaFlags.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"
#include "GameEngine/resource/Handle.h"

class DialogResource;
class PropertySet;
class Rule;
struct MetaClassDescription;
struct MetaMemberEntry;

using DialogStyleGuideMap = Map<String, StyleGuideRef>;
// Uses of language-resource ids by id, while one count runs.
using DialogLangResCounts = std::unordered_map<int32_t, int32_t>;

// What every element of an older dialog resource shares. The resource owns the elements in one table per
// class, keyed by id; elements name each other by those ids and reach each other through the resource, so
// an id that a damaged file lists but the table lacks is skipped by every walk.
class DialogBase {
public:
    enum ElemType : int32_t { eLine = 0, eExchange = 1, eItem = 2, eBranch = 3, eDialog = 4, eText = 5 };
    enum : uint32_t { eFlagHasRule = 0x1 };

    explicit DialogBase(DialogResource* resource);
    DialogBase(const DialogBase&) = delete;
    DialogBase& operator=(const DialogBase&) = delete;
    virtual ~DialogBase();

    // The element's overridable steps, in the order the family has always kept them. The base has no children,
    // lines or style guides of its own: its steps do nothing unless a kind overrides them.
    virtual Handle<PropertySet> GetDefaultPropertySet() = 0;
    virtual void RemoveChildren() {}
    virtual void CollectLangResIDs(DArray<int>& /*ids*/, bool /*skipOwn*/, bool /*recurse*/) {}
    // Every id the collect step above gathers adds one use: both walks stay the same by construction.
    void CountLangResIDs(DialogLangResCounts& counts, bool skipOwn, bool recurse);
    virtual String GetDisplayText(bool /*refresh*/) { return String(); }
    // A style guide handed down the tree: with rebuild, the resource recomputes the effective style guides of
    // its trees. No kind reads the guide or the number; dialogs and branches hand both to their children.
    virtual void ApplyStyleGuide(StyleGuide* guide, int32_t value, bool rebuild);
    virtual void CollectStyleGuides(const DialogStyleGuideMap& /*inherited*/) {}
    virtual bool TestRule() { return false; }
    virtual bool CheckUIDs() { return mUID != 0; }
    bool Move(bool earlier);
    virtual bool MoveChild(int32_t /*childID*/, bool /*earlier*/) { return true; }
    // The key under which the resource's table of this class holds the element; 0 when absent.
    virtual int32_t GetID() = 0;
    virtual void RefreshParentLinks() {}
    virtual MetaClassDescription* GetMetaClassDescription() const;
    virtual void* GetObjectPointer() { return this; }

    // Takes the resource (only when this element has none), the kind, the rule, the background chore and
    // the dependent branch; never the ids, style guides, descriptive name or task.
    void CopyFrom(const DialogBase& other);
    String GetOwnerResourceName() const;
    Handle<DialogResource> GetOwnerResourceHandle() const;
    DialogBase* GetParent() const;
    // A parent's chore is inherited, a grandparent's never.
    Handle<Chore> GetBackgroundChore(bool inherit);
    Rule* GetRule() const { return mpRule; }
    Rule& GetOrCreateRule();
    void DeleteRule();
    Flags GetFlags() const { return mFlags; }
    void NameRule();
    // Whether the first branch named mDependentVisBranch has a visible item that is no fallback. An element
    // met again while its own answer is still being worked out counts as not visible.
    bool IsDependentBranchVisible();
    // Own references first (the first of one style guide wins), then inherited ones under new keys.
    void MergeStyleGuides(const DialogStyleGuideMap& inherited, DialogStyleGuideMap& target);
    // The key of a reference in a style-guide map: the decimal text of its style guide's name CRC.
    static String StyleGuideKey(const StyleGuideRef& reference);

    DCArray<StyleGuideRef>* GetStyleGuides() const { return mpStyleGuides; }
    DCArray<StyleGuideRef>& GetOrCreateStyleGuides();
    DialogResource* GetResource() const { return mpResource; }
    void SetResource(DialogResource* resource) { mpResource = resource; }
    uint32_t GetParentUID() const { return mParentUID; }
    void SetParentUID(uint32_t uid) { mParentUID = uid; }

    static int32_t MetaOperation_StreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                               void* userData);
    static int32_t MetaOperation_StreamFinish(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                              void* userData);

    int32_t mDialogElemType = 0;
    String mDependentVisBranch;
    bool mbHasStyleGuides = false;
    uint32_t mUID = 0;
    String mDescriptiveName;
    Flags mFlags;
    uint32_t mTaskID = 0;
    Handle<Chore> mhBackgroundChore;

protected:
    // The rule goes when its conditions and actions are both empty: an empty rule is never written.
    void DropEmptyRule();

private:
    Rule* mpRule = nullptr;
    DCArray<StyleGuideRef>* mpStyleGuides = nullptr;
    uint32_t mParentUID = 0;
    DialogResource* mpResource = nullptr;
};

template <>
struct MetaTypeName<DialogBase> {
    static constexpr auto kName = MetaName("DialogBase");
};
template <>
struct MetaTypeSetUp<DialogBase> {
    static void Describe(MetaTypeBuilder<DialogBase>& b);
};

// A handle to one of the family's default property sets (made in memory by RegisterDefaultPropertySet).
Handle<PropertySet> DialogDefaultPropertySet(const char* name);
// Makes the five default property sets in memory, the item's with its run-time keys.
void DialogRegisterDefaultPropertySets();
