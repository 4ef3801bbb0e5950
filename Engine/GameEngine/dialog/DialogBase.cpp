/*
 * Gives the elements of a dialog resource their shared behaviour: an optional rule, optional style
 * guides, an inherited background chore, visibility that hangs on another branch, and streaming.
 * The rule and the style-guide array are made on demand and owned by the element, while parents
 * and branches are looked up through the resource. A bit in mFlags and the bool mbHasStyleGuides
 * tell a reader of the stream whether those two optional parts follow, so both are settled before
 * the members are written. The default property sets, which handles find by name, are made here
 * too.
 */
#include "GameEngine/dialog/DialogBase.h"

#include <algorithm>
#include <vector>

#include "GameEngine/containers/ContainerDescribedTypes.h"
#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/dialog/DialogBranch.h"
#include "GameEngine/dialog/DialogItem.h"
#include "GameEngine/dialog/DialogResource.h"
#include "GameEngine/dialog/DialogSettings.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/props/GameLogic.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/props/Rule.h"
#include "GameEngine/resource/EnginePreferences.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"

namespace {

// The elements whose dependent visibility is being worked out (main thread only): met again, an element
// closes a cycle.
std::vector<const DialogBase*>& VisibilityInProgress() {
    static std::vector<const DialogBase*> inProgress;
    return inProgress;
}

bool DialogRuleIsEmpty(const Rule& rule) { return rule.mConditions.IsEmpty() && rule.mActions.IsEmpty(); }

} // namespace

DialogBase::DialogBase(DialogResource* resource) : mpResource(resource) {}

// Frees the two parts the element owns; the resource is only referred to and stays.
DialogBase::~DialogBase() {
    delete mpStyleGuides;
    mpStyleGuides = nullptr;
    DeleteRule();
    mpResource = nullptr;
}

MetaClassDescription* DialogBase::GetMetaClassDescription() const { return TypeDescriptionOf<DialogBase>(); }

void DialogBase::ApplyStyleGuide(StyleGuide*, int32_t, bool rebuild) {
    if (rebuild && mpResource) mpResource->RefreshStyleGuides();
}

bool DialogBase::Move(bool earlier) {
    if (DialogBase* parent = GetParent()) return parent->MoveChild(GetID(), earlier);
    // A top-level element: a dialog, a solo item or a text in the resource's own lists.
    return mpResource && mpResource->MoveElement(int32_t(mUID), earlier);
}

void DialogBase::CopyFrom(const DialogBase& other) {
    if (&other == this) return;
    if (!mpResource) mpResource = other.mpResource;
    mDialogElemType = other.mDialogElemType;
    // Copies the contents into a Rule of this element's own, so that two elements never delete the
    // same object. A source without a rule leaves the rule here as it is.
    if (other.mpRule) GetOrCreateRule() = *other.mpRule;
    mhBackgroundChore = other.mhBackgroundChore;
    mDependentVisBranch = other.mDependentVisBranch;
}

String DialogBase::GetOwnerResourceName() const { return mpResource ? mpResource->mName : String(); }

Handle<DialogResource> DialogBase::GetOwnerResourceHandle() const {
    const String name = GetOwnerResourceName();
    return name.empty() ? Handle<DialogResource>() : Handle<DialogResource>(name);
}

DialogBase* DialogBase::GetParent() const {
    // A parent UID of 0 marks a top-level element, which Move then hands to the resource instead
    // of a parent.
    if (!mpResource || mParentUID == 0) return nullptr;
    return mpResource->FindElementByUID(mParentUID);
}

Handle<Chore> DialogBase::GetBackgroundChore(bool inherit) {
    // An own chore that is set but does not load counts as none, so the parent's may still be
    // used. The parent is asked with inherit off, which ends the climb after one step.
    if (!mhBackgroundChore.IsEmpty() && mhBackgroundChore.EnsureLoaded()) return mhBackgroundChore;
    if (inherit)
        if (DialogBase* parent = GetParent()) return parent->GetBackgroundChore(false);
    return Handle<Chore>();
}

// Sets the rule pointer and eFlagHasRule together, as DeleteRule clears them together; the
// streaming code relies on the flag to know whether a rule follows.
Rule& DialogBase::GetOrCreateRule() {
    if (!mpRule) {
        mpRule = new Rule();
        mpRule->mFlags.Set(0x4);
        mpRule->SetLogicProps(GameLogic::GetPropertySetHandle());
        mFlags.Set(eFlagHasRule);
    }
    return *mpRule;
}

void DialogBase::DeleteRule() {
    delete mpRule;
    mpRule = nullptr;
    mFlags.Clear(eFlagHasRule);
}

// Also clears a flag that is set while no rule object exists. A rule whose flag is clear is not
// touched.
void DialogBase::DropEmptyRule() {
    if ((mFlags.Bits() & eFlagHasRule) && (!mpRule || DialogRuleIsEmpty(*mpRule))) DeleteRule();
}

void DialogBase::NameRule() {
    Rule& rule = GetOrCreateRule();
    // The name joins resource and display text: "a.dlg" and "Hello" give "a.dlg:Hello". A rule
    // without conditions and actions gets an empty name, and that includes one just made by the
    // line above.
    rule.mName = DialogRuleIsEmpty(rule) ? String() : GetOwnerResourceName() + ":" + GetDisplayText(true);
}

// An element that names no branch is visible; one whose branch or resource cannot be found is not.
// Only the branch's main items are asked, not its enter or exit items, and the first one that
// qualifies ends the search.
bool DialogBase::IsDependentBranchVisible() {
    if (mDependentVisBranch.empty()) return true;
    if (!mpResource) return false;
    std::vector<const DialogBase*>& inProgress = VisibilityInProgress();
    // Testing an item's rule below can lead back to this element. Without this check, two branches
    // that depend on each other would recurse without end.
    if (std::find(inProgress.begin(), inProgress.end(), this) != inProgress.end()) return false;
    DialogBranch* branch = nullptr;
    // Names are compared without regard to case, and the first match in the table's order is
    // taken.
    for (const auto& [id, candidate] : mpResource->mResBranches)
        if (candidate && candidate->mName.EqualsNoCase(mDependentVisBranch)) {
            branch = candidate.Get();
            break;
        }
    if (!branch) return false;
    inProgress.push_back(this);
    bool visible = false;
    for (int32_t i = 0; i < branch->mItems.GetSize() && !visible; ++i) {
        DialogItem* item = mpResource->GetResItem(branch->mItems[i]);
        visible = item && item->TestRule() && !item->mbFallbackModeOn;
    }
    // Must match the push above on every path out, or the element would count as part of a cycle,
    // and so as hidden, from then on.
    inProgress.pop_back();
    return visible;
}

String DialogBase::StyleGuideKey(const StyleGuideRef& reference) {
    return String(static_cast<unsigned long long>(reference.mhStyleGuide.GetObjectName().GetCRC()));
}

// Entries already in the target are never replaced, which is why own references go in before
// inherited ones. With own references keyed "7", "7" and inherited ones keyed "7", "9", an empty
// target ends with the first own "7" and the inherited "9".
void DialogBase::MergeStyleGuides(const DialogStyleGuideMap& inherited, DialogStyleGuideMap& target) {
    if (mpStyleGuides)
        for (StyleGuideRef& reference : *mpStyleGuides) {
            // The stored reference follows the project's override of its guide before it is keyed.
            reference.ApplyOverride();
            const String key = StyleGuideKey(reference);
            if (target.find(key) == target.end())
                target.emplace(key, reference);
            else
                ConsoleMessage(1, kDialogSystemChannel, "Style guide %s named twice by \"%s\"; the first stays",
                               key.c_str(), GetDisplayText(false).c_str());
        }
    for (const auto& [key, reference] : inherited)
        if (target.find(key) == target.end()) target.emplace(key, reference);
}

DCArray<StyleGuideRef>& DialogBase::GetOrCreateStyleGuides() {
    if (!mpStyleGuides) mpStyleGuides = new DCArray<StyleGuideRef>();
    return *mpStyleGuides;
}

// Adds to whatever the counts already hold, so one table can gather several trees. Collected ids
// 5, 5, 8 raise the count of 5 by two and that of 8 by one.
void DialogBase::CountLangResIDs(DialogLangResCounts& counts, bool skipOwn, bool recurse) {
    DArray<int> ids;
    CollectLangResIDs(ids, skipOwn, recurse);
    for (int32_t id : ids) ++counts[id];
}

// Streams the described members first, then the rule, then the style guides. Reading and writing
// share this order, and changing it would make existing data unreadable.
int32_t DialogBase::MetaOperation_StreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                                void* userData) {
    auto* element = static_cast<DialogBase*>(object);
    MetaStream& stream = *static_cast<MetaStream*>(userData);
    const bool reading = stream.mMode == eMetaStream_Read;
    // Comes before the default step because that step writes mFlags: the flag must already say
    // whether a rule follows.
    element->DropEmptyRule();
    // When writing, the bool is derived from the pointer. When reading, it must be left alone
    // here, since the default step fills it from the stream.
    if (!reading) element->mbHasStyleGuides = element->mpStyleGuides != nullptr;
    const int32_t answer = MetaDefaultStreamMembers(object, type, member, userData);
    if (answer != eMetaOp_Succeed) return answer;
    // When reading, mFlags has just come from the stream, so the bit can be set while no rule
    // exists yet; GetOrCreateRule makes the object that is then filled.
    if (element->mFlags.Bits() & eFlagHasRule)
        MetaPerformOperation(&element->GetOrCreateRule(), TypeDescriptionOf<Rule>(), nullptr,
                             MetaOpId::MetaOperation_StreamMembers, userData);
    if (element->mbHasStyleGuides) {
        if (reading) {
            // A fresh array replaces the old one, so references from before the read do not mix
            // with those in the stream.
            delete element->mpStyleGuides;
            element->mpStyleGuides = new DCArray<StyleGuideRef>();
        }
        if (element->mpStyleGuides)
            MetaPerformOperation(element->mpStyleGuides, TypeDescriptionOf<DCArray<StyleGuideRef>>(), nullptr,
                                 MetaOpId::MetaOperation_StreamMembers, userData);
    }
    // An element read with either of these UIDs marks the stream as converted, unless the
    // preference for local databases only is on. Without a preference set or that key, localOnly
    // stays false and the stream is marked.
    if (reading && (element->mUID == 0 || element->mUID == 0xFFFFFFFFu)) {
        bool localOnly = false;
        if (PropertySet* prefs = EnginePreferences().GetObject())
            prefs->GetKeyValue(Symbol(kDialogOnlyLocalDatabaseKey), localOnly, PropertySet::eWithParents);
        if (!localOnly) stream.mRuntimeFlags |= MetaStreamFlag_MemberConverted;
    }
    return eMetaOp_Succeed;
}

// Passes the finish step on to the rule and the style guides, which the default step does not
// reach because they are not described members. Nothing is made here: a part that is absent is
// passed over.
int32_t DialogBase::MetaOperation_StreamFinish(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                               void* userData) {
    auto* element = static_cast<DialogBase*>(object);
    const int32_t answer = MetaDefaultStreamFinish(object, type, member, userData);
    if (answer != eMetaOp_Succeed) return answer;
    if ((element->mFlags.Bits() & eFlagHasRule) && element->mpRule)
        MetaPerformOperation(element->mpRule, TypeDescriptionOf<Rule>(), nullptr, MetaOpId::MetaOperation_StreamFinish,
                             userData);
    if (element->mbHasStyleGuides && element->mpStyleGuides)
        MetaPerformOperation(element->mpStyleGuides, TypeDescriptionOf<DCArray<StyleGuideRef>>(), nullptr,
                             MetaOpId::MetaOperation_StreamFinish, userData);
    return eMetaOp_Succeed;
}

// The rule and the style guides are left out because the two stream operations below handle them.
// The parent UID is not described either; it is set again from the tree by RefreshParentLinks.
void MetaTypeSetUp<DialogBase>::Describe(MetaTypeBuilder<DialogBase>& b) {
    b.Lifetime(&MetaLifetimeVirtual<DialogBase>::kTable);
    b.Member("mDialogElemType", &DialogBase::mDialogElemType, MetaMemberFlag_EnumValue);
    b.Member("mUID", &DialogBase::mUID);
    b.Member("mhBackgroundChore", &DialogBase::mhBackgroundChore);
    b.Member("mbHasStyleGuides", &DialogBase::mbHasStyleGuides);
    b.Member("mDependentVisBranch", &DialogBase::mDependentVisBranch);
    b.Member("mDescriptiveName", &DialogBase::mDescriptiveName);
    b.Member("mFlags", &DialogBase::mFlags);
    b.Member("mTaskID", &DialogBase::mTaskID);
    b.Operation(MetaOperation_StreamMembers, &DialogBase::MetaOperation_StreamMembers);
    b.Operation(MetaOperation_StreamFinish, &DialogBase::MetaOperation_StreamFinish);
}

Handle<PropertySet> DialogDefaultPropertySet(const char* name) { return Handle<PropertySet>(name); }

void DialogRegisterDefaultPropertySets() {
    for (const char* name : {kDialogDefaultDialogProps, kDialogDefaultBranchProps, kDialogDefaultItemProps,
                             kDialogDefaultExchangeProps, kDialogDefaultLineProps}) {
        // A record of the name (a handle asked for it already) takes the set; one holding a set keeps it.
        const HandleBase existing = HandleObjectInfoTable::Find(ResourceAddress(name));
        if (existing.GetHandleObjectInfo() && existing.GetHandleObjectInfo()->GetObject()) continue;
        auto* props = new PropertySet();
        // Compares addresses, not text. This works because name is taken from the same constants
        // in the list above; an equal string from elsewhere would not match.
        if (name == kDialogDefaultItemProps) {
            // These are the values a running item reads until it has state of its own:
            // DialogElementInstance::ReadState falls back to this set when the runtime state lacks
            // a key.
            props->SetKeyValue(Symbol(kDialogVisibleKey), true, true);
            props->SetKeyValue(Symbol(kDialogCurrentExchangeIndexKey), int32_t(0), true);
            props->SetKeyValue(Symbol(kDialogVisitedKey), false, true);
            props->SetKeyValue(Symbol(kDialogUsedExchangeIDsKey), DCArray<unsigned int>(), true);
        }
        MetaClassDescription* type = TypeDescriptionOf<PropertySet>();
        HandleBase handle = HandleObjectInfoTable::FindOrCreateWithObject(ResourceAddress(name), props, type);
        if (HandleObjectInfo* record = handle.GetHandleObjectInfo()) record->AddFlags(0x1);
    }
}
