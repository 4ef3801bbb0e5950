/*
 * Finds and runs the function that answers an operation id for a type, and holds the defaults used
 * when a type installed none. A lookup tries the type's own function, then a default plugged in by
 * another subsystem where the id allows it, then the table built at compile time. The plugged-in
 * defaults are the shared state of the lookup and are read without a lock, so they belong in place
 * before other threads look ids up. Several defaults recurse through a type's members, so one call
 * at the top can reach nested objects.
 */
#include "GameEngine/meta/MetaOperations.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/core/NumberText.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/TypedObjectCollector.h"

#include <array>
#include <atomic>
#include <cassert>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

namespace {

// Both default tables are sized from this id. An entry in kDefaults with a higher id would index
// past the array during constant evaluation and stop the build.
constexpr int32_t kMaxOperationId = MetaOperation_QueryVideoMemory;

int32_t AnswerFail(void*, MetaClassDescription*, MetaMemberEntry*, void*) { return eMetaOp_Fail; }

// Writes a duration of 0 although it answers failure, so a caller that reads the value without
// testing the answer still finds a defined number.
int32_t DefaultQueryDuration(void*, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    if (userData) *static_cast<float*>(userData) = 0.0f;
    return eMetaOp_Fail;
}

// Frees the object through its type's own Delete, which is why a type is required; the user data
// is not used.
int32_t DefaultDeleteUnloadedObject(void* object, MetaClassDescription* type, MetaMemberEntry*, void*) {
    if (!type) return eMetaOp_Fail;
    type->Delete(object);
    return eMetaOp_Succeed;
}

// A resource that holds no render-device memory.
int32_t DefaultQueryVideoMemory(void*, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    if (!userData) return eMetaOp_Fail;
    *static_cast<int32_t*>(userData) = 0;
    return eMetaOp_Succeed;
}

struct DefaultEntry {
    int32_t id;
    MetaOperationFn fn;
    bool pluggable; // owned by another subsystem; fn is the stand-in where it plugged in none
};

// Entries are placed by id, so their order here does not matter. An id left out keeps a null
// function and cannot be plugged.
constexpr DefaultEntry kDefaults[] = {
    {MetaOperation_AddChoreBlockProperties, &MetaOpNotApplicable, true},
    {MetaOperation_CollectChoreResources, &AnswerFail, false},
    {MetaOperation_Convert, &AnswerFail, true},
    {MetaOperation_Equals, &MetaDefaultEquals, false},
    {MetaOperation_ParseText, &AnswerFail, false},
    {MetaOperation_QueryDuration, &DefaultQueryDuration, false},
    {MetaOperation_LoadReferencedResources, &MetaOpNotApplicable, false},
    {MetaOperation_StateChecksum, &MetaOpNotApplicable, true},
    {MetaOperation_ScriptRefAdd, &MetaOpNotApplicable, false},
    {MetaOperation_ScriptRefRelease, &MetaOpNotApplicable, false},
    {MetaOperation_BuildVersionInfo, &MetaOpNotApplicable, true},
    {MetaOperation_AssignName, &MetaOpNotApplicable, false},
    {MetaOperation_FormatText, &AnswerFail, false},
    {MetaOperation_QueryName, &MetaOp_DefaultObjectName, false},
    {MetaOperation_LoadResource, &MetaOpNotApplicable, true},
    {MetaOperation_CollectTyped, &CollectTypedDefault, false},
    {MetaOperation_ClearDlgObjIDs, &MetaDefaultClearDlgObjIDs, false},
    {MetaOperation_Comparison, &MetaComparisonDefault, false},
    {MetaOperation_Arithmetic, &MetaArithmeticDefault, false},
    {MetaOperation_NewComputedValue, &AnswerFail, false},
    {MetaOperation_VisitHandles, &MetaOpNotApplicable, false},
    {MetaOperation_SaveResource, &MetaOpNotApplicable, true},
    {MetaOperation_LoadFromLocation, &MetaOpNotApplicable, true},
    {MetaOperation_DeleteResource, &MetaOpNotApplicable, true},
    {MetaOperation_OnAttachToHandle, &MetaDefaultAttachToHandle, true},
    {MetaOperation_OnDetachFromHandle, &MetaDefaultAttachToHandle, true},
    {MetaOperation_StreamMembers, &MetaDefaultStreamMembers, false},
    {MetaOperation_StreamFinish, &MetaDefaultStreamFinish, false},
    {MetaOperation_DeleteUnloadedObject, &DefaultDeleteUnloadedObject, false},
    {MetaOperation_QueryVideoMemory, &DefaultQueryVideoMemory, false},
};

struct DefaultTable {
    std::array<MetaOperationFn, kMaxOperationId + 1> builtIn{};
    std::array<bool, kMaxOperationId + 1> pluggable{};
};

constexpr DefaultTable MakeDefaultTable() {
    DefaultTable table;
    for (const DefaultEntry& e : kDefaults) {
        table.builtIn[e.id] = e.fn;
        table.pluggable[e.id] = e.pluggable;
    }
    return table;
}

// Being a compile-time constant, the table is ready before any start-up registration runs and
// needs no initialisation order.
constexpr DefaultTable kDefaultTable = MakeDefaultTable();

// The defaults other subsystems plugged in; null where the stand-in answers.
std::array<std::atomic<MetaOperationFn>, kMaxOperationId + 1> gPluggedDefaults{};

bool IsKnownId(int32_t id) { return id >= 0 && id <= kMaxOperationId; }

// Reports "Need to implement ..." once per type name.
int32_t ReportMissingOnce(const char* format, MetaClassDescription* type) {
    // The lock and the set are allocated once and never destroyed, so a report made while the
    // program exits still finds them.
    static std::mutex* lock = new std::mutex;
    static std::set<std::string>* reported = new std::set<std::string>;
    char text[1024];
    bool report = true;
    try {
        const String name = type ? type->GetTypeName() : String();
        std::snprintf(text, sizeof(text), format, name.c_str());
        std::lock_guard<std::mutex> guard(*lock);
        // The key is the whole message, not the type name alone: a type lacking both arithmetic
        // and comparison is reported once for each. insert answers true in second only for a text
        // not yet in the set.
        report = reported->insert(text).second;
    } catch (...) {
        // Out of memory: report it again rather than never.
        std::snprintf(text, sizeof(text), format, type && type->mTypeName ? type->mTypeName : "");
    }
    // Printed after the lock is released, and through "%s", so a percent sign in a type name is
    // not taken as a format.
    if (report) ConsoleMessage(1, "Meta", "%s\n", text);
    return eMetaOp_Fail;
}

} // namespace

MetaOperationFn MetaGetDefaultOperation(int32_t id) {
    if (!IsKnownId(id)) return nullptr;
    // The acquire load pairs with the exchange in MetaSetDefaultOperation, so a thread that sees a
    // plugged function also sees what was written before it was plugged in.
    if (kDefaultTable.pluggable[id])
        if (MetaOperationFn plugged = gPluggedDefaults[id].load(std::memory_order_acquire)) return plugged;
    return kDefaultTable.builtIn[id];
}

MetaOperationFn MetaFindOperation(const MetaClassDescription* type, int32_t id) {
    if (type)
        if (MetaOperationFn installed = type->GetOperation(id)) return installed;
    return MetaGetDefaultOperation(id);
}

int32_t MetaPerformOperation(void* object, MetaClassDescription* type, MetaMemberEntry* member, int32_t id,
                             void* userData) {
    // A null type fails here, although MetaFindOperation would accept it and answer the default.
    if (!type) return eMetaOp_Fail;
    MetaOperationFn fn = MetaFindOperation(type, id);
    return fn ? fn(object, type, member, userData) : eMetaOp_NotApplicable;
}

MetaOperationFn MetaSetDefaultOperation(int32_t id, MetaOperationFn fn) {
    if (!IsKnownId(id) || !kDefaultTable.pluggable[id]) return nullptr;
    return gPluggedDefaults[id].exchange(fn, std::memory_order_acq_rel);
}

int32_t MetaOpNotApplicable(void*, MetaClassDescription*, MetaMemberEntry*, void*) { return eMetaOp_NotApplicable; }

int32_t MetaOp_DefaultObjectName(void*, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    // Exceptions from building the text end here as a failure answer and do not reach the
    // operation's caller.
    if (!userData) return eMetaOp_Fail;
    try {
        return DefaultObjectName(*static_cast<String*>(userData));
    } catch (...) {
        return eMetaOp_Fail;
    }
}

int32_t MetaDefaultEquals(void* object, MetaClassDescription* type, MetaMemberEntry*, void* userData) {
    auto* data = static_cast<MetaEqualsData*>(userData);
    if (!data) return eMetaOp_Fail;
    char* self = static_cast<char*>(object);
    const char* other = static_cast<const char*>(data->mpOther);
    // The same address is equal without looking at the type, and two null addresses also count as
    // equal.
    if (self == other) {
        data->mbResult = true;
        return eMetaOp_Succeed;
    }
    // Set before the checks below, because callers read only mbResult: a null operand or type must
    // leave "unequal" behind.
    data->mbResult = false;
    if (!self || !other || !type) return eMetaOp_Fail;

    // All mSize bytes take part, padding included, so two objects with the same values can differ
    // here. Types that need a looser test install their own id 9.
    if (!type->mpFirstMember) {
        data->mbResult = std::memcmp(self, other, type->mSize) == 0;
        return eMetaOp_Succeed;
    }
    for (MetaMemberEntry* m = type->mpFirstMember; m; m = m->mpNextMember) {
        assert(m->mpType && "every member has a type");
        if (!m->mpType) continue;
        // Starts unequal: an operation that cannot compare must not pass for equality.
        MetaEqualsData inner{false, other + m->mOffset};
        // Both sides step by the same offset: a member at offset 8 compares self + 8 with other +
        // 8. A member type without its own id 9 comes back into this function, which descends into
        // nested types.
        MetaOperationFn fn = m->mpType->GetOperation(MetaOperation_Equals);
        if (!fn) fn = &MetaDefaultEquals;
        fn(self + m->mOffset, m->mpType, m, &inner);
        // The member function's answer is ignored and only its verdict counts. A difference is
        // still a successful comparison, hence Succeed with mbResult left false.
        if (!inner.mbResult) return eMetaOp_Succeed;
    }
    data->mbResult = true;
    return eMetaOp_Succeed;
}

int32_t CollectTypedDefault(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData) {
    auto* collector = static_cast<TypedObjectCollector*>(userData);
    if (!collector || !object || !type) return eMetaOp_Fail;
    MetaClassDescription* wanted = collector->mpWantedType;
    // An exact match is added whatever the collector's flags say. A refused Add becomes a failure
    // answer.
    if (type == wanted) return collector->Add(object) ? eMetaOp_Succeed : eMetaOp_Fail;
    // The cast matters because a base may not start at the object's own address; the collector
    // must receive a pointer to the wanted type.
    if ((collector->mFlags & TypedObjectCollector::eAcceptDerived) && type->IsDerivedFrom(wanted))
        return collector->Add(type->CastToBase(object, wanted)) ? eMetaOp_Succeed : eMetaOp_Fail;
    return MetaForEachMember(object, type, member, MetaOperation_CollectTyped, &CollectTypedDefault, userData)
               ? eMetaOp_Succeed : eMetaOp_Fail;
}

// Clears nothing itself; it only carries the operation down to members whose types have their own
// id 31.
int32_t MetaDefaultClearDlgObjIDs(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData) {
    if (!object || !type) return eMetaOp_Fail;
    return MetaForEachMember(object, type, member, MetaOperation_ClearDlgObjIDs, &MetaDefaultClearDlgObjIDs, userData)
               ? eMetaOp_Succeed : eMetaOp_Fail;
}

int32_t MetaDefaultAttachToHandle(void*, MetaClassDescription* type, MetaMemberEntry*, void*) {
    if (!type) return eMetaOp_Fail;
    for (MetaMemberEntry* m = type->mpFirstMember; m; m = m->mpNextMember) {
        // The flag may sit on the member or on its type, and either one excludes it, the same rule
        // the member streamer applies. An embedded resource that is not serialized therefore does
        // not change the answer.
        const bool serialized = !(m->mFlags & MetaFlag_NotSerialized) && m->mpType &&
                                !m->mpType->HasFlags(MetaFlag_NotSerialized);
        if (serialized && (m->mFlags & MetaMemberFlag_EmbeddedResource)) return eMetaOp_NotApplicable;
    }
    return eMetaOp_Succeed;
}

// Writes nothing to the caller's mpResult, so the answer 0 has to be tested before the result is
// used.
int32_t MetaArithmeticDefault(void*, MetaClassDescription* type, MetaMemberEntry*, void*) {
    return ReportMissingOnce("Need to implement MetaOperation_Arithmetic for \"%s\"", type);
}

// The three verdicts in MetaComparisonParams stay as the caller set them, which is all false when
// it kept the initial values.
int32_t MetaComparisonDefault(void*, MetaClassDescription* type, MetaMemberEntry*, void*) {
    return ReportMissingOnce("Need to implement MetaOperation_Comparison for \"%s\"", type);
}
