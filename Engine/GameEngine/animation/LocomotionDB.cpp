/*
 * Registers the locomotion database and its per-animation records with the meta system. The map in
 * LocomotionDB holds AnimationInfo values, so the two descriptions work together: the outer one
 * exposes the map, the inner one the fields of each record. Loading, saving, comparing and
 * checksums run over the members registered here, so a field added to the struct takes part only
 * once it is listed too.
 */
#include "GameEngine/animation/LocomotionDB.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaRegistration.h"

void MetaTypeSetUp<LocomotionDB::AnimationInfo>::Describe(MetaTypeBuilder<LocomotionDB::AnimationInfo>& b) {
    using Info = LocomotionDB::AnimationInfo;
    // Each member is registered under its own field name, so the string and the pointer beside it
    // should change together.
    b.Member("mu64TimeStamp", &Info::mu64TimeStamp);
    b.Member("mzName", &Info::mzName);
    // Named values go in front of the list: it reads from Category_None down to Category_Idle.
    b.Member("meCategory", &Info::meCategory, MetaMemberFlag_EnumValue)
        .EnumValue("Category_Idle", LocomotionDB::Category_Idle)
        .EnumValue("Category_Start", LocomotionDB::Category_Start)
        .EnumValue("Category_Move", LocomotionDB::Category_Move)
        .EnumValue("Category_Stop", LocomotionDB::Category_Stop)
        .EnumValue("Category_Turn", LocomotionDB::Category_Turn)
        .EnumValue("Category_TurnAndStart", LocomotionDB::Category_TurnAndStart)
        .EnumValue("Category_MoveAndTurn", LocomotionDB::Category_MoveAndTurn)
        .EnumValue("Category_StopAndTurn", LocomotionDB::Category_StopAndTurn)
        .EnumValue("Category_Unknown", LocomotionDB::Category_Unknown)
        .EnumValue("Category_Number", LocomotionDB::Category_Number)
        .EnumValue("Category_None", LocomotionDB::Category_None);
    b.Member("mfDuration", &Info::mfDuration);
    b.Member("mfStartSpeed", &Info::mfStartSpeed);
    b.Member("mfEndSpeed", &Info::mfEndSpeed);
    b.Member("mfTurnAngle", &Info::mfTurnAngle);
    b.Member("mfMoveDistance", &Info::mfMoveDistance);
    b.Member("mbMoveStart", &Info::mbMoveStart);
    b.Member("mbMoveStop", &Info::mbMoveStop);
    b.Member("mbMove", &Info::mbMove);
    b.Member("mbTurnLeft", &Info::mbTurnLeft);
    b.Member("mbTurnRight", &Info::mbTurnRight);
    b.Member("mbTurn", &Info::mbTurn);
}

void MetaTypeSetUp<LocomotionDB>::Describe(MetaTypeBuilder<LocomotionDB>& b) {
    b.Extension("ldb");
    // The only member, so the map is the database's whole described content.
    b.Member("maAnimInfoList", &LocomotionDB::maAnimInfoList);
}
