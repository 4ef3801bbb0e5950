/*
 * Keeps the two registration lists behind functions that create them on first use, so static
 * initialisers can supply types in any order, and never deletes them.
 */
#include "GameEngine/animation/HandleMixerTypes.h"

TypeRegistrationList& HandleTypeRegistrations() {
    static TypeRegistrationList* list = new TypeRegistrationList;
    return *list;
}

TypeRegistrationList& HandleMixerRegistrations() {
    static TypeRegistrationList* list = new TypeRegistrationList;
    return *list;
}

void RegisterHandleTypes() { HandleTypeRegistrations().Run(); }

void RegisterHandleMixers() { HandleMixerRegistrations().Run(); }

void ClearHandleTypeRegistrations() {
    HandleTypeRegistrations().Clear();
    HandleMixerRegistrations().Clear();
}
