// FLV bytes for the RTMP receiver's tests and fuzz seeds: the file header and
// tags with the previous-tag size in front, as librtmp hands them over.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace enginetest {

using Bytes = std::vector<uint8_t>;

inline Bytes FlvHeader() { return { 'F', 'L', 'V', 1, 5, 0, 0, 0, 9 }; }

inline Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline Bytes FlvTag(uint8_t type, uint32_t timestamp, const Bytes& data)
{
    const uint32_t n = uint32_t(data.size());
    return Concat({ { 0, 0, 0, 0, type, uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n),
                      uint8_t(timestamp >> 16), uint8_t(timestamp >> 8), uint8_t(timestamp), uint8_t(timestamp >> 24),
                      0, 0, 0 },
                    data });
}

// Video tag data: the 5-byte AVC video header, then NAL units each behind a 4-byte length.
inline Bytes AvcFrame(bool key, std::initializer_list<Bytes> nals)
{
    Bytes data = { uint8_t(key ? 0x17 : 0x27), 1, 0, 0, 0 };
    for (const Bytes& nal : nals) {
        const uint32_t n = uint32_t(nal.size());
        data.insert(data.end(), { uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n) });
        data.insert(data.end(), nal.begin(), nal.end());
    }
    return data;
}

// The same NAL units in Annex-B form, as the receiver's video ring holds them.
inline Bytes AnnexB(std::initializer_list<Bytes> nals)
{
    Bytes out;
    for (const Bytes& nal : nals) {
        out.insert(out.end(), { 0, 0, 0, 1 });
        out.insert(out.end(), nal.begin(), nal.end());
    }
    return out;
}

} // namespace enginetest
