#pragma once

#include "GameEngine/app/Joystick.h"
#include "GameEngine/containers/DCArray.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaRegistration.h"

#include <cstdint>
#include <vector>

class Agent;

// Translates the input codes of each kind of game controller (0x1100 and up, one range per kind) into the
// engine's input codes, so that a script maps "Button 0" once and every controller drives it. The table is
// built in code at start-up; one platform code may translate to several engine codes, in table order.
//
// Lifecycle: BuildCodeTable at engine start-up, DestroyCodeTable at shutdown; Get answers null outside.
// Main thread only.
class PlatformInputMapper {
public:
    struct EventMapping {
        int32_t mPlatformInputCode = 0;
        int32_t mInputCode = 0;
    };

    static constexpr const char* kUnknownCodeName = " - UNKNOWN - ";

    static void BuildCodeTable();
    static void DestroyCodeTable();
    static PlatformInputMapper* Get() { return spInstance; }
    static bool Exists() { return spInstance != nullptr; }

    // Queues the engine events the platform code translates to (nothing without the table).
    static void QueueEvent(int32_t platformCode, int32_t type, float x, float y, Agent* agent, int32_t controller);
    // The platform codes that translate to the engine code, in the table's order.
    static void GetPlatformCodes(int32_t inputCode, std::vector<int32_t>& codes);
    static String GetPlatformCodeName(int32_t platformCode);

    const DCArray<EventMapping>& GetMappings() const { return mMappings; }

private:
    void QueueTranslatedEvents(int32_t platformCode, int32_t type, float x, float y, Agent* agent, int32_t controller);

    String mName;
    DCArray<EventMapping> mMappings;

    static PlatformInputMapper* spInstance;
};

template <>
struct MetaTypeName<PlatformInputMapper::EventMapping> {
    static constexpr auto kName = MetaName("PlatformInputMapper::EventMapping");
};
template <>
struct MetaTypeSetUp<PlatformInputMapper::EventMapping> {
    static void Describe(MetaTypeBuilder<PlatformInputMapper::EventMapping>& b);
};
