#pragma once

#include "GameEngine/meta/Meta.h"

#include <cstdint>

// The user data of MetaOperation_StateChecksum: a running CRC-32 of an object's state. Two objects of a
// type whose covered members hold equal values fold to equal checksums, whatever their addresses.
struct MetaStateChecksumData {
    uint32_t mCrc = 0;       // the caller sets the start value (normally 0) and reads the result here
    bool mbVerbose = false;  // the default walk names each type on the console before and after it
};

// The default of MetaOperation_StateChecksum: every member in member order (base classes in place) through
// its type's operation 15, skipping types and members flagged MetaFlag_NoStateChecksum. A type without
// members and without an operation of its own adds nothing. 1 when no member failed, else 0.
int32_t MetaDefaultStateChecksum(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData);

// The checksum of an object from 0: its type's operation 15, or the default.
uint32_t MetaComputeStateChecksum(void* object, MetaClassDescription* type);

// Start-up registration: the leaf operations of the numbers, bool and String (their bytes as they lie in
// memory; a String folds its text without terminator), and the default walk as the default of id 15.
void MetaInstallIntrinsicChecksumOps();
void MetaInstallStateChecksum();
