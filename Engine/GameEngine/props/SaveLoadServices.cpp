/*
 * Keeps the installed services behind a pointer that is never null, with the base object for none.
 */
#include "GameEngine/props/SaveLoadServices.h"

namespace {

SaveLoadServices gNoSaveLoadServices;
SaveLoadServices* gpSaveLoadServices = &gNoSaveLoadServices;

} // namespace

SaveLoadServices& SaveLoadServices::Get() { return *gpSaveLoadServices; }

void SaveLoadServices::Install(SaveLoadServices* services) {
    gpSaveLoadServices = services ? services : &gNoSaveLoadServices;
}
