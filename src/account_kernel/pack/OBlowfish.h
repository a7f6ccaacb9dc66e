// The account kernel's pack cipher: a Blowfish variant in ECB over 8-byte
// blocks of two little-endian words, keyed once and read-only afterwards, so
// any thread may use one instance without a lock. Not the room kernel's body
// cipher (CBlowfish), whose rounds are Blowfish's own.
//
// The variant differs from Blowfish in three places, each a switch so that
// tests can hold the core against published Blowfish (all switches off):
// every round complements F's output; the last step exchanges and
// complements the halves; the key schedule ORs each sign-extended key byte
// in before shifting, so the first byte of every four-byte group is lost.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class OBlowfish {
public:
    enum { ROUNDS = 16, P_ENTRIES = ROUNDS + 2, MAX_CIPHER_LEN = 20000 };

    enum EVariant : uint32_t {
        COMPLEMENT_F = 1,      // rounds XOR NOT F(x)
        FINAL_COMPLEMENT = 2,  // the output halves exchanged and complemented
        KEY_QUIRK = 4,         // OR before shift, signed widening
        ACCOUNT_VARIANT = COMPLEMENT_F | FINAL_COMPLEMENT | KEY_QUIRK,
        PUBLISHED = 0,
    };

    // Keyed with the given bytes (the account kernel hands its configured
    // wire key); an empty key leaves the published initial values unkeyed.
    explicit OBlowfish(const std::string& astrKey, uint32_t aiVariant = ACCOUNT_VARIANT);
    OBlowfish(const uint8_t* apKey, size_t aiKeyLen, uint32_t aiVariant = ACCOUNT_VARIANT);

    // Length of the enciphered message of aiPlainLen bytes: its LE16 length,
    // the bytes and zero padding, rounded up to a multiple of 8.
    static size_t GetEncryptedLength(size_t aiPlainLen) { return (aiPlainLen + 2 + 7) & ~size_t(7); }

    // Enciphers [L as LE16 | L plain bytes | zeros] into apOut. 1, with the
    // enciphered length in awOutLen; -1 when it would exceed aiOutCapacity
    // (L + 9 bytes always suffice) or a 16-bit length. apOut must not
    // overlap apPlain.
    int32_t Encrypt(const uint8_t* apPlain, uint16_t awLen, uint8_t* apOut, size_t aiOutCapacity,
                    uint16_t& awOutLen) const;

    // Deciphers awLen bytes and copies the plain bytes they enclose to apOut.
    // 1, with their length in awOutLen; -1 when the input is absent, empty,
    // not a multiple of 8 or longer than MAX_CIPHER_LEN, when the enclosed
    // length exceeds awLen - 2, or when it exceeds aiOutCapacity. Nothing is
    // written to apOut on failure.
    int32_t Decrypt(const uint8_t* apIn, uint16_t awLen, uint8_t* apOut, size_t aiOutCapacity,
                    uint16_t& awOutLen) const;

    void EncipherBlock(uint32_t& axL, uint32_t& axR) const;
    void DecipherBlock(uint32_t& axL, uint32_t& axR) const;

private:
    uint32_t F(uint32_t x) const;
    void KeySchedule(const uint8_t* apKey, size_t aiKeyLen);

    uint32_t m_aP[P_ENTRIES];
    uint32_t m_aS[4][256];
    uint32_t m_iVariant;
};
