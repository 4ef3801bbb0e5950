#include "GameEngine/containers/DFA.h"

#include "GameEngine/meta/MetaRegistration.h"

// The record is described for its name, size and lifetime only: no members, no operations.
void MetaTypeSetUp<StringDFA::State<String>>::Describe(MetaTypeBuilder<StringDFA::State<String>>&) {}
