/*
 * Checks the MPS records, whose numbers travel with the high byte first: the login request is
 * packed, the answer and the text message are unpacked from a table, and a message is sent through
 * both directions. Packing returns the length written and unpacking returns 1, while either gives
 * -1 when the buffer or the input is too short.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "RoomKernel/records/MpsRecords.h"
#include "RecordHex.h"

using namespace recordhex;

namespace {

TEST(MpsRecords, LoginRequestLayout)
{
    STRU_CL_TCP_MPS_PKG_LOGIN_RQ rq;
    rq.dwTime = 0x5F5E1000;
    rq.i64UserId = 0x0102030405060708;
    rq.wConnectType = 26;
    uint8_t buf[64];
    // 2 + 2 + 4 + 8 + 2 + 4 + 16 = 38 bytes. The user id's bytes 01 to 08 differ from each other,
    // so a wrong byte order shows at once.
    ASSERT_EQ(rq.Pack(buf, sizeof(buf)), 38);
    EXPECT_EQ(Hex(buf, 38), Hex(H("00 01 | 00 00 | 5f 5e 10 00 | 01 02 03 04 05 06 07 08 | 00 1a | 00 00 20 02"
                                  "| 01 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00")));
    // A buffer that cannot hold the whole record refuses it.
    EXPECT_EQ(rq.Pack(buf, 37), -1);
}

TEST(MpsRecords, ReceivedRecordsTable)
{
    const struct {
        const char* name;
        Bytes bytes;
        int32_t result;
        uint16_t type;
        uint16_t value;  // result of an answer, text type of a message
        std::string text;
    } cases[] = {
        { "answer 0 without text", H("80 01 00 00 00 00 00 01 | 00 00 | 00 | 00 00"), 1, 0x8001, 0, "" },
        { "redirect text", H("80 01 00 00 00 00 00 01 | 00 01 | 00 | 00 06 | 7f 00 00 01 34 12"), 1, 0x8001, 1,
          std::string("\x7f\x00\x00\x01\x34\x12", 6) },
        { "answer whose text runs past the end", H("80 01 00 00 00 00 00 01 | 00 07 | 00 | 00 05 | 61 62"), -1, 0x8001, 7, "" },
        { "answer cut in its base", H("80 01 00 00 00"), -1, 0, 0, "" },
        { "UTF-8 message", H("00 02 00 00 00 00 00 01 | 00 | 00 03 | e4 bd a0"), 1, 0x0002, 0, "\xe4\xbd\xa0" },
        { "GB18030 message", H("00 02 00 00 00 00 00 01 | 01 | 00 02 | c4 e3"), 1, 0x0002, 1, "\xc4\xe3" },
        { "GBK message with a zero byte", H("00 02 00 00 00 00 00 01 | 02 | 00 03 | 61 00 62"), 1, 0x0002, 2,
          std::string("a\0b", 3) },
        { "message without its length", H("00 02 00 00 00 00 00 01 | 02 | 00"), -1, 0x0002, 2, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The expected type also picks the record class; the answer cut in its base has type 0 and
        // so goes to the login answer.
        if (c.type == MPS_PKG_PUSH_MSG) {
            STRU_CL_TCP_MPS_PKG_PUSH_MSG msg;
            ASSERT_EQ(msg.Unpack(c.bytes.data(), int32_t(c.bytes.size())), c.result);
            // After a refusal the fields are not looked at; the values in such a row only choose
            // the class and describe the input.
            if (c.result != 1) continue;
            EXPECT_EQ(msg.wType, c.type);
            EXPECT_EQ(msg.dwTime, 1u);
            EXPECT_EQ(msg.byTextType, c.value);
            ASSERT_EQ(msg.wTextLen, c.text.size());
            // Comparing by length matters, as the GBK text has a zero byte inside and would end
            // after "a" as a C string.
            EXPECT_EQ(std::string(msg.pText.get(), msg.wTextLen), c.text);
            // The text buffer holds one byte beyond wTextLen, a terminator that is not part of the
            // received bytes.
            EXPECT_EQ(msg.pText[msg.wTextLen], 0);
        } else {
            STRU_CL_TCP_MPS_PKG_LOGIN_ACK ack;
            ASSERT_EQ(ack.Unpack(c.bytes.data(), int32_t(c.bytes.size())), c.result);
            if (c.result != 1) continue;
            EXPECT_EQ(ack.wType, c.type);
            EXPECT_EQ(ack.wResult, c.value);
            ASSERT_EQ(ack.wTextLen, c.text.size());
            // The pointer is read only when there is text.
            if (ack.wTextLen > 0) {
                EXPECT_EQ(std::string(ack.pText.get(), ack.wTextLen), c.text);
            }
        }
    }
}

TEST(MpsRecords, MessageRoundTrip)
{
    STRU_CL_TCP_MPS_PKG_PUSH_MSG out;
    out.byTextType = 1;
    out.wTextLen = 3;
    out.pText = std::make_unique<char[]>(4);
    std::memcpy(out.pText.get(), "abc", 4);
    uint8_t buf[32];
    const int32_t len = out.Pack(buf, sizeof(buf));
    // Base of 8, text type 1, length 2, text 3: the terminator of the four-byte buffer is not
    // sent.
    ASSERT_EQ(len, 8 + 1 + 2 + 3);
    STRU_CL_TCP_MPS_PKG_PUSH_MSG in;
    ASSERT_EQ(in.Unpack(buf, len), 1);
    EXPECT_EQ(in.wType, MPS_PKG_PUSH_MSG);
    EXPECT_EQ(in.dwTime, out.dwTime);
    EXPECT_STREQ(in.pText.get(), "abc");
}

} // namespace
