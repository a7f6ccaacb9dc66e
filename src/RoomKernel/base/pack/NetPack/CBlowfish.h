// The body cipher of room-server frames (also the co-host tunnel's and the
// word-list file's): Blowfish in ECB over 8-byte blocks whose two words are
// little-endian, keyed with the kernel's own key folding. Keyed once at
// construction and read-only afterwards, so any thread may use one instance.
//
// A body is [plain length L as LE16 | L bytes | zeros up to a multiple of 8].
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class CBlowfish {
public:
    enum { ROUNDS = 16, P_ENTRIES = ROUNDS + 2, MAX_BODY_LEN = 65528 };

    // Keyed with the kernel's body cipher key (CKernelSetting).
    CBlowfish();
    // Keyed with the given bytes; an empty key leaves the published values
    // XORed with nothing.
    explicit CBlowfish(const std::string& astrKey);
    CBlowfish(const uint8_t* apKey, size_t aiKeyLen);

    // Keyed with 18 key words already folded (for other key schedules, such
    // as the published one of the reference vectors).
    static CBlowfish FromKeyWords(const uint32_t (&aKeyWords)[P_ENTRIES]);

    // The kernel's key folding: word i is built from key bytes 4i..4i+3
    // (wrapping), each sign-extended and ORed in, then shifted left by 8.
    static void FoldKey(const uint8_t* apKey, size_t aiKeyLen, uint32_t (&aKeyWords)[P_ENTRIES]);

    // Length of the enciphered body of a record of aiPlainLen bytes.
    static size_t GetEncryptedLength(size_t aiPlainLen) { return (aiPlainLen + 2 + 7) & ~size_t(7); }

    // Builds and enciphers the body of apPlain into apOut. 1, with the body
    // length in aiOutLen; -1 when the body would not fit apOut (aiOutCapacity
    // bytes) or exceeds MAX_BODY_LEN. apOut must not overlap apPlain.
    int32_t Encrypt(const void* apPlain, size_t aiPlainLen, void* apOut, size_t aiOutCapacity, uint16_t& aiOutLen) const;

    // Deciphers a body and copies its plain bytes to apOut. 1, with the plain
    // length in aiOutLen; -1 when the input is null, empty or not a multiple
    // of 8, when its plain length exceeds the body, or when the plain bytes
    // would not fit apOut (aiOutCapacity bytes). apOut must not overlap apIn.
    int32_t Decrypt(const void* apIn, size_t aiInLen, void* apOut, size_t aiOutCapacity, uint16_t& aiOutLen) const;

    void EncipherBlock(uint32_t& xl, uint32_t& xr) const;
    void DecipherBlock(uint32_t& xl, uint32_t& xr) const;

private:
    struct KeyWordsTag {};
    CBlowfish(KeyWordsTag, const uint32_t (&aKeyWords)[P_ENTRIES]);
    void SetKeyWords(const uint32_t (&aKeyWords)[P_ENTRIES]);

    uint32_t m_P[P_ENTRIES];
    uint32_t m_S[4][256];
};
