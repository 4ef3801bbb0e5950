#pragma once

// The console's line store under the name older code knows it by.
#include "GameEngine/core/ConsoleLineBuffer.h"

using TextBuffer = ConsoleLineBuffer;
