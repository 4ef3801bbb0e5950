#pragma once

#include "GameEngine/containers/Map.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaRegistration.h"

#include <cstdint>

// A named profiling counter. Every counter is on one global list from construction to destruction, and
// keeps a map from the counters it has called (its children) to a small timing record stamped with the
// performance counter when the record is made. A report walks the children depth first onto the console.
//
// Main thread only: the list and the report indent take no lock.
class PerfCounter {
public:
    struct ChildCallInfo {
        // A new record is stamped with the time it was made.
        ChildCallInfo();

        uint64_t mStamp = 0;
        int32_t mCalls = 0;
        float mTime = 0.0f;
    };
    using ChildMap = Map<PerfCounter*, ChildCallInfo>;

    explicit PerfCounter(const char* name);
    ~PerfCounter();
    PerfCounter(const PerfCounter&) = delete;
    PerfCounter& operator=(const PerfCounter&) = delete;

    // Writes each child's name at the current indent, its own children one level deeper, and a closing
    // line when the counter has children and the time is above 0.0001.
    void Report(float time);

    // The child's record, made (and stamped) when the child is new.
    ChildCallInfo& ChildInfo(PerfCounter* child);

    const String& GetName() const { return mName; }
    ChildMap& GetChildren() { return mChildren; }
    PerfCounter* GetPrevious() const { return mpPrev; }
    PerfCounter* GetNext() const { return mpNext; }

    // The global list, in construction order.
    static PerfCounter* GetFirst();
    static int32_t GetCount();

private:
    PerfCounter* mpPrev = nullptr;
    PerfCounter* mpNext = nullptr;
    int32_t mReserved0 = 0; // zero from construction; nothing writes these words
    String mName;
    int32_t mReserved1 = 0;
    int32_t mReserved2 = 0;
    ChildMap mChildren;
};

template <>
struct MetaTypeName<PerfCounter> {
    static constexpr auto kName = MetaName("PerfCounter");
};
template <>
struct MetaTypeName<PerfCounter::ChildCallInfo> {
    static constexpr auto kName = MetaName("PerfCounter::ChildCallInfo");
};
template <>
struct MetaTypeName<PerfCounter*> {
    static constexpr auto kName = MetaName("PerfCounter*");
};
template <>
struct MetaTypeSetUp<PerfCounter> {
    static void Describe(MetaTypeBuilder<PerfCounter>& b);
};
template <>
struct MetaTypeSetUp<PerfCounter::ChildCallInfo> {
    static void Describe(MetaTypeBuilder<PerfCounter::ChildCallInfo>& b);
};
template <>
struct MetaTypeSetUp<PerfCounter*> {
    static void Describe(MetaTypeBuilder<PerfCounter*>& b);
};

// The child map's description, built in PerfCounter.cpp.
extern template MetaClassDescription* TypeDescriptionOf<PerfCounter::ChildMap>();
