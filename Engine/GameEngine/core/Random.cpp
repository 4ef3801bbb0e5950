#include "GameEngine/core/Random.h"

namespace {
// Constant-initialised: it holds the default seeds before any code runs.
constinit Random sSharedRandom;
} // namespace

Random& Random::Shared() { return sSharedRandom; }
