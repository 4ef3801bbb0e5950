#pragma once

#include "GameEngine/dlg/DlgObjID.h"

// The look-up of a value by 64-bit key (DlgObjID or Symbol) in an ordered map sorted by Key64Less: the
// conditional node's case instances and the chore layer's group-membership maps.
struct Key64Map {
    // The value mapped to the key, or null when the key is absent. The lower-bound walk: the first entry not
    // less than the key matches when the key is not less than that entry's key.
    template <class MapType>
    static auto FindValue(MapType& map, const typename MapType::key_type& key) -> decltype(&map.begin()->second) {
        auto found = map.lower_bound(key);
        if (found == map.end() || Key64Less(key, found->first)) return nullptr;
        return &found->second;
    }
};
