/*
 * Checks the wire form of a pack in both directions. A datagram is a two-byte prefix in clear, the
 * enciphered body and a four-byte trailer; a payload puts a two-byte length before that. Most
 * tests fill a record, pack it and look at sizes or at the fields Unpack returns. The refusal
 * tests instead build bodies and payloads by hand, since Pack would not produce lengths that lie.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "RoomKernel/RecordHex.h"
#include "account_kernel/AccountDefaults.h"
#include "account_kernel/pack/OBlowfish.h"
#include "account_kernel/pack/OPackRecord.h"
#include "account_kernel/pack/PackPayload.h"
#include "account_kernel/records/AccountRequests.h"

using namespace recordhex;

namespace {

const OBlowfish& Cipher()
{
    // Built once and used for both packing and unpacking, so the two sides share one key and its
    // setup is not repeated for each record.
    static const OBlowfish cipher(kAccountDefaultWireKey);
    return cipher;
}

// Records are 20 KB: on the heap, as the kernel keeps them.
std::unique_ptr<OPackRecord> Record(const Bytes& data, uint16_t sequence = 1)
{
    auto record = std::make_unique<OPackRecord>();
    // The 1 is the need-reply mark and 102 the prefix; PackThenUnpackKeepsTheBodyFields expects
    // both back.
    EXPECT_TRUE(record->FillForSend("127.0.0.1", 8007, data.data(), data.size(), sequence, OPackRecord::KIND_REQUEST,
                                    3, 1, 10086, kAccountDefaultToken, 102));
    return record;
}

Bytes Datagram(const OPackRecord& record, size_t capacity = OPackRecord::SEND_CAPACITY)
{
    Bytes out(capacity);
    uint16_t len = 0;
    // A refused pack becomes an empty result, which is how SizesFollowTheDataLength sees that 968
    // bytes do not fit.
    if (OPackRecord::Pack(Cipher(), record, out.data(), len, capacity) != 1) return {};
    out.resize(len);
    return out;
}

// A datagram around a body the test lays out itself (for lying bodies).
Bytes DatagramAround(const Bytes& body)
{
    // Sixteen spare bytes are enough: 2 for the prefix and at most 9 that Encrypt adds, its 2-byte
    // length and up to 7 of padding. The prefix stays zero.
    Bytes out(body.size() + 16);
    uint16_t len = 0;
    EXPECT_EQ(Cipher().Encrypt(body.data(), uint16_t(body.size()), out.data() + 2, out.size() - 2, len), 1);
    out.resize(2 + len);
    return out + LE(OPackRecord::TRAILER, 4);
}

int32_t Unpack(const Bytes& datagram, OPackRecord& into)
{
    uint32_t trailer = 0;
    return OPackRecord::Unpack(Cipher(), into, datagram.data(), datagram.size(), trailer);
}

} // namespace

TEST(OPackRecord, SizesFollowTheDataLength)
{
    // The datagram size is 2 + E + 4, where E is the body plus 2 rounded up to a multiple of 8.
    // For 967 data bytes the body is 1014, E is 1016 and the datagram 1022; one byte more makes E
    // 1024 and the datagram 1030.
    const struct {
        size_t data;
        size_t datagram;
    } rows[] = {
        { 0, 62 },     // the smallest pack: 47-byte body, E = 56
        { 7, 62 },     // 54 body bytes + 2 still fit in 56
        { 8, 70 },     // one more byte needs another block
        { 14, 70 },    // the keep-alive: 61-byte body, E = 64
        { 967, 1022 }, // the largest a send buffer of 1025 bytes takes
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.data);
        EXPECT_EQ(Datagram(*Record(Bytes(row.data, 0x11))).size(), row.datagram);
    }
    EXPECT_TRUE(Datagram(*Record(Bytes(968, 0x11))).empty()) << "968 data bytes do not fit 1025";
}

TEST(OPackRecord, KeepAliveBecomesA72BytePayloadEndingInTheTrailer)
{
    STRU_OKEEP_ALIVE_RQ alive;
    alive.i64UserId = 10086;
    alive.dwSession = 7;
    Bytes data(1025);
    data.resize(size_t(OPackRecordInto(alive, data.data(), 1025)));
    ASSERT_EQ(data.size(), 14u);
    const auto record = Record(data);
    EXPECT_EQ(record->GetMsgId(), 500);

    const Bytes datagram = Datagram(*record);
    ASSERT_EQ(datagram.size(), 70u);
    // Trim drops bytes from the front and then from the back, so 70 - 68 leaves the first two: 102
    // is 0x66, low byte first.
    EXPECT_EQ(Hex(Trim(datagram, 0, 68)), "66 00") << "the prefix as stored";
    Bytes payload(2052);
    size_t payloadLen = 0;
    ASSERT_EQ(WritePackPayload(datagram.data(), uint16_t(datagram.size()), payload.data(), payload.size(), payloadLen), 1);
    payload.resize(payloadLen);
    EXPECT_EQ(payload.size(), 72u);
    // The length field counts the datagram without itself: 0x46 is 70, while the payload is 72.
    EXPECT_EQ(Hex(Trim(payload, 0, 70)), "46 00");
    EXPECT_EQ(Hex(Trim(payload, 68)), "ec 8a 01 00");

    // 967 data bytes make a 1024-byte payload.
    const Bytes largest = Datagram(*Record(Bytes(967, 3)));
    ASSERT_EQ(WritePackPayload(largest.data(), uint16_t(largest.size()), payload.data(), 2052, payloadLen), 1);
    EXPECT_EQ(payloadLen, 1024u);
}

TEST(OPackRecord, PackThenUnpackKeepsTheBodyFields)
{
    const Bytes data = H("66 00") + Str("some record bytes");
    auto sent = Record(data, 0xBEEF);
    sent->byKind = OPackRecord::KIND_REPLY;
    // A negative id shows that all eight bytes and the sign survive, as 0xBEEF does for a sequence
    // with its top bit set.
    sent->i64UserId = -5;
    auto got = std::make_unique<OPackRecord>();
    // Filled with a different host and port from the sent record, so the last checks can tell that
    // Unpack leaves both alone.
    got->FillForReceive("127.0.0.2", 9000);
    uint32_t trailer = 0;
    const Bytes datagram = Datagram(*sent);
    ASSERT_EQ(OPackRecord::Unpack(Cipher(), *got, datagram.data(), datagram.size(), trailer), 1);
    EXPECT_EQ(trailer, OPackRecord::TRAILER);
    EXPECT_EQ(got->byKind, OPackRecord::KIND_REPLY);
    EXPECT_EQ(got->byNeedReply, 1);
    EXPECT_EQ(got->i64UserId, -5);
    EXPECT_EQ(got->wSequence, 0xBEEF);
    EXPECT_EQ(got->byFlag, 0);
    EXPECT_EQ(Bytes(got->aData, got->aData + got->wDataLen), data);
    EXPECT_STREQ(got->szToken, kAccountDefaultToken);
    EXPECT_EQ(got->GetPrefix(), 102);
    // Host and port are the sender's, not part of the body.
    EXPECT_STREQ(got->szHost, "127.0.0.2");
    EXPECT_EQ(got->wPort, 9000);
}

TEST(OPackRecord, TheTrailerIsNotExamined)
{
    Bytes datagram = Datagram(*Record(H("f4 01")));
    auto withTrailer = std::make_unique<OPackRecord>();
    ASSERT_EQ(Unpack(datagram, *withTrailer), 1);
    std::memset(&datagram[datagram.size() - 4], 0, 4);
    auto zeroTrailer = std::make_unique<OPackRecord>();
    // Starts at 1 so that the 0 found below must have been written by Unpack.
    uint32_t trailer = 1;
    ASSERT_EQ(OPackRecord::Unpack(Cipher(), *zeroTrailer, datagram.data(), datagram.size(), trailer), 1);
    EXPECT_EQ(trailer, 0u);
    // This compares whole records, not just the fields in use, so the trailer may not leave a
    // trace anywhere in them.
    EXPECT_EQ(std::memcmp(zeroTrailer.get(), withTrailer.get(), sizeof(OPackRecord)), 0);
}

TEST(OPackRecord, HostTextIsCutToThirtyCharacters)
{
    auto record = std::make_unique<OPackRecord>();
    const std::string host(40, 'h');
    record->FillForSend(host.c_str(), 1, nullptr, 0, 1, 0, 0, 0, 0, "", 0);
    EXPECT_EQ(std::string(record->szHost), host.substr(0, 30));
    // The receiving side cuts earlier, at 15 characters, the length of the longest dotted IPv4
    // address.
    record->FillForReceive("255.255.255.255.extra", 2);
    EXPECT_STREQ(record->szHost, "255.255.255.255");
}

TEST(OPackRecord, ReceivedBytesAreCheckedBeforeTheyAreRead)
{
    const Bytes token = Str(kAccountDefaultToken);
    auto body = [&](uint16_t declared, size_t actual) {
        // Only the declared length can disagree with the data; the rest is well formed. With 9
        // data bytes the body is 15 fixed bytes, 9 of data and the 32 of the token, 56 in all.
        return H("00") + LE(declared, 2) + Bytes(actual, 0x42) + LE(1, 2) + H("01 00") + LE(7, 8) + token;
    };
    auto into = std::make_unique<OPackRecord>();
    const struct {
        const char* why;
        Bytes datagram;
    } rows[] = {
        { "2 + 4 + 7 bytes: below the smallest pack", Bytes(13, 0) },
        { "61 bytes: one short of the smallest pack", Bytes(61, 0) },
        { "span of 57 bytes: not a multiple of 8", Bytes(63, 0) },
        { "past 20000 bytes", Bytes(20006 + 8, 0) },
        { "body of 46 bytes", DatagramAround(Bytes(46, 0)) },
        { "body declares 10 data bytes but holds 9", DatagramAround(body(10, 9)) },
        { "body declares 65535 data bytes", DatagramAround(body(65535, 9)) },
    };
    for (const auto& row : rows) EXPECT_EQ(Unpack(row.datagram, *into), -1) << row.why;
    // The control case: with a true length the same layout is accepted, so the two refusals above
    // come from the declared length alone.
    EXPECT_EQ(Unpack(DatagramAround(body(9, 9)), *into), 1) << "the same body, honest";
    EXPECT_EQ(into->wDataLen, 9);
}

TEST(OPackRecord, PayloadLengthFieldMustFitTheBytesReceived)
{
    auto payload = std::make_unique<STRU_OPACK_PAYLOAD>();
    const struct {
        const char* why;
        Bytes bytes;
        int32_t result;
    } rows[] = {
        { "100 claimed over 60", LE(100, 2) + Bytes(60, 1), -1 },
        { "no length field", H("05"), -1 },
        { "past the 2050-byte buffer", LE(2051, 2) + Bytes(2051, 1), -1 },
        { "exactly 2050", LE(2050, 2) + Bytes(2050, 1), 1 },
        { "trailing bytes beyond D are ignored", LE(3, 2) + Bytes(10, 1), 1 },
    };
    for (const auto& row : rows) {
        EXPECT_EQ(ReadPackPayload(row.bytes.data(), row.bytes.size(), *payload), row.result) << row.why;
    }
    // Reads what the last row left behind, so the row claiming 3 bytes has to stay last.
    EXPECT_EQ(payload->wLen, 3);
}
