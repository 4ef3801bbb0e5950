#include "GameEngine/dialog/DialogItem.h"

// The named values chain from the last given to the first: the files list them from 6 down to 0.
void MetaTypeSetUp<DialogItem::EnumPlaybackMode>::Describe(MetaTypeBuilder<DialogItem::EnumPlaybackMode>& b) {
    DescribeEnum(b, {{"sequential_looping", 0},
                     {"sequential_repeat_final", 1},
                     {"sequential_die_off", 2},
                     {"shuffle_repeat_all", 3},
                     {"shuffle_repeat_final", 4},
                     {"shuffle_die_off", 5},
                     {"first_then_shuffle_repeat_remaining", 6}});
}
