// The message-push frame and records as the push peer writes and reads them:
// a plain payload between 0x03 and 0x07 with a big-endian total length, and
// big-endian records on an 8-byte base (type, reserved zero, time).
// Free functions over plain values; safe from any thread.
#pragma once

#include "peers/PeerBytes.h"

#include <string>
#include <string_view>

namespace peers {

inline constexpr uint16_t kMpsLoginRequest = 0x0001;
inline constexpr uint16_t kMpsPushMessage = 0x0002;
inline constexpr uint16_t kMpsLoginAnswer = 0x8001;
inline constexpr size_t kMpsLoginRecordSize = 38;
inline constexpr size_t kMpsMaxPayload = 2560;

Bytes packMpsFrame(std::span<const uint8_t> payload);

struct MpsFrame {
    enum class Status { NeedMore, Complete, BadStart, BadEnd, BadLength };
    Status status = Status::NeedMore;
    size_t frameLength = 0;
    Bytes payload{};
};

const char* toString(MpsFrame::Status status);
MpsFrame unpackMpsFrame(std::span<const uint8_t> data);

// The client's login record, with every deviation from the expected layout
// named in `error` (empty when the record is as it must be).
struct MpsLogin {
    std::string error{};
    uint16_t type = 0;
    uint16_t reserved = 0;
    uint32_t time = 0;
    int64_t userId = 0;
    uint16_t connectType = 0;
    uint32_t value = 0;      // always 8194
    Bytes block{};             // 16 bytes: 01 01 then zeros
    bool ok() const { return error.empty(); }
};

MpsLogin decodeMpsLogin(std::span<const uint8_t> payload);

uint32_t mpsNow();
Bytes encodeMpsLoginAnswer(uint16_t result, std::span<const uint8_t> text, uint32_t time = mpsNow());
Bytes encodeMpsPushMessage(uint8_t textType, std::span<const uint8_t> text, uint32_t time = mpsNow());

// The text of a redirect answer (result 1): the four IPv4 address bytes in
// network order, then the port as the client stores a 16-bit value read from
// the text (little-endian on our machines unless told otherwise).
Bytes mpsRedirectText(std::string_view ipv4, uint16_t port, Order portOrder = Order::Little);

} // namespace peers
