#pragma once

// ObjOwner lives with meta now; animation still includes it from here until its includes follow.
#include "GameEngine/meta/ObjOwner.h"
