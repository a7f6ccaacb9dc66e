// The relay tunnel's frames and stream buffer, checked against the peers'
// own framing code and OpenSSL's Blowfish.
#include "QXVideo/QXSocket/CTunnelBuffer.h"
#include "QXVideo/QXSocket/TunnelRecords.h"
#include "peers/CrsCodec.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

using namespace cohost;
using peers::Bytes;

namespace {

// Every byte differs from its neighbour (5 gives 30 31 32 33 34 in hex), so a shifted, swapped or
// cut record can't compare equal. Values repeat only after 256 bytes.
Bytes Record(size_t n)
{
    Bytes r(n);
    for (size_t i = 0; i < n; ++i)
        r[i] = static_cast<uint8_t>(0x30 + i);
    return r;
}

// The check is EXPECT, not ASSERT, because gtest's fatal checks need a function returning void.
// After a failed pack the caller still gets whatever is in the frame, so a test that indexes into
// it must check its size first.
Bytes Pack(CTunnelBuffer& tunnel, const Bytes& record)
{
    std::vector<uint8_t> frame;
    EXPECT_EQ(tunnel.PackRecord(record.data(), static_cast<int>(record.size()), frame), 1);
    return frame;
}

// Offers a full BUFFER_SIZE of room, so the caller's space is not what limits these tests. Pass -1
// as expect to state that no whole frame is waiting; the returned record is then empty.
Bytes UnpackOne(CTunnelBuffer& tunnel, int expect = 1)
{
    Bytes record(CTunnelBuffer::BUFFER_SIZE);
    int len = 0;
    uint16_t sequence = 0;
    EXPECT_EQ(tunnel.Unpack(record.data(), static_cast<int>(record.size()), len, sequence), expect);
    record.resize(expect == 1 ? static_cast<size_t>(len) : 0);
    return record;
}

} // namespace

// The body holds the 2-byte plain length, so 6 bytes still fit one block
// and 7 need two.
TEST(TunnelFraming, RecordLengthsAndFrameSizes)
{
    // A frame is its body plus 13 bytes: 3 of head, 2 of length, 3 more before the body, then 3 of
    // tail and the length again. A 5-byte record gives 5 + 2 = 7, rounded up to 8, and 8 + 13 =
    // 21.
    struct Row { size_t record; uint16_t body; size_t frame; };
    const Row rows[] = {
        {5, 8, 21},
        {6, 8, 21},
        {7, 16, 29},
        {0, 8, 21},     // an empty record still carries its length
        {14, 16, 29},   // 14 + 2 fills two blocks exactly
    };
    peers::PeerBlowfish peerCipher;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.record);
        CTunnelBuffer tunnel;
        Bytes record = Record(row.record);
        Bytes frame = Pack(tunnel, record);
        // Fatal, since the checks below index from both ends of the frame.
        ASSERT_EQ(frame.size(), row.frame);
        EXPECT_EQ(frame[0], 1);
        EXPECT_EQ(frame[1], 2);
        EXPECT_EQ(frame[2], 3);
        // The length is little-endian and counts the enciphered body only, not the 13 bytes around
        // it.
        EXPECT_EQ(frame[3] | frame[4] << 8, row.body);
        EXPECT_EQ(frame[5], 1);
        EXPECT_EQ(frame[row.frame - 5], 4);
        EXPECT_EQ(frame[row.frame - 4], 5);
        EXPECT_EQ(frame[row.frame - 3], 6);
        EXPECT_EQ(frame[row.frame - 2] | frame[row.frame - 1] << 8, row.body);
        // The peers' independent decoder reads the same record back.
        peers::CrsFrame decoded = peers::unpackCrsFrame(peerCipher, frame);
        ASSERT_EQ(decoded.status, peers::CrsFrame::Status::Complete);
        EXPECT_EQ(decoded.record, record);
    }
}

TEST(TunnelFraming, SequenceCountsUpByOne)
{
    CTunnelBuffer tunnel;
    Bytes a = Pack(tunnel, Record(3)), b = Pack(tunnel, Record(3));
    uint16_t sa = static_cast<uint16_t>(a[6] | a[7] << 8), sb = static_cast<uint16_t>(b[6] | b[7] << 8);
    // The cast back to 16 bits lets 65535 be followed by 0, and no starting value is assumed.
    EXPECT_EQ(static_cast<uint16_t>(sa + 1), sb);
}

// The body length field is not what sets this limit: the refused record's body would be 65528
// bytes, which still fits 16 bits. The working buffer takes an extra block even when the plain
// bytes fill theirs exactly, though the frame sent does not, as the 14-byte row above shows.
TEST(TunnelFraming, RefusesRecordsWhoseWorkingBufferReaches64K)
{
    CTunnelBuffer tunnel;
    std::vector<uint8_t> frame;
    // 65526 + 2 is already a multiple of 8, so the extra block makes 65536.
    Bytes tooLong(65526);
    EXPECT_EQ(tunnel.PackRecord(tooLong.data(), static_cast<int>(tooLong.size()), frame), -1);
    // 65525 + 2 rounds up to 65528.
    Bytes largest(65525);
    EXPECT_EQ(tunnel.PackRecord(largest.data(), static_cast<int>(largest.size()), frame), 1);
}

TEST(TunnelStream, TwoFramesInOneRead)
{
    peers::PeerBlowfish peerCipher;
    Bytes both = peers::packCrsFrame(peerCipher, Record(5), 7);
    Bytes second = peers::packCrsFrame(peerCipher, Record(9), 8);
    both.insert(both.end(), second.begin(), second.end());
    CTunnelBuffer tunnel;
    ASSERT_EQ(tunnel.Append(both.data(), static_cast<int>(both.size())), 1);
    EXPECT_EQ(UnpackOne(tunnel), Record(5));
    EXPECT_EQ(UnpackOne(tunnel), Record(9));
    // Both frames are used up, so a third call finds nothing.
    UnpackOne(tunnel, -1);
}

// Record(12) makes a 29-byte frame: 12 + 2 rounds up to 16, plus 13. The cuts at 1 and 2 fall in
// the head, 4 splits the length, 10 is two bytes into the body, and 27 leaves only the closing
// length missing.
TEST(TunnelStream, FrameSplitOverTwoReads)
{
    peers::PeerBlowfish peerCipher;
    Bytes frame = peers::packCrsFrame(peerCipher, Record(12), 3);
    // Cut inside the head, inside the body and inside the tail.
    for (size_t cut : {size_t{1}, size_t{2}, size_t{4}, size_t{10}, frame.size() - 2}) {
        SCOPED_TRACE(cut);
        CTunnelBuffer tunnel;
        ASSERT_EQ(tunnel.Append(frame.data(), static_cast<int>(cut)), 1);
        Bytes none(64);
        int len = 0;
        uint16_t sequence = 0;
        // An incomplete frame must stay in the buffer when Unpack gives -1, or the second Append
        // could not complete it.
        EXPECT_EQ(tunnel.Unpack(none.data(), 64, len, sequence), -1);
        ASSERT_EQ(tunnel.Append(frame.data() + cut, static_cast<int>(frame.size() - cut)), 1);
        EXPECT_EQ(UnpackOne(tunnel), Record(12));
    }
}

// A length of 0 can't belong to a real frame, as even an empty record has an 8-byte body. A single
// Unpack call has to pass over the false head and still deliver the frame behind it.
TEST(TunnelStream, GarbageBeforeAHeadIsDroppedWithTheFrame)
{
    peers::PeerBlowfish peerCipher;
    Bytes stream{0xde, 0xad, 0x01, 0x02, 0x03, 0x00, 0x00, 0x55}; // noise, and a head with length 0
    Bytes frame = peers::packCrsFrame(peerCipher, Record(5), 1);
    stream.insert(stream.end(), frame.begin(), frame.end());
    CTunnelBuffer tunnel;
    ASSERT_EQ(tunnel.Append(stream.data(), static_cast<int>(stream.size())), 1);
    EXPECT_EQ(UnpackOne(tunnel), Record(5));
    EXPECT_EQ(tunnel.GetFillLength(), 0);
}

// Head and length stay valid here, so only the tail check can reject the first frame. The two
// records differ in length, which shows which one came back.
TEST(TunnelStream, BadTailIsSkippedAndTheNextFrameFound)
{
    peers::PeerBlowfish peerCipher;
    Bytes bad = peers::packCrsFrame(peerCipher, Record(5), 1);
    bad[bad.size() - 4] = 0x00; // tail 04 00 06
    Bytes good = peers::packCrsFrame(peerCipher, Record(6), 2);
    bad.insert(bad.end(), good.begin(), good.end());
    CTunnelBuffer tunnel;
    ASSERT_EQ(tunnel.Append(bad.data(), static_cast<int>(bad.size())), 1);
    EXPECT_EQ(UnpackOne(tunnel), Record(6));
}

// The last two bytes may be the start of a head 01 02 03 whose third byte comes with the next
// read, so only the four 9s may go.
TEST(TunnelStream, NoiseWithoutAHeadIsDiscardedButAPartialHeadKept)
{
    CTunnelBuffer tunnel;
    Bytes noise{9, 9, 9, 9, 0x01, 0x02};
    ASSERT_EQ(tunnel.Append(noise.data(), static_cast<int>(noise.size())), 1);
    UnpackOne(tunnel, -1);
    EXPECT_EQ(tunnel.GetFillLength(), 2);
}

// One chunk of 40000 fits and two do not. The refused Append also throws away the bytes already
// held, so a frame partly received before it is lost.
TEST(TunnelStream, OverflowEmptiesTheBuffer)
{
    CTunnelBuffer tunnel;
    Bytes chunk(40000, 0x11);
    ASSERT_EQ(tunnel.Append(chunk.data(), static_cast<int>(chunk.size())), 1);
    EXPECT_EQ(tunnel.Append(chunk.data(), static_cast<int>(chunk.size())), -1);
    EXPECT_EQ(tunnel.GetFillLength(), 0);
}

// The frame is complete, so the result is -7 and not the -1 that means more bytes are needed.
TEST(TunnelStream, RecordLargerThanTheCallersBufferIsRefused)
{
    peers::PeerBlowfish peerCipher;
    Bytes frame = peers::packCrsFrame(peerCipher, Record(40), 1);
    CTunnelBuffer tunnel;
    ASSERT_EQ(tunnel.Append(frame.data(), static_cast<int>(frame.size())), 1);
    Bytes small(16);
    int len = 0;
    uint16_t sequence = 0;
    EXPECT_EQ(tunnel.Unpack(small.data(), 16, len, sequence), -7);
}

TEST(TunnelRecords, DatagramReceivedLengthIsCheckedAgainstTheRecord)
{
    // The header takes 13 bytes: 1, then 4 of address, 4 zeros, 2 of port and 2 of data length.
    // The port is little-endian, so 39 30 is 0x3039, or 12345, while the address keeps network
    // order.
    struct Row { Bytes record; bool ok; int dataLen; };
    const Row rows[] = {
        {{0, 127, 0, 0, 1, 0, 0, 0, 0, 0x39, 0x30, 2, 0, 'h', 'i'}, true, 2},
        {{0, 127, 0, 0, 1, 0, 0, 0, 0, 0x39, 0x30, 3, 0, 'h', 'i'}, false, 0},  // names more data than it holds
        {{0, 127, 0, 0, 1, 0, 0, 0, 0, 0x39, 0x30, 0}, false, 0},               // shorter than its header
        {{0, 127, 0, 0, 1, 0, 0, 0, 0, 0x39, 0x30, 0, 0}, true, 0},
    };
    for (const Row& row : rows) {
        uint32_t address = 0;
        uint16_t port = 0;
        const uint8_t* data = nullptr;
        // Starts at -1 so that the row with no data proves a 0 was written.
        int dataLen = -1;
        ASSERT_EQ(TunnelRecords::ReadDatagram(row.record.data(), static_cast<int>(row.record.size()), address, port, data, dataLen), row.ok);
        if (row.ok) {
            EXPECT_EQ(address, htonl(INADDR_LOOPBACK));
            EXPECT_EQ(port, 12345);
            EXPECT_EQ(dataLen, row.dataLen);
        }
    }
}

// Ports and lengths are little-endian: 443 is 0x01BB, stored as bb 01. A dotted address fills the
// address field and ends the record, while a host name leaves that field zero and follows the port
// with its own 2-byte length.
TEST(TunnelRecords, Layouts)
{
    const uint32_t loopback = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(TunnelRecords::Register(loopback), (Bytes{1, 0, 127, 0, 0, 1, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(TunnelRecords::DatagramToAddress(loopback, 0x1234, "ab", 2),
              (Bytes{3, 127, 0, 0, 1, 0, 0, 0, 0, 0x34, 0x12, 2, 0, 'a', 'b'}));
    EXPECT_EQ(TunnelRecords::DatagramToHost("h", 80, "z", 1),
              (Bytes{6, 0, 0, 0, 0, 0, 0, 0, 0, 80, 0, 1, 0, 'h', 1, 0, 'z'}));
    EXPECT_EQ(TunnelRecords::StreamConnect("127.0.0.1", 443), (Bytes{1, 1, 127, 0, 0, 1, 0, 0, 0, 0, 0xbb, 0x01}));
    EXPECT_EQ(TunnelRecords::StreamConnect("ex", 443), (Bytes{1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0xbb, 0x01, 2, 0, 'e', 'x'}));
    uint32_t address = 0;
    uint16_t port = 0;
    const Bytes reply{1, 1, 10, 0, 0, 7, 0, 0, 0, 0, 0x50, 0};
    ASSERT_TRUE(TunnelRecords::ReadRegisterReply(reply.data(), 12, address, port));
    EXPECT_EQ(port, 80);
    // Differs from the accepted reply only in its second byte, 0 in place of 1.
    const Bytes refused{1, 0, 10, 0, 0, 7, 0, 0, 0, 0, 0x50, 0};
    EXPECT_FALSE(TunnelRecords::ReadRegisterReply(refused.data(), 12, address, port));
    // One byte short, which cuts the port in half.
    EXPECT_FALSE(TunnelRecords::ReadRegisterReply(reply.data(), 11, address, port));
}
