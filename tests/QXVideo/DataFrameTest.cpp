// The engine's datagram object: header fields in host order, header sizes,
// payload growth.
#include "DatagramFormat.h"

#include "QXVideo/RTPSession/CRTP_DataFrame.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace cohost;

// The buffer is the 12-byte fixed header plus the payload: 12 + 1024 = 1036. Marker and payload
// type share the second header byte, so setting the type must leave the top bit alone.
TEST(DataFrame, ConstructionAndFields)
{
    CRTP_DataFrame f(1024);
    EXPECT_EQ(f.GetBufferSize(), 1036);
    EXPECT_EQ(f.GetPayloadSize(), 1024);
    EXPECT_EQ(f.GetVersion(), 2);
    EXPECT_EQ(f.GetHeaderSize(), 12);
    f.SetPayloadType(104);
    f.SetMarker(true);
    f.SetPayloadType(105); // keeps the marker
    EXPECT_TRUE(f.GetMarker());
    EXPECT_EQ(f.GetPayloadType(), 105);
    f.SetSequenceNumber(0x1234);
    f.SetTimestamp(0xa1b2c3d4);
    f.SetSSRC(77);
    // Host order on the wire: the low byte first.
    const uint8_t* h = f.GetHeaderPtr();
    // Sequence number, timestamp and SSRC start at bytes 2, 4 and 8. Standard RTP order would put
    // 0x12 before 0x34.
    EXPECT_EQ(h[2], 0x34);
    EXPECT_EQ(h[3], 0x12);
    EXPECT_EQ(h[4], 0xd4);
    EXPECT_EQ(h[8], 77);
    EXPECT_EQ(f.GetSequenceNumber(), 0x1234);
    EXPECT_EQ(f.GetTimestamp(), 0xa1b2c3d4);
}

TEST(DataFrame, HeaderSizesAndDatagramsTooShortForTheirHeader)
{
    struct Row { datagrams::Bytes bytes; int within; };
    // Builds a header with the extension bit set, then a 4-byte extension header announcing
    // extLen, and pads or cuts the whole to total bytes.
    auto withExt = [](uint16_t extLen, size_t total) {
        datagrams::Bytes b = datagrams::Header(104, 1, 0, 0, false, true);
        peers::ByteWriter w;
        w.u16(0).u16(extLen);
        b.insert(b.end(), w.bytes().begin(), w.bytes().end());
        b.resize(total, 0);
        return b;
    };
    // The expected size is 12 + 4 per CSRC entry, plus 4 + length for an extension: 12 + 4 + 8 =
    // 24, and 12 + 2 × 4 = 20. Fifteen entries need 72 bytes, more than the 40 present, hence -1.
    const Row rows[] = {
        {datagrams::Header(104, 1), 12},
        {withExt(0, 16), 16},                      // an empty extension
        {withExt(8, 24), 24},                      // extension length counts bytes
        {withExt(8, 20), -1},                      // extension runs past the end
        {datagrams::Header(104, 1, 0, 0, false, true), -1},          // no room for the extension header
        {[] { auto b = datagrams::Header(104, 1, 0, 0, false, false, 2); b.resize(20); return b; }(), 20},
        {[] { auto b = datagrams::Header(104, 1, 0, 0, false, false, 15); b.resize(40); return b; }(), -1},
    };
    for (const Row& row : rows) {
        CRTP_DataFrame f(1536);
        std::memcpy(f.GetHeaderPtr(), row.bytes.data(), row.bytes.size());
        EXPECT_EQ(f.GetHeaderSizeWithin(static_cast<int>(row.bytes.size())), row.within) << peers::toHex(row.bytes);
    }
}

TEST(DataFrame, PayloadGrowsKeepingItsBytesAndCopies)
{
    CRTP_DataFrame f(4);
    f.SetPayloadSize(4);
    std::memcpy(f.GetPayloadPtr(), "abcd", 4);
    // Growth may move the buffer, so the payload pointer is fetched again afterwards.
    f.SetPayloadSize(100);
    EXPECT_EQ(f.GetBufferSize(), 112);
    EXPECT_EQ(std::memcmp(f.GetPayloadPtr(), "abcd", 4), 0);
    CRTP_DataFrame g(1);
    f.SetSequenceNumber(9);
    // The target has room for one payload byte, so the copy must enlarge it as well as carry over
    // header and payload.
    g.CopyFrom(f);
    EXPECT_EQ(g.GetPayloadSize(), 100);
    EXPECT_EQ(g.GetSequenceNumber(), 9);
    EXPECT_EQ(std::memcmp(g.GetPayloadPtr(), "abcd", 4), 0);
}
