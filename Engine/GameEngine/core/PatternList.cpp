/*
 * Walks the list from left to right, handing WildcardMatch the start and end of each entry in
 * place, so the list is neither copied nor changed.
 */
#include "GameEngine/core/PatternList.h"

#include <cstring>

bool MatchesPatternList(const char* text, const char* list, int mode, bool* excluded) {
    if (!list || !*list) return true;
    bool result = false;
    const char* entry = list;
    for (;;) {
        const bool exclusion = *entry == '-';
        const char* pattern = exclusion ? entry + 1 : entry;
        const char* end = std::strchr(pattern, ';');
        if (!end) end = pattern + std::strlen(pattern);
        if (end == pattern) break;

        if (exclusion) {
            if (WildcardMatch(pattern, text, end, mode)) {
                if (excluded) *excluded = true;
                return false;
            }
        } else if (!result && WildcardMatch(pattern, text, end, mode)) {
            // The walk goes on after a hit because a later exclusion can still turn the answer to
            // false. A list of exclusions alone never gives true.
            result = true;
        }
        if (!*end) break;
        entry = end + 1;
    }
    return result;
}

bool MatchesPatternList(const String& text, const String& list, int mode, bool* excluded) {
    return MatchesPatternList(text.c_str(), list.c_str(), mode, excluded);
}
