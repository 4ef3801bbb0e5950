#pragma once

// Texts the dialog runtime appends to a name with Symbol::Concat to build its keys.
inline constexpr const char kDlgVisDiedOffSuffix[] = "vis died off";
