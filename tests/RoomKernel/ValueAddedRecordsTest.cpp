/*
 * Decodes hand-written byte strings into award, gift and loudspeaker records and checks their
 * fields, then packs two request records and compares the bytes. The hex text is split by bars and
 * spaces for reading only. Numbers are little-endian, and a record begins with its two-byte
 * number, so 9f 15 is 0x159f, or 5535. Apart from the loudspeaker content, a text follows its own
 * two-byte length. Unpack gives 1 for a record it accepts and -1 for one it rejects, and several
 * cases fix which short or odd inputs fall on which side.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "RoomKernel/records/ValueAddedRecords.h"
#include "RoomRecordBytes.h"

using namespace recordhex;

namespace {

// Stops just before the item count, so each 5535 case can append a count of its own. The fields
// are mark 1, user 7, the 3-byte name "ann", gift 11 and value 12.
const char* const kAwardHead = "9f 15 | 01 00 00 00 | 07 00 00 00 00 00 00 00 | 03 00 61 6e 6e | 0b 00 00 00 | 0c 00 00 00";
// Two items of 16 bytes, four 32-bit numbers each; 64 00 00 00 is 100 and e8 03 00 00 is 1000.
const char* const kTwoAwards = "05 00 00 00 02 00 00 00 64 00 00 00 aa bb cc dd | 01 00 00 00 0a 00 00 00 e8 03 00 00 00 00 00 00";

// The loudspeaker a 2-byte content "hi" with the control text "2:,,,|"
// makes: body length 21 + 6 + 2 = 29.
const char* const kLoudSpeaker =
    "9a 15 | 01 00 00 00 00 00 00 00 | 00 00 | 00 00 00 00 00 00 00 00 | 00 00 | 03 | 00 00 00 00 00 | 1d 00"
    "| 00 00 | 06 00 32 3a 2c 2c 2c 7c | 68 69 | 01 00 00 00 00 00 00 00 | 00 00 00 00 00 00 00 00 | 00";

TEST(ValueAddedRecords, DecodeTable)
{
    const DecodeCase cases[] = {
        { "5535: two awards taken as they stand", H(kAwardHead) + H("02 00 00 00") + H(kTwoAwards),
          [](const Bytes& b) {
              STRU_CRS_CL_AWARD_NOTIFY_ID r;
              ASSERT_EQ(Unpack(r, b), 1);
              EXPECT_EQ(r.iMark, 1);
              EXPECT_EQ(r.i64UserId, 7);
              EXPECT_STREQ(r.szUserName, "ann");
              EXPECT_EQ(r.iGiftId, 11);
              EXPECT_EQ(r.iValue, 12);
              ASSERT_EQ(r.iCount, 2);
              ASSERT_EQ(r.items.size(), 2u);
              EXPECT_EQ(r.items[0].iCount, 5);
              EXPECT_EQ(r.items[0].iTimes, 2);
              EXPECT_EQ(r.items[0].iPoints, 100);
              // The bytes aa bb cc dd set the top bit, so the value is compared as unsigned.
              EXPECT_EQ(uint32_t(r.items[0].iValue), 0xddccbbaau);
              EXPECT_EQ(r.items[1].iPoints, 1000);
          } },
        { "5535: a count beyond the bytes gives no items", H(kAwardHead) + H("03 00 00 00") + Trim(H(kTwoAwards), 0, 12),
          [](const Bytes& b) {
              // Cutting 12 of the 32 item bytes leaves 20, while three items need 48. The record
              // is still accepted, but the count is set to 0 and even the one complete item is
              // dropped, so iCount and items agree.
              STRU_CRS_CL_AWARD_NOTIFY_ID r;
              ASSERT_EQ(Unpack(r, b), 1);
              EXPECT_EQ(r.iCount, 0);
              EXPECT_TRUE(r.items.empty());
          } },
        { "5535: a negative count gives no items", H(kAwardHead) + H("ff ff ff ff") + H(kTwoAwards),
          [](const Bytes& b) {
              // The count reads as -1. Two whole items do follow, yet none may be taken, and the
              // count must not reach an allocation as a huge unsigned size.
              STRU_CRS_CL_AWARD_NOTIFY_ID r;
              ASSERT_EQ(Unpack(r, b), 1);
              EXPECT_EQ(r.iCount, 0);
              EXPECT_TRUE(r.items.empty());
          } },
        { "5537: int64 values",
          H("a1 15 | 09 00 00 00 | 07 00 00 00 00 00 00 00 | 00 00 | 01 00 00 00 | 02 00 00 00 | 02 00 00 00"
            "| 01 00 00 00 00 00 00 80 | 02 00 00 00 00 00 00 00"),
          [](const Bytes& b) {
              STRU_CRS_CL_AWARD_INFO_ID r;
              ASSERT_EQ(Unpack(r, b), 1);
              ASSERT_EQ(r.values.size(), 2u);
              // Bits at both ends of the value show that all 64 survive; a 32-bit read would leave
              // just 1.
              EXPECT_EQ(uint64_t(r.values[0]), 0x8000000000000001u);
              EXPECT_EQ(r.values[1], 2);
          } },
        { "5524: gift result",
          H("94 15 | 00 | 05 00 00 00 00 00 00 00 | 06 00 00 00 00 00 00 00 | 0a 00 00 00 | 04 00 72 6f 73 65"
            "| 03 00 00 00 | 63 00 00 00"),
          [](const Bytes& b) {
              STRU_CRS_CL_SEND_GIFT_RS_ID r;
              ASSERT_EQ(Unpack(r, b), 1);
              EXPECT_EQ(r.i64UserId, 5);
              EXPECT_EQ(r.i64ToUserId, 6);
              EXPECT_EQ(r.iGiftId, 10);
              EXPECT_STREQ(r.szGiftName, "rose");
              EXPECT_EQ(r.iCount, 3);
              EXPECT_EQ(r.iValue, 99);
          } },
        { "5529: balance",
          H("99 15 | 05 00 00 00 00 00 00 00 | ff ff ff ff ff ff ff 7f | 01 | 02 00 00 00"),
          [](const Bytes& b) {
              STRU_CRS_CL_BALANCE_ID r;
              ASSERT_EQ(Unpack(r, b), 1);
              EXPECT_EQ(r.i64UserId, 5);
              // The largest signed 64-bit value, to show that the balance is not narrowed.
              EXPECT_EQ(r.i64Balance, INT64_MAX);
              EXPECT_EQ(r.iValue2, 2);
          } },
        { "5525: gift notice",
          H("95 15 | 01 00 00 00 00 00 00 00 | 02 00 00 00 00 00 00 00 | 03 00 00 00 | 01 00 67"
            "| 04 00 00 00 05 00 00 00 06 00 00 00 07 00 00 00 08 00 00 00 | 01 00 61 | 01 00 62"),
          [](const Bytes& b) {
              STRU_CRS_CL_GIFT_NOTIFY_ID r;
              ASSERT_EQ(Unpack(r, b), 1);
              EXPECT_STREQ(r.szGiftName, "g");
              // Five numbers, 4 to 8, lie between the texts. Checking the first and the fifth, and
              // then the last text, catches a missing or misplaced field among them.
              EXPECT_EQ(r.iUseCount, 4);
              EXPECT_EQ(r.iReceiverCount, 8);
              EXPECT_STREQ(r.szText2, "b");
          } },
        { "5530: the content is what the body length leaves", H(kLoudSpeaker),
          [](const Bytes& b) {
              // The content has no length on the wire. The fixed part of the body takes 21 bytes
              // (two text lengths, two 64-bit numbers and one byte), so 29 - 21 - 0 - 6 leaves 2
              // for "hi".
              STRU_CL_CRS_LOUDSPEAKER_ID r;
              ASSERT_EQ(Unpack(r, b), 1);
              EXPECT_EQ(r.byType, 3);
              EXPECT_EQ(r.wBodyLength, 29);
              EXPECT_EQ(r.body.wMoodLen, 0);
              EXPECT_STREQ(r.body.szControl, "2:,,,|");
              EXPECT_EQ(r.body.wContentLen, 2);
              EXPECT_STREQ(r.body.szContent, "hi");
              EXPECT_EQ(r.body.i64FromUserId, 1);
          } },
        { "5530: a body length too small for its texts leaves no content",
          Trim(H(kLoudSpeaker), 0, 19 + 2 + 8 + 2) + H("10 00 | 00 00 | 06 00 32 3a 2c 2c 2c 7c | 01 00 00 00 00 00 00 00"),
          [](const Bytes& b) {
              // The trim drops the last 31 bytes, from the body length on, and a new body follows
              // with length 16. The fixed 21 and the 6 control bytes already exceed that, so the
              // content must come out as 0 and not as -11 wrapped to a large unsigned length. The
              // user id is then read straight after the control text.
              STRU_CL_CRS_LOUDSPEAKER_ID r;
              ASSERT_EQ(Unpack(r, b), 1);
              EXPECT_EQ(r.body.wContentLen, 0);
              EXPECT_STREQ(r.body.szContent, "");
              EXPECT_EQ(r.body.i64FromUserId, 1);
          } },
        { "5451: extra bytes and a body",
          H("4b 15 | 08 00 00 00 00 00 00 00 | 01 00 78 | 00 00 00 00 00 00 00 00 | 00 00 | 0b | 00 00 00 00 00"
            "| 03 00 | aa bb cc | 18 00 | 01 00 6d | 00 00 | 79 6f | 08 00 00 00 00 00 00 00 | 00 00 00 00 00 00 00 00 | 00"),
          [](const Bytes& b) {
              auto r = std::make_unique<STRU_CRS_CL_LOUDSPEAKER_EX_ID>();
              ASSERT_EQ(Unpack(*r, b), 1);
              EXPECT_EQ(r->byType, 11);
              EXPECT_STREQ(r->szName, "x");
              EXPECT_EQ(r->wExtraLength, 3);
              EXPECT_EQ(r->abyExtra[2], 0xcc);
              // Body length 0x18 is 24: 21 fixed, 1 for the mood "m", none for the control text,
              // which leaves 2 for "yo".
              EXPECT_STREQ(r->body.szMood, "m");
              EXPECT_STREQ(r->body.szContent, "yo");
              EXPECT_EQ(r->body.i64FromUserId, 8);
          } },
        // An extra run above its 256-byte maximum is not taken; the bytes it
        // announces are stepped over, so the body is still read in place.
        { "5451: extra length 300",
          H("4b 15 | 08 00 00 00 00 00 00 00 | 00 00 | 00 00 00 00 00 00 00 00 | 00 00 | 0b | 00 00 00 00 00 | 2c 01")
              + Bytes(300, 0xee) + H("18 00 | 00 00 | 00 00 | 61 62 63 | 08 00 00 00 00 00 00 00 | 00 00 00 00 00 00 00 00 | 00"),
          [](const Bytes& b) {
              auto r = std::make_unique<STRU_CRS_CL_LOUDSPEAKER_EX_ID>();
              ASSERT_EQ(Unpack(*r, b), 1);
              // Holds the announced length even though nothing was copied, so it does not tell how
              // many bytes of abyExtra are filled.
              EXPECT_EQ(r->wExtraLength, 300);
              EXPECT_EQ(r->abyExtra[0], 0);
              EXPECT_EQ(r->wBodyLength, 0x18);
              // 24 - 21 leaves three content bytes; "abc" comes out only if exactly 300 bytes were
              // stepped over.
              EXPECT_STREQ(r->body.szContent, "abc");
          } },
        { "5451: extra bytes past the end reject the record",
          H("4b 15 | 08 00 00 00 00 00 00 00 | 00 00 | 00 00 00 00 00 00 00 00 | 00 00 | 0b | 00 00 00 00 00 | 2c 01 | 17 00"),
          [](const Bytes& b) {
              auto r = std::make_unique<STRU_CRS_CL_LOUDSPEAKER_EX_ID>();
              // 300 bytes are announced and two are left. Without them the body cannot be located,
              // so the record is refused, unlike an item count that is too large.
              EXPECT_EQ(Unpack(*r, b), -1);
          } },
        { "5536 and 5531",
          H("a0 15 | 04 00 00 00 00 00 00 00 | 01 00 66 | 02 00 00 00 | 03 00 00 00 | 09 00 00 00 00 00 00 00"),
          [](const Bytes& b) {
              STRU_CRS_CL_FIREWORKS_ID r;
              ASSERT_EQ(Unpack(r, b), 1);
              EXPECT_STREQ(r.szUserName, "f");
              EXPECT_EQ(r.i64GainPoints, 9);
              // A second, separate record with its own number, 0x159b, and a single value byte.
              STRU_CRS_CL_NOTIFY_5531_ID n;
              const Bytes one = H("9b 15 | 2a");
              ASSERT_EQ(Unpack(n, one), 1);
              EXPECT_EQ(n.byValue, 42);
          } },
    };
    for (const auto& c : cases) {
        // Adds the case name to a failure message, since the checks run from one shared loop.
        SCOPED_TRACE(c.name);
        // A failed ASSERT returns from this lambda only, so the remaining cases still run.
        c.check(c.bytes);
    }
}

TEST(ValueAddedRecords, RequestLayouts)
{
    // Zeroed first, so the packed bytes depend only on the fields set below.
    STRU_CL_CRS_SEND_GIFT_ID gift {};
    gift.i64UserId = 1;
    gift.i64ToUserId = 2;
    gift.iGiftId = 3;
    SetRecordText(gift.szGiftName, "rose");
    gift.iCount = 4;
    EXPECT_EQ(Hex(Pack(gift)), Hex(H("93 15 | 01 00 00 00 00 00 00 00 | 02 00 00 00 00 00 00 00 | 03 00 00 00"
                                     "| 04 00 72 6f 73 65 | 04 00 00 00")));

    auto speaker = std::make_unique<STRU_CL_CRS_LOUDSPEAKER_ID>();
    speaker->i64UserId = 1;
    speaker->byType = 3;
    // The texts are copied without a terminator; the lengths set here decide how many bytes are
    // packed.
    speaker->body.wControlLen = 6;
    std::memcpy(speaker->body.szControl, "2:,,,|", 6);
    speaker->body.wContentLen = 2;
    std::memcpy(speaker->body.szContent, "hi", 2);
    speaker->body.i64FromUserId = 1;
    // Taken after both text lengths are set because it depends on them: 21 + 6 + 2 = 29, the 1d 00
    // in the expected bytes.
    speaker->wBodyLength = speaker->body.GetBodyLength();
    // Compares with the same constant the decode table reads, so packing and unpacking cannot
    // drift apart unnoticed.
    EXPECT_EQ(Hex(Pack(*speaker)), Hex(H(kLoudSpeaker)));
}

} // namespace
