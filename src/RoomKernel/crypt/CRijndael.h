// The Rijndael block cipher (AES with 16-byte blocks) that opens the room
// server's enveloped records under the agreed session key. Keys and blocks of
// 16, 24 or 32 bytes; ECB, CBC and CFB for deciphering. Keyed and used on the
// kernel's network thread; one object is not for two threads at once.
#pragma once

#include <cstddef>
#include <cstdint>

class CRijndael {
public:
    enum { ECB = 0, CBC = 1, CFB = 2 };
    enum { MAX_ROUNDS = 14, MAX_BLOCK_WORDS = 8, MAX_BLOCK_SIZE = 32 };

    CRijndael();
    virtual ~CRijndael();

    // Does nothing when apKey is null or either length is not 16, 24 or 32.
    // apChain (may be null: all zero) is the first chaining block of CBC and CFB.
    void SetKey(const uint8_t* apKey, const uint8_t* apChain, int32_t aiKeyLength, int32_t aiBlockLength);

    bool IsKeyReady() const { return m_bKeyReady; }
    int32_t GetBlockLength() const { return m_iBlockLength; }
    int32_t GetRounds() const { return m_iRounds; }

    // One block of GetBlockLength() bytes; nothing without a key.
    void EncipherBlock(const uint8_t* apIn, uint8_t* apOut);
    void DecipherBlock(const uint8_t* apIn, uint8_t* apOut);

    // Nothing when aiLength is 0, not a whole number of blocks, or no key is set.
    void DecipherBuffer(const uint8_t* apIn, uint8_t* apOut, size_t aiLength, int32_t aiMode = ECB);

    // Back to the chaining block given with the key.
    void ResetChain();

private:
    friend struct CRijndaelProbe;  // tests hold the wide-block rounds against the 16-byte ones

    void EncipherGeneric(const uint8_t* apIn, uint8_t* apOut) const;
    void DecipherGeneric(const uint8_t* apIn, uint8_t* apOut) const;
    void Encipher16(const uint8_t* apIn, uint8_t* apOut) const;
    void Decipher16(const uint8_t* apIn, uint8_t* apOut) const;

    bool m_bKeyReady = false;
    int32_t m_iKeyLength = 0;
    int32_t m_iBlockLength = 0;
    int32_t m_iRounds = 0;
    // Round keys, one column word per entry, bytes packed big-endian (row 0 on top).
    uint32_t m_aiEncKey[MAX_ROUNDS + 1][MAX_BLOCK_WORDS] = {};
    // The equivalent inverse cipher's keys (InvMixColumns applied), in the order used.
    uint32_t m_aiDecKey[MAX_ROUNDS + 1][MAX_BLOCK_WORDS] = {};
    uint8_t m_aChain0[MAX_BLOCK_SIZE] = {};
    uint8_t m_aChain[MAX_BLOCK_SIZE] = {};
};
