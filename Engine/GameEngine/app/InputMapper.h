#pragma once

#include <cstdint>

#include "GameEngine/containers/DArray.h"
#include "GameEngine/core/WeakPtr.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"

// Input mappers: queued input events dispatched to script functions once per frame.
//
// Not built yet: nothing is queued; the frame step and shutdown do nothing. The queued event record exists.
class InputMapper {
public:
    // One queued input event. Type 0 begins an action, 1 ends it; positions are normalised by the window
    // resolution.
    struct RawEvent {
        RawEvent() = default;
        RawEvent(const RawEvent&) = default;
        RawEvent& operator=(const RawEvent&) = default;

        int32_t mKey = 0;
        int32_t mType = 0;
        float mX = 0.0f;
        float mY = 0.0f;
        int32_t mController = 0;
        // The mappers that may receive the event; empty means every active mapper.
        DArray<InputMapper*> mIMAPFilter;
        // The agent under the pointer when the event was made; not described.
        WeakPtr<WeakPointerID> mpAgent;
    };

    static void Update() {}
    static void Shutdown() {}
};

template <>
struct MetaTypeName<InputMapper> {
    static constexpr auto kName = MetaName("InputMapper");
};
template <>
struct MetaTypeName<InputMapper::RawEvent> {
    static constexpr auto kName = MetaName("InputMapper::RawEvent");
};
template <>
struct MetaTypeSetUp<InputMapper::RawEvent> {
    static void Describe(MetaTypeBuilder<InputMapper::RawEvent>& b);
};
