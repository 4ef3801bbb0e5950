#pragma once

#include "GameEngine/containers/Map.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"

#include <cstdint>

// The locomotion database (file extension "ldb"): a character's locomotion animations by name, with
// their category and motion measurements. Plain described data: loading, saving, comparing and checksums
// are the meta defaults over the members.
class LocomotionDB {
public:
    enum Category : int32_t {
        Category_None = -1,
        Category_Idle = 0,
        Category_Start = 1,
        Category_Move = 2,
        Category_Stop = 3,
        Category_Turn = 4,
        Category_TurnAndStart = 5,
        Category_MoveAndTurn = 6,
        Category_StopAndTurn = 7,
        Category_Unknown = 8,
        Category_Number = 9,
    };

    // One animation; a new entry starts zeroed, with no name and no category flags.
    struct AnimationInfo {
        uint64_t mu64TimeStamp = 0;
        String mzName;
        int32_t meCategory = 0;
        float mfDuration = 0.0f;
        float mfStartSpeed = 0.0f;
        float mfEndSpeed = 0.0f;
        float mfTurnAngle = 0.0f;
        float mfMoveDistance = 0.0f;
        bool mbMoveStart = false;
        bool mbMoveStop = false;
        bool mbMove = false;
        bool mbTurnLeft = false;
        bool mbTurnRight = false;
        bool mbTurn = false;
    };

    // Keyed by animation name, in byte order. (No lists by category are kept: nothing fills or reads them,
    // and a copy would share them with its source.)
    Map<String, AnimationInfo> maAnimInfoList;
};

template <>
struct MetaTypeName<LocomotionDB> {
    static constexpr auto kName = MetaName("LocomotionDB");
};
template <>
struct MetaTypeSetUp<LocomotionDB> {
    static void Describe(MetaTypeBuilder<LocomotionDB>& b);
};
template <>
struct MetaTypeName<LocomotionDB::AnimationInfo> {
    static constexpr auto kName = MetaName("LocomotionDB::AnimationInfo");
};
template <>
struct MetaTypeSetUp<LocomotionDB::AnimationInfo> {
    static void Describe(MetaTypeBuilder<LocomotionDB::AnimationInfo>& b);
};
