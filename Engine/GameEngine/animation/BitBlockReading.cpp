/*
 * Loads a length-prefixed block of bits from an animation's stream into its arena and words the
 * errors for damaged data. ReadBitBlock decodes the length, takes arena space, fills it and then
 * points the bit buffer at it; each failure after the stream check goes through ReportDamagedKeys.
 */
#include "GameEngine/animation/BitBlockReading.h"

#include "GameEngine/animation/AnimationLoadContext.h"
#include "GameEngine/animation/BitBuffer.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaStream.h"

#include <cinttypes>

bool ReadBitBlock(AnimationLoadContext& context, BitBuffer& bits, BitBlockFraming framing, const char* what) {
    // Emptied up front, so each failure below leaves no bits to read.
    bits.Release();
    MetaStream* stream = context.mpStream;
    if (!stream) return false;
    uint32_t count = 0;
    if (framing == BitBlockFraming::eByteOrLong) {
        uint8_t shortCount = 0;
        if (!stream->ValueU8(&shortCount)) {
            ReportDamagedKeys(context, what, "the block length is missing");
            return false;
        }
        count = shortCount;
    }
    // With eWord the count is still 0 here and the 16-bit value supplies it. With eByteOrLong a
    // byte of 254 is the length itself, while 255 followed by 300 means 300 bytes.
    if (framing == BitBlockFraming::eWord || count == 255) {
        uint16_t longCount = 0;
        if (!stream->ValueU16(&longCount)) {
            ReportDamagedKeys(context, what, "the block length is missing");
            return false;
        }
        count = longCount;
    }
    void* bytes = context.Allocate(count);
    if (!bytes) {
        ReportDamagedKeys(context, what,
                          String::Format("a block of %" PRIu32 " bytes (%" PRIu32 " with its padding) does not "
                                         "fit the animation's %" PRIu32 " bytes of key data (%" PRIu32 " used)",
                                         count, (count + 3) & ~3u, context.mArenaSize, context.mArenaUsed)
                              .c_str());
        return false;
    }
    if (count && !stream->RawBytes(bytes, count)) {
        ReportDamagedKeys(context, what, String::Format("the block's %" PRIu32 " bytes are cut short", count).c_str());
        return false;
    }
    // A count is at most 65535, or 524280 bits, so Attach cannot refuse it for size. Attach keeps
    // the position, hence the explicit reset.
    bits.Attach(bytes, count);
    bits.SetPosition(0);
    return true;
}

// The offset is where the stream stands when this is called, after the reads already made, not the
// start of the block.
void ReportDamagedKeys(AnimationLoadContext& context, const char* what, const char* why) {
    if (!context.mpStream) return;
    context.mpStream->AddError(
        0, String::Format("%s at offset %" PRIu64 ": %s", what, context.mpStream->StreamPosition(), why));
}
