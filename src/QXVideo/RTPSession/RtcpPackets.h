// Standard RTCP as the media server speaks it (RFC 3550 layouts, big-endian)
// with the engine's oddities kept: the receiver report's reporter SSRC is in
// the host's order and every compound ends in a source description. Builders
// write into a caller's fixed buffer and never past it; the reader walks a
// received compound and never reads past its end. Pure functions, any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace cohost {

namespace rtcp {

enum : uint8_t { PT_SR = 200, PT_RR = 201, PT_SDES = 202, PT_BYE = 203, PT_APP = 204 };
enum : size_t {
    HEADER_BYTES = 4,
    SENDER_PART_BYTES = 28, // SSRC, NTP time, RTP time, packet and octet counts (with the header word before it)
    REPORT_BLOCK_BYTES = 24,
    MAX_REPORT_BLOCKS = 31, // the 5-bit report count
    MAX_CNAME_BYTES = 255,  // the SDES item's length byte
    // Header and sender part, 31 blocks and the largest source description.
    MAX_COMPOUND_BYTES = SENDER_PART_BYTES + MAX_REPORT_BLOCKS * REPORT_BLOCK_BYTES + 8 + 2 + MAX_CNAME_BYTES + 4,
};

void PutBE16(uint8_t* apTo, uint16_t auValue);
void PutBE32(uint8_t* apTo, uint32_t auValue);
uint16_t GetBE16(const uint8_t* apFrom);
uint32_t GetBE32(const uint8_t* apFrom);

// Sets the report count (at most 31) and the length field of a report that
// starts at apPacket and is auBytes long (a multiple of 4).
void FinishReport(uint8_t* apPacket, size_t auBytes, int aiBlocks);

// A source description with one CNAME item (cut to 255 bytes), padded with
// one to four zero bytes to a 4-byte boundary. Answers the bytes written, or
// 0 when it would not fit in auRoom.
size_t WriteSourceDescription(uint8_t* apTo, size_t auRoom, uint32_t auSsrc, const std::string& astrCName);

// Walks a compound datagram: for every receiver report whose stated length
// fits the bytes left and holds at least one block, calls aOnBlock with each
// 24-byte report block. Stops at the end or at a packet that is not version 2.
// Answers the number of receiver reports handled.
int ForEachReceiverReportBlock(const uint8_t* apData, size_t auLength,
                               const std::function<void(const uint8_t* apBlock)>& aOnBlock);

// The loss a media server reports for one of our streams: each report block
// naming the stream's SSRC gives its fraction lost (byte 4, in 1/256), and
// the average halves towards each new value. Kept by the send and receive
// channels alike; the caller serialises.
struct RemoteLoss {
    float fLast = 0;
    float fAverage = 0;
    void Take(const uint8_t* apBlock, uint32_t auSsrc)
    {
        if (GetBE32(apBlock) != auSsrc)
            return;
        fLast = float(apBlock[4]) / 256.0f;
        fAverage = (fAverage + fLast) / 2.0f;
    }
};

// Whether a datagram's first two bytes look like standard RTCP (version 2,
// packet types 200 to 204).
bool LooksLikeRtcp(const uint8_t* apData, size_t auLength);

} // namespace rtcp

} // namespace cohost
