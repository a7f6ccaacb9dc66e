// The account server's side of its wire, written apart from the client: the
// pack cipher (a Blowfish variant: complemented F, exchanged and complemented
// halves, the key folded OR-before-shift), the datagram around a record, and
// the socket payload's length prefix. Blowfish's initial values are computed
// here from pi with OpenSSL's big numbers. Plain values; any thread.
#pragma once

#include "peers/PeerBytes.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace peers {

class AccountCipher {
public:
    explicit AccountCipher(std::string_view key);

    // [LE16 length | bytes | zeros to 8] enciphered block by block.
    Bytes encipher(std::span<const uint8_t> plain) const;
    std::optional<Bytes> decipher(std::span<const uint8_t> message) const;

    void encipherBlock(uint32_t& left, uint32_t& right) const;
    void decipherBlock(uint32_t& left, uint32_t& right) const;

    // The first of Blowfish's published P-array words, for a test of the tables.
    static uint32_t firstPiWord();

private:
    uint32_t f(uint32_t x) const;
    std::array<uint32_t, 18> m_p;
    std::array<std::array<uint32_t, 256>, 4> m_s;
};

struct AccountPack {
    uint16_t prefix = 0;
    uint8_t flag = 0;
    Bytes data;             // one record, message id first
    uint16_t sequence = 0;
    uint8_t kind = 0;       // 0 request, 1 reply, 2 acknowledgement
    uint8_t needReply = 0;
    int64_t userId = 0;
    std::string token;      // 32 characters

    uint16_t messageId() const { return data.size() >= 2 ? uint16_t(data[0] | data[1] << 8) : 0; }
};

// The whole socket payload: LE16 length, prefix, enciphered body, trailer 101100.
Bytes packAccountPayload(const AccountCipher& cipher, const AccountPack& pack);
std::optional<AccountPack> unpackAccountPayload(const AccountCipher& cipher, std::span<const uint8_t> payload);

} // namespace peers
