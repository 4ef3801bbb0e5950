#pragma once

#include <cstdint>

// CRC-64/ECMA-182: polynomial 0x42F0E1EBA9EA3693, most significant bit first, no reflection, no final XOR.
// Each form continues from a previous value (0 to start). The Symbol hash is CRC64StringNoCase from 0.
uint64_t CRC64(uint64_t crc, const void* bytes, uint64_t length);
// Over a 0-terminated text, bytes as they are. Null counts as empty.
uint64_t CRC64String(uint64_t crc, const char* text);
// Over a 0-terminated text with A-Z folded to a-z (other bytes, 0x80-0xFF included, as they are).
uint64_t CRC64StringNoCase(uint64_t crc, const char* text);
// The same over a counted run of bytes (0 bytes included), for a caller that knows the length already.
uint64_t CRC64NoCase(uint64_t crc, const void* bytes, uint64_t length);

// The standard reflected CRC-32 (polynomial 0xEDB88320, as zlib computes it), continued from a previous
// result (0 to start). Null bytes answer 0 whatever the previous value.
uint32_t CRC32(uint32_t previous, const void* bytes, uint64_t length);
// A hash of 32-bit words over the CRC-32 table: per word w, value = (value << 8) ^ table[(value + w) >> 24] ^ w.
// No start or end inversion.
uint32_t CRC32Words(uint32_t value, const uint32_t* words, uint64_t count);

// CRC64 and CRC64NoCase on the table road whatever the processor offers (for tests of that road).
uint64_t CRC64TablesOnly(uint64_t crc, const void* bytes, uint64_t length);
uint64_t CRC64NoCaseTablesOnly(uint64_t crc, const void* bytes, uint64_t length);

// The byte-at-a-time forms: the definition the table-sliced forms above must agree with.
uint64_t CRC64Bytewise(uint64_t crc, const void* bytes, uint64_t length);
uint32_t CRC32Bytewise(uint32_t previous, const void* bytes, uint64_t length);
