/*
 * Holds the installed render services in an atomic pointer that is never null, with release on
 * install paired with acquire on reading.
 */
#include "GameEngine/resource/RenderServices.h"

#include <atomic>

namespace {

NullRenderServices gNullRenderServices;
std::atomic<RenderServices*> gpRenderServices{&gNullRenderServices};

} // namespace

RenderServices& RenderServices::Get() { return *gpRenderServices.load(std::memory_order_acquire); }

void RenderServices::Install(RenderServices* services) {
    gpRenderServices.store(services ? services : &gNullRenderServices, std::memory_order_release);
}
