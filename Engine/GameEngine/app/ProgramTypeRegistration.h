#pragma once

// The program's own described types (the input mappers) take their place in the start-up registration
// through hooks the lower groups own: the master registration's and the handle mixers'. Every program that
// registers types installs them first (start-up) and removes them after the types are freed (shutdown).
void InstallProgramTypeRegistration();
void RemoveProgramTypeRegistration();
