// Acting data, each beside a plain baseline in the same run:
// - Reading a style guide of 20 classes x 10 palettes x 5 resources, against the default member stream of the
//   same records (objects made up front, no repairs, no parent links). Goal: within 1.5x.
// - An acting value found from a resource through its palette, class and guide, against a look-up in the one
//   set that holds the key. Goal: within 3x.
#include "GameEngine/chore/StyleGuide.h"
#include "GameEngine/core/LockedHeap.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStateChecksum.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/meta/SerializedVersionInfo.h"
#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/stream/DataStreamMemory.h"
#include "GameEngine/stream/ResourceAddress.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr int kClasses = 20;
constexpr int kPalettes = 10;
constexpr int kResources = 5;

// The static's initialiser runs once per process, so every benchmark and builder here can call
// this first without caring which of them comes first.
void StartUp() {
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
        TypeDescriptionOf<PropertySet>();
        return true;
    }();
    (void)started;
}

// Makes 20 classes with 200 palettes and 1,000 resources in all, and adds one group to each class.
// The caller owns the guide.
StyleGuide* BigGuide() {
    auto* guide = new StyleGuide();
    for (int c = 0; c < kClasses; ++c) {
        ActingPaletteClass* paletteClass = guide->NewPaletteClass(true);
        paletteClass->mName = String::Format("Class %d", c);
        paletteClass->AddGroup("Busy");
        for (int p = 0; p < kPalettes; ++p) {
            ActingPalette* palette = paletteClass->NewPalette();
            // The three indices give every resource a name of its own, such as gesture_3_7_2.anm
            // for class 3, palette 7, resource 2.
            for (int r = 0; r < kResources; ++r)
                palette->AddResource(Symbol(String::Format("gesture_%d_%d_%d.anm", c, p, r)), nullptr);
        }
    }
    return guide;
}

// The guide as written, in one buffer.
const std::vector<uint8_t>& GuideBytes() {
    // Built and written on the first call and then kept, so both reading benchmarks work on the
    // very same bytes. The guide itself is freed once it is written.
    static const std::vector<uint8_t> bytes = [] {
        StartUp();
        std::unique_ptr<StyleGuide> guide(BigGuide());
        MetaStream stream;
        stream.OpenForWrite(ResourceAddress(Symbol("bench.style")), nullptr);
        // The same operation writes here and reads in ReadStyleGuide; the mode the stream was
        // opened in decides which.
        MetaPerformOperation(guide.get(), TypeDescriptionOf<StyleGuide>(), nullptr, MetaOperation_StreamMembers,
                             &stream);
        Ptr<DataStream> written;
        // Closing hands over the finished stream, whose size is then used for the buffer below.
        stream.CloseToStream(&written);
        std::vector<uint8_t> out(size_t(written->GetSize()));
        DataStreamOp op;
        op.mpBuffer = out.data();
        op.mSize = uint32_t(out.size());
        op.mOffset = 0;
        written->Read(op);
        return out;
    }();
    return bytes;
}

// Gives the caller's stream a fresh memory stream filled with the guide's bytes, positioned by
// explicit offsets from 0. Both reading benchmarks call it inside their timed loops, so the copy
// counts equally in each.
bool Open(MetaStream& stream) {
    const std::vector<uint8_t>& bytes = GuideBytes();
    Ptr<DataStream> memory = CreateMemoryStream(Symbol("bench.style"), 0x10000, eMemoryStreamAlloc_EngineHeap);
    DataStreamOp op;
    // The operation's buffer pointer is not const because Read fills it; for this Write it is the
    // source, and the bytes must stay unchanged for later iterations.
    op.mpBuffer = const_cast<uint8_t*>(bytes.data());
    op.mSize = uint32_t(bytes.size());
    op.mOffset = 0;
    memory->Write(op);
    return stream.Open(memory, eMetaStream_Read, nullptr);
}

// Times the guide's registered stream operation, which rebuilds the whole tree inside one
// StyleGuide. The guide is made anew for each pass, so making and destroying it is timed too.
void ReadStyleGuide(benchmark::State& state) {
    StartUp();
    for (auto _ : state) {
        MetaStream stream;
        Open(stream);
        StyleGuide guide;
        benchmark::DoNotOptimize(
            MetaPerformOperation(&guide, TypeDescriptionOf<StyleGuide>(), nullptr, MetaOperation_StreamMembers, &stream));
        stream.Close();
    }
    // Items are palettes, 20 x 10 = 200 a pass, counted the same way in the plain reader so that
    // their rates compare directly.
    state.SetItemsProcessed(state.iterations() * kClasses * kPalettes);
}

// The same records through the default member stream alone: objects made up front, counts read as they come.
void PlainReadStyleGuide(benchmark::State& state) {
    StartUp();
    // The type descriptions are looked up before the loop, which leaves only streaming and object
    // making inside it.
    MetaClassDescription* guideType = TypeDescriptionOf<StyleGuide>();
    MetaClassDescription* classType = TypeDescriptionOf<ActingPaletteClass>();
    MetaClassDescription* paletteType = TypeDescriptionOf<ActingPalette>();
    MetaClassDescription* resourceType = TypeDescriptionOf<ActingResource>();
    MetaClassDescription* groupType = TypeDescriptionOf<ActingPaletteGroup>();
    for (auto _ : state) {
        MetaStream stream;
        Open(stream);
        StyleGuide guide;
        // Flat lists own the objects in place of the guide's tree. They live inside the loop, so
        // freeing them is timed, as the guide's destruction is in ReadStyleGuide.
        std::vector<std::unique_ptr<ActingPaletteClass>> classes;
        std::vector<std::unique_ptr<ActingPalette>> palettes;
        std::vector<std::unique_ptr<ActingResource>> resources;
        std::vector<std::unique_ptr<ActingPaletteGroup>> groups;
        // From here the reads must follow the written order exactly: the guide's members, the
        // class count, then for each class its members, its palettes and its groups, with a count
        // before each list. A change to what the guide writes has to be repeated here, or a count
        // would be read from the wrong bytes.
        MetaDefaultStreamMembers(&guide, guideType, nullptr, &stream);
        int32_t classCount = 0;
        stream.Value32(&classCount);
        for (int32_t c = 0; c < classCount; ++c) {
            classes.push_back(std::make_unique<ActingPaletteClass>());
            MetaDefaultStreamMembers(classes.back().get(), classType, nullptr, &stream);
            int32_t paletteCount = 0;
            stream.Value32(&paletteCount);
            for (int32_t p = 0; p < paletteCount; ++p) {
                palettes.push_back(std::make_unique<ActingPalette>());
                MetaDefaultStreamMembers(palettes.back().get(), paletteType, nullptr, &stream);
                int32_t resourceCount = 0;
                stream.Value32(&resourceCount);
                for (int32_t r = 0; r < resourceCount; ++r) {
                    resources.push_back(std::make_unique<ActingResource>());
                    MetaDefaultStreamMembers(resources.back().get(), resourceType, nullptr, &stream);
                }
            }
            // Groups come after all of the class's palettes in the stream, although BigGuide adds
            // the group first.
            int32_t groupCount = 0;
            stream.Value32(&groupCount);
            for (int32_t g = 0; g < groupCount; ++g) {
                groups.push_back(std::make_unique<ActingPaletteGroup>());
                MetaDefaultStreamMembers(groups.back().get(), groupType, nullptr, &stream);
            }
        }
        // Using the count keeps the compiler from treating the pass's results as unused.
        benchmark::DoNotOptimize(resources.size());
        stream.Close();
    }
    state.SetItemsProcessed(state.iterations() * kClasses * kPalettes);
}

// The guide and a plain pointer to a resource made within its tree; the pointer is for use only
// while mpGuide lives.
struct Chain {
    std::unique_ptr<StyleGuide> mpGuide;
    ActingResource* mpResource = nullptr;
};

// One small chain of guide, class, palette and resource, shared by both look-up benchmarks and
// kept until the process ends. Returning it moves only the owning pointer, so the guide stays
// where it is on the heap and mpResource remains valid.
Chain& ActingChain() {
    static Chain chain = [] {
        StartUp();
        Chain made;
        made.mpGuide.reset(new StyleGuide());
        ActingPaletteClass* paletteClass = made.mpGuide->NewPaletteClass(true);
        ActingPalette* palette = paletteClass->NewPalette();
        made.mpResource = palette->AddResource(Symbol("nod.anm"), nullptr);
        // The resource, palette and class each get a value other than the priority, so the search
        // passes through levels that have settings of their own.
        made.mpResource->SetFadeTime(0.5f);
        palette->SetPreDelay(0.1f);
        paletteClass->SetPostDelay(0.2f);
        made.mpGuide->SetPriority(30); // found only at the top
        return made;
    }();
    return chain;
}

// Starts at the resource's own properties and climbs through the palette and class until the guide
// answers 30.
void ActingValueThroughTheChain(benchmark::State& state) {
    PropertySet* set = ActingChain().mpResource->GetLocalProperties();
    // The key is made once, outside the loop, so that turning the name into a Symbol is not part
    // of the look-up time.
    const Symbol key(ActingOverridablePropOwner::kPriority);
    for (auto _ : state) {
        int32_t priority = 0;
        set->GetKeyValue<int32_t>(key, priority, PropertySet::eWithParents);
        benchmark::DoNotOptimize(priority);
    }
}

// The baseline asks for the same key with the same flag, but starts at the guide's set, where the
// value is. The difference from the benchmark above is therefore the climb.
void ActingValueInItsOwnSet(benchmark::State& state) {
    PropertySet* set = ActingChain().mpGuide->GetLocalProperties();
    const Symbol key(ActingOverridablePropOwner::kPriority);
    for (auto _ : state) {
        int32_t priority = 0;
        set->GetKeyValue<int32_t>(key, priority, PropertySet::eWithParents);
        benchmark::DoNotOptimize(priority);
    }
}

} // namespace

// Reading whole guides is reported in milliseconds; the single look-ups below keep the library's
// default of nanoseconds.
BENCHMARK(ReadStyleGuide)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainReadStyleGuide)->Unit(benchmark::kMillisecond);
BENCHMARK(ActingValueThroughTheChain);
BENCHMARK(ActingValueInItsOwnSet);
