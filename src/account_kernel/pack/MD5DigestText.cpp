/*
 * Runs the bytes through CMD5 and spells each digest byte as two hexadecimal characters, high half
 * first: byte 0xA7 becomes "a7". With length 0 the data pointer is never read.
 */
#include "account_kernel/pack/MD5DigestText.h"

#include <algorithm>
#include <cstdint>

#include "RoomKernel/base/CMD5.h"

void MD5DigestText(const void* apData, size_t aiLen, char (&aszOut)[MD5_DIGEST_TEXT_SIZE])
{
    CMD5 oMd5;
    const auto* pData = static_cast<const uint8_t*>(apData);
    while (aiLen > 0) {
        // Each chunk is at most 2^30 bytes, so the cast to 32 bits cannot cut a longer length.
        const auto iChunk = static_cast<uint32_t>(std::min<size_t>(aiLen, 1u << 30));
        oMd5.Update(pData, iChunk);
        pData += iChunk;
        aiLen -= iChunk;
    }
    uint8_t aDigest[CMD5::DIGEST_LEN];
    oMd5.Final(aDigest);
    static const char kHex[] = "0123456789abcdef";
    for (int i = 0; i < CMD5::DIGEST_LEN; ++i) {
        aszOut[2 * i] = kHex[aDigest[i] >> 4];
        aszOut[2 * i + 1] = kHex[aDigest[i] & 15];
    }
    aszOut[32] = '\0';
}
