// The room server's side of the session-key agreement, with OpenSSL's big
// numbers: checks the client's 128-bit prime modulus, draws its own secret,
// answers 5^b mod p and derives K = A^b mod p from the client's value; plus
// the AES-128 ECB envelope enciphered under K. One object per agreement,
// used by one thread at a time. Numbers travel as 16 little-endian bytes.
#pragma once

#include "peers/PeerBytes.h"

#include <string>

namespace peers {

inline constexpr size_t kKeyBytes = 16;
inline constexpr unsigned kGenerator = 5;

class ServerKeyAgreement {
public:
    // Empty when the modulus is 16 bytes, has bit 127 set and passes
    // OpenSSL's primality test; otherwise what is wrong with it.
    std::string acceptModulus(std::span<const uint8_t> modulus);
    // Draws the secret b in [2, p - 2] and returns B = 5^b mod p.
    Bytes serverValue();
    // Empty when A lies in [1, p - 1]; then key() holds K = A^b mod p.
    std::string acceptClientValue(std::span<const uint8_t> clientValue);

    const Bytes& modulus() const { return m_modulus; }
    const Bytes& secret() const { return m_secret; }
    const Bytes& key() const { return m_key; }

private:
    Bytes m_modulus;
    Bytes m_secret;
    Bytes m_key;
};

// base^exponent mod modulus over little-endian byte numbers, the result
// padded to `width` bytes.
Bytes powModLe(std::span<const uint8_t> base, std::span<const uint8_t> exponent,
               std::span<const uint8_t> modulus, size_t width = kKeyBytes);
// OpenSSL's primality verdict on a little-endian number.
bool isPrimeLe(std::span<const uint8_t> number);

// AES-128 ECB, the data zero-padded to a multiple of 16 first.
Bytes aesEcbEncrypt(std::span<const uint8_t> key, std::span<const uint8_t> data);
// AES-128 ECB over whole blocks (a partial tail block is zero-padded).
Bytes aesEcbDecrypt(std::span<const uint8_t> key, std::span<const uint8_t> data);

} // namespace peers
