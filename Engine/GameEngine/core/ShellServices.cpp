/*
 * Routes shell queries through one pointer that starts at a headless static object and is never
 * null, so Get needs no check.
 */
#include "GameEngine/core/ShellServices.h"

#include "Host/os/OsTime.h"

#include <limits>

namespace {

NullShellServices gNullShellServices;
ShellServices* gpShellServices = &gNullShellServices;

} // namespace

double ShellServices::SecondsBetween(uint64_t from, uint64_t to) const {
    // Unsigned subtraction would wrap here: from 10 to 7 is not -3.
    if (to < from) return std::numeric_limits<double>::infinity();
    return static_cast<double>(to - from) / static_cast<double>(TicksPerSecond());
}

ShellServices& ShellServices::Get() { return *gpShellServices; }

void ShellServices::Install(ShellServices* services) { gpShellServices = services ? services : &gNullShellServices; }

uint64_t NullShellServices::Ticks() const { return OsMonotonicNs(); }
