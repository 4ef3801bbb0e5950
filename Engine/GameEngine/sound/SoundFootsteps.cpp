/*
 * Gives the meta system a text for each footstep material, paired with its number.
 */
#include "GameEngine/sound/SoundFootsteps.h"

void MetaTypeSetUp<SoundFootsteps::EnumMaterial>::Describe(MetaTypeBuilder<SoundFootsteps::EnumMaterial>& b) {
    // The numbers repeat EnumMaterial's, which count up from eDefault = 1: eConcreteWet comes
    // fourth, so "Concrete (Wet)" is 4. Inserting a material mid-enum shifts those behind it, here
    // too.
    DescribeEnum(b, {
                        {"Default", 1},
                        {"Carpet", 2},
                        {"Concrete", 3},
                        {"Concrete (Wet)", 4},
                        {"Dirt", 5},
                        {"Grass", 6},
                        {"Grass (Tall)", 7},
                        {"Gravel", 8},
                        {"Leaves", 9},
                        {"Linoleum", 10},
                        {"Metal (Thick)", 11},
                        {"Metal (Thin)", 12},
                        {"Mud", 13},
                        {"Puddle", 14},
                        {"Sand", 15},
                        {"Snow", 16},
                        {"Tile (Hard)", 17},
                        {"Wood", 18},
                    });
}
