/*
 * Instantiates the mixer for Font handles and supplies their type at start-up.
 */
#include "GameEngine/text/TextTypeRegistration.h"

#include "GameEngine/animation/HandleMixerTypes.h"
#include "GameEngine/text/Font.h"

ENGINE_INSTANTIATE_HANDLE_MIXER(Font)

void RegisterTextHandleTypes() {
    SupplyMixedHandleType<Font>();
}
