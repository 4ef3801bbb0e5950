#pragma once

#include "GameEngine/core/String.h"

#include <ostream>
#include <string_view>

// Failure messages show Strings as text, not as arrays of characters.
inline void PrintTo(const String& s, std::ostream* os) { *os << '"' << std::string_view(s) << '"'; }
