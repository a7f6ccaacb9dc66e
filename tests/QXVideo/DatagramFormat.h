// Engine datagrams built by the tests' own hand (host-order fields, as the
// media server writes them), independent of CRTP_DataFrame.
#pragma once

#include "peers/PeerBytes.h"

#include <string_view>

namespace datagrams {

using peers::Bytes;

// Header flags: version 2, X and CC as given; byte 1: marker and type.
inline Bytes Header(int type, uint16_t sequence, uint32_t timestamp = 0, uint32_t ssrc = 0, bool marker = false,
                    bool extension = false, int csrcCount = 0)
{
    return peers::ByteWriter()
        .u8(static_cast<uint8_t>(0x80 | (extension ? 0x10 : 0) | (csrcCount & 0x0f)))
        .u8(static_cast<uint8_t>((marker ? 0x80 : 0) | (type & 0x7f)))
        .u16(sequence)
        .u32(timestamp)
        .u32(ssrc)
        .take();
}

// A PT 104 or 110 datagram asking for an echo: M, X, profile 0, length 0.
inline Bytes EchoRequested(int type, uint16_t sequence, std::string_view payload)
{
    Bytes b = Header(type, sequence, 0, 0, true, true);
    peers::ByteWriter w;
    w.u16(0).u16(0).raw(payload);
    b.insert(b.end(), w.bytes().begin(), w.bytes().end());
    return b;
}

// The echo of a sequence number: X, profile 1, length 0, "ECHO".
inline Bytes Echo(uint16_t sequence)
{
    Bytes b = Header(110, sequence, 0, 0, false, true);
    peers::ByteWriter w;
    w.u16(1).u16(0).raw(std::string_view("ECHO"));
    b.insert(b.end(), w.bytes().begin(), w.bytes().end());
    return b;
}

inline Bytes Media(int type, uint16_t sequence, uint32_t timestamp, uint32_t ssrc, std::string_view payload = "media")
{
    Bytes b = Header(type, sequence, timestamp, ssrc);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

inline Bytes LostRequest(uint32_t channel, uint16_t sequence, int payloadSize = 8)
{
    Bytes b = Header(105, 0, 0, channel);
    peers::ByteWriter w;
    w.u32(channel).u16(sequence).u16(0);
    Bytes p = w.take();
    p.resize(static_cast<size_t>(payloadSize), 0);
    b.insert(b.end(), p.begin(), p.end());
    return b;
}

inline uint16_t Sequence(const Bytes& d) { return static_cast<uint16_t>(d[2] | d[3] << 8); }
inline uint32_t Ssrc(const Bytes& d) { return uint32_t(d[8]) | uint32_t(d[9]) << 8 | uint32_t(d[10]) << 16 | uint32_t(d[11]) << 24; }
inline int Type(const Bytes& d) { return d[1] & 0x7f; }
inline bool Marker(const Bytes& d) { return d[1] & 0x80; }
inline bool Extension(const Bytes& d) { return d[0] & 0x10; }

} // namespace datagrams
