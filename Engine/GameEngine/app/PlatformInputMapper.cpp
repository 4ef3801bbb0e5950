/*
 * Loads a fixed table of controller code and engine code pairs into one mapper object and searches
 * it in both directions. An incoming controller event walks the whole table and goes on to
 * InputMapper once per matching row, while the reverse lookup collects the controller codes of one
 * engine code. Both give nothing until BuildCodeTable has run and again after DestroyCodeTable.
 * The names of the codes are constant data and can be read at any time.
 */
#include "GameEngine/app/PlatformInputMapper.h"

#include "GameEngine/app/InputMapper.h"

// Owns the mapper. Null before BuildCodeTable and after DestroyCodeTable, which the static
// functions test before they use the table.
PlatformInputMapper* PlatformInputMapper::spInstance = nullptr;

namespace {

// One row of the built-in table, copied into an EventMapping at start-up. Neither side is a unique
// key: 0x1100 has a row for 0x200 and one for 0x300, and 0x20A is reached from 0x110A, 0x1306,
// 0x1706 and 0x180A.
struct CodePair {
    int32_t mPlatform;
    int32_t mEngine;
};

// The order decides the order of translated events and of names in an input code's name.
constexpr CodePair kCodeTable[] = {
    // Xbox
    {0x1100, 0x200}, {0x1100, 0x300}, {0x1101, 0x201}, {0x1101, 0x301}, {0x1102, 0x202}, {0x1103, 0x203},
    {0x1104, 0x204}, {0x1105, 0x205}, {0x1109, 0x206}, {0x1108, 0x207}, {0x1106, 0x208}, {0x1107, 0x209},
    {0x110A, 0x20A}, {0x110B, 0x20B}, {0x110C, 0x20F}, {0x110D, 0x20E}, {0x110E, 0x20C}, {0x110F, 0x20D},
    // Wii: A and B are only the mouse buttons
    {0x1200, 0x300}, {0x1201, 0x301}, {0x1202, 0x202}, {0x1203, 0x203}, {0x1204, 0x204}, {0x1205, 0x205},
    {0x1206, 0x206}, {0x1207, 0x20F}, {0x1208, 0x20E}, {0x1209, 0x20C}, {0x120A, 0x20D}, {0x120B, 0x208},
    {0x120C, 0x209},
    // PS3
    {0x1303, 0x200}, {0x1303, 0x300}, {0x1302, 0x201}, {0x1302, 0x301}, {0x1300, 0x202}, {0x1301, 0x203},
    {0x1304, 0x204}, {0x1307, 0x205}, {0x130B, 0x206}, {0x130A, 0x207}, {0x1305, 0x208}, {0x1308, 0x209},
    {0x1306, 0x20A}, {0x1309, 0x20B}, {0x130C, 0x20F}, {0x130D, 0x20E}, {0x130E, 0x20C}, {0x130F, 0x20D},
    // iPhone
    {0x1400, 0x304},
    // Vita
    {0x1503, 0x200}, {0x1503, 0x300}, {0x1502, 0x201}, {0x1502, 0x301}, {0x1500, 0x202}, {0x1501, 0x203},
    {0x1504, 0x204}, {0x1507, 0x205}, {0x150B, 0x206}, {0x150A, 0x207}, {0x1505, 0x208}, {0x1508, 0x209},
    {0x150C, 0x20F}, {0x150D, 0x20E}, {0x150E, 0x20C}, {0x150F, 0x20D},
    // PS4
    {0x1703, 0x200}, {0x1703, 0x300}, {0x1702, 0x201}, {0x1702, 0x301}, {0x1700, 0x202}, {0x1701, 0x203},
    {0x1704, 0x204}, {0x1707, 0x205}, {0x170B, 0x206}, {0x170A, 0x207}, {0x1705, 0x208}, {0x1708, 0x209},
    {0x1706, 0x20A}, {0x1709, 0x20B}, {0x170C, 0x20F}, {0x170D, 0x20E}, {0x170E, 0x20C}, {0x170F, 0x20D},
    // Apple gamepad
    {0x1600, 0x200}, {0x1600, 0x300}, {0x1601, 0x201}, {0x1601, 0x301}, {0x1602, 0x202}, {0x1603, 0x203},
    {0x1604, 0x204}, {0x1605, 0x205}, {0x1606, 0x20F}, {0x1607, 0x20E}, {0x1608, 0x20C}, {0x1609, 0x20D},
    // the unnamed Apple codes
    {0x1680, 0x200}, {0x1680, 0x300}, {0x1681, 0x201}, {0x1681, 0x301}, {0x1682, 0x202}, {0x1683, 0x203},
    {0x1684, 0x204}, {0x1686, 0x205}, {0x1685, 0x208}, {0x1687, 0x209}, {0x1688, 0x20F}, {0x1689, 0x20E},
    {0x1690, 0x20C}, {0x1691, 0x20D}, {0x16FF, 0x207},
    // Xbox One
    {0x1800, 0x200}, {0x1800, 0x300}, {0x1801, 0x201}, {0x1801, 0x301}, {0x1802, 0x202}, {0x1803, 0x203},
    {0x1804, 0x204}, {0x1805, 0x205}, {0x1808, 0x206}, {0x1809, 0x207}, {0x1806, 0x208}, {0x1807, 0x209},
    {0x180A, 0x20A}, {0x180B, 0x20B}, {0x180C, 0x20F}, {0x180D, 0x20E}, {0x180E, 0x20C}, {0x180F, 0x20D},
};

// Names stand apart from the code pairs because a platform code may fill several pair rows but
// needs one name. A code added to the pairs needs its own row here as well, or it shows as
// kUnknownCodeName, as the codes from 0x1680 to 0x1691 and 0x16FF do.
struct PlatformKeyName {
    int32_t mCode;
    const char* mName;
};

constexpr PlatformKeyName kCodeNames[] = {
    {0x1100, "Xbox A"}, {0x1101, "Xbox B"}, {0x1102, "Xbox X"}, {0x1103, "Xbox Y"}, {0x1104, "Xbox L"},
    {0x1105, "Xbox R"}, {0x1106, "Xbox Left Trigger"}, {0x1107, "Xbox Right Trigger"}, {0x1108, "Xbox Start"},
    {0x1109, "Xbox Back"}, {0x110A, "Xbox Left Stick"}, {0x110B, "Xbox Right Stick"}, {0x110C, "Xbox Left"},
    {0x110D, "Xbox Right"}, {0x110E, "Xbox Up"}, {0x110F, "Xbox Down"},
    {0x1200, "Wii A"}, {0x1201, "Wii B"}, {0x1202, "Wii 1"}, {0x1203, "Wii 2"}, {0x1204, "Wii +"}, {0x1205, "Wii -"},
    {0x1206, "Wii Home"}, {0x1207, "Wii Left"}, {0x1208, "Wii Right"}, {0x1209, "Wii Up"}, {0x120A, "Wii Down"},
    {0x120B, "Wii C"}, {0x120C, "Wii Z"},
    {0x1300, "PS3 Square"}, {0x1301, "PS3 Triangle"}, {0x1302, "PS3 Circle"}, {0x1303, "PS3 Cross"},
    {0x1304, "PS3 L1"}, {0x1305, "PS3 L2"}, {0x1306, "PS3 L3"}, {0x1307, "PS3 R1"}, {0x1308, "PS3 R2"},
    {0x1309, "PS3 R3"}, {0x130A, "PS3 Start"}, {0x130B, "PS3 Select"}, {0x130C, "PS3 Left"}, {0x130D, "PS3 Right"},
    {0x130E, "PS3 Up"}, {0x130F, "PS3 Down"},
    {0x1400, "IPhone Double Tap"},
    {0x1500, "Vita Square"}, {0x1501, "Vita Triangle"}, {0x1502, "Vita Circle"}, {0x1503, "Vita Cross"},
    {0x1504, "Vita L1"}, {0x1505, "Vita L2"}, {0x1507, "Vita R1"}, {0x1508, "Vita R2"}, {0x150A, "Vita Start"},
    {0x150B, "Vita Select"}, {0x150C, "Vita Left"}, {0x150D, "Vita Right"}, {0x150E, "Vita Up"}, {0x150F, "Vita Down"},
    {0x1600, "Apple Gamepad A"}, {0x1601, "Apple Gamepad B"}, {0x1602, "Apple Gamepad X"}, {0x1603, "Apple Gamepad Y"},
    {0x1604, "Apple Gamepad L"}, {0x1605, "Apple Gamepad R"}, {0x1606, "Apple Gamepad Left"},
    {0x1607, "Apple Gamepad Right"}, {0x1608, "Apple Gamepad Up"}, {0x1609, "Apple Gamepad Down"},
    {0x1700, "PS4 Square"}, {0x1701, "PS4 Triangle"}, {0x1702, "PS4 Circle"}, {0x1703, "PS4 Cross"},
    {0x1704, "PS4 L1"}, {0x1705, "PS4 L2"}, {0x1706, "PS4 L3"}, {0x1707, "PS4 R1"}, {0x1708, "PS4 R2"},
    {0x1709, "PS4 R3"}, {0x170A, "PS4 Options"}, {0x170B, "PS4 Touchpad Button"}, {0x170C, "PS4 Left"},
    {0x170D, "PS4 Right"}, {0x170E, "PS4 Up"}, {0x170F, "PS4 Down"},
    {0x1800, "Xbox One A"}, {0x1801, "Xbox One B"}, {0x1802, "Xbox One X"}, {0x1803, "Xbox One Y"},
    {0x1804, "Xbox One Left Shoulder"}, {0x1805, "Xbox One Right Shoulder"}, {0x1806, "Xbox One Left Trigger"},
    {0x1807, "Xbox One Right Trigger"}, {0x1808, "Xbox One View"}, {0x1809, "Xbox One Menu"},
    {0x180A, "Xbox One Left Stick"}, {0x180B, "Xbox One Right Stick"}, {0x180C, "Xbox One Left"},
    {0x180D, "Xbox One Right"}, {0x180E, "Xbox One Up"}, {0x180F, "Xbox One Down"},
};

} // namespace

// The strings are the names the description knows the members by, so renaming a C++ field does not
// change them by itself.
void MetaTypeSetUp<PlatformInputMapper::EventMapping>::Describe(MetaTypeBuilder<PlatformInputMapper::EventMapping>& b) {
    using Mapping = PlatformInputMapper::EventMapping;
    b.Member("mPlatformInputCode", &Mapping::mPlatformInputCode);
    b.Member("mInputCode", &Mapping::mInputCode);
}

void PlatformInputMapper::BuildCodeTable() {
    // A second call keeps the table in place, so a pointer taken from Get stays good until
    // DestroyCodeTable.
    if (spInstance) return;
    auto* mapper = new PlatformInputMapper();
    for (const CodePair& pair : kCodeTable) {
        // Rows go in exactly in the order of kCodeTable, which both lookups pass on to their
        // callers. A Push that reports false ends the filling, and the mapper is installed with
        // the rows it has.
        if (!mapper->mMappings.Push(EventMapping{pair.mPlatform, pair.mEngine})) break;
    }
    // Set last, so Exists turns true only once the filling is over.
    spInstance = mapper;
}

void PlatformInputMapper::DestroyCodeTable() {
    delete spInstance;
    // Deleting a null instance does nothing, so a repeated call is harmless; clearing the pointer
    // lets BuildCodeTable build a new table later.
    spInstance = nullptr;
}

void PlatformInputMapper::QueueEvent(int32_t platformCode, int32_t type, float x, float y, Agent* agent,
                                     int32_t controller) {
    if (spInstance) spInstance->QueueTranslatedEvents(platformCode, type, x, y, agent, controller);
}

void PlatformInputMapper::QueueTranslatedEvents(int32_t platformCode, int32_t type, float x, float y, Agent* agent,
                                                int32_t controller) {
    // The walk does not stop at the first match, since one press may stand for several engine
    // codes: 0x1100 queues 0x200 and then 0x300, 0x1102 queues 0x202 alone, and a code without a
    // row queues nothing. Type, position, agent and controller go through unchanged.
    for (const EventMapping& mapping : mMappings)
        if (mapping.mPlatformInputCode == platformCode)
            InputMapper::QueueEvent(mapping.mInputCode, type, x, y, agent, controller, nullptr);
}

void PlatformInputMapper::GetPlatformCodes(int32_t inputCode, std::vector<int32_t>& codes) {
    // Cleared before the instance test, so the caller gets an empty list, not its old contents,
    // when there is no table or no row matches.
    codes.clear();
    if (!spInstance) return;
    for (const EventMapping& mapping : spInstance->mMappings)
        if (mapping.mInputCode == inputCode) codes.push_back(mapping.mPlatformInputCode);
}

String PlatformInputMapper::GetPlatformCodeName(int32_t platformCode) {
    for (const PlatformKeyName& name : kCodeNames)
        if (name.mCode == platformCode) return String(name.mName);
    return String(kUnknownCodeName);
}
