#pragma once

// Publishes the engine's container descriptions in their fixed order, so that a stream's version table
// finds them by name hash before any code has touched those types. Called once by start-up type
// registration as its last step, after the intrinsic types; any getter may still run earlier or later on
// first use. The list names every group's containers: the program defines it (app/ContainerTypeOrder.cpp).
void RegisterContainerTypeDescriptions();
