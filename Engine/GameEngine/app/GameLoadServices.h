#pragma once

// The background load queue reaches the sound system, the bottom scene's preload timer and texture streaming
// through AsyncLoadServices; this installs the program's members (start-up, once sound has started) and takes
// them away again (shutdown).
struct AsyncLoadServices;

void InstallGameLoadServices();
void RemoveGameLoadServices();
const AsyncLoadServices& GetGameLoadServices();
