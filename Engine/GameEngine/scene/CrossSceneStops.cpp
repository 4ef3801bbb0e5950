/*
 * Keeps one process-wide list of stop functions, free of nulls and duplicates, and runs them in
 * the order they were added.
 */
#include "GameEngine/scene/CrossSceneStops.h"

#include <algorithm>
#include <vector>

namespace {
std::vector<void (*)()>& Stops() {
    // Built on first use, so registering during static initialisation works.
    static std::vector<void (*)()> stops;
    return stops;
}
} // namespace

void AddCrossSceneStop(void (*stop)()) {
    if (stop && std::find(Stops().begin(), Stops().end(), stop) == Stops().end()) Stops().push_back(stop);
}

void RemoveCrossSceneStop(void (*stop)()) { std::erase(Stops(), stop); }

void RunCrossSceneStops() {
    // A copy: a stop may register or remove stops.
    const std::vector<void (*)()> stops = Stops();
    for (void (*stop)() : stops) stop();
}
