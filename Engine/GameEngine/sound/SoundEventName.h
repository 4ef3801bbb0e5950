#pragma once

#include "GameEngine/core/Symbol.h"
#include "GameEngine/meta/MetaRegistration.h"

#include <cstdint>

// The name of an event authored in the sound tool: a playable event (kind 0), a snapshot (1) or a dialog
// event (2). One class with three thin derived types, so that properties, tracks and mixers of the three
// kinds are distinct types.
class SoundEventNameBase {
public:
    SoundEventNameBase() = default;
    explicit SoundEventNameBase(int32_t kind) : mNameKind(kind) {}
    explicit SoundEventNameBase(const Symbol& guid, int32_t kind = 0) : mEventGuid(guid), mNameKind(kind) {}

    // Both names and the kind.
    void Copy(const SoundEventNameBase& other) { *this = other; }
    // An event is named.
    bool IsSet() const { return !mEventGuid.IsEmpty(); }

    // Operation 9: equal when the event GUIDs are; the companion name and the kind are not compared.
    static int32_t MetaOperation_Equals(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                        void* userData);

    // The event's GUID as a Symbol, also the resource name of its data; empty: no event.
    Symbol mEventGuid;
    // Carried with the GUID wherever a name is copied; never described, stored or compared.
    Symbol mCompanionName;
    int32_t mNameKind = 0;
};

template <int N>
class SoundEventName : public SoundEventNameBase {
public:
    SoundEventName() : SoundEventNameBase(N) {}
    explicit SoundEventName(const Symbol& guid) : SoundEventNameBase(guid, N) {}
};

template <>
struct MetaTypeName<SoundEventNameBase> {
    static constexpr auto kName = MetaName("SoundEventNameBase");
};
template <>
struct MetaTypeSetUp<SoundEventNameBase> {
    static void Describe(MetaTypeBuilder<SoundEventNameBase>& b);
};
template <int N>
struct MetaTypeName<SoundEventName<N>> {
    static constexpr auto kName = MetaTemplateName("SoundEventName", MetaNumberName<N>());
};
template <int N>
struct MetaTypeSetUp<SoundEventName<N>> {
    static void Describe(MetaTypeBuilder<SoundEventName<N>>& b) {
        b.template Base<SoundEventNameBase>();
        b.Operation(MetaOperation_Equals, &SoundEventNameBase::MetaOperation_Equals);
    }
};
