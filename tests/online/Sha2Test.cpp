/*
 * Compares SHA-2 digests and HMAC tags with published sample values, through the one-shot
 * functions and through the incremental contexts. A context goes through Init, one or more Updates
 * and Final; it needs a new Init for another digest, while an HMAC context can start over under
 * the same key with Reinit. Results are turned into hex text before they are compared, so a
 * mismatch is readable in the test output.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GameEngine/online/Sha2.h"

namespace sha2test {

// Writes the high half of each byte first, in lower case like the expected texts: 0x0b becomes
// "0b", from kHex[0] and kHex[11].
std::string Hex(const uint8_t* bytes, size_t size) {
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        text += kHex[bytes[i] >> 4];
        text += kHex[bytes[i] & 15];
    }
    return text;
}

// 56 bytes: with the padding byte and the 8-byte length that makes 65, one more than a 64-byte
// block, so a second block is needed.
const std::string kTwoBlocks256 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
// The same edge for the 128-byte block of SHA-384 and SHA-512: 112 bytes, one padding byte and a
// 16-byte length make 129.
const std::string kTwoBlocks512 =
    "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu";

TEST(Sha2Test, TheStandardsSampleMessagesGiveTheirDigests) {
    const struct {
        Sha2::Kind kind;
        std::string message;
        const char* digest;
    } cases[] = {
        {Sha2::eSha224, "abc", "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7"},
        {Sha2::eSha256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {Sha2::eSha384, "abc",
         "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
        {Sha2::eSha512, "abc",
         "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce8"
         "0e2a9ac94fa54ca49f"},
        {Sha2::eSha224, kTwoBlocks256, "75388b16512776cc5dba5da1fd890150b0c6455cb4f58b1952522525"},
        {Sha2::eSha256, kTwoBlocks256, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {Sha2::eSha384, kTwoBlocks512,
         "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa91746039"},
        {Sha2::eSha512, kTwoBlocks512,
         "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd2654"
         "5e96e55b874be909"},
    };
    using OneShotFn = bool (*)(const void*, uint32_t, uint8_t*);
    // Indexed by Sha2::Kind, so the order here must follow the values of the enum.
    const OneShotFn oneShots[4] = {&Sha224, &Sha256, &Sha384, &Sha512};
    for (const auto& c : cases) {
        uint8_t digest[Sha2::kMaxDigestSize];
        ASSERT_TRUE(oneShots[c.kind](c.message.data(), uint32_t(c.message.size()), digest));
        EXPECT_EQ(Hex(digest, Sha2::DigestSize(c.kind)), c.digest) << c.kind << " " << c.message;
        ShaContext context;
        ASSERT_TRUE(context.Init(c.kind));
        // One byte at a time makes the context gather partial blocks across calls, which the
        // one-shot call above does not show.
        for (char byte : c.message) ASSERT_TRUE(context.Update(&byte, 1));
        ASSERT_TRUE(context.Final(digest));
        EXPECT_EQ(Hex(digest, Sha2::DigestSize(c.kind)), c.digest) << c.kind << " byte by byte";
        EXPECT_FALSE(context.Final(digest)) << "a finished context takes a new init first";
    }
}

// Chunks around the padding's edges (55/56 bytes) and the block's (63/64/65) all give the digest of the whole.
TEST(Sha2Test, ChunksOfAnySizeGiveTheDigestOfTheWhole) {
    std::string message;
    // Neighbouring blocks differ in content, so a block skipped or taken twice would change the
    // digest. 700 is not a multiple of 64 or 128; 60 bytes are left over for Final in both cases.
    for (int i = 0; i < 700; ++i) message += char(i * 7 + 3);
    for (Sha2::Kind kind : {Sha2::eSha224, Sha2::eSha256, Sha2::eSha384, Sha2::eSha512}) {
        uint8_t whole[Sha2::kMaxDigestSize];
        ShaContext context;
        ASSERT_TRUE(context.Init(kind) && context.Update(message.data(), uint32_t(message.size())) && context.Final(whole));
        // 127, 128 and 129 are the block edges for SHA-384 and SHA-512, as 63 to 65 are for the
        // two smaller kinds.
        for (uint32_t chunk : {1u, 55u, 56u, 63u, 64u, 65u, 127u, 128u, 129u}) {
            uint8_t chunked[Sha2::kMaxDigestSize];
            // The same context serves all rounds: Init alone must clear what the previous message
            // left behind.
            ASSERT_TRUE(context.Init(kind));
            // The last chunk is cut to what remains: with 129, five chunks cover 645 bytes and the
            // sixth has 55.
            for (size_t at = 0; at < message.size(); at += chunk)
                ASSERT_TRUE(context.Update(message.data() + at, uint32_t(std::min<size_t>(chunk, message.size() - at))));
            ASSERT_TRUE(context.Final(chunked));
            EXPECT_EQ(Hex(chunked, Sha2::DigestSize(kind)), Hex(whole, Sha2::DigestSize(kind))) << kind << " " << chunk;
        }
    }
}

TEST(Sha2Test, HmacTagsFollowTheRfcAndKeysAreHashedOnlyPastTheBlock) {
    // 20 bytes are fewer than either block size, so this key is used without being hashed.
    const std::string key(20, '\x0b');
    const std::string hi = "Hi There";
    const struct {
        Sha2::Kind kind;
        const char* tag;
    } cases[] = {
        {Sha2::eSha224, "896fb1128abbdf196832107cd49df33f47b4b1169912ba4f53684b22"},
        {Sha2::eSha256, "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {Sha2::eSha384,
         "afd03944d84895626b0825f4ab46907f15f9dadbe4101ec682aa034c7cebc59cfaea9ea9076ede7f4af152e8b2fa9cb6"},
        {Sha2::eSha512,
         "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cdedaa833b7d6b8a702038b274eaea3f4e4be9d914eeb61f1"
         "702e696c203a126854"},
    };
    using HmacFn = bool (*)(const void*, uint32_t, const void*, uint32_t, uint8_t*, uint32_t);
    // Indexed by Sha2::Kind again, so the order has to match the enum.
    const HmacFn oneShots[4] = {&HmacSha224, &HmacSha256, &HmacSha384, &HmacSha512};
    for (const auto& c : cases) {
        const uint32_t size = Sha2::DigestSize(c.kind);
        uint8_t tag[Sha2::kMaxDigestSize];
        ASSERT_TRUE(oneShots[c.kind](key.data(), uint32_t(key.size()), hi.data(), uint32_t(hi.size()), tag, size));
        EXPECT_EQ(Hex(tag, size), c.tag) << c.kind;
        HmacContext context;
        ASSERT_TRUE(context.Init(c.kind, key.data(), uint32_t(key.size())));
        // This message is dropped half way. If Reinit kept any of it, the tag of "Hi There" would
        // not match.
        ASSERT_TRUE(context.Update("unrelated", 9));
        ASSERT_TRUE(context.Reinit()) << "one key set-up serves the next message";
        ASSERT_TRUE(context.Update(hi.data(), 3) && context.Update(hi.data() + 3, uint32_t(hi.size() - 3)));
        // Asks for 16 bytes of the tag, which are 32 hex digits, hence the substr below.
        ASSERT_TRUE(context.Final(tag, 16));
        EXPECT_EQ(Hex(tag, 16), std::string(c.tag).substr(0, 32)) << c.kind << ": a short tag is the tag's start";
        // A tag cannot be longer than the digest: for SHA-512 this asks for 65 bytes where there
        // are 64.
        EXPECT_FALSE(context.Final(tag, size + 1));
    }
    // RFC 4231 case 6: a key of 131 bytes is hashed first.
    const std::string big(131, '\xaa');
    // The key is longer than SHA-256's 64-byte block, so the tag comes out right only if its
    // 32-byte digest takes its place.
    const std::string text = "Test Using Larger Than Block-Size Key - Hash Key First";
    uint8_t tag[32];
    ASSERT_TRUE(HmacSha256(big.data(), uint32_t(big.size()), text.data(), uint32_t(text.size()), tag, 32));
    EXPECT_EQ(Hex(tag, 32), "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");

    // A key of exactly the block is used as it is; one byte more and it is replaced by its digest.
    for (uint32_t keySize : {64u, 65u}) {
        std::string blockKey(keySize, 'k');
        uint8_t hashedKey[32];
        // The digest is computed here by hand, to serve as the key of the comparison tag.
        ASSERT_TRUE(Sha256(blockKey.data(), keySize, hashedKey));
        uint8_t asIs[32], viaDigest[32];
        HmacContext context;
        ASSERT_TRUE(context.Init(Sha2::eSha256, blockKey.data(), keySize) && context.Update("m", 1) &&
                    context.Final(asIs, 32));
        ASSERT_TRUE(HmacSha256(hashedKey, 32, "m", 1, viaDigest, 32));
        // The two tags agree only if HMAC itself hashed the key. At 64 bytes they must differ,
        // because the key goes in unchanged; at 65 they must be equal. Hashing from 64 on, or only
        // from 66 on, would fail one of the two rounds.
        EXPECT_EQ(Hex(asIs, 32) == Hex(viaDigest, 32), keySize == 65) << keySize;
    }
}

} // namespace sha2test
