#pragma once

#include <cstddef>
#include <cstdint>

// SHA-224, SHA-256, SHA-384 and SHA-512 with their HMACs, over OpenSSL's EVP digests. Each digest has init,
// update, final and a one-shot form; each HMAC init (with its key), reinit (the same key again, from copies
// saved at init), update, final (a tag of at most the digest's length; shorter tags are its first bytes) and
// a one-shot form. Contexts belong to their caller and allocate only at init (and again after a final),
// never per update; a failed init leaves a context whose every call fails.

struct evp_md_ctx_st;

namespace Sha2 {

enum Kind : int32_t { eSha224 = 0, eSha256 = 1, eSha384 = 2, eSha512 = 3 };
constexpr uint32_t kMaxDigestSize = 64;
constexpr uint32_t kMaxBlockSize = 128;
uint32_t DigestSize(Kind kind);
uint32_t BlockSize(Kind kind);

} // namespace Sha2

class ShaContext {
public:
    ShaContext() = default;
    ~ShaContext();
    ShaContext(const ShaContext&) = delete;
    ShaContext& operator=(const ShaContext&) = delete;

    bool Init(Sha2::Kind kind);
    bool Update(const void* bytes, uint32_t size);
    // Writes DigestSize bytes.
    bool Final(uint8_t* digest);

private:
    friend class HmacContext;
    evp_md_ctx_st* mpContext = nullptr;
    Sha2::Kind mKind = Sha2::eSha256;
    bool mbReady = false;
};

class HmacContext {
public:
    HmacContext() = default;
    ~HmacContext();
    HmacContext(const HmacContext&) = delete;
    HmacContext& operator=(const HmacContext&) = delete;

    // A key of the block size is used as it is, a longer one hashed first, a shorter one padded with zeros.
    bool Init(Sha2::Kind kind, const void* key, uint32_t keySize);
    // Starts a new message under the same key.
    bool Reinit();
    bool Update(const void* bytes, uint32_t size);
    bool Final(uint8_t* tag, uint32_t tagSize);

private:
    evp_md_ctx_st* mpInner = nullptr;
    evp_md_ctx_st* mpOuter = nullptr;
    evp_md_ctx_st* mpSavedInner = nullptr;
    evp_md_ctx_st* mpSavedOuter = nullptr;
    Sha2::Kind mKind = Sha2::eSha256;
    bool mbReady = false;
};

using Sha224Context = ShaContext;
using Sha256Context = ShaContext;
using Sha384Context = ShaContext;
using Sha512Context = ShaContext;
using HmacSha224Context = HmacContext;
using HmacSha256Context = HmacContext;
using HmacSha384Context = HmacContext;
using HmacSha512Context = HmacContext;

#define ENGINE_SHA2_FAMILY(Name, KindValue)                                                                        \
    inline bool Name##Init(ShaContext& context) { return context.Init(KindValue); }                                \
    inline bool Name##Update(ShaContext& context, const void* bytes, uint32_t size) {                              \
        return context.Update(bytes, size);                                                                        \
    }                                                                                                              \
    inline bool Name##Final(ShaContext& context, uint8_t* digest) { return context.Final(digest); }               \
    bool Name(const void* bytes, uint32_t size, uint8_t* digest);                                                  \
    inline bool Hmac##Name##Init(HmacContext& context, const void* key, uint32_t keySize) {                        \
        return context.Init(KindValue, key, keySize);                                                              \
    }                                                                                                              \
    inline bool Hmac##Name##Reinit(HmacContext& context) { return context.Reinit(); }                              \
    inline bool Hmac##Name##Update(HmacContext& context, const void* bytes, uint32_t size) {                       \
        return context.Update(bytes, size);                                                                        \
    }                                                                                                              \
    inline bool Hmac##Name##Final(HmacContext& context, uint8_t* tag, uint32_t tagSize) {                          \
        return context.Final(tag, tagSize);                                                                        \
    }                                                                                                              \
    bool Hmac##Name(const void* key, uint32_t keySize, const void* message, uint32_t size, uint8_t* tag,             \
                    uint32_t tagSize);

ENGINE_SHA2_FAMILY(Sha224, Sha2::eSha224)
ENGINE_SHA2_FAMILY(Sha256, Sha2::eSha256)
ENGINE_SHA2_FAMILY(Sha384, Sha2::eSha384)
ENGINE_SHA2_FAMILY(Sha512, Sha2::eSha512)

#undef ENGINE_SHA2_FAMILY
