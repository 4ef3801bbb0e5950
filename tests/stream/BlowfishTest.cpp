/*
 * Checks a Blowfish cipher at three levels: the block function on word pairs against published
 * vectors, the in-place form for data buffers, and the shared default instance with its key
 * settings. Keys reach a cipher as bytes with a length or as text, and most key tests compare the
 * resulting mP and mS tables, since these fix what the cipher computes. The data form uses another
 * byte order and subkey order than the block function, so the two are tested separately and then
 * tied together. The later tests cover reference counts and several threads decrypting with one
 * cipher. The settings and the shared instance are process-wide, so the test that changes them
 * also restores them.
 */
#include "GameEngine/stream/Blowfish.h"

#include "GameEngine/core/EngineHeap.h"
#include "support/StreamBytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Takes two digits at a time, so "1F10" gives 31 and 16, and an odd last digit is dropped. text[i]
// is tested first so that text[i + 1] is not read beyond the terminator.
std::vector<uint8_t> Hex(const char* text) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; text[i] && text[i + 1]; i += 2)
        bytes.push_back(uint8_t(std::stoul(std::string(text + i, 2), nullptr, 16)));
    return bytes;
}

// Needs four bytes from at onwards. 4E F9 97 45 becomes 0x4EF99745. The widening to uint32_t comes
// before the shift because a byte would otherwise promote to int, and a value of 0x80 or more
// shifted by 24 would reach the sign bit.
uint32_t BigEndianWord(const std::vector<uint8_t>& bytes, size_t at) {
    return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
}

struct Vector {
    const char* mKey;
    const char* mPlain;
    const char* mCipher;
};

// The published ECB test vectors of the Blowfish block function (key, clear text, cipher text).
const Vector kEcbVectors[] = {
    {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
    {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
    {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
    {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
    {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
    {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
    {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
    {"0131D9619DC1376E", "5CD54CA83DEF57DA", "B1B8CC0B250F09A0"},
    {"07A1133E4A0B2686", "0248D43806F67172", "1730E5778BEA1DA4"},
    {"3849674C2602319E", "51454B582DDF440A", "A25E7856CF2651EB"},
    {"04B915BA43FEB5B6", "42FD443059577FA2", "353882B109CE8F1A"},
    {"0113B970FD34F2CE", "059B5E0851CF143A", "48F4D0884C379918"},
    {"0170F175468FB5E6", "0756D8E0774761D2", "432193B78951FC98"},
    {"43297FAD38E373FE", "762514B829BF486A", "13F04154D69D1AE5"},
    {"07A7137045DA2A16", "3BDD119049372802", "2EEDDA93FFD39C79"},
    {"04689104C2FD3B2F", "26955F6835AF609A", "D887E0393C2DA6E3"},
    {"37D06BB516CB7546", "164D5E404F275232", "5F99D04F5B163969"},
    {"1F08260D1AC2465E", "6B056E18759F5CCA", "4A057A3B24D3977B"},
    {"584023641ABA6176", "004BD6EF09176062", "452031C1E4FADA8E"},
    {"025816164629B007", "480D39006EE762F2", "7555AE39F59B87BD"},
    {"49793EBC79B3258F", "437540C8698F3CFA", "53C55F9CB49FC019"},
    {"4FB05E1515AB73A7", "072D43A077075292", "7A8E7BFA937E89A3"},
    {"49E95D6D4CA229BF", "02FE55778117F12A", "CF9C5D7A4986ADB5"},
    {"018310DC409B26D6", "1D9D5C5018F728C2", "D1ABB290658BC778"},
    {"1C587F1C13924FEF", "305532286D6F295A", "55CB3774D13EF201"},
    {"0101010101010101", "0123456789ABCDEF", "FA34EC4847B268B2"},
    {"1F1F1F1F0E0E0E0E", "0123456789ABCDEF", "A790795108EA3CAE"},
    {"E0FEE0FEF1FEF1FE", "0123456789ABCDEF", "C39E072D9FAC631D"},
    {"0000000000000000", "FFFFFFFFFFFFFFFF", "014933E0CDAFF6E4"},
    {"FFFFFFFFFFFFFFFF", "0000000000000000", "F21E9A77B71C49BC"},
    {"0123456789ABCDEF", "0000000000000000", "245946885754369A"},
    {"FEDCBA9876543210", "FFFFFFFFFFFFFFFF", "6B5C5A9C5D9E0A5A"},
};

// The published key-length vectors: the first n bytes of one key (n = 1..24) on one clear text.
const char kLongKey[] = "F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677";
const char kLongKeyPlain[] = "FEDCBA9876543210";
// Entry n - 1 belongs to the key made of the first n bytes, so the 24 entries match the 24 bytes
// of kLongKey.
const char* const kLongKeyCiphers[] = {
    "F9AD597C49DB005E", "E91D21C1D961A6D6", "E9C2B70A1BC65CF3", "BE1E639408640F05", "B39E44481BDB1E6E",
    "9457AA83B1928C0D", "8BB77032F960629D", "E87A244E2CC85E82", "15750E7A4F4EC577", "122BA70B3AB64AE0",
    "3A833C9AFFC537F6", "9409DA87A90F6BF2", "884F80625060B8B4", "1F85031C19E11968", "79D9373A714CA34F",
    "93142887EE3BE15C", "03429E838CE2D14B", "A4299E27469FF67B", "AFD5AED1C1BC96A8", "10851C0E3858DA9F",
    "E6F51ED79B9DB21F", "64A6E14AFD36B46F", "80C7D7D45A5479AD", "05044B62FA52D080",
};

// Both calls work in place on l and r. The decryption therefore starts from the words just
// enciphered and has to lead back to the clear text.
void ExpectBlockPair(const Blowfish& cipher, const char* plainHex, const char* cipherHex) {
    std::vector<uint8_t> plain = Hex(plainHex), expected = Hex(cipherHex);
    uint32_t l = BigEndianWord(plain, 0), r = BigEndianWord(plain, 4);
    cipher.EncryptBlock(l, r);
    EXPECT_EQ(l, BigEndianWord(expected, 0));
    EXPECT_EQ(r, BigEndianWord(expected, 4));
    cipher.DecryptBlock(l, r);
    EXPECT_EQ(l, BigEndianWord(plain, 0));
    EXPECT_EQ(r, BigEndianWord(plain, 4));
}

TEST(BlowfishTest, PublishedEcbVectors) {
    for (const Vector& v : kEcbVectors) {
        SCOPED_TRACE(v.mKey);
        std::vector<uint8_t> key = Hex(v.mKey);
        Blowfish cipher;
        // The length is given explicitly because binary keys may contain zero bytes: as text, the
        // key 3000000000000000 would end after its first byte, 0x30.
        cipher.SetKey(key.data(), uint32_t(key.size()));
        EXPECT_TRUE(cipher.IsKeyed());
        ExpectBlockPair(cipher, v.mPlain, v.mCipher);
    }
}

TEST(BlowfishTest, PublishedKeyLengthVectors) {
    std::vector<uint8_t> key = Hex(kLongKey);
    for (uint32_t length = 1; length <= 24; ++length) {
        SCOPED_TRACE(length);
        Blowfish cipher;
        // From length 17 on the key includes a zero byte, so these cases also show that a key
        // given with a length is not cut there.
        cipher.SetKey(key.data(), length);
        ExpectBlockPair(cipher, kLongKeyPlain, kLongKeyCiphers[length - 1]);
    }
}

TEST(BlowfishTest, KeyTextEndsAtFirstZeroByte) {
    const uint8_t bytes[] = {0x7C, 0xA1, 0x10, 0x45};
    // The text constructor stops at \0, so 0x99 and 0x98 play no part. The third cipher starts
    // with another key, and SetKey must leave no trace of it.
    Blowfish fromBytes, fromText("\x7C\xA1\x10\x45\0\x99\x98"), reset("other");
    fromBytes.SetKey(bytes, 4);
    reset.SetKey("\x7C\xA1\x10\x45");
    EXPECT_EQ(0, memcmp(fromBytes.mP, fromText.mP, sizeof(fromBytes.mP)));
    EXPECT_EQ(0, memcmp(fromBytes.mS, fromText.mS, sizeof(fromBytes.mS)));
    EXPECT_EQ(0, memcmp(fromBytes.mP, reset.mP, sizeof(fromBytes.mP)));
    EXPECT_EQ(0, memcmp(fromBytes.mS, reset.mS, sizeof(fromBytes.mS)));
}

TEST(BlowfishTest, EmptyKeyKeepsInitialTablesAndCountsAsKeyed) {
    const uint32_t initialP[Blowfish::kSubkeyCount] = {
        0x243F6A88, 0x85A308D3, 0x13198A2E, 0x03707344, 0xA4093822, 0x299F31D0, 0x082EFA98, 0xEC4E6C89, 0x452821E6,
        0x38D01377, 0xBE5466CF, 0x34E90C6C, 0xC0AC29B7, 0xC97C50DD, 0x3F84D5B5, 0xB5470917, 0x9216D5D9, 0x8979FB1B,
    };
    // The casts give the list one element type; a string literal and nullptr would not deduce to a
    // common one. A null key mixes nothing in, yet the cipher counts as keyed afterwards.
    for (const char* key : {static_cast<const char*>(""), static_cast<const char*>(nullptr)}) {
        Blowfish cipher;
        EXPECT_FALSE(cipher.IsKeyed());
        cipher.SetKey(key);
        EXPECT_TRUE(cipher.IsKeyed());
        EXPECT_EQ(0, memcmp(cipher.mP, initialP, sizeof(initialP)));
        EXPECT_EQ(cipher.mS[0][0], 0xD1310BA6u);
        EXPECT_EQ(cipher.mS[0][1], 0x98DFB5ACu);
        // The last entry of the last table, a sample from the far end next to the two from the
        // start.
        EXPECT_EQ(cipher.mS[3][255], 0x3AC372E6u);
    }
}

TEST(BlowfishTest, RekeyMixesIntoCurrentTables) {
    Blowfish initial(""), keyed("first key");
    Blowfish fresh("second key");
    initial.Rekey("second key");
    EXPECT_EQ(0, memcmp(initial.mP, fresh.mP, sizeof(fresh.mP)));
    EXPECT_EQ(0, memcmp(initial.mS, fresh.mS, sizeof(fresh.mS)));

    // Rekey runs the key schedule from whatever tables the object holds, so what the first key
    // left behind changes the result. SetKey puts the initial tables back before it mixes in the
    // key.
    keyed.Rekey("second key");
    EXPECT_NE(0, memcmp(keyed.mP, fresh.mP, sizeof(fresh.mP)));
    // Running the schedule again from the current tables is not the same as restoring them first.
    keyed.SetKey("second key");
    EXPECT_EQ(0, memcmp(keyed.mP, fresh.mP, sizeof(fresh.mP)));
    EXPECT_EQ(0, memcmp(keyed.mS, fresh.mS, sizeof(fresh.mS)));
}

using testsupport::SeededBytes;

TEST(BlowfishTest, DataBlocksOnlyWholeMultiplesOfEight) {
    Blowfish cipher("block test key");
    std::vector<uint8_t> original = SeededBytes(16, 1);
    std::vector<uint8_t> data = original;

    // A length that is not a multiple of eight leaves the whole buffer alone. Even 12, which
    // contains one full block, changes nothing.
    for (uint64_t length : {1, 7, 12, 15}) {
        cipher.EncryptBlocks(data.data(), length);
        EXPECT_EQ(data, original) << length;
        cipher.DecryptBlocks(data.data(), length);
        EXPECT_EQ(data, original) << length;
    }

    cipher.EncryptBlocks(data.data(), 16);
    EXPECT_NE(0, memcmp(data.data(), original.data(), 8));
    EXPECT_NE(0, memcmp(data.data() + 8, original.data() + 8, 8));
    // Each block on its own: the second block enciphered alone gives the same bytes.
    std::vector<uint8_t> second(original.begin() + 8, original.end());
    cipher.EncryptBlocks(second.data(), 8);
    EXPECT_EQ(0, memcmp(second.data(), data.data() + 8, 8));

    cipher.DecryptBlocks(data.data(), 16);
    EXPECT_EQ(data, original);
    cipher.EncryptBlocks(data.data(), 0);
    EXPECT_EQ(data, original);
}

TEST(BlowfishTest, DataBlocksRoundTrip) {
    Blowfish cipher;
    cipher.SetDefaultKey();
    for (size_t size : {8u, 64u, 256u, 4096u, 65536u}) {
        std::vector<uint8_t> original = SeededBytes(size, uint32_t(size));
        std::vector<uint8_t> data = original;
        cipher.EncryptBlocks(data.data(), data.size());
        EXPECT_NE(data, original);
        cipher.DecryptBlocks(data.data(), data.size());
        EXPECT_EQ(data, original) << size;
    }
}

// The stored form is the published function on little-endian halves with P1..P4 taken in the order
// kDataSubkeyOrder: a cipher whose subkeys are placed so that this order yields the published one
// must agree with the published function.
TEST(BlowfishTest, DataBlocksArePublishedFunctionWithPermutedSubkeys) {
    // The vector with key 7CA110454A1A6E57, clear text 01A1D6D039776742 and cipher text
    // 59C68245EB05282B.
    const Vector& v = kEcbVectors[7];
    std::vector<uint8_t> key = Hex(v.mKey);
    Blowfish published, placed;
    published.SetKey(key.data(), uint32_t(key.size()));
    placed.SetKey(key.data(), uint32_t(key.size()));
    // The data path takes mP[kDataSubkeyOrder[r - 1]] in round r, so storing the published P of
    // round r there cancels the reordering. The other subkeys stay in place.
    for (int round = 1; round <= 4; ++round) placed.mP[Blowfish::kDataSubkeyOrder[round - 1]] = published.mP[round];

    std::vector<uint8_t> plain = Hex(v.mPlain), expected = Hex(v.mCipher);
    // The same halves, each stored little-endian.
    uint8_t block[8];
    // Reverses the bytes within each half: 01 A1 D6 D0 is stored as D0 D6 A1 01. Checking the
    // result undoes this, so the cipher half 59C68245 must appear as 45 82 C6 59.
    for (int half = 0; half < 2; ++half)
        for (int b = 0; b < 4; ++b) block[half * 4 + b] = plain[half * 4 + 3 - b];
    placed.EncryptBlocks(block, 8);
    for (int half = 0; half < 2; ++half)
        for (int b = 0; b < 4; ++b) EXPECT_EQ(block[half * 4 + b], expected[half * 4 + 3 - b]);
    placed.DecryptBlocks(block, 8);
    for (int half = 0; half < 2; ++half)
        for (int b = 0; b < 4; ++b) EXPECT_EQ(block[half * 4 + b], plain[half * 4 + 3 - b]);

    // Unplaced, the permutation makes a difference.
    uint8_t other[8];
    for (int half = 0; half < 2; ++half)
        for (int b = 0; b < 4; ++b) other[half * 4 + b] = plain[half * 4 + 3 - b];
    published.EncryptBlocks(other, 8);
    EXPECT_NE(0, memcmp(other, block, 8));
}

const char kBuiltInKeyCipherHex[] = "B1E45BC3DC7E0C80B1F27865C2C08F21";

// Pins the stored data form under the built-in key: every enciphered file depends on the key, the
// subkey order and the byte order staying as they are.
TEST(BlowfishTest, BuiltInKeyDataFormIsStable) {
    Blowfish cipher(BlowfishSettings::BuiltInDefaultKey());
    // Two different blocks, so that the expected text covers 16 bytes.
    uint8_t block[16] = {'e', 'n', 'c', 'i', 'p', 'h', 'e', 'r', 0, 1, 2, 3, 4, 5, 6, 7};
    cipher.EncryptBlocks(block, sizeof(block));
    std::vector<uint8_t> expected = Hex(kBuiltInKeyCipherHex);
    EXPECT_EQ(std::vector<uint8_t>(block, block + 16), expected);
}

TEST(BlowfishTest, SettingsHoldTheDefaultKey) {
    const char* builtIn = BlowfishSettings::BuiltInDefaultKey();
    EXPECT_EQ(strlen(builtIn), BlowfishSettings::kBuiltInKeyLength);

    BlowfishSettings settings;
    EXPECT_STREQ(settings.DefaultKey(), builtIn);
    // One character over the limit. A refused key must leave the current one in force, while a key
    // of exactly kMaxKeyLength is accepted below.
    std::string tooLong(BlowfishSettings::kMaxKeyLength + 1, 'k');
    for (const char* refused : {static_cast<const char*>(nullptr), "", static_cast<const char*>(tooLong.c_str())}) {
        EXPECT_FALSE(settings.SetDefaultKey(refused));
        EXPECT_STREQ(settings.DefaultKey(), builtIn);
    }
    std::string longest(BlowfishSettings::kMaxKeyLength, 'k');
    EXPECT_TRUE(settings.SetDefaultKey(longest.c_str()));
    EXPECT_EQ(settings.DefaultKey(), longest);
    settings.RestoreBuiltInDefaultKey();
    EXPECT_STREQ(settings.DefaultKey(), builtIn);
}

// Compares the complete state that encryption works from, so equal tables mean equal output for
// the same input.
void ExpectSameTables(const Blowfish& a, const Blowfish& b) {
    EXPECT_EQ(0, memcmp(a.mP, b.mP, sizeof(a.mP)));
    EXPECT_EQ(0, memcmp(a.mS, b.mS, sizeof(a.mS)));
}

TEST(BlowfishTest, SharedInstanceIsKeyedFromSettings) {
    Ptr<Blowfish> shared = GetDefaultBlowfish();
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared, GetDefaultBlowfish());

    ASSERT_TRUE(GetBlowfishSettings().SetDefaultKey("a key chosen at start-up"));
    // The settings hold just the key text. This call runs it through the key schedule of the
    // shared cipher, so a holder such as shared sees the new key in the object it already has.
    ASSERT_TRUE(SetDefaultBlowfishKey());
    EXPECT_TRUE(shared->IsKeyed());
    ExpectSameTables(*shared, Blowfish("a key chosen at start-up"));

    // Also leaves the process-wide settings as they were for tests that run later.
    GetBlowfishSettings().RestoreBuiltInDefaultKey();
    ASSERT_TRUE(SetDefaultBlowfishKey());
    ExpectSameTables(*shared, Blowfish(BlowfishSettings::BuiltInDefaultKey()));
    shared->SetKey("x");
    shared->SetDefaultKey();
    ExpectSameTables(*shared, Blowfish(BlowfishSettings::BuiltInDefaultKey()));

    // Released at shutdown: holders keep theirs, and the next request makes a new, unkeyed one.
    EXPECT_EQ(shared->mRefCount.load(), 2);
    ReleaseDefaultBlowfish();
    EXPECT_EQ(shared->mRefCount.load(), 1);
    EXPECT_TRUE(shared->IsKeyed());
    Ptr<Blowfish> next = GetDefaultBlowfish();
    ASSERT_TRUE(next);
    EXPECT_NE(next, shared);
    EXPECT_FALSE(next->IsKeyed());
    // Dropped first, so the release below gives up the last reference.
    next = nullptr;
    ReleaseDefaultBlowfish();
    ReleaseDefaultBlowfish(); // nothing left to drop
}

TEST(BlowfishTest, CountedInstanceIsFreedByLastHolder) {
    // The instance has to come from EngineNew because the last Ptr frees it; the ciphers on the
    // stack in other tests are not put into a Ptr.
    Ptr<Blowfish> first = EngineNew<Blowfish>("counted");
    ASSERT_TRUE(first);
    Ptr<Blowfish> second = first;
    EXPECT_EQ(first->mRefCount.load(), 2);
    first = nullptr;
    EXPECT_EQ(second->mRefCount.load(), 1);
    second = nullptr; // freed here; the sanitizer build reports a leak or a double free
}

TEST(BlowfishTest, ConcurrentDecryptionWithOneCipher) {
    Blowfish cipher("shared by page jobs");
    std::vector<uint8_t> original = SeededBytes(8192, 7);
    std::vector<uint8_t> enciphered = original;
    cipher.EncryptBlocks(enciphered.data(), enciphered.size());

    std::vector<std::thread> threads;
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop variable moves on while the thread runs. Each
        // thread writes its own element of failures, so no lock is needed, and the counts are read
        // after the joins.
        threads.emplace_back([&, t] {
            for (int pass = 0; pass < 50; ++pass) {
                // Each pass deciphers a copy of its own, so the cipher is all the threads share.
                // The test therefore holds only while DecryptBlocks writes nothing to the object.
                std::vector<uint8_t> data = enciphered;
                cipher.DecryptBlocks(data.data(), data.size());
                if (data != original) ++failures[t];
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (int count : failures) EXPECT_EQ(count, 0);
}

} // namespace
