/*
 * Computes SHA-2 digests and HMAC tags with OpenSSL, in one call or piece by piece through a
 * context. A context goes through Init, any number of Updates and one Final; mbReady carries that
 * order, and a failure or a Final clears it, so further calls answer false until the next Init or,
 * for an HMAC, Reinit. HmacContext builds the inner and outer hashes itself so that it can keep
 * their keyed starting states, while the one-shot HMACs use OpenSSL's own function.
 */
#include "GameEngine/online/Sha2.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstring>

namespace {

// Null for a kind outside the enum; the contexts test Valid before they come here and the one-shot
// forms pass fixed kinds.
const EVP_MD* Md(Sha2::Kind kind) {
    switch (kind) {
    case Sha2::eSha224: return EVP_sha224();
    case Sha2::eSha256: return EVP_sha256();
    case Sha2::eSha384: return EVP_sha384();
    case Sha2::eSha512: return EVP_sha512();
    }
    return nullptr;
}

bool Valid(Sha2::Kind kind) { return kind >= Sha2::eSha224 && kind <= Sha2::eSha512; }

// A context of the caller's, made at the first init and reused after.
bool Ready(EVP_MD_CTX*& context) {
    // EVP_DigestInit_ex can restart a used context, so one allocation serves many messages.
    if (!context) context = EVP_MD_CTX_new();
    return context != nullptr;
}

} // namespace

uint32_t Sha2::DigestSize(Kind kind) {
    // Indexed by the enum's values 0 to 3, so the order must match Kind. Sizes are the bits over
    // eight: 224 / 8 = 28.
    static const uint32_t kSizes[4] = {28, 32, 48, 64};
    return Valid(kind) ? kSizes[kind] : 0;
}

uint32_t Sha2::BlockSize(Kind kind) { return kind == eSha384 || kind == eSha512 ? 128 : Valid(kind) ? 64 : 0; }

// EVP_MD_CTX_free takes null, so a context that was never initialised needs no test.
ShaContext::~ShaContext() { EVP_MD_CTX_free(mpContext); }

bool ShaContext::Init(Sha2::Kind kind) {
    // The order matters: an invalid kind stops before anything is allocated, and the init runs
    // only on a context that exists.
    mbReady = Valid(kind) && Ready(mpContext) && EVP_DigestInit_ex(mpContext, Md(kind), nullptr) == 1;
    mKind = kind;
    return mbReady;
}

bool ShaContext::Update(const void* bytes, uint32_t size) {
    if (!mbReady) return false;
    // An empty piece is fine even with a null pointer. Null with a size is a failure, and it ends
    // the message, so that no digest comes out of data with a piece left out.
    if (size == 0) return true;
    mbReady = bytes && EVP_DigestUpdate(mpContext, bytes, size) == 1;
    return mbReady;
}

bool ShaContext::Final(uint8_t* digest) {
    if (!mbReady || !digest) return false;
    // Cleared before the digest is taken: a finished OpenSSL context accepts no more data until it
    // is initialised again.
    mbReady = false;
    unsigned int length = 0;
    return EVP_DigestFinal_ex(mpContext, digest, &length) == 1 && length == Sha2::DigestSize(mKind);
}

HmacContext::~HmacContext() {
    EVP_MD_CTX_free(mpInner);
    EVP_MD_CTX_free(mpOuter);
    EVP_MD_CTX_free(mpSavedInner);
    EVP_MD_CTX_free(mpSavedOuter);
}

bool HmacContext::Init(Sha2::Kind kind, const void* key, uint32_t keySize) {
    mbReady = false;
    mKind = kind;
    if (!Valid(kind) || (keySize && !key) || !Ready(mpInner) || !Ready(mpOuter) || !Ready(mpSavedInner) ||
        !Ready(mpSavedOuter))
        return false;
    // For SHA-256 the block is 64 bytes: a 20-byte key is followed by 44 zeros, and a 100-byte key
    // becomes its 32-byte digest followed by 32 zeros.
    const uint32_t block = Sha2::BlockSize(kind);
    uint8_t padded[Sha2::kMaxBlockSize] = {};
    if (keySize > block) {
        unsigned int length = 0;
        if (EVP_Digest(key, keySize, padded, &length, Md(kind), nullptr) != 1) return false;
    } else if (keySize) {
        std::memcpy(padded, key, keySize);
    }
    uint8_t inner[Sha2::kMaxBlockSize], outer[Sha2::kMaxBlockSize];
    // The two pad bytes are fixed by the HMAC standard. A zero byte of the padded key gives 0x36
    // in the inner block and 0x5c in the outer one.
    for (uint32_t i = 0; i < block; ++i) {
        inner[i] = uint8_t(padded[i] ^ 0x36);
        outer[i] = uint8_t(padded[i] ^ 0x5c);
    }
    // Each saved context has taken in exactly one block made from the key and is not updated
    // again. Reinit copies from them, so the key itself is not needed after Init.
    const bool ok = EVP_DigestInit_ex(mpSavedInner, Md(kind), nullptr) == 1 &&
                    EVP_DigestUpdate(mpSavedInner, inner, block) == 1 &&
                    EVP_DigestInit_ex(mpSavedOuter, Md(kind), nullptr) == 1 &&
                    EVP_DigestUpdate(mpSavedOuter, outer, block) == 1;
    // The key blocks stay on the stack no longer than needed.
    OPENSSL_cleanse(padded, sizeof(padded));
    // OPENSSL_cleanse is used because a plain memset of arrays about to go out of scope may be
    // optimised away.
    OPENSSL_cleanse(inner, sizeof(inner));
    OPENSSL_cleanse(outer, sizeof(outer));
    return ok && Reinit();
}

bool HmacContext::Reinit() {
    // The null test covers a Reinit before any Init. Copying over the working contexts drops a
    // half-fed message, so this may be called at any point of one.
    mbReady = mpSavedInner && EVP_MD_CTX_copy_ex(mpInner, mpSavedInner) == 1 &&
              EVP_MD_CTX_copy_ex(mpOuter, mpSavedOuter) == 1;
    return mbReady;
}

bool HmacContext::Update(const void* bytes, uint32_t size) {
    if (!mbReady) return false;
    if (size == 0) return true;
    mbReady = bytes && EVP_DigestUpdate(mpInner, bytes, size) == 1;
    return mbReady;
}

bool HmacContext::Final(uint8_t* tag, uint32_t tagSize) {
    const uint32_t digestSize = Sha2::DigestSize(mKind);
    // A tag longer than the digest is refused before mbReady is cleared, so the caller can still
    // call Final with a proper size.
    if (!mbReady || !tag || tagSize > digestSize) return false;
    mbReady = false;
    uint8_t digest[Sha2::kMaxDigestSize];
    unsigned int length = 0;
    // The tag is the outer hash over the inner digest. One buffer serves both, as the inner digest
    // has been consumed before the outer one is written.
    if (EVP_DigestFinal_ex(mpInner, digest, &length) != 1 || EVP_DigestUpdate(mpOuter, digest, length) != 1 ||
        EVP_DigestFinal_ex(mpOuter, digest, &length) != 1 || length != digestSize)
        return false;
    std::memcpy(tag, digest, tagSize);
    return true;
}

namespace {

bool OneShot(Sha2::Kind kind, const void* bytes, uint32_t size, uint8_t* digest) {
    unsigned int length = 0;
    // With size 0 the caller's pointer may be null, so a valid address is passed instead and the
    // result is the digest of the empty message.
    return digest && (bytes || size == 0) &&
           EVP_Digest(size ? bytes : "", size, digest, &length, Md(kind), nullptr) == 1;
}

bool HmacOneShot(Sha2::Kind kind, const void* key, uint32_t keySize, const void* message, uint32_t size, uint8_t* tag,
                 uint32_t tagSize) {
    if (!tag || tagSize > Sha2::DigestSize(kind) || (keySize && !key) || (size && !message)) return false;
    // HMAC writes the full digest, so it goes to a buffer of the largest size; the caller's tag
    // needs room for tagSize bytes only.
    uint8_t digest[Sha2::kMaxDigestSize];
    unsigned int length = 0;
    // Gives an empty key or message a real address, so that OpenSSL does not get a null pointer
    // from here.
    static const uint8_t kNone = 0;
    if (!HMAC(Md(kind), keySize ? key : &kNone, int(keySize), size ? static_cast<const uint8_t*>(message) : &kNone,
              size, digest, &length))
        return false;
    std::memcpy(tag, digest, tagSize);
    return true;
}

} // namespace

// The caller's buffer must hold the full digest: 28, 32, 48 or 64 bytes for these four.
bool Sha224(const void* bytes, uint32_t size, uint8_t* digest) { return OneShot(Sha2::eSha224, bytes, size, digest); }
bool Sha256(const void* bytes, uint32_t size, uint8_t* digest) { return OneShot(Sha2::eSha256, bytes, size, digest); }
bool Sha384(const void* bytes, uint32_t size, uint8_t* digest) { return OneShot(Sha2::eSha384, bytes, size, digest); }
bool Sha512(const void* bytes, uint32_t size, uint8_t* digest) { return OneShot(Sha2::eSha512, bytes, size, digest); }

bool HmacSha224(const void* key, uint32_t keySize, const void* message, uint32_t size, uint8_t* tag, uint32_t tagSize) {
    return HmacOneShot(Sha2::eSha224, key, keySize, message, size, tag, tagSize);
}
bool HmacSha256(const void* key, uint32_t keySize, const void* message, uint32_t size, uint8_t* tag, uint32_t tagSize) {
    return HmacOneShot(Sha2::eSha256, key, keySize, message, size, tag, tagSize);
}
bool HmacSha384(const void* key, uint32_t keySize, const void* message, uint32_t size, uint8_t* tag, uint32_t tagSize) {
    return HmacOneShot(Sha2::eSha384, key, keySize, message, size, tag, tagSize);
}
bool HmacSha512(const void* key, uint32_t keySize, const void* message, uint32_t size, uint8_t* tag, uint32_t tagSize) {
    return HmacOneShot(Sha2::eSha512, key, keySize, message, size, tag, tagSize);
}
