// The dialog model, each beside a plain baseline in the same run:
// - Reading a child set of 10,000 children (each with its class, as stored), against reading the same values
//   from the same bytes with plain meta-stream value calls into a reserved array. Goal: within 3x, one
//   reservation of the set's array.
// - SyncDefaultProps on 10,000 objects with three defaults, against adding the same parents to a new set of
//   each object directly. Goal: within 2x.
#include "GameEngine/core/LockedHeap.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/dlg/model/DlgModelTypes.h"
#include "GameEngine/dlg/model/DlgNode.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStateChecksum.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/meta/SerializedVersionInfo.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/props/Rule.h"
#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/resource/ResourceOperations.h"
#include "GameEngine/stream/ResourceAddress.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int kChildren = 10000;

// The engine runs several threads; the C library's locks behave differently in a single-threaded process.
const bool kMultiThreaded = [] {
    std::thread([] {}).join();
    return true;
}();

// A child kind as the node kinds' are built: one member of its own.
class BenchChild : public DlgChild {
public:
    MetaClassDescription* GetMetaClassDescription() const override;
    void* GetObjectPointer() override { return this; }
    int32_t GetType() const override { return 100; }
    DlgChildClassInfo* GetClassInfo() const override { return nullptr; }
    String GetDisplayPrefix() const override { return String("Choice:"); }

    int32_t mWeight = 0;
};

class BenchChildSet : public DlgChildSet {
public:
    MetaClassDescription* GetChildTypeDescription() const override;
    MetaClassDescription* GetMetaClassDescription() const override;
    void* GetObjectPointer() override { return this; }
};

} // namespace

// The unnamed namespace is closed for this part because the Describe functions below specialize a
// template from outside it, and C++ allows that only in a namespace that encloses the template.
DLG_DESCRIBED(BenchChild, "BenchDlgChild")
DLG_DESCRIBED(BenchChildSet, "BenchDlgChildSet")

void MetaTypeSetUp<BenchChild>::Describe(MetaTypeBuilder<BenchChild>& b) {
    b.Lifetime(&MetaLifetimeVirtual<BenchChild>::kTable);
    // The base comes before the child's own member, and the stored form follows that order:
    // PlainReadChildren reads the whole base block first and mWeight after it.
    b.Base<DlgChild>();
    b.Member("mWeight", &BenchChild::mWeight);
}

void MetaTypeSetUp<BenchChildSet>::Describe(MetaTypeBuilder<BenchChildSet>& b) {
    b.Lifetime(&MetaLifetimeVirtual<BenchChildSet>::kTable);
    b.Base<DlgChildSet>();
}

namespace {

MetaClassDescription* BenchChild::GetMetaClassDescription() const { return TypeDescriptionOf<BenchChild>(); }
MetaClassDescription* BenchChildSet::GetChildTypeDescription() const { return TypeDescriptionOf<BenchChild>(); }
MetaClassDescription* BenchChildSet::GetMetaClassDescription() const { return TypeDescriptionOf<BenchChildSet>(); }

void StartUp() {
    // A function-local static runs its initializer once, so the benchmarks can call StartUp first
    // thing without repeating the set-up.
    static const bool started = [] {
        ThreadContext::InitTable();
        ScratchStack::InitDefault();
        LockedHeap::Create();
        ResourceAddress::InitializeInternedSet();
        MetaInstallVersionInfo();
        MetaInstallIntrinsicTypes();
        MetaInstallStateChecksum();
        HandleObjectInfoTable::Create();
        HandleObjectInfo::CreateEmptyRecord();
        TypeDescriptionOf<Rule>();
        RegisterDlgModelTypes();
        // Asking for the description here keeps any first-use work out of the timed loops.
        TypeDescriptionOf<BenchChild>();
        return true;
    }();
    (void)started;
}

// The values of one stored child, as the plain baseline reads them.
struct PlainChild {
    uint64_t mClass, mId, mLinkId, mName, mParentId;
    int32_t mLinkType, mVisFlags, mNodeTypeFlags, mMaxEvals, mPropsFlags, mParentType, mWeight;
    bool mbDiesOff;
    String mScript;
};

Ptr<DataStream> StoredSet() {
    // Built once and shared, so both readers work on the same bytes. They call this ahead of their
    // loops, which keeps the serializing out of the measured time.
    static const Ptr<DataStream> stored = [] {
        BenchChildSet set;
        for (int i = 0; i < kChildren; ++i) {
            auto* child = EngineNew<BenchChild>();
            // The multiplier is odd, so the product modulo 2^64 differs for each index: 0 gives 0,
            // 1 gives the multiplier itself. The children get distinct, spread-out ids without a
            // random source.
            child->mDlgObjID = DlgObjID(Symbol(uint64_t(i) * 0x9E3779B97F4A7C15ull));
            child->mLink = DlgNodeLink(DlgObjID(Symbol(uint64_t(i) + 1)), 2);
            child->mWeight = i;
            set.AddChild(child);
        }
        // The cast gives a pointer to the base part, which matches the DlgChildSet description
        // passed with it. Stored as that type, the data begins with the child count.
        return SerializeResourceToMemory(static_cast<DlgChildSet*>(&set), TypeDescriptionOf<DlgChildSet>(),
                                         ResourceAddress(Symbol("bench.children"), eResourceScheme_Memory), false);
    }();
    return stored;
}

void ReadChildSet(benchmark::State& state) {
    StartUp();
    const Ptr<DataStream> stored = StoredSet();
    MetaClassDescription* type = TypeDescriptionOf<DlgChildSet>();
    int32_t reservations = 0;
    for (auto _ : state) {
        BenchChildSet set;
        MetaStream stream;
        stream.Open(stored, eMetaStream_Read, nullptr);
        if (MetaPerformOperation(static_cast<DlgChildSet*>(&set), type, nullptr, MetaOperation_StreamMembers, &stream) !=
                eMetaOp_Succeed ||
            set.GetNumChildren() != kChildren)
            state.SkipWithError("the set did not read");
        // Infers the answer from the final capacity: one reservation of the stored count leaves
        // exactly 10000. Another value, such as 16384 after growth by doubling, is reported as 2,
        // which means "not a single exact reservation" and is no real count.
        reservations = set.mChildren.GetCapacity() == kChildren ? 1 : 2;
        benchmark::DoNotOptimize(set.mChildren.GetData());
        // Freeing 10,000 children is kept out of the time. The set is already empty when its
        // destructor runs after timing resumes.
        state.PauseTiming();
        set.Clear();
        state.ResumeTiming();
    }
    state.counters["reservations"] = reservations;
    state.SetItemsProcessed(state.iterations() * kChildren);
}

// A block: its size word, then what it holds.
template <class Fn>
void Block(MetaStream& stream, Fn body) {
    // An enter needs its own leave, in reverse order of nesting. Passing the body as a callable
    // keeps the pair together, and the template lets the compiler inline it, so the baseline need
    // not pay for an indirect call.
    stream.EnterBlock();
    body();
    stream.LeaveBlock();
}

void PlainId(MetaStream& stream, uint64_t& id) {
    // An id is one 64-bit value inside two nested blocks; leaving one out would make a size word
    // be read as part of the value.
    Block(stream, [&] { Block(stream, [&] { stream.ValueU64(&id); }); });
}

void PlainLink(MetaStream& stream, uint64_t& id, int32_t& type) {
    Block(stream, [&] {
        PlainId(stream, id);
        stream.Value32(&type);
    });
}

void PlainReadChildren(benchmark::State& state) {
    StartUp();
    const Ptr<DataStream> stored = StoredSet();
    for (auto _ : state) {
        std::vector<PlainChild> children;
        MetaStream stream;
        stream.Open(stored, eMetaStream_Read, nullptr);
        int32_t count = 0;
        stream.Value32(&count);
        // One allocation for the whole array, which is what the engine's single reservation is
        // measured against.
        children.resize(size_t(count));
        for (PlainChild& c : children) {
            // The class stands ahead of the child's block, since a reader must know it before it
            // can make the child.
            stream.ValueU64(&c.mClass);
            Block(stream, [&] {     // the child kind's base
                Block(stream, [&] { // the chain head
                    PlainId(stream, c.mId);
                    PlainLink(stream, c.mLinkId, c.mLinkType);
                });
                stream.ValueU64(&c.mName);
                Block(stream, [&] { // visibility
                    Block(stream, [&] {
                        stream.ValueBool(&c.mbDiesOff);
                        stream.Value32(&c.mVisFlags);
                        Block(stream, [&] {
                            stream.Value32(&c.mNodeTypeFlags);
                            stream.Value32(&c.mMaxEvals);
                        });
                        Block(stream, [&] { stream.ValueString(&c.mScript); });
                    });
                });
                Block(stream, [&] { Block(stream, [&] { stream.Value32(&c.mPropsFlags); }); });
                PlainLink(stream, c.mParentId, c.mParentType);
            });
            stream.Value32(&c.mWeight);
        }
        // The count is tested first, so back() is not reached on an empty vector. StoredSet gives
        // the children weights from 0 up, so a last weight of 9999 shows that the reader is still
        // in step at the end.
        if (count != kChildren || children.back().mWeight != kChildren - 1 || stream.ReadFailed())
            state.SkipWithError("the plain read went astray");
        benchmark::DoNotOptimize(children.data());
    }
    state.SetItemsProcessed(state.iterations() * kChildren);
}

struct DefaultsFixture {
    PropertySet mDefaults[3];
    DCArray<Handle<PropertySet>> mHandles;
    std::vector<std::unique_ptr<BenchChild>> mObjects;
    DefaultsFixture() {
        for (PropertySet& set : mDefaults) {
            set.SetKeyValue(Symbol("Mood"), String("tired"), true);
            // The handles refer to the sets held in this object, so it must stay at one address;
            // Defaults makes it with new and doesn't move it.
            mHandles.Push(set.GetHandleToSelf());
        }
        for (int i = 0; i < kChildren; ++i) mObjects.push_back(std::make_unique<BenchChild>());
    }
    void Reset() {
        // Takes the added parents away again, so the next pass starts from the same state. Both
        // benchmarks call it with timing paused.
        for (auto& object : mObjects) object->mDlgObjectProps.Clear();
    }
};

DefaultsFixture& Defaults() {
    StartUp();
    // Made after StartUp and never deleted, so its destructor doesn't run during exit. Both parent
    // benchmarks share it.
    static DefaultsFixture* fixture = new DefaultsFixture();
    return *fixture;
}

void SyncDefaultProps(benchmark::State& state) {
    DefaultsFixture& f = Defaults();
    for (auto _ : state) {
        for (auto& object : f.mObjects) object->SyncDefaultProps(eDlgPropsUser, f.mHandles);
        state.PauseTiming();
        // The last object serves as a sample: three defaults must give three parents. The test has
        // to come before Reset, which empties the list.
        if (f.mObjects.back()->mDlgObjectProps.GetProps(eDlgPropsUser)->GetParentList().size() != 3)
            state.SkipWithError("the defaults were not added");
        f.Reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kChildren);
}

void PlainAddParents(benchmark::State& state) {
    DefaultsFixture& f = Defaults();
    for (auto _ : state) {
        for (auto& object : f.mObjects) {
            // GetProps is called once per object and AddParent three times, 30,000 adds a pass,
            // with the same handles that SyncDefaultProps takes.
            PropertySet* set = object->mDlgObjectProps.GetProps(eDlgPropsUser);
            for (const Handle<PropertySet>& parent : f.mHandles) set->AddParent(parent, false, false, false, false);
        }
        state.PauseTiming();
        f.Reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kChildren);
}

} // namespace

BENCHMARK(ReadChildSet)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainReadChildren)->Unit(benchmark::kMillisecond);
// Few iterations: taking 10,000 children off a parent set costs a walk of its child list each (outside the
// timed part, but it dominates the run).
BENCHMARK(SyncDefaultProps)->Unit(benchmark::kMillisecond)->Iterations(4);
// A fixed count stops the library from repeating until enough timed work has gathered, which would
// also multiply the paused resets.
BENCHMARK(PlainAddParents)->Unit(benchmark::kMillisecond)->Iterations(4);
