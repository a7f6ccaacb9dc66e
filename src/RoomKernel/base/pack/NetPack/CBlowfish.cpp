/*
 * Runs Blowfish over record bodies. Every constructor ends in SetKeyWords, which fills m_P and m_S
 * from 18 key words; byte keys pass through FoldKey first. From then on the const methods only
 * read those two arrays. Encrypt lays out length, plain bytes and padding block by block and puts
 * each through EncipherBlock; Decrypt reads the length from the first block, then deciphers just
 * the blocks that hold plain bytes.
 */
#include "RoomKernel/base/pack/NetPack/CBlowfish.h"

#include <cstring>

#include "RoomKernel/CKernelSetting.h"
#include "RoomKernel/base/BlowfishTables.h"
#include "RoomKernel/base/ByteOrder.h"

CBlowfish::CBlowfish() : CBlowfish(CKernelSetting::GetBodyCipherKey()) {}

CBlowfish::CBlowfish(const std::string& astrKey)
    : CBlowfish(reinterpret_cast<const uint8_t*>(astrKey.data()), astrKey.size())
{
}

CBlowfish::CBlowfish(const uint8_t* apKey, size_t aiKeyLen)
{
    uint32_t keyWords[P_ENTRIES];
    FoldKey(apKey, aiKeyLen, keyWords);
    SetKeyWords(keyWords);
}

CBlowfish::CBlowfish(KeyWordsTag, const uint32_t (&aKeyWords)[P_ENTRIES])
{
    SetKeyWords(aKeyWords);
}

CBlowfish CBlowfish::FromKeyWords(const uint32_t (&aKeyWords)[P_ENTRIES])
{
    return CBlowfish(KeyWordsTag {}, aKeyWords);
}

void CBlowfish::FoldKey(const uint8_t* apKey, size_t aiKeyLen, uint32_t (&aKeyWords)[P_ENTRIES])
{
    // The key position j runs on from word to word: with a 5-byte key, word 0 takes bytes 0 to 3
    // and word 1 takes bytes 4, 0, 1, 2.
    size_t j = 0;
    for (auto& word : aKeyWords) {
        word = 0;
        // A null or empty key leaves all 18 words zero, and the modulo below is never reached with
        // a zero length.
        if (apKey == nullptr || aiKeyLen == 0) continue;
        for (int k = 0; k < 4; ++k) {
            // Both ends fold this way: the byte is sign-extended before the OR
            // and the shift comes after it, so the first byte is shifted out.
            word |= static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(apKey[j])));
            // Key bytes 41 42 43 44 give 0x42434400. A byte of 0x80 or more also sets all bits
            // above it: 01 02 80 04 gives 0xFF800400.
            word <<= 8;
            j = (j + 1) % aiKeyLen;
        }
    }
}

void CBlowfish::SetKeyWords(const uint32_t (&aKeyWords)[P_ENTRIES])
{
    std::memcpy(m_P, kBlowfishInitP, sizeof(m_P));
    std::memcpy(m_S, kBlowfishInitS, sizeof(m_S));
    for (int i = 0; i < P_ENTRIES; ++i) m_P[i] ^= aKeyWords[i];

    uint32_t xl = 0;
    uint32_t xr = 0;
    // Each encipherment takes the previous result as input and already uses the entries replaced
    // so far, so the order is part of the key schedule: 9 blocks fill m_P, then 512 fill m_S.
    for (int i = 0; i < P_ENTRIES; i += 2) {
        EncipherBlock(xl, xr);
        m_P[i] = xl;
        m_P[i + 1] = xr;
    }
    for (auto& box : m_S) {
        for (int j = 0; j < 256; j += 2) {
            EncipherBlock(xl, xr);
            box[j] = xl;
            box[j + 1] = xr;
        }
    }
}

// Sums wrap modulo 2^32. The argument is evaluated four times, so pass a plain variable.
#define BF_F(x) (((m_S[0][(x) >> 24] + m_S[1][((x) >> 16) & 0xFF]) ^ m_S[2][((x) >> 8) & 0xFF]) + m_S[3][(x) & 0xFF])

void CBlowfish::EncipherBlock(uint32_t& xl, uint32_t& xr) const
{
    uint32_t l = xl;
    uint32_t r = xr;
    // Each pass does two rounds with the halves trading roles, which saves the swap; the crossed
    // assignment at the end puts them in their output order.
    for (int i = 0; i < ROUNDS; i += 2) {
        l ^= m_P[i];
        r ^= BF_F(l);
        r ^= m_P[i + 1];
        l ^= BF_F(r);
    }
    l ^= m_P[ROUNDS];
    r ^= m_P[ROUNDS + 1];
    xl = r;
    xr = l;
}

void CBlowfish::DecipherBlock(uint32_t& xl, uint32_t& xr) const
{
    uint32_t l = xl;
    uint32_t r = xr;
    // The same network with the subkeys taken backwards, from m_P[17] down to m_P[0].
    for (int i = ROUNDS + 1; i > 1; i -= 2) {
        l ^= m_P[i];
        r ^= BF_F(l);
        r ^= m_P[i - 1];
        l ^= BF_F(r);
    }
    l ^= m_P[1];
    r ^= m_P[0];
    xl = r;
    xr = l;
}

#undef BF_F

int32_t CBlowfish::Encrypt(const void* apPlain, size_t aiPlainLen, void* apOut, size_t aiOutCapacity,
                           uint16_t& aiOutLen) const
{
    if (apOut == nullptr || (apPlain == nullptr && aiPlainLen != 0)) return -1;
    // The length field counts too: 6 plain bytes make a body of 8, 7 make 16, and an empty record
    // still makes 8.
    const size_t iBodyLen = GetEncryptedLength(aiPlainLen);
    if (iBodyLen > MAX_BODY_LEN || iBodyLen > aiOutCapacity) return -1;

    const auto* pPlain = static_cast<const uint8_t*>(apPlain);
    auto* pOut = static_cast<uint8_t*>(apOut);
    // Plain byte i of the body is record byte i - 2; the two before it are L.
    for (size_t off = 0; off < iBodyLen; off += 8) {
        uint8_t block[8];
        const uint8_t* pBlock;
        // Plain bytes off - 2 to off + 5 all exist here, so the block is read in place. With 14
        // plain bytes the block at 8 reads bytes 6 to 13; with 13 it is built below with one zero.
        if (off >= 8 && off + 6 <= aiPlainLen) {
            pBlock = pPlain + off - 2;
        } else {
            for (size_t i = 0; i < 8; ++i) {
                const size_t pos = off + i;
                if (pos == 0) block[i] = uint8_t(aiPlainLen);
                else if (pos == 1) block[i] = uint8_t(aiPlainLen >> 8);
                else block[i] = pos - 2 < aiPlainLen ? pPlain[pos - 2] : 0;
            }
            pBlock = block;
        }
        uint32_t xl = LoadLE32(pBlock);
        uint32_t xr = LoadLE32(pBlock + 4);
        EncipherBlock(xl, xr);
        StoreLE32(pOut + off, xl);
        StoreLE32(pOut + off + 4, xr);
    }
    aiOutLen = static_cast<uint16_t>(iBodyLen);
    return 1;
}

int32_t CBlowfish::Decrypt(const void* apIn, size_t aiInLen, void* apOut, size_t aiOutCapacity,
                           uint16_t& aiOutLen) const
{
    if (apIn == nullptr || aiInLen == 0 || aiInLen % 8 != 0) return -1;
    const auto* pIn = static_cast<const uint8_t*>(apIn);
    auto* pOut = static_cast<uint8_t*>(apOut);

    uint8_t block[8];
    uint32_t xl = LoadLE32(pIn);
    uint32_t xr = LoadLE32(pIn + 4);
    DecipherBlock(xl, xr);
    StoreLE32(block, xl);
    StoreLE32(block + 4, xr);
    const size_t iPlainLen = size_t(block[0]) | size_t(block[1]) << 8;
    // The input has at least 8 bytes, so the subtraction cannot wrap. This bound also keeps every
    // block read below inside the input. All refusals come before the first write to apOut.
    if (iPlainLen > aiInLen - 2 || iPlainLen > aiOutCapacity) return -1;
    if (iPlainLen > 0 && pOut == nullptr) return -1;

    // Body byte i is plain byte i - 2; blocks past the plain bytes are padding.
    size_t iCopied = iPlainLen < 6 ? iPlainLen : 6;
    if (iCopied > 0) std::memcpy(pOut, block + 2, iCopied);
    for (size_t off = 8; iCopied < iPlainLen; off += 8) {
        xl = LoadLE32(pIn + off);
        xr = LoadLE32(pIn + off + 4);
        DecipherBlock(xl, xr);
        // The last block may hold fewer than 8 plain bytes; it goes through the local block so
        // that nothing is written past iPlainLen.
        const size_t n = iPlainLen - iCopied < 8 ? iPlainLen - iCopied : 8;
        if (n == 8) {
            StoreLE32(pOut + iCopied, xl);
            StoreLE32(pOut + iCopied + 4, xr);
        } else {
            StoreLE32(block, xl);
            StoreLE32(block + 4, xr);
            std::memcpy(pOut + iCopied, block, n);
        }
        iCopied += n;
    }
    aiOutLen = static_cast<uint16_t>(iPlainLen);
    return 1;
}
