#include "GameEngine/online/EventLogKeyFilter.h"

#include "GameEngine/online/EventLog.h"

bool EventLogKeyFilter::PassesKey(const Symbol& key) const {
    if (mExcludeKeys.count(key) != 0) return false;
    return mIncludeKeys.empty() || mIncludeKeys.count(key) != 0;
}

bool EventLogKeyFilter::PassesAnyKey(const EventLogFrame& frame) const {
    for (const EventLogValue* value = frame.mpFirstValue; value; value = value->mpNext)
        if (PassesKey(value->mKey)) return true;
    return false;
}
