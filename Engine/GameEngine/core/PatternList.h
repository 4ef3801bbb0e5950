#pragma once

#include "GameEngine/core/String.h"

// Matches text against a ";"-separated list of wildcard patterns (WildcardMatch, in the given mode). An
// entry starting with "-" excludes: when it matches, excluded is set (when given) and the answer is false
// whatever else matched. Otherwise the answer is whether any other entry matched. An empty list matches
// everything; an empty entry (or a lone "-") ends the list.
bool MatchesPatternList(const char* text, const char* list, int mode, bool* excluded);
bool MatchesPatternList(const String& text, const String& list, int mode, bool* excluded);
