#pragma once

#include <cstdint>

class Symbol;

// Recording into the structured event log (online's EventLog) from the groups below it: a thread opens a
// frame, adds keyed values to it and closes it. The event log installs its recorder while its registry
// exists and takes it away with the registry; without it the recorder that records nothing answers, as the
// event log itself does without a registry.
//
// Any thread.
class EventRecorder {
public:
    virtual ~EventRecorder() = default;

    // The calls of EventLog of the same names.
    virtual void BeginFrame(const char* sourceFile, int32_t sourceLine) = 0;
    virtual int32_t AddEventValue(const Symbol& key, const Symbol& value, int32_t severity, int32_t mode) = 0;
    virtual int32_t AddEventValue64(const Symbol& key, int64_t value, int32_t severity, int32_t mode) = 0;
    virtual int32_t AddEventNumberValue(const Symbol& key, double value, int32_t severity, int32_t mode) = 0;
    virtual int32_t EndFrame() = 0;

    // The installed recorder, or the one that records nothing.
    static EventRecorder& Get();
    // Null puts the one that records nothing back.
    static void Install(EventRecorder* recorder);
};

// Records nothing: every call answers 1, as the event log does without a registry.
class NullEventRecorder final : public EventRecorder {
public:
    void BeginFrame(const char*, int32_t) override {}
    int32_t AddEventValue(const Symbol&, const Symbol&, int32_t, int32_t) override { return 1; }
    int32_t AddEventValue64(const Symbol&, int64_t, int32_t, int32_t) override { return 1; }
    int32_t AddEventNumberValue(const Symbol&, double, int32_t, int32_t) override { return 1; }
    int32_t EndFrame() override { return 1; }
};
