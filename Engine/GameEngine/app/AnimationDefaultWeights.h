#pragma once

// The default weight table of animated values.
//
// Not built yet: the table is not filled.
inline void AnimationDefaultWeightsInit() {}
