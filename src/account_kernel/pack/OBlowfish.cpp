/*
 * Enciphers and deciphers length-prefixed messages by passing 8-byte blocks through a 16-round
 * Feistel network. Construction fills the P array and the S-boxes from the key, running the cipher
 * over its own tables while they change; afterwards the const methods only read them. Encrypt puts
 * the length in front and pads to whole blocks. Decrypt deciphers the first block to learn that
 * length, checks it, then deciphers just the blocks that hold message bytes. Both ends need the
 * same key and variant.
 */
#include "account_kernel/pack/OBlowfish.h"

#include <algorithm>
#include <cstring>

#include "RoomKernel/base/BlowfishTables.h"
#include "RoomKernel/base/ByteOrder.h"

OBlowfish::OBlowfish(const std::string& astrKey, uint32_t aiVariant)
    : OBlowfish(reinterpret_cast<const uint8_t*>(astrKey.data()), astrKey.size(), aiVariant)
{
}

// The variant must be set before KeySchedule runs, because both the key mixing and EncipherBlock
// read it.
OBlowfish::OBlowfish(const uint8_t* apKey, size_t aiKeyLen, uint32_t aiVariant) : m_iVariant(aiVariant)
{
    KeySchedule(apKey, aiKeyLen);
}

void OBlowfish::KeySchedule(const uint8_t* apKey, size_t aiKeyLen)
{
    std::memcpy(m_aP, kBlowfishInitP, sizeof(m_aP));
    std::memcpy(m_aS, kBlowfishInitS, sizeof(m_aS));

    if (apKey != nullptr && aiKeyLen > 0) {
        size_t j = 0;
        for (auto& p : m_aP) {
            uint32_t w = 0;
            for (int k = 0; k < 4; ++k) {
                if (m_iVariant & KEY_QUIRK) {
                    // The signed widening makes a key byte of 0x80 or more set all bits above it,
                    // covering the bytes gathered before. Key bytes 11 22 33 44 give 22334400
                    // here, 11223344 in the other branch.
                    w |= static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(apKey[j])));
                    w <<= 8;
                } else {
                    w = w << 8 | apKey[j];
                }
                // j runs on from word to word, so a short key repeats until all 18 entries are
                // mixed.
                j = (j + 1) % aiKeyLen;
            }
            p ^= w;
        }
    }

    // The halves carry over from call to call, and each result changes the tables the next call
    // reads. The order, P first and then the four boxes, is therefore part of the result.
    uint32_t xL = 0;
    uint32_t xR = 0;
    for (int i = 0; i < P_ENTRIES; i += 2) {
        EncipherBlock(xL, xR);
        m_aP[i] = xL;
        m_aP[i + 1] = xR;
    }
    for (auto& box : m_aS) {
        for (int j = 0; j < 256; j += 2) {
            EncipherBlock(xL, xR);
            box[j] = xL;
            box[j + 1] = xR;
        }
    }
}

inline uint32_t OBlowfish::F(uint32_t x) const
{
    const uint32_t f = ((m_aS[0][x >> 24] + m_aS[1][(x >> 16) & 0xFF]) ^ m_aS[2][(x >> 8) & 0xFF]) + m_aS[3][x & 0xFF];
    return (m_iVariant & COMPLEMENT_F) ? ~f : f;
}

void OBlowfish::EncipherBlock(uint32_t& axL, uint32_t& axR) const
{
    uint32_t xL = axL;
    uint32_t xR = axR;
    for (int i = 0; i < ROUNDS; ++i) {
        xL ^= m_aP[i];
        xR ^= F(xL);
        std::swap(xL, xR);
    }
    // Takes back the swap of the last round before the two closing P entries are applied.
    std::swap(xL, xR);
    xR ^= m_aP[ROUNDS];
    xL ^= m_aP[ROUNDS + 1];
    if (m_iVariant & FINAL_COMPLEMENT) {
        axL = ~xR;
        axR = ~xL;
    } else {
        axL = xL;
        axR = xR;
    }
}

void OBlowfish::DecipherBlock(uint32_t& axL, uint32_t& axR) const
{
    uint32_t xL = axL;
    uint32_t xR = axR;
    // Encryption output (~R, ~L), so complementing and exchanging again restores L and R before
    // the rounds are undone.
    if (m_iVariant & FINAL_COMPLEMENT) {
        xL = ~axR;
        xR = ~axL;
    }
    // The P entries run backwards, 17 down to 2, with 1 and 0 applied after the loop.
    for (int i = ROUNDS + 1; i > 1; --i) {
        xL ^= m_aP[i];
        xR ^= F(xL);
        std::swap(xL, xR);
    }
    std::swap(xL, xR);
    xR ^= m_aP[1];
    xL ^= m_aP[0];
    axL = xL;
    axR = xR;
}

int32_t OBlowfish::Encrypt(const uint8_t* apPlain, uint16_t awLen, uint8_t* apOut, size_t aiOutCapacity,
                           uint16_t& awOutLen) const
{
    // The length is 16 bits on the wire, so the enciphered message must be too:
    // a plain length near 65535 would otherwise wrap to a tiny one.
    const size_t iLen = GetEncryptedLength(awLen);
    // A plain length of 65526 gives 65528 and can pass; 65527 gives 65536 and is refused.
    if (apOut == nullptr || (apPlain == nullptr && awLen != 0) || iLen > 0xFFFF || iLen > aiOutCapacity) return -1;

    std::memset(apOut, 0, iLen);
    apOut[0] = uint8_t(awLen);
    apOut[1] = uint8_t(awLen >> 8);
    if (awLen != 0) std::memcpy(apOut + 2, apPlain, awLen);
    for (size_t off = 0; off < iLen; off += 8) {
        uint32_t xL = LoadLE32(apOut + off);
        uint32_t xR = LoadLE32(apOut + off + 4);
        EncipherBlock(xL, xR);
        StoreLE32(apOut + off, xL);
        StoreLE32(apOut + off + 4, xR);
    }
    awOutLen = static_cast<uint16_t>(iLen);
    return 1;
}

int32_t OBlowfish::Decrypt(const uint8_t* apIn, uint16_t awLen, uint8_t* apOut, size_t aiOutCapacity,
                           uint16_t& awOutLen) const
{
    if (apIn == nullptr || awLen == 0 || awLen % 8 != 0 || awLen > MAX_CIPHER_LEN) return -1;

    uint8_t block[8];
    auto decipherAt = [&](size_t off) {
        uint32_t xL = LoadLE32(apIn + off);
        uint32_t xR = LoadLE32(apIn + off + 4);
        DecipherBlock(xL, xR);
        StoreLE32(block, xL);
        StoreLE32(block + 4, xR);
    };

    decipherAt(0);
    const size_t iPlainLen = size_t(block[0]) | size_t(block[1]) << 8;
    awOutLen = static_cast<uint16_t>(iPlainLen);
    // awLen is at least 8 here, so the subtraction cannot wrap. awOutLen already holds the
    // declared length when this fails, so it means something only after a return of 1.
    if (iPlainLen > size_t(awLen) - 2 || iPlainLen > aiOutCapacity) return -1;
    if (iPlainLen > 0 && apOut == nullptr) return -1;

    // Message byte i is plain byte i - 2: the first block holds six of them.
    size_t iCopied = std::min<size_t>(iPlainLen, 6);
    if (iCopied > 0) std::memcpy(apOut, block + 2, iCopied);
    // Length 20 in 24 enciphered bytes is copied as 6, 8 and 6. The check above keeps off inside
    // the input.
    for (size_t off = 8; iCopied < iPlainLen; off += 8) {
        decipherAt(off);
        const size_t n = std::min<size_t>(iPlainLen - iCopied, 8);
        std::memcpy(apOut + iCopied, block, n);
        iCopied += n;
    }
    return 1;
}
