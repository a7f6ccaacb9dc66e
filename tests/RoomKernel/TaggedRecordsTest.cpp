/*
 * Checks how tagged records are read and written, byte by byte. Most tests build a record from hex
 * text and helper functions, unpack it and compare the fields; the writer tests go the other way
 * and compare the packed bytes. The tables also feed records that are cut short or carry wrong
 * lengths, and fix which of them are refused, which are accepted in part and how many items
 * remain. Numbers are little-endian, texts carry a 4-byte length, and the bars in the hex only set
 * fields apart for the reader.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "RoomKernel/records/CTagReader.h"
#include "RoomKernel/records/CTagWriter.h"
#include "RoomKernel/records/TaggedRecords.h"
#include "RecordHex.h"

using namespace recordhex;

namespace {

// 5587 with an extension block of three values the client does not know:
// tag 0x08 (1 byte), 0x1B (8 bytes), 0x24 (count 3 and 3 bytes): L = 19.
const char* const kGiftNotifyEx =
    "d3 15 | 07 00 00 00 00 00 00 00 | 09 00 00 00 00 00 00 00 | 10 00 00 00"
    "| 04 00 00 00 72 6f 73 65"
    "| 01 00 00 00 02 00 00 00 03 00 00 00 04 00 00 00 05 00 00 00"
    "| 02 00 00 00 61 62 | 02 00 00 00 63 64 | 01 | 02 00 00 00 68 69";
// The length 0x13 is 19: 2 bytes for the first value, 1 + 8 for the second and 1 + 4 + 3 for the
// counted one. The low three bits of a tag give the wire type and the rest the field number, so
// 0x1B is field 3 of type 3.
const char* const kExtension19 = "13 00 00 00 | 08 01 | 1b 01 02 03 04 05 06 07 08 | 24 03 00 00 00 aa bb cc";

TEST(TaggedRecords, GiftNotifyExTable)
{
    // The block lengths are worked out by hand. In the wire type case 0x1c is 28, from 2 + 3 + 5 +
    // 9 + 6 + 1 + 1 + 1. The length 0x14 announces 20 bytes where 19 follow, which is why that
    // record is refused. A missing extension is refused as well: even an empty one needs its four
    // length bytes.
    const struct {
        const char* name;
        Bytes bytes;
        bool ok;
    } cases[] = {
        { "extension with skipped values", H(kGiftNotifyEx) + H(kExtension19), true },
        { "empty extension", H(kGiftNotifyEx) + H("00 00 00 00"), true },
        // Every wire type: 1, 2, 4 and 8 bytes, a counted run, and 5 to 7 with
        // no value bytes.
        { "every wire type",
          H(kGiftNotifyEx) + H("1c 00 00 00 | 08 01 | 09 01 02 | 12 01 02 03 04 | 1b 01 02 03 04 05 06 07 08"
                               "| 24 01 00 00 00 aa | 0d | 16 | 1f"),
          true },
        // A value may end past the block while it stays inside the record.
        { "value ending past the block", H(kGiftNotifyEx) + H("01 00 00 00 | 1b 01 02 03 04 05 06 07 08"), true },
        { "extension longer than the record", H(kGiftNotifyEx) + H("14 00 00 00") + Trim(H(kExtension19), 4), false },
        { "value past the record", H(kGiftNotifyEx) + H("09 00 00 00 | 1b 01 02 03 04 05 06 07"), false },
        { "no extension", H(kGiftNotifyEx), false },
        { "cut in the greeting", Trim(H(kGiftNotifyEx), 0, 1), false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        STRU_CL_CRS_GIFT_NOTIFY_EX r;
        EXPECT_EQ(r.Unpack(c.bytes.data(), uint32_t(c.bytes.size())), c.ok);
        // After a refusal the fields are not looked at, so the tests promise nothing about their
        // content.
        if (!c.ok) continue;
        // The id is the first two bytes, d3 15, which read as 0x15d3.
        EXPECT_EQ(r.wId, 5587);
        EXPECT_EQ(r.i64FromUserId, 7);
        EXPECT_EQ(r.i64ToUserId, 9);
        EXPECT_EQ(r.iGiftId, 16);
        EXPECT_STREQ(r.szGiftName, "rose");
        EXPECT_EQ(r.iUseCount, 1);
        EXPECT_EQ(r.iPackMark, 2);
        EXPECT_EQ(r.iPackBeginNumber, 3);
        EXPECT_EQ(r.iPackUseNumber, 4);
        EXPECT_EQ(r.iReceiverCount, 5);
        EXPECT_STREQ(r.szFromName, "ab");
        EXPECT_STREQ(r.szToName, "cd");
        EXPECT_EQ(r.bySecret, 1);
        EXPECT_STREQ(r.szGreetings, "hi");
    }
}

TEST(TaggedRecords, FireworksAndGiftAwardEx)
{
    // Both records in this test end in an empty extension, four zero bytes, so what is checked is
    // the order and width of the known fields.
    const Bytes fireworks = H("d4 15 | 2a 00 00 00 00 00 00 00 | 01 00 00 00 78 | 03 00 00 00 | 02 00 00 00"
                              "| 08 07 06 05 04 03 02 01 | 03 00 00 00 79 65 73 | 00 00 00 00");
    STRU_CL_CRS_FIREWORKS_EX f;
    ASSERT_TRUE(f.Unpack(fireworks.data(), uint32_t(fireworks.size())));
    EXPECT_EQ(f.i64UserId, 42);
    EXPECT_STREQ(f.szUserName, "x");
    EXPECT_EQ(f.iGiftId, 3);
    EXPECT_EQ(f.iCount, 2);
    // The bytes 08 down to 01 all differ, so a swapped byte order or a value cut to 32 bits would
    // show.
    EXPECT_EQ(f.i64GainPoints, 0x0102030405060708);
    EXPECT_STREQ(f.szText, "yes");

    const Bytes award = H("d5 15 | 01 00 00 00 00 00 00 00 | 01 00 00 00 61 | 02 00 00 00 00 00 00 00 | 01 00 00 00 62"
                          "| 05 00 00 00 | 01 00 00 00 67 | 0a 00 00 00 0b 00 00 00 | 02 00 00 00 74 31"
                          "| 0c 00 00 00 0d 00 00 00 | fe ff | 0e 00 00 00 0f 00 00 00"
                          "| 01 02 03 04 05 06 07 08 09 0a | 02 00 00 00 74 32 | 00 00 00 00");
    STRU_CL_CRS_GIFT_AWARD_EX a;
    ASSERT_TRUE(a.Unpack(award.data(), uint32_t(award.size())));
    EXPECT_EQ(a.i64FromUserId, 1);
    EXPECT_STREQ(a.szFromName, "a");
    EXPECT_EQ(a.i64ToUserId, 2);
    EXPECT_STREQ(a.szToName, "b");
    EXPECT_EQ(a.iGiftId, 5);
    EXPECT_STREQ(a.szGiftName, "g");
    EXPECT_EQ(a.aiValue1[1], 11);
    EXPECT_STREQ(a.szText1, "t1");
    EXPECT_EQ(a.aiValue2[0], 12);
    // The bytes fe ff give -2 only when read as a signed 16-bit value; unsigned they would be
    // 65534.
    EXPECT_EQ(a.sValue3, -2);
    EXPECT_EQ(a.aiValue4[1], 15);
    // The ten flag bytes count from 1 to 10, so index 9 holds 10 only if the fields before them
    // took exactly the right number of bytes.
    EXPECT_EQ(a.abyFlag[9], 10);
    EXPECT_STREQ(a.szText2, "t2");
}

TEST(CTagReader, CountedTextIsCutToItsCapacity)
{
    // The text announces 40 characters and the buffer takes 37, so three characters plus the place
    // for the zero byte are lost. The 7f behind it shows where the reader stops.
    Bytes rec = LE(40, 4) + Bytes(40, 'n') + H("7f");
    CTagReader r(rec.data(), uint32_t(rec.size()));
    char text[37];
    uint32_t stored = 0;
    ASSERT_TRUE(r.ReadText(text, sizeof(text), &stored));
    EXPECT_EQ(std::strlen(text), 36u);
    // One more than the string length, because the stored size includes the ending zero byte.
    EXPECT_EQ(stored, 37u);
    uint8_t after = 0;
    // Reading 7f proves that all 40 characters were passed over, not just the 36 that were kept.
    EXPECT_TRUE(r.Read(after));
    EXPECT_EQ(after, 0x7f);

    // Bytes past the end: the position goes back before the count and the
    // reader is spent.
    Bytes shortRec = LE(5, 4) + Str("ab");
    CTagReader s(shortRec.data(), uint32_t(shortRec.size()));
    EXPECT_FALSE(s.ReadText(text, sizeof(text)));
    EXPECT_EQ(s.GetPosition(), 0u);
    uint8_t b = 0;
    // The position is back at 0 with six bytes ahead of it, yet even a one-byte read fails: after
    // a failure it is the spent state that counts, not the position.
    EXPECT_FALSE(s.Read(b));
}

// One 5590 item: length, then the user id and the tagged values.
Bytes UserDataItem(int64_t userId, const Bytes& tagged) { return LE(8 + tagged.size(), 4) + LE(uint64_t(userId), 8) + tagged; }

// The count is given apart from the items, so a test can make the two disagree. By default the
// tail is an empty extension.
Bytes UserDataRecord(int32_t count, const Bytes& items, const Bytes& tail = H("00 00 00 00"))
{
    return H("d6 15 | 01") + LE(uint32_t(count), 4) + items + tail;
}

TEST(TaggedRecords, UserDataExTable)
{
    // Field 6 under wire type 1 still takes 4 bytes; field 1 a byte; field 10
    // a list of two int64; field 11 (unknown, counted) is skipped.
    const Bytes full = H("31 44 33 22 11 | 08 05 | 52 10 00 00 00 01 00 00 00 00 00 00 00 02 00 00 00 00 00 00 00"
                         "| 5c 02 00 00 00 ee ee | 4a 09 00 00 00");
    // Field 7 announced but only 2 bytes left in the item: the item ends.
    const Bytes cut = H("38 01 02");

    struct Case {
        const char* name;
        Bytes bytes;
        bool ok;
        int32_t count;
    };
    // Two kinds of damage are told apart. A value that overruns its item only ends that item, and
    // the next one is still read; an item that overruns the record, or is missing, refuses the
    // whole record and leaves the count at 0, even if a complete item came before.
    const Case cases[] = {
        { "known, listed and unknown fields", UserDataRecord(1, UserDataItem(77, full)), true, 1 },
        { "value running past its item", UserDataRecord(2, UserDataItem(1, cut) + UserDataItem(2, H("30 05 00 00 00"))), true, 2 },
        { "item longer than the record", UserDataRecord(1, LE(40, 4) + LE(1, 8)), false, 0 },
        { "fewer items than counted", UserDataRecord(2, UserDataItem(1, {})), false, 0 },
        { "no items", UserDataRecord(0, {}), true, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = std::make_unique<STRU_CL_CRS_USER_DATA_EX>();
        EXPECT_EQ(r->Unpack(c.bytes.data(), uint32_t(c.bytes.size())), c.ok);
        EXPECT_EQ(r->iCount, c.count);
    }

    auto r = std::make_unique<STRU_CL_CRS_USER_DATA_EX>();
    Bytes rec = UserDataRecord(1, UserDataItem(77, full));
    ASSERT_TRUE(r->Unpack(rec.data(), uint32_t(rec.size())));
    EXPECT_EQ(r->byIsLast, 1);
    const auto& item = r->aItems[0];
    EXPECT_EQ(item.i64UserId, 77);
    // The tag 0x31 is field 6 with wire type 1, and the bytes 44 33 22 11 are stored in the first
    // 4-byte value.
    EXPECT_EQ(item.aiValue[0], 0x11223344);
    EXPECT_EQ(item.abyValue[0], 5);
    // Field 10 gives its length in bytes, 0x10, so 16 bytes make two 8-byte entries.
    EXPECT_EQ(item.iListCount, 2u);
    EXPECT_EQ(item.ai64List[1], 2);
    EXPECT_EQ(item.aiValue[3], 9);  // field 9 read after the skipped field 11

    rec = UserDataRecord(2, UserDataItem(1, cut) + UserDataItem(2, H("30 05 00 00 00")));
    ASSERT_TRUE(r->Unpack(rec.data(), uint32_t(rec.size())));
    // Field 7, cut off in the first item, keeps the value 0 instead of taking the two bytes that
    // were there.
    EXPECT_EQ(r->aItems[0].aiValue[1], 0);
    EXPECT_EQ(r->aItems[1].i64UserId, 2);
    // Field 6 comes with wire type 0 this time and still takes 4 bytes: for a known field the
    // number decides the width, not the wire type.
    EXPECT_EQ(r->aItems[1].aiValue[0], 5);
}

TEST(TaggedRecords, UserDataExKeepsTheFirstHundredItems)
{
    Bytes items;
    // The items hold only a user id, numbered from 1, so index 99 must have id 100 if the first
    // hundred were kept in order.
    for (int i = 1; i <= 120; ++i) items = items + UserDataItem(i, {});
    // The record's tail is never reached, so even a broken one is accepted.
    const Bytes rec = UserDataRecord(120, items, H("ff ff ff ff"));
    auto r = std::make_unique<STRU_CL_CRS_USER_DATA_EX>();
    ASSERT_TRUE(r->Unpack(rec.data(), uint32_t(rec.size())));
    EXPECT_EQ(r->iCount, 100);
    EXPECT_EQ(r->aItems[99].i64UserId, 100);
}

// One 5591 item with the schema 02 04: a 4-byte value and a counted one.
Bytes UserEnterItem(int64_t userId, std::string_view nick, int lengthDelta = 0)
{
    // For "ann" the body is 32 bytes: 8 for the id, 4 + 3 for the name, 8 for the fixed fields and
    // 4 + 5 for the two values the schema describes.
    const Bytes body = LE(uint64_t(userId), 8) + LE(nick.size(), 4) + Str(nick) + H("05 00 | 10 00 00 00 | 01 | 02")
        + H("aa bb cc dd | 01 00 00 00 ee");
    // lengthDelta changes the announced length and not the bytes: "bo" has a body of 31 bytes, and
    // with a delta of 1 the item claims 32.
    return LE(uint32_t(int32_t(body.size()) + lengthDelta), 4) + body;
}

TEST(TaggedRecords, UserEnterExTable)
{
    const Bytes head = H("d7 15 | 01");
    // The schema is a count and one wire type per value. It stands once before the items, so the
    // values inside them carry no tags, unlike those of a 5590 item.
    const Bytes schema = H("02 00 00 00 | 02 04");
    struct Case {
        const char* name;
        Bytes bytes;
        bool ok;
        int32_t count;
    };
    // A wrong item length and a cut record end differently: the first keeps the items read so far
    // and succeeds, the second fails with a count of 0. The first entry is unpacked again below to
    // check its fields.
    const Case cases[] = {
        { "two items", head + LE(2, 4) + schema + UserEnterItem(5, "ann") + UserEnterItem(6, "bo") + H("00 00 00 00"), true, 2 },
        // The second item claims one byte more than it holds: the first is
        // delivered, the rest (and the extension) left alone.
        { "item length off", head + LE(3, 4) + schema + UserEnterItem(5, "ann") + UserEnterItem(6, "bo", 1) + H("ff"), true, 1 },
        { "cut short", head + LE(1, 4) + schema + Trim(UserEnterItem(5, "ann"), 0, 3), false, 0 },
        { "no items", head + LE(0, 4) + schema + H("00 00 00 00"), true, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = std::make_unique<STRU_CL_CRS_USER_ENTER_EX>();
        EXPECT_EQ(r->Unpack(c.bytes.data(), uint32_t(c.bytes.size())), c.ok);
        EXPECT_EQ(r->iCount, c.count);
    }
    auto r = std::make_unique<STRU_CL_CRS_USER_ENTER_EX>();
    const Bytes rec = cases[0].bytes;
    ASSERT_TRUE(r->Unpack(rec.data(), uint32_t(rec.size())));
    EXPECT_EQ(r->iSchemaCount, 2u);
    EXPECT_EQ(r->aItems[0].i64UserId, 5);
    EXPECT_STREQ(r->aItems[0].szNickName, "ann");
    EXPECT_EQ(r->aItems[0].sPhotoNumber, 5);
    EXPECT_EQ(r->aItems[0].iPower, 16);
    EXPECT_EQ(r->aItems[0].byUserState, 1);
    EXPECT_EQ(r->aItems[0].byVoiceState, 2);
    EXPECT_STREQ(r->aItems[1].szNickName, "bo");
}

TEST(TaggedRecords, UserEnterExKeepsTheFirst150Items)
{
    Bytes items;
    for (int i = 1; i <= 160; ++i) items = items + UserEnterItem(i, "u");
    // Announces 160 items and really carries them, so the limit of 150 comes from the record type
    // and not from a shortage of data.
    const Bytes rec = H("d7 15 | 00") + LE(160, 4) + H("02 00 00 00 | 02 04") + items + H("00 00 00 00");
    auto r = std::make_unique<STRU_CL_CRS_USER_ENTER_EX>();
    ASSERT_TRUE(r->Unpack(rec.data(), uint32_t(rec.size())));
    EXPECT_EQ(r->iCount, 150);
    EXPECT_EQ(r->aItems[149].i64UserId, 150);
}

TEST(TaggedRecords, SendGiftListLayout)
{
    STRU_CL_CRS_SEND_GIFT_LIST rq;
    // Two different low bytes make the byte order visible: 0x0102 must be written as 02 01.
    rq.i64UserId = 0x0102;
    rq.i64ToUserId = 3;
    rq.iGiftId = 4;
    // Copies the four letters without a zero byte. The expected length of 4 holds only because the
    // rest of the name array is already zero in a new record.
    std::memcpy(rq.szGiftName, "rose", 4);
    rq.iCount = 5;
    rq.byFlag = 1;
    CTagWriter w;
    rq.Pack(w);
    EXPECT_EQ(Hex(w.GetData(), w.GetSize()),
              Hex(H("d2 15 | 02 01 00 00 00 00 00 00 | 03 00 00 00 00 00 00 00 | 04 00 00 00 | 04 00 00 00 72 6f 73 65"
                    "| 05 00 00 00 | 01 | 00 00 00 00 | 00 00 00 00")));
}

TEST(CTagWriter, TextAtCapacityEndsInAZeroByte)
{
    const std::string name(300, 'g');
    CTagWriter w;
    w.WriteText(name.c_str(), 256);
    // An ASSERT, because the checks below read up to offset 259 and must not run on a shorter
    // buffer.
    ASSERT_EQ(w.GetSize(), 4u + 256u);
    const uint8_t* p = w.GetData();
    // Puts together the low two bytes of the length, 00 and 01, as 256. The length thus counts the
    // zero byte that replaces the last character.
    EXPECT_EQ(p[0] | p[1] << 8, 256);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p + 4), 255), name.substr(0, 255));
    EXPECT_EQ(p[4 + 255], 0);

    CTagWriter empty;
    // A null text is written like an empty one: a zero length and no zero byte after it.
    empty.WriteText(nullptr, 41);
    EXPECT_EQ(Hex(empty.GetData(), empty.GetSize()), "00 00 00 00");
}

TEST(CTagWriter, MovesToTheHeapAtTheInlineSize)
{
    CTagWriter w;
    // Fills the inline buffer to one byte below 8192. The values wrap at 256, so each position has
    // a known content to compare later.
    for (int i = 0; i < 8191; ++i) w.Write(uint8_t(i));
    EXPECT_FALSE(w.IsOnHeap());
    w.Write(uint8_t(0xEE));
    EXPECT_TRUE(w.IsOnHeap());
    ASSERT_EQ(w.GetSize(), 8192u);
    // 8190 modulo 256 is 254, so this byte shows that the earlier content came along in the move
    // to the heap.
    EXPECT_EQ(w.GetData()[8190], uint8_t(8190));
    EXPECT_EQ(w.GetData()[8191], 0xEE);
    // Begins the block at offset 8192, where its length goes. EndExtension fills that length in
    // afterwards, and the 2 checked below is the size of the single int16 written between the two
    // calls.
    const uint32_t at = w.BeginExtension();
    w.Write(int16_t(1));
    w.EndExtension(at);
    EXPECT_EQ(w.GetData()[8192], 2);
}

} // namespace
