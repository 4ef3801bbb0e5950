/*
 * Holds an animation handle and a chore handle and answers as whichever of them applies, the
 * animation first. Two kinds of choice run side by side: names, addresses, equality and dependent
 * loading go by which handle is named, while the object, its type and its length go by what loads,
 * so a named animation that fails to load gives way to the chore only in the second group. Locks
 * are counted on the resource records, so the methods that replace a handle give the locks back
 * first. The static operations at the end adapt the value to the meta system and report through
 * its result codes.
 */
#include "GameEngine/animation/AnimOrChore.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"

namespace {

// Works on the record the handle refers to at this moment, so +1 and -1 cancel out only if the
// handle has not changed in between. A handle without a record is skipped.
void ChangeLocks(const HandleBase& handle, int32_t delta) {
    if (HandleObjectInfo* record = handle.GetHandleObjectInfo()) record->ModifyLockCount(delta);
}

// The duration the object of the handle answers; false when it does not load or has no duration.
bool QueryLength(const HandleBase& handle, float& length) {
    void* object = handle.GetObject();
    if (!object) return false;
    // A local takes the answer, so the caller's length stays as it was when the query fails.
    float seconds = 0.0f;
    if (MetaPerformOperation(object, handle.GetTypeDescription(), nullptr, MetaOperation_QueryDuration, &seconds) !=
        eMetaOp_Succeed)
        return false;
    length = seconds;
    return true;
}

// A handle plays when its object is there or loads now.
bool Plays(const HandleBase& handle) { return !handle.IsEmpty() && handle.EnsureLoaded(); }

// For a visit an animation counts without being loaded when its record is loaded or was unloaded (it
// reloads on access); a record whose last load failed is not tried again.
bool CountsForVisit(const HandleBase& animation) {
    // The order matters: an object or a loaded or unloaded flag settles it without any loading,
    // and EnsureLoaded is reached only by a record with none of these and no failed load.
    HandleObjectInfo* record = animation.GetHandleObjectInfo();
    if (!record) return false;
    if (record->GetObject() || record->HasAnyFlag(HandleObjectInfo::eLoaded | HandleObjectInfo::eUnloaded))
        return true;
    return !record->HasAnyFlag(HandleObjectInfo::eLoadFailed) && animation.EnsureLoaded();
}

// A handle can lack a record or point at the shared empty one; both mean that nothing was found.
bool IsEmptyRecord(const HandleBase& handle) {
    HandleObjectInfo* record = handle.GetHandleObjectInfo();
    return !record || record == HandleObjectInfo::EmptyRecord();
}

AnimOrChore& AsValue(void* object) { return *static_cast<AnimOrChore*>(object); }

} // namespace

AnimOrChore& AnimOrChore::operator=(const AnimOrChore& other) {
    if (this != &other) {
        // Must come before the handles change, since the locks sit on the old records. The
        // self-assignment test above keeps a locked value locked when it is assigned to itself.
        Unlock();
        mhAnim = other.mhAnim;
        mhChore = other.mhChore;
    }
    return *this;
}

// The flag makes repeated calls count once: two calls to Lock add one lock to each record, and a
// single Unlock takes it back.
void AnimOrChore::Lock() {
    if (mbLocked) return;
    ChangeLocks(mhAnim, +1);
    ChangeLocks(mhChore, +1);
    mbLocked = true;
}

void AnimOrChore::Unlock() {
    if (!mbLocked) return;
    ChangeLocks(mhAnim, -1);
    ChangeLocks(mhChore, -1);
    mbLocked = false;
}

void AnimOrChore::Clear() {
    Unlock();
    mhAnim.Clear();
    mhChore.Clear();
}

void AnimOrChore::SetAnimation(const Handle<Animation>& animation) {
    // Copied first: the argument may be this value's own handle.
    const Handle<Animation> value = animation;
    Clear();
    mhAnim = value;
}

void AnimOrChore::SetChore(const Handle<Chore>& chore) {
    // Copied for the same reason as in SetAnimation: Clear would empty the argument if it were
    // this value's own mhChore.
    const Handle<Chore> value = chore;
    Clear();
    mhChore = value;
}

void AnimOrChore::SetFromAddress(const ResourceAddress& address, MetaClassDescription* type) {
    // Runs before the type is checked, so a call without a type still drops the old resources and
    // their locks.
    Clear();
    if (!type) return;
    HandleBase handle = HandleObjectInfoTable::FindOrCreate(address, type);
    if (IsEmptyRecord(handle)) return;
    if (type == TypeDescriptionOf<Chore>())
        mhChore.SetObjectInfo(handle.GetHandleObjectInfo());
    else if (type == TypeDescriptionOf<Animation>())
        mhAnim.SetObjectInfo(handle.GetHandleObjectInfo());
}

// Goes by name alone, so it can name the animation while GetObject answers with the chore because
// the animation does not load.
Symbol AnimOrChore::GetName() const {
    const Symbol animation = mhAnim.GetObjectName();
    return animation.IsEmpty() ? mhChore.GetObjectName() : animation;
}

ResourceAddress AnimOrChore::GetResourceAddress() const {
    if (!mhAnim.GetObjectName().IsEmpty()) return mhAnim.GetResourceAddress();
    if (!mhChore.GetObjectName().IsEmpty()) return mhChore.GetResourceAddress();
    return ResourceAddress();
}

void* AnimOrChore::GetObject() const {
    // The cast gives both branches the common base type, so the reference binds to the member
    // handle itself and no copy is made.
    const HandleBase& chosen = Plays(mhAnim) ? static_cast<const HandleBase&>(mhAnim) : mhChore;
    if (chosen.GetObjectName().IsEmpty()) return nullptr;
    return chosen.GetObject();
}

Ptr<Animation> AnimOrChore::GetAnimation() const {
    HandleObjectInfo* record = mhAnim.GetHandleObjectInfo();
    if (!record) return nullptr;
    if (record->GetObject() || record->HasAnyFlag(HandleObjectInfo::kLoadOnAccessMask))
        return mhAnim.GetObject();
    return nullptr;
}

MetaClassDescription* AnimOrChore::GetResourceType() const {
    // Chore is also the answer when neither handle plays, so the result alone does not show that
    // there is something to play.
    return Plays(mhAnim) ? TypeDescriptionOf<Animation>() : TypeDescriptionOf<Chore>();
}

float AnimOrChore::GetLength() const {
    float length = 0.0f;
    // The chore is asked whenever the animation gives no duration, even if the animation itself
    // loaded. If the animation's query fails and the chore answers 2.5, the result is 2.5.
    if (QueryLength(mhAnim, length) || QueryLength(mhChore, length)) return length;
    return 0.0f;
}

// The second test runs only when the first fails, so a chore is not loaded beside an animation
// that plays.
bool AnimOrChore::Load() const { return Plays(mhAnim) || Plays(mhChore); }

bool AnimOrChore::IsEmpty() const { return !Plays(mhAnim) && !Plays(mhChore); }

bool AnimOrChore::VisitHandles(void* userData) {
    // Uses CountsForVisit and not Plays, so that a visit does not bring an unloaded animation back
    // into memory just to choose a handle.
    HandleBase& chosen = CountsForVisit(mhAnim) ? static_cast<HandleBase&>(mhAnim) : mhChore;
    if (chosen.IsEmpty()) return false;
    return HandleVisit(&chosen, nullptr, nullptr, userData) == eMetaOp_Succeed;
}

int32_t AnimOrChore::MetaOperation_Convert(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                           void* userData) {
    const MetaConvertData* data = static_cast<const MetaConvertData*>(userData);
    if (!object || !data || !data->mpFrom) return eMetaOp_Fail;
    AnimOrChore& value = AsValue(object);
    if (data->mpFromType == TypeDescriptionOf<Handle<Animation>>()) {
        value.SetAnimation(*static_cast<const Handle<Animation>*>(data->mpFrom));
        return eMetaOp_Succeed;
    }
    if (data->mpFromType == TypeDescriptionOf<Handle<Chore>>()) {
        value.SetChore(*static_cast<const Handle<Chore>*>(data->mpFrom));
        return eMetaOp_Succeed;
    }
    // Source types other than the two handles go to the default conversion. The MetaOpId qualifier
    // is needed here, because the plain name would find this static member.
    MetaOperationFn convert = MetaGetDefaultOperation(MetaOpId::MetaOperation_Convert);
    return convert ? convert(object, type, member, userData) : eMetaOp_Fail;
}

int32_t AnimOrChore::MetaOperation_FormatText(void* object, MetaClassDescription*, MetaMemberEntry*,
                                              void* userData) {
    String* text = static_cast<String*>(userData);
    if (!object || !text) return eMetaOp_Fail;
    *text = AsValue(object).GetName().AsString();
    return eMetaOp_Succeed;
}

int32_t AnimOrChore::MetaOperation_ParseText(void* object, MetaClassDescription*, MetaMemberEntry*,
                                             void* userData) {
    const String* text = static_cast<const String*>(userData);
    if (!object || !text) return eMetaOp_Fail;
    ResourceAddressString address;
    address.Parse(*text);
    // The extension of the name decides which handle is filled. Text whose extension belongs to
    // neither type leaves the value empty, and the operation still succeeds.
    MetaClassDescription* type = MetaClassDescription::FindByExtension(address.GetName().Extension().c_str());
    AsValue(object).SetFromAddress(address.ToAddress(), type);
    return eMetaOp_Succeed;
}

int32_t AnimOrChore::MetaOperation_Equals(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    MetaEqualsData* data = static_cast<MetaEqualsData*>(userData);
    if (!object || !data || !data->mpOther) return eMetaOp_Fail;
    // Only the address of the first named handle is compared, so two values with the same
    // animation and different chores are equal here, while NamesSameResources tells them apart.
    // The return code says that the comparison ran; the answer is in mbResult.
    data->mbResult =
        AsValue(object).GetResourceAddress() == static_cast<const AnimOrChore*>(data->mpOther)->GetResourceAddress();
    return eMetaOp_Succeed;
}

int32_t AnimOrChore::MetaOperation_LoadReferencedResources(void* object, MetaClassDescription*, MetaMemberEntry*,
                                                           void* userData) {
    if (!object) return eMetaOp_Fail;
    AnimOrChore& value = AsValue(object);
    HandleBase* handle = nullptr;
    MetaClassDescription* handleType = nullptr;
    // Chosen by name, without testing whether it loads: when an animation is named, the chore's
    // resources are not requested. A value that names nothing has nothing to load and succeeds.
    if (!value.mhAnim.GetObjectName().IsEmpty()) {
        handle = &value.mhAnim;
        handleType = TypeDescriptionOf<Handle<Animation>>();
    } else if (!value.mhChore.GetObjectName().IsEmpty()) {
        handle = &value.mhChore;
        handleType = TypeDescriptionOf<Handle<Chore>>();
    } else {
        return eMetaOp_Succeed;
    }
    const int32_t result =
        MetaPerformOperation(handle, handleType, nullptr, MetaOpId::MetaOperation_LoadReferencedResources, userData);
    if (result != eMetaOp_Succeed) {
        // Stays as the name in the message when the handle type has no name query.
        String name = "Rx Object";
        if (handleType->GetOperation(MetaOpId::MetaOperation_QueryName))
            MetaPerformOperation(handle, handleType, nullptr, MetaOpId::MetaOperation_QueryName, &name);
        ConsoleMessage(0, nullptr, "\"%s\": Failed to load all dependant resources.\n", name.c_str());
    }
    return result;
}

int32_t AnimOrChore::MetaOperation_VisitHandles(void* object, MetaClassDescription*, MetaMemberEntry*,
                                                void* userData) {
    if (!object) return eMetaOp_Fail;
    // An empty value makes VisitHandles return false, so it is reported as a failure, unlike in
    // the loading operation above.
    return AsValue(object).VisitHandles(userData) ? eMetaOp_Succeed : eMetaOp_Fail;
}

// Stored in a size block, its two handles by name.
void MetaTypeSetUp<AnimOrChore>::Describe(MetaTypeBuilder<AnimOrChore>& b) {
    b.AddFlags(0x4);
    b.Member("mhAnim", &AnimOrChore::mhAnim);
    b.Member("mhChore", &AnimOrChore::mhChore);
    // Outside the class the plain name is the operation's id, and the qualified one is the
    // function that handles it.
    b.Operation(MetaOperation_Convert, &AnimOrChore::MetaOperation_Convert);
    b.Operation(MetaOperation_FormatText, &AnimOrChore::MetaOperation_FormatText);
    b.Operation(MetaOperation_ParseText, &AnimOrChore::MetaOperation_ParseText);
    b.Operation(MetaOperation_Equals, &AnimOrChore::MetaOperation_Equals);
    b.Operation(MetaOperation_LoadReferencedResources, &AnimOrChore::MetaOperation_LoadReferencedResources);
    b.Operation(MetaOperation_VisitHandles, &AnimOrChore::MetaOperation_VisitHandles);
}
