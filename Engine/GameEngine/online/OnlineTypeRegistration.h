#pragma once

// The online group's part of start-up type registration: it supplies the getters of its rows of the master
// table and its named types; the program calls it before registration and gives the order.
void RegisterOnlineNamedTypes();
// Instantiates the mixers of its resource types and supplies their handle types and mixers.
void RegisterOnlineHandleTypes();
// Installs operation 14 on int32, float and bool (the registration's operations step).
void RegisterOnlineOperations();
