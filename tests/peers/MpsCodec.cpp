/*
 * Translates between push records and bytes in two layers: the frame functions add or strip the
 * markers and length, and the record functions read or build the payload inside. A received buffer
 * goes through unpackMpsFrame() and its payload to decodeMpsLogin(); answers go the other way,
 * from an encode function to packMpsFrame(). No state is kept between calls.
 */
#include "peers/MpsCodec.h"

#include <arpa/inet.h>

#include <ctime>
#include <stdexcept>

namespace peers {

Bytes packMpsFrame(std::span<const uint8_t> payload)
{
    return ByteWriter(Order::Big)
        .u8(0x03)
        .u16(static_cast<uint16_t>(payload.size() + 6))
        .u16(0)
        .raw(payload)
        .u8(0x07)
        .take();
}

const char* toString(MpsFrame::Status status)
{
    switch (status) {
    case MpsFrame::Status::NeedMore: return "need more";
    case MpsFrame::Status::Complete: return "complete";
    case MpsFrame::Status::BadStart: return "bad start marker";
    case MpsFrame::Status::BadEnd: return "bad end marker";
    case MpsFrame::Status::BadLength: return "bad total length";
    }
    return "?";
}

MpsFrame unpackMpsFrame(std::span<const uint8_t> data)
{
    MpsFrame frame;
    if (data.empty())
        return frame;
    if (data[0] != 0x03) {
        frame.status = MpsFrame::Status::BadStart;
        return frame;
    }
    // NeedMore, the default status, means that the caller should keep the bytes and try again with
    // more.
    if (data.size() < 3)
        return frame;
    size_t total = static_cast<size_t>(data[1]) << 8 | data[2];
    // The length is judged before waiting for the rest, so an impossible one is reported at once
    // instead of as NeedMore. Accepted totals run from 6 (empty payload) to 2566; testing for less
    // than 6 first keeps the subtraction from wrapping.
    if (total < 6 || total - 6 > kMpsMaxPayload) {
        frame.status = MpsFrame::Status::BadLength;
        return frame;
    }
    if (data.size() < total)
        return frame;
    if (data[total - 1] != 0x07) {
        frame.status = MpsFrame::Status::BadEnd;
        return frame;
    }
    frame.status = MpsFrame::Status::Complete;
    // Tells the caller how many bytes to drop; data after this frame is left untouched. The two
    // bytes before the payload are not checked.
    frame.frameLength = total;
    frame.payload.assign(data.begin() + 5, data.begin() + total - 1);
    return frame;
}

MpsLogin decodeMpsLogin(std::span<const uint8_t> payload)
{
    MpsLogin login;
    ByteReader r(payload, Order::Big);
    login.type = r.u16();
    login.reserved = r.u16();
    login.time = r.u32();
    login.userId = r.i64();
    login.connectType = r.u16();
    login.value = r.u32();
    login.block = r.raw(16);

    // Keeps the first failure only, so a wrong size is reported ahead of the field errors it may
    // cause.
    auto fail = [&](const std::string& what) {
        if (login.error.empty())
            login.error = what;
    };
    if (payload.size() != kMpsLoginRecordSize)
        fail("login record is " + std::to_string(payload.size()) + " bytes, not 38");
    if (login.type != kMpsLoginRequest)
        fail("record type " + std::to_string(login.type) + " is not a login");
    if (login.reserved != 0)
        fail("reserved field is not zero");
    if (login.value != 8194)
        fail("fixed value is " + std::to_string(login.value) + ", not 8194");
    Bytes block(16, 0);
    block[0] = block[1] = 1;
    if (login.block != block)
        fail("fixed block is " + toHex(login.block) + ", not 0101 and zeros");
    uint32_t now = mpsNow();
    // Allows an hour either way. Adding to both sides avoids an unsigned subtraction that would
    // wrap when one time is slightly ahead of the other.
    if (login.time + 3600 < now || login.time > now + 3600)
        fail("time " + std::to_string(login.time) + " is not the current time");
    return login;
}

uint32_t mpsNow()
{
    return static_cast<uint32_t>(std::time(nullptr));
}

static ByteWriter base(uint16_t type, uint32_t time)
{
    ByteWriter w(Order::Big);
    w.u16(type).u16(0).u32(time);
    return w;
}

Bytes encodeMpsLoginAnswer(uint16_t result, std::span<const uint8_t> text, uint32_t time)
{
    // The text starts at offset 13: 8 base bytes, 2 of result, one zero byte and 2 of length. A
    // 6-byte redirect text gives a 19-byte record. The length field is 16 bits, so the text must
    // stay below 65536 bytes.
    return base(kMpsLoginAnswer, time)
        .u16(result)
        .u8(0)
        .u16(static_cast<uint16_t>(text.size()))
        .raw(text)
        .take();
}

Bytes encodeMpsPushMessage(uint8_t textType, std::span<const uint8_t> text, uint32_t time)
{
    // Here the text starts at offset 11, after the base, a one-byte text type and the length.
    return base(kMpsPushMessage, time)
        .u8(textType)
        .u16(static_cast<uint16_t>(text.size()))
        .raw(text)
        .take();
}

Bytes mpsRedirectText(std::string_view ipv4, uint16_t port, Order portOrder)
{
    in_addr address{};
    if (inet_pton(AF_INET, std::string(ipv4).c_str(), &address) != 1)
        throw std::invalid_argument("not an IPv4 address");
    ByteWriter w(portOrder);
    // inet_pton already left the address in network order, so its bytes are copied raw; portOrder
    // affects the port alone. Port 8080 (0x1F90) is written 90 1F in little-endian order.
    w.raw(std::span(reinterpret_cast<const uint8_t*>(&address.s_addr), 4));
    w.u16(port);
    return w.take();
}

} // namespace peers
