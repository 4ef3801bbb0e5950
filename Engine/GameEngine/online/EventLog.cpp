#include "GameEngine/online/EventLog.h"

#include "GameEngine/platform/ProgramServices.h"

#include <string>

// No event-log registry is created yet, so there is nowhere to keep frames: every call is dropped.

void EventLog::CreateRegistry() {}

void EventLog::DestroyRegistry() {}

void EventLog::BeginFrame(const char*, int32_t) {}

void EventLog::AddEventValue(const Symbol&, const Symbol&, int32_t, int32_t) {}

void EventLog::AddEventValue64(const Symbol&, int64_t, int32_t, int32_t) {}

void EventLog::AddEventNumberValue(const Symbol&, double, int32_t, int32_t) {}

void EventLog::EndFrame() {}

String EventLogSessionName(const String& name) {
    String result = name;
    result += "_";
    result += std::to_string(ProgramServices::Get().GetStartTime()).c_str();
    return result;
}
