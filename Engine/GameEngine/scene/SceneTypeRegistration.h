#pragma once

// The scene group's part of start-up type registration: it supplies the getters of its rows of the master
// table and its named types; the program calls it before registration and gives the order.
void RegisterSceneNamedTypes();
// Instantiates the mixers of its resource types and supplies their handle types and mixers.
void RegisterSceneHandleTypes();
