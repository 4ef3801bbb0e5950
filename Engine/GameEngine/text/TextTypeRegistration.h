#pragma once

// The text group's part of start-up type registration; the program calls it before registration and
// gives the order.
// Instantiates the mixers of its resource types and supplies their handle types and mixers.
void RegisterTextHandleTypes();
