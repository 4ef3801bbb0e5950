#pragma once

#include "GameEngine/core/Ptr.h"

#include <array>
#include <atomic>
#include <cstdint>

// Settings of the engine's cipher. The default key is the key the game data was enciphered with; it
// starts as the key built into the program and may be replaced during start-up, before engine
// initialisation keys the shared cipher (SetDefaultBlowfishKey). Only start-up code changes it.
struct BlowfishSettings {
    // The key schedule reads at most 18 words of key, so longer keys would add nothing.
    static constexpr uint32_t kMaxKeyLength = 72;
    static constexpr uint32_t kBuiltInKeyLength = 55;

    // The built-in key: kBuiltInKeyLength bytes, none of them zero, zero-terminated.
    static const char* BuiltInDefaultKey();

    // Replaces the default key with a copy of the zero-terminated key. An empty key or one longer than
    // kMaxKeyLength is refused: false, and the current key stays.
    bool SetDefaultKey(const char* key);
    void RestoreBuiltInDefaultKey();
    const char* DefaultKey() const { return mDefaultKey; }

    BlowfishSettings() { RestoreBuiltInDefaultKey(); }

    char mDefaultKey[kMaxKeyLength + 1];
};

// The engine's settings instance.
BlowfishSettings& GetBlowfishSettings();

// The engine's block cipher: Blowfish's published tables, F function and key schedule. EncryptBlock and
// DecryptBlock are the published block functions (halves as big-endian words, the way the published test
// vectors give them). Stored data uses EncryptBlocks and DecryptBlocks instead: little-endian halves and
// the first four subkeys in the order kDataSubkeyOrder.
//
// Held by Ptr, an instance comes from EngineNew and is freed when its count falls to 0. After keying the
// tables are only read, so the block operations may run on many threads at once; keying must not
// overlap any use.
class Blowfish {
public:
    static constexpr int kSubkeyCount = 18;
    static constexpr int kSBoxCount = 4;
    static constexpr int kSBoxSize = 256;
    static constexpr uint32_t kBlockSize = 8;

    // Rounds 1 to 4 of EncryptBlocks take their subkeys from mP at these indices (the published order is
    // 1, 2, 3, 4). Every enciphered file depends on this order: changing it makes existing data unreadable.
    static constexpr std::array<uint8_t, 4> kDataSubkeyOrder = {3, 1, 4, 2};

    // Tables zeroed and not keyed: unusable until a key is set.
    Blowfish();
    // Keyed with the zero-terminated key text.
    explicit Blowfish(const char* key);
    Blowfish(const Blowfish&) = delete;
    Blowfish& operator=(const Blowfish&) = delete;

    // Full key schedule from the published initial tables. The text form's key is the bytes before the
    // first zero byte. An empty key leaves the initial tables as they are; the cipher still counts as keyed.
    void SetKey(const char* key);
    void SetKey(const uint8_t* key, uint32_t length);
    // The key mixing and subkey derivation of SetKey over the current tables, without restoring the
    // initial ones.
    void Rekey(const char* key);
    void Rekey(const uint8_t* key, uint32_t length);
    // SetKey with the default key of the engine's settings.
    void SetDefaultKey();

    // The published block functions on one word pair, in place.
    void EncryptBlock(uint32_t& left, uint32_t& right) const;
    void DecryptBlock(uint32_t& left, uint32_t& right) const;

    // Whole 8-byte blocks in place, in the stored data form. A length that is not a multiple of 8 does
    // nothing at all: callers round down and leave the tail plain.
    void EncryptBlocks(void* buffer, uint64_t length) const;
    void DecryptBlocks(void* buffer, uint64_t length) const;

    bool IsKeyed() const { return mbKeyed; }

    static void RefCountHook(Blowfish* target, int delta);

    std::atomic<int32_t> mRefCount{0};
    uint32_t mP[kSubkeyCount];
    uint32_t mS[kSBoxCount][kSBoxSize];
    bool mbKeyed = false;

private:
    void MixKey(const uint8_t* key, uint32_t length);
};

// The shared cipher, created (not keyed) on first use; null only when the engine heap is exhausted.
Ptr<Blowfish> GetDefaultBlowfish();
// Keys the shared cipher with the settings' default key; called during engine initialisation. False when
// the shared cipher could not be created.
bool SetDefaultBlowfishKey();
// Drops the shared cipher's own reference (engine shutdown); holders keep theirs. The next
// GetDefaultBlowfish creates a new one.
void ReleaseDefaultBlowfish();
