#pragma once

#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/resource/HandleVisitListener.h"

#include <string>
#include <utility>
#include <vector>

// Keeps every record a handle visit reaches on this thread while it lives: (name text, time hint).
struct HandleVisitRecorder : HandleVisitListener {
    using Visit = std::pair<std::string, float>;
    void OnVisit(HandleObjectInfo* record, float timeHint) override {
        mVisits.emplace_back(record->GetObjectName().ToNameText(), timeHint);
    }
    std::vector<Visit> mVisits;
};
