#pragma once

#include <cstdint>

// What the host tells of the machine.

// Processors the calling process may run on (its affinity set, else those online); at least 1.
uint32_t OsProcessorCount();
