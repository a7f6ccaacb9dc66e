/*
 * Builds and reads RTCP packets byte by byte, without state or allocation of its own. For an
 * outgoing compound the caller lays down a report with the Put helpers, FinishReport completes its
 * first word once the size is known, and WriteSourceDescription writes the closing packet. For
 * incoming data LooksLikeRtcp is a cheap first test, and ForEachReceiverReportBlock walks the
 * packets and passes pointers into the caller's own buffer, valid only as long as that buffer.
 */
#include "QXVideo/RTPSession/RtcpPackets.h"

#include <algorithm>
#include <cstring>

namespace cohost::rtcp {

void PutBE16(uint8_t* apTo, uint16_t auValue)
{
    apTo[0] = uint8_t(auValue >> 8);
    apTo[1] = uint8_t(auValue);
}

void PutBE32(uint8_t* apTo, uint32_t auValue)
{
    apTo[0] = uint8_t(auValue >> 24);
    apTo[1] = uint8_t(auValue >> 16);
    apTo[2] = uint8_t(auValue >> 8);
    apTo[3] = uint8_t(auValue);
}

uint16_t GetBE16(const uint8_t* apFrom) { return uint16_t(apFrom[0] << 8 | apFrom[1]); }

uint32_t GetBE32(const uint8_t* apFrom)
{
    // The casts come before the shifts because a byte promotes to signed int, where 0x80 shifted
    // by 24 would overflow.
    return uint32_t(apFrom[0]) << 24 | uint32_t(apFrom[1]) << 16 | uint32_t(apFrom[2]) << 8 | apFrom[3];
}

void FinishReport(uint8_t* apPacket, size_t auBytes, int aiBlocks)
{
    // Version 2 in the top bits, the count in the low five: two blocks give 0x82. Byte 1, the
    // packet type, is left to the caller.
    apPacket[0] = uint8_t(0x80 | (std::clamp(aiBlocks, 0, int(MAX_REPORT_BLOCKS)) & 0x1f));
    // RTCP states length in 32-bit words minus one: a 52-byte report gives 12.
    PutBE16(apPacket + 2, uint16_t(auBytes / 4 - 1));
}

size_t WriteSourceDescription(uint8_t* apTo, size_t auRoom, uint32_t auSsrc, const std::string& astrCName)
{
    const size_t uName = std::min(astrCName.size(), size_t(MAX_CNAME_BYTES));
    // Header, SSRC, item type and length, text, then at least one zero byte
    // (the end of the item list) up to the next word.
    const size_t uUsed = 8 + 2 + uName;
    // The extra word guarantees a terminator: a 5-byte name uses 15 bytes and takes 16, a 6-byte
    // name uses 16 and takes 20.
    const size_t uTotal = (uUsed / 4 + 1) * 4;
    if (uTotal > auRoom)
        return 0;
    std::memset(apTo, 0, uTotal);
    apTo[0] = 0x81;
    apTo[1] = PT_SDES;
    PutBE16(apTo + 2, uint16_t(uTotal / 4 - 1));
    PutBE32(apTo + 4, auSsrc);
    apTo[8] = 1; // CNAME
    apTo[9] = uint8_t(uName);
    std::memcpy(apTo + 10, astrCName.data(), uName);
    return uTotal;
}

int ForEachReceiverReportBlock(const uint8_t* apData, size_t auLength,
                               const std::function<void(const uint8_t* apBlock)>& aOnBlock)
{
    int iHandled = 0;
    size_t uAt = 0;
    while (uAt + HEADER_BYTES <= auLength && (apData[uAt] & 0xc0) == 0x80) {
        const uint8_t* p = apData + uAt;
        const size_t uLeft = auLength - uAt;
        // Never below 4, so the walk advances even when the length field is zero.
        const size_t uBytes = 4 * (size_t(GetBE16(p + 2)) + 1);
        if (p[1] == PT_RR) {
            const size_t uBody = uBytes - HEADER_BYTES;
            // The loop condition has already ensured a whole header, so the subtraction from the
            // bytes left cannot wrap.
            if (uBody <= uLeft - HEADER_BYTES && uBody >= REPORT_BLOCK_BYTES) {
                // Blocks follow the 4-byte reporter SSRC; a count beyond what
                // the stated length holds is never trusted.
                const size_t uBlocks = (uBody - 4) / REPORT_BLOCK_BYTES;
                for (size_t i = 0; i < uBlocks; ++i)
                    aOnBlock(p + 8 + i * REPORT_BLOCK_BYTES);
                ++iHandled;
            }
        }
        uAt += uBytes;
    }
    return iHandled;
}

bool LooksLikeRtcp(const uint8_t* apData, size_t auLength)
{
    // Types 200 to 204 equal an RTP second byte with the marker bit set and payload type 72 to 76,
    // so such RTP would also match.
    return auLength >= 2 && (apData[0] & 0xc0) == 0x80 && apData[1] >= PT_SR && apData[1] <= PT_APP;
}

} // namespace cohost::rtcp
