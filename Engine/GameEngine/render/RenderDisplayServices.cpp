/*
 * Keeps one global pointer to the display services, never null because Install(nullptr) falls back
 * to the built-in null object.
 */
#include "GameEngine/render/RenderDisplayServices.h"

namespace {

NullRenderDisplayServices gNullDisplayServices;
RenderDisplayServices* gpDisplayServices = &gNullDisplayServices;

} // namespace

RenderDisplayServices& RenderDisplayServices::Get() { return *gpDisplayServices; }

void RenderDisplayServices::Install(RenderDisplayServices* services) {
    gpDisplayServices = services ? services : &gNullDisplayServices;
}
