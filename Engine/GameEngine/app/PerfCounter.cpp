/*
 * Keeps every live profiling counter on one doubly linked list, hands out the timing records a
 * counter holds for its children, and prints the tree of children on the console. The constructor
 * and destructor are the only code that edits the list and its count. The rest describes the
 * counter types to the meta system, whose lifetime functions take untyped pointers.
 */
#include "GameEngine/app/PerfCounter.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/core/ShellServices.h"
#include "GameEngine/meta/MetaOperations.h"

#include <new>

namespace {

PerfCounter* gpFirst = nullptr;
PerfCounter* gpLast = nullptr;
int32_t gCount = 0;
// Back at 0 between reports, since each Report adds 4 on entry and takes it off at the end.
int32_t gReportIndent = 0;

// Counters are made by code, never by a description: no "new"; construct and copy have nothing to do.
void* NewNothing() { return nullptr; }
void ConstructNothing(void*) {}
void CopyNothing(void*, const void*) {}
void DestroyCounter(void* object) {
    if (object) static_cast<PerfCounter*>(object)->~PerfCounter();
}
// The destructor runs first because it needs the links to take the counter off the list; only then
// does the memory go back to EngineHeap, so it must have come from there.
void DeleteCounter(void* object) {
    if (!object) return;
    DestroyCounter(object);
    EngineHeap::Free(object);
}
constexpr MetaLifetimeTable kCounterLifetime{&NewNothing, &DeleteCounter, &ConstructNothing, &CopyNothing,
                                             &DestroyCounter, nullptr};

void* NewChildInfo() { return EngineNew<PerfCounter::ChildCallInfo>(); }
void DeleteChildInfo(void* object) { EngineDelete(static_cast<PerfCounter::ChildCallInfo*>(object)); }
void ConstructChildInfo(void* object) {
    if (object) new (object) PerfCounter::ChildCallInfo();
}
void DestroyNothing(void*) {}
constexpr MetaLifetimeTable kChildInfoLifetime{&NewChildInfo, &DeleteChildInfo, &ConstructChildInfo, &CopyNothing,
                                               &DestroyNothing, nullptr};

// The key of a child map entry is named by the counter's own text operation, when it has one.
int32_t FormatCounterPointer(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    // The described type is the pointer itself, so object is the address of a PerfCounter*, not of
    // a counter.
    PerfCounter* counter = object ? *static_cast<PerfCounter**>(object) : nullptr;
    MetaClassDescription* type = TypeDescriptionOf<PerfCounter>();
    MetaOperationFn format = type->GetOperation(MetaOperation_FormatText);
    if (!counter || !format) return eMetaOp_Succeed;
    return format(counter, type, nullptr, userData);
}

} // namespace

PerfCounter::ChildCallInfo::ChildCallInfo() : mStamp(ShellServices::Get().Ticks()) {}

PerfCounter::PerfCounter(const char* name) : mName(name ? name : "") {
    mpPrev = gpLast;
    if (gpLast)
        gpLast->mpNext = this;
    else
        gpFirst = this;
    gpLast = this;
    ++gCount;
}

PerfCounter::~PerfCounter() {
    // With A, B and C on the list, destroying B joins A to C, and destroying A moves gpFirst to B.
    if (mpPrev)
        mpPrev->mpNext = mpNext;
    else if (gpFirst == this)
        gpFirst = mpNext;
    if (mpNext)
        mpNext->mpPrev = mpPrev;
    else if (gpLast == this)
        gpLast = mpPrev;
    mpPrev = mpNext = nullptr;
    --gCount;
    mChildren.clear();
    mName.clear();
}

PerfCounter* PerfCounter::GetFirst() { return gpFirst; }
int32_t PerfCounter::GetCount() { return gCount; }

// The child must outlive its entry, because Report follows the stored pointer.
PerfCounter::ChildCallInfo& PerfCounter::ChildInfo(PerfCounter* child) { return mChildren[child]; }

void PerfCounter::Report(float time) {
    gReportIndent += 4;
    for (auto& [child, info] : mChildren) {
        // An empty text padded to gReportIndent gives the blanks: children of the outermost
        // counter stand at 4, their own children at 8.
        ConsoleMessage(0, nullptr, "%*s%s", gReportIndent, "", child ? child->mName.c_str() : "");
        if (child) child->Report(info.mTime);
    }
    if (!mChildren.empty() && time > 0.0001f) ConsoleMessage(0, nullptr, "%*s%.4f", gReportIndent, "", time);
    gReportIndent -= 4;
}

// ---- Descriptions --------------------------------------------------------------------------------------------

void MetaTypeSetUp<PerfCounter>::Describe(MetaTypeBuilder<PerfCounter>& b) {
    b.AddFlags(MetaFlag_NotSerialized);
    b.Lifetime(&kCounterLifetime);
}

void MetaTypeSetUp<PerfCounter::ChildCallInfo>::Describe(MetaTypeBuilder<PerfCounter::ChildCallInfo>& b) {
    b.AddFlags(MetaFlag_NotSerialized);
    b.Lifetime(&kChildInfoLifetime);
}

void MetaTypeSetUp<PerfCounter*>::Describe(MetaTypeBuilder<PerfCounter*>& b) {
    b.AddFlags(MetaFlag_NotSerialized);
    b.Operation(MetaOperation_FormatText, &FormatCounterPointer);
}

// The header declares the map's description extern, so it has to be instantiated here or its users
// would not link.
template struct MetaTypeSetUp<PerfCounter::ChildMap>;
template MetaClassDescription* TypeDescriptionOf<PerfCounter::ChildMap>();
