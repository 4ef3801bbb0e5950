/*
 * Describes BlendMode to the meta system: one table pairs each stored number with the name shown
 * for it.
 */
#include "GameEngine/render/BlendMode.h"

#include "GameEngine/meta/MetaRegistration.h"

void MetaTypeSetUp<BlendMode>::Describe(MetaTypeBuilder<BlendMode>& b) {
    // These numbers repeat the enum in BlendMode by hand, so a new mode needs an entry in both
    // places.
    DescribeEnum(b, {{"Default", -1},
                     {"Normal", 0},
                     {"Alpha", 1},
                     {"Alpha Alpha Test", 2},
                     {"Alpha Test", 3},
                     {"Inverse Alpha Test", 4},
                     {"Add", 5},
                     {"Multiply", 6},
                     {"Inverse Multiply", 7},
                     {"Alpha Add", 8},
                     {"Alpha Subtract", 9},
                     {"Alpha Inverse Alpha Test", 10},
                     {"Add Alpha Test", 11},
                     {"Add Inverse Alpha Test", 12},
                     {"Multiply Alpha Test", 13},
                     {"Multiply Inverse Alpha Test", 14}});
}
