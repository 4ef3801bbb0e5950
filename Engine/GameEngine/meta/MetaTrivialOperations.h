#pragma once

#include "GameEngine/meta/Meta.h"

#include <cstdint>

// Operation bodies that many descriptions install where a type has nothing of its own to do. Each takes
// the common operation arguments and ignores those it does not name.

// Answers 1 and does nothing.
int32_t MetaOpSucceed(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData);
// Answers 0 and does nothing.
int32_t MetaOpFail(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData);
// Writes 0 into the 32-bit word the user data points at (when there is one) and answers 1: a query whose
// answer for such a type is zero (a duration, a memory size, a count).
int32_t MetaOpWriteZero(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData);
// Id 15: the default state checksum of the object, answering 1 whatever the walk answered.
int32_t MetaOpStateChecksumAlwaysSucceeds(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                          void* userData);
