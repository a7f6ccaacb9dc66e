// The room-server frame as the test peers write and cut it: a Blowfish-
// enciphered body between markers, with OpenSSL's Blowfish driven so that it
// folds the key and orders the block words the way the room kernel does.
// PeerBlowfish is read-only after construction and may be shared by threads.
#pragma once

#include "peers/PeerBytes.h"

#include <array>
#include <memory>
#include <optional>
#include <string_view>

struct bf_key_st;

namespace peers {

inline constexpr std::string_view kRoomKernelKey = "Raq,7vtK";
inline constexpr size_t kCrsMaxBody = 2560;
inline constexpr size_t kCrsOverhead = 13;

// The 18 words the room kernel XORs into the P-array: four successive key
// bytes (wrapping), each sign-extended and ORed in before a shift by 8, so the
// first byte falls out and the low byte is always zero.
std::array<uint32_t, 18> foldKernelKey(std::span<const uint8_t> key);

class PeerBlowfish {
public:
    explicit PeerBlowfish(std::string_view key = kRoomKernelKey);
    ~PeerBlowfish();
    PeerBlowfish(const PeerBlowfish&) = delete;
    PeerBlowfish& operator=(const PeerBlowfish&) = delete;

    // One 8-byte block in place; bytes 0-3 are the left word, little-endian.
    void encryptBlock(uint8_t* block) const;
    void decryptBlock(uint8_t* block) const;

    // Body = uint16 plain length, the record, zeros up to a multiple of 8; ECB.
    Bytes encipherBody(std::span<const uint8_t> record) const;
    // Empty when the length is 0, not a multiple of 8 or the plain length
    // inside does not fit.
    std::optional<Bytes> decipherBody(std::span<const uint8_t> body) const;

private:
    std::unique_ptr<bf_key_st> m_key;
};

struct CrsFrame {
    enum class Status { NeedMore, Complete, BadStart, BadBody, BadEnd, BadTrailer, TooLong };
    Status status = Status::NeedMore;
    size_t frameLength = 0;   // bytes consumed when Complete
    uint16_t sequence = 0;
    Bytes record{};             // the deciphered plain record
};

const char* toString(CrsFrame::Status status);

// No limit is enforced, so a test can build an oversized frame on purpose.
Bytes packCrsFrame(const PeerBlowfish& cipher, std::span<const uint8_t> record, uint16_t sequence);
// Frames the given enciphered body as it stands (a test's malformed bodies).
Bytes frameCrsBody(std::span<const uint8_t> encipheredBody, uint16_t sequence);
CrsFrame unpackCrsFrame(const PeerBlowfish& cipher, std::span<const uint8_t> data);

} // namespace peers
