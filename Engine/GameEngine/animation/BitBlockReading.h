#pragma once

#include <cstdint>

class BitBuffer;
struct AnimationLoadContext;

// How a bit block's byte count is stored ahead of its bytes in an animation file.
enum class BitBlockFraming {
    // An unsigned byte n (0 to 254), or 255 followed by an unsigned 16-bit n.
    eByteOrLong,
    // A plain unsigned 16-bit n.
    eWord,
};

// Reads a block's byte count and bytes into the context's arena and attaches `bits` to them (not owned,
// position 0). False, with a message in the stream's error list, when the stream comes up short or the
// arena cannot hold the block; `what` names the block in that message.
bool ReadBitBlock(AnimationLoadContext& context, BitBuffer& bits, BitBlockFraming framing, const char* what);

// Adds "<what> at offset N: <why>" to the stream's error list: a track whose data is outside its format.
void ReportDamagedKeys(AnimationLoadContext& context, const char* what, const char* why);
