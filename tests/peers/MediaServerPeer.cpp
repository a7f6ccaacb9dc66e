/*
 * Each datagram the socket's thread receives goes through answer(), which sorts it by its first
 * two bytes. A sender report is counted and answered with a receiver report; a control datagram is
 * decoded, stored under the mutex and announced to waiters, then echoed if wanted; anything else
 * gets no reply. Tests read the stored messages from their own threads as copies.
 */
#include "peers/MediaServerPeer.h"

#include "peers/PeerBytes.h"

namespace peers {

namespace {

constexpr int kControl = 104;
constexpr int kEcho = 110;
constexpr int kSenderReport = 200;
constexpr int kReceiverReport = 201;

// The engine writes its datagram header fields in host (little-endian) order.
size_t HeaderLength(const Bytes& d)
{
    // The low four bits of the first byte count extra 4-byte words after the 12 fixed bytes; bit
    // 0x10 adds an extension with its own length. With 0x90 and an extension length of 1 the
    // header is 12 + 4 + 4 = 20 bytes. A cut-off extension gives size + 1, which decode()
    // recognises as longer than the datagram. The caller must have checked for 12 bytes.
    size_t length = 12 + 4 * size_t(d[0] & 0x0f);
    if (d[0] & 0x10) {
        if (d.size() < length + 4)
            return d.size() + 1;
        length += 4 + 4 * size_t(d[length + 2] | d[length + 3] << 8);
    }
    return length;
}

} // namespace

MediaServerPeer::MediaServerPeer(bool echoing)
    : m_echoing(echoing)
    , m_socket([this](const Bytes& d, uint16_t) { return answer(d); })
{
}

MediaServerPeer::Message MediaServerPeer::decode(const Bytes& d)
{
    Message m;
    if (d.size() < 12)
        return m;
    m.rtpSequence = uint16_t(d[2] | d[3] << 8);
    m.echoAsked = (d[1] & 0x80) != 0;
    const size_t header = HeaderLength(d);
    if (header > d.size())
        return m;
    m.payload.assign(d.begin() + long(header), d.end());
    ByteReader r(m.payload);
    m.type = r.u16();
    m.userId = r.i64();
    if (m.type == 30) {
        m.exitValue = r.u32();
    } else if (m.type == 100) {
        m.micIndex = r.u32();
        m.channel = r.u32();
        m.mediaType = r.u32();
        m.state = r.u32();
        m.sequence = r.u32();
    } else {
        return m;
    }
    // Requires exact consumption: 14 payload bytes for type 30 (2 + 8 + 4) and 30 for type 100 (2
    // + 8 + 20). Other types return earlier and stay not well formed.
    m.wellFormed = r.ok() && r.atEnd();
    return m;
}

std::vector<Bytes> MediaServerPeer::answer(const Bytes& d)
{
    if (d.size() < 12 || (d[0] & 0xc0) != 0x80)
        return {};
    if (d[1] == kSenderReport && d.size() >= 28) {
        ++m_senderReports;
        // RFC 3550: LSR is the middle 32 bits of the report's NTP timestamp.
        ByteReader sr(d, Order::Big);
        sr.raw(4);
        const uint32_t ssrc = sr.u32();
        sr.raw(2);
        const uint32_t middle = uint32_t(sr.u16()) << 16 | sr.u16();
        ByteWriter rr(Order::Big);
        // The length field counts 32-bit words minus one: 4 + 4 + 24 = 32 bytes is 8 words, hence
        // 7. 0x81 is version 2 with one report block.
        rr.u8(0x81).u8(kReceiverReport).u16(7).u32(0x4d535650);  // reporter "MSVP"
        rr.u32(ssrc).u32(0).u32(0).u32(0).u32(middle).u32(0);
        return {rr.take()};
    }
    // The top bit of this byte is the echo request, so it is masked off before the type is
    // compared.
    if ((d[1] & 0x7f) != kControl)
        return {};
    Message m = decode(d);
    {
        std::lock_guard lock(m_mutex);
        m_messages.push_back(m);
    }
    m_changed.notify_all();
    if (!m.echoAsked || !m_echoing)
        return {};
    ByteWriter echo;
    echo.u8(0x90).u8(kEcho).u16(m.rtpSequence).u32(0).u32(0).u16(1).u16(0).raw(std::string_view("ECHO"));
    return {echo.take()};
}

std::vector<MediaServerPeer::Message> MediaServerPeer::messages() const
{
    std::lock_guard lock(m_mutex);
    return m_messages;
}

bool MediaServerPeer::waitForMessages(size_t count, Millis timeout) const
{
    std::unique_lock lock(m_mutex);
    // The count is of all messages since construction, so a number already reached returns at
    // once.
    return m_changed.wait_for(lock, timeout, [&] { return m_messages.size() >= count; });
}

} // namespace peers
