// The kernels' own MD5 digest (RFC 1321), used for the password digests that
// the room kernel's and the account kernel's login records carry. One context
// per digest, on the caller's thread; Final starts the context afresh so it
// can be used again.
#pragma once

#include <cstdint>

class CMD5 {
public:
    enum { DIGEST_LEN = 16 };

    CMD5() { Start(); }

    void Start();
    void Update(const void* apData, uint32_t aiLen);
    void Final(uint8_t (&aDigest)[DIGEST_LEN]);

private:
    void Transform(const uint8_t* apBlock);

    uint32_t m_aState[4];
    uint32_t m_aCount[2];  // bit count, low half first
    uint8_t m_aBuffer[64];
    uint8_t m_aPadding[64];
};
