#pragma once

// A described element for the container operation tests: it counts the operations called on it and fails
// them on request, so that tests see which elements a container reached and what it does with a failure.

#include "GameEngine/containers/ContainerMeta.h"

#include <cstdint>

struct Probe {
    // Values with a meaning to the operations: every operation on such an element fails (answers 0), or
    // does nothing and answers 2.
    static constexpr int32_t kFails = -1;
    static constexpr int32_t kNotApplicable = -2;

    int32_t mValue = 0;

    Probe() = default;
    Probe(int32_t value) : mValue(value) {}
    friend bool operator<(const Probe& a, const Probe& b) { return a.mValue < b.mValue; }
    friend bool operator==(const Probe& a, const Probe& b) { return a.mValue == b.mValue; }

    static inline int sStreams = 0;
    static inline int sFinishes = 0;
    static inline int sChecksums = 0;
    static inline int sEquals = 0;
    static inline int sVisits = 0;
    static void Reset() { sStreams = sFinishes = sChecksums = sEquals = sVisits = 0; }

    static int32_t Answer(int32_t value) {
        if (value == kFails) return eMetaOp_Fail;
        return value == kNotApplicable ? eMetaOp_NotApplicable : eMetaOp_Succeed;
    }

    // Writes its value unless it is one of the special ones (then writes nothing); reads a value and
    // answers for it.
    static int32_t Stream(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
        ++sStreams;
        auto& probe = *static_cast<Probe*>(object);
        auto& stream = *static_cast<MetaStream*>(userData);
        if (stream.mMode == eMetaStream_Write) {
            if (Answer(probe.mValue) != eMetaOp_Succeed) return Answer(probe.mValue);
            return stream.Value32(&probe.mValue) ? eMetaOp_Succeed : eMetaOp_Fail;
        }
        if (!stream.Value32(&probe.mValue)) return eMetaOp_Fail;
        return Answer(probe.mValue);
    }
    static int32_t Finish(void* object, MetaClassDescription*, MetaMemberEntry*, void*) {
        ++sFinishes;
        return Answer(static_cast<Probe*>(object)->mValue);
    }
    static int32_t Checksum(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
        ++sChecksums;
        auto& data = *static_cast<MetaStateChecksumData*>(userData);
        const int32_t value = static_cast<Probe*>(object)->mValue;
        if (Answer(value) != eMetaOp_Succeed) return Answer(value);
        data.mCrc = CRC32(data.mCrc, &value, 4);
        return eMetaOp_Succeed;
    }
    static int32_t Equals(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
        ++sEquals;
        auto& data = *static_cast<MetaEqualsData*>(userData);
        data.mbResult = static_cast<Probe*>(object)->mValue == static_cast<const Probe*>(data.mpOther)->mValue;
        return eMetaOp_Succeed;
    }
    static int32_t Visit(void* object, MetaClassDescription*, MetaMemberEntry*, void*) {
        ++sVisits;
        return Answer(static_cast<Probe*>(object)->mValue);
    }
};

template <>
struct MetaTypeName<Probe> {
    static constexpr auto kName = MetaName("ContainerProbe");
};
template <>
struct MetaTypeSetUp<Probe> {
    static void Describe(MetaTypeBuilder<Probe>& b) {
        b.AddFlags(MetaFlag_NoBlock);
        b.Operation(MetaOperation_StreamMembers, &Probe::Stream)
            .Operation(MetaOperation_StreamFinish, &Probe::Finish)
            .Operation(MetaOperation_StateChecksum, &Probe::Checksum)
            .Operation(MetaOperation_Equals, &Probe::Equals)
            .Operation(MetaOperation_VisitHandles, &Probe::Visit);
    }
};
