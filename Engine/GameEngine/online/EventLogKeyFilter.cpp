#include "GameEngine/online/EventLogKeyFilter.h"

#include "GameEngine/online/EventLog.h"

bool EventLogKeyFilter::PassesKey(const Symbol& key) const {
    if (mExcludeKeys.count(key) != 0) return false;
    return mIncludeKeys.empty() || mIncludeKeys.count(key) != 0;
}

bool EventLogKeyFilter::PassesAnyKey(const EventLoggerEvent& frame) const {
    for (const EventEntry* entry = frame.FirstEntry(); entry != nullptr; entry = entry->mpNext)
        if (PassesKey(entry->mKey)) return true;
    return false;
}
