#pragma once

// Start-up type registration as the program installs it: every group supplies its own types (the getters of
// its master-table rows, its named types, its handle types and mixers, the program's input mappers among
// them) and the program gives their order and the calls of the steps that reach above meta. Every program
// that registers types installs it first (start-up) and removes it after the types are freed (shutdown).
void InstallProgramTypeRegistration();
void RemoveProgramTypeRegistration();
