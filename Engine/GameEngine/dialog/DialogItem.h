#pragma once

#include <cstdint>

#include "GameEngine/meta/MetaEnum.h"

// The legacy dialogs' items. Their contents come with the legacy dialog model; the playback mode's named
// values are stored by the dialog files already.
class DialogItem {
public:
    struct EnumPlaybackMode : EnumBase {
        enum : int32_t {
            sequential_looping = 0,
            sequential_repeat_final = 1,
            sequential_die_off = 2,
            shuffle_repeat_all = 3,
            shuffle_repeat_final = 4,
            shuffle_die_off = 5,
            first_then_shuffle_repeat_remaining = 6,
        };
        int32_t mVal = sequential_looping;
    };
};

template <>
struct MetaTypeName<DialogItem::EnumPlaybackMode> {
    static constexpr auto kName = MetaName("DialogItem::EnumPlaybackMode");
};
template <>
struct MetaTypeSetUp<DialogItem::EnumPlaybackMode> {
    static void Describe(MetaTypeBuilder<DialogItem::EnumPlaybackMode>& b);
};
