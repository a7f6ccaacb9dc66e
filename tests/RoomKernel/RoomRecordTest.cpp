/*
 * Checks how room records become bytes and how received bytes are read back, for binary records
 * and for those with a JSON text as body. The test records list their fields in a single
 * Serialize, which serves packing and unpacking alike, so the order of its calls is the wire
 * order. Numbers go low byte first, after a two-byte record id. Unpacking gives 1 for a record
 * that was read, even if it ended early, and -1 for one that is rejected. The tests share no
 * state, and the last one checks the table that says which ids have which kind of body.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "RoomKernel/base/pack/NetPack/CNetPackCRS.h"
#include "RoomKernel/records/CrsRecords.h"
#include "RoomKernel/records/RoomRecord.h"
#include "RoomKernel/records/RoomRecordId.h"
#include "RoomKernel/records/RoomRecordJson.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Packs a record and cuts the buffer to the length returned. The 0xAA fill keeps a byte that the
// packer left unwritten from passing as a zero in a comparison. The buffer is 8 bytes longer than
// the capacity the packer is told. Use it only for records that pack, since a negative length
// would become a huge size in the cast.
template <class R>
Bytes PackGuarded(R& record, int32_t capacity = ROOM_RECORD_BUFFER_LEN)
{
    Bytes out(size_t(capacity) + 8, 0xAA);
    const int32_t len = PackRoomRecord(record, out.data(), capacity);
    out.resize(size_t(len));
    return out;
}

TEST(RoomRecord, HeartbeatLayout)
{
    STRU_CL_CRS_HEARTBEAT_ID beat {};
    beat.i64UserId = 0x0102030405060708;
    beat.iRoomId = 880001;  // 0x000D6D81
    const Bytes packed = PackGuarded(beat);
    // 2 bytes of id (0x15E3 is 5603), 8 of user id and 4 of room id, 14 in all with no padding
    // between them.
    EXPECT_EQ(packed, (Bytes { 0xE3, 0x15, 8, 7, 6, 5, 4, 3, 2, 1, 0x81, 0x6D, 0x0D, 0x00 }));

    STRU_CL_CRS_HEARTBEAT_ID back {};
    EXPECT_EQ(UnpackRoomRecord(back, packed.data(), int32_t(packed.size())), 1);
    EXPECT_EQ(back.i64UserId, beat.i64UserId);
    EXPECT_EQ(back.iRoomId, beat.iRoomId);

    // A record that ends early reads its missing fields as zeros.
    back.iRoomId = 5;
    // 12 bytes leave only 2 for the four-byte room id. It must read as 0, neither keeping the 5
    // set above nor taking the value 0x6D81 from the two bytes that are there.
    EXPECT_EQ(UnpackRoomRecord(back, packed.data(), 12), 1);
    EXPECT_EQ(back.i64UserId, beat.i64UserId);
    EXPECT_EQ(back.iRoomId, 0);
}

TEST(RoomRecord, WrapperCarriesOneInnerRecordOrDropsTheBody)
{
    const Bytes inner = { 0xE3, 0x15, 1, 2, 3 };
    Bytes body = { 0x2E, 0x14, 9, 9, 9, 9, 5, 0 };  // 5326, an int32 not read, n = 5
    body.insert(body.end(), inner.begin(), inner.end());
    auto wrapper = std::make_unique<STRU_CRS_CL_WRAPPER_ID>();
    ASSERT_EQ(UnpackRoomRecord(*wrapper, body.data(), int32_t(body.size())), 1);
    EXPECT_EQ(wrapper->wInnerLength, 5);
    EXPECT_EQ(Bytes(wrapper->szInner, wrapper->szInner + 5), inner);

    // n beyond the end of the body.
    Bytes cut = body;
    // Byte 6 is the low byte of n, after the id and the int32. It now claims 6 bytes where 5
    // follow.
    cut[6] = 6;
    EXPECT_EQ(UnpackRoomRecord(*wrapper, cut.data(), int32_t(cut.size())), -1);

    // n above 10240, even with all its bytes present.
    Bytes big = { 0x2E, 0x14, 0, 0, 0, 0, 0x01, 0x28 };  // n = 10241
    // All 10241 bytes are supplied, so only the upper limit can be the reason for the rejection.
    big.resize(8 + 10241, 0x11);
    EXPECT_EQ(UnpackRoomRecord(*wrapper, big.data(), int32_t(big.size())), -1);
    // 0x2801 becomes 0x2800, and the body shrinks by one byte to match, which puts n exactly on
    // the limit.
    big[6] = 0x00;  // n = 10240: the largest
    big.resize(8 + 10240);
    EXPECT_EQ(UnpackRoomRecord(*wrapper, big.data(), int32_t(big.size())), 1);
}

// A record exercising the field rules: a text, a fixed field after it and a
// list of two-field items.
struct TestItem {
    uint32_t a;
    uint16_t b;
    void Serialize(CByteStream& s)
    {
        s.Serialize(a);
        s.Serialize(b);
    }
};

// The id 4242 is 0x1092, which the table below writes as 0x92, 0x10.
struct TestRecord {
    static constexpr uint16_t RECORD_ID = 4242;
    char szName[8];
    uint16_t wMarker;
    uint16_t wCount;
    std::vector<TestItem> items;

    void Serialize(CByteStream& s)
    {
        s.Text(szName, sizeof(szName));
        s.Serialize(wMarker);
        // 6 is the size of an item on the wire, 4 + 2 bytes, and not sizeof(TestItem), which
        // padding usually makes 8. It bounds how many items the remaining bytes can hold, so it
        // has to follow any change to TestItem::Serialize.
        SerialList(s, wCount, items, 6);
    }
};

TEST(RoomRecord, TextsAreCutToTheirBoundBeforePacking)
{
    TestRecord record {};
    SetRecordText(record.szName, "abcdefghij");
    EXPECT_STREQ(record.szName, "abcdefg");  // N - 1 bytes
    record.wMarker = 0x1234;
    const Bytes packed = PackGuarded(record);
    // 13 bytes reach to the end of the marker: 2 for the id, 2 for the text length, 7 for the text
    // and 2 for the marker.
    ASSERT_GE(packed.size(), 13u);
    // The low byte of the text length. The closing zero is neither counted nor sent, so "abcdefg"
    // gives 7.
    EXPECT_EQ(packed[2], 7);
    TestRecord back;
    EXPECT_EQ(UnpackRoomRecord(back, packed.data(), int32_t(packed.size())), 1);
    EXPECT_STREQ(back.szName, "abcdefg");
    EXPECT_EQ(back.wMarker, 0x1234);
    SetRecordText(record.szName, nullptr);
    EXPECT_STREQ(record.szName, "");
}

TEST(RoomRecord, FieldWalkTable)
{
    // The texts are bound to szName[8], so a length of 8 is already too long because the closing
    // zero needs a place. For the huge count, 8 bytes are left after it: 8 / 6 rounded up gives 2
    // items, the first whole as {5, 6}, the second with no room for its uint32 and a 1 from the
    // last two bytes.
    const struct {
        const char* name;
        Bytes bytes;  // after the id
        int32_t result;
        const char* text;
        uint16_t marker;
        std::vector<std::pair<uint32_t, uint16_t>> items;
    } cases[] = {
        { "whole", { 2, 0, 'h', 'i', 0x34, 0x12, 2, 0, 1, 0, 0, 0, 2, 0, 3, 0, 0, 0, 4, 0 }, 1, "hi", 0x1234,
          { { 1, 2 }, { 3, 4 } } },
        // A text whose count breaks its bound is skipped whole: the marker is
        // read after its bytes, never from them.
        { "text over bound inside", { 8, 0, 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 0x34, 0x12, 0, 0 }, 1, "", 0x1234,
          {} },
        // A text whose bytes run past the record rejects the record.
        { "text past the end", { 9, 0, 'a', 'b', 0x34, 0x12 }, -1, "", 0, {} },
        { "ends after the text", { 1, 0, 'z' }, 1, "z", 0, {} },
        // A list item that runs past the end is read as far as it goes: the
        // uint32 does not fit, the uint16 after it still does.
        { "partial last item", { 0, 0, 0, 0, 2, 0, 7, 0, 0, 0, 8, 0, 9, 0 }, 1, "", 0, { { 7, 8 }, { 0, 9 } } },
        // A count the bytes cannot hold is not trusted: one item per 6 bytes
        // left (rounded up), not 65535 zeroed items.
        { "huge count", { 0, 0, 0, 0, 0xFF, 0xFF, 5, 0, 0, 0, 6, 0, 1, 0 }, 1, "", 0, { { 5, 6 }, { 0, 1 } } },
        { "huge count, nothing left", { 0, 0, 0, 0, 0xFF, 0xFF }, 1, "", 0, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes record = { 0x92, 0x10 };  // 4242
        record.insert(record.end(), c.bytes.begin(), c.bytes.end());
        TestRecord back;
        // A stale value, so that the record ending after its text proves the marker is set to 0
        // and not just left alone.
        back.wMarker = 77;
        EXPECT_EQ(UnpackRoomRecord(back, record.data(), int32_t(record.size())), c.result);
        // The fields of a rejected record are not checked, so the text and marker in such a row
        // are only fillers.
        if (c.result != 1) continue;
        EXPECT_STREQ(back.szName, c.text);
        EXPECT_EQ(back.wMarker, c.marker);
        // The count itself is corrected to the number of items read: 65535 comes back as 2, or as
        // 0 when nothing is left.
        EXPECT_EQ(back.wCount, c.items.size());
        // Stops the test here on a mismatch, since the loop below indexes both lists by the
        // expected size.
        ASSERT_EQ(back.items.size(), c.items.size());
        for (size_t i = 0; i < c.items.size(); ++i) {
            EXPECT_EQ(back.items[i].a, c.items[i].first);
            EXPECT_EQ(back.items[i].b, c.items[i].second);
        }
    }
}

// Three texts of a chat-like record that together exceed the frame limit.
struct LongRecord {
    static constexpr uint16_t RECORD_ID = RECORD_ID_CHAT_LINE;
    char a[1024], b[1024], c[1024];
    void Serialize(CByteStream& s)
    {
        s.Text(a, sizeof(a));
        s.Text(b, sizeof(b));
        s.Text(c, sizeof(c));
    }
};

TEST(RoomRecord, RecordOverTheFrameLimitIsPackedButNeverFramed)
{
    auto record = std::make_unique<LongRecord>();
    // 1000 characters fit each 1024-byte field, so no text is cut and only their sum is too long.
    const std::string text(1000, 'q');
    SetRecordText(record->a, text.c_str());
    SetRecordText(record->b, text.c_str());
    SetRecordText(record->c, text.c_str());
    std::vector<int32_t> sent;
    CNetPackCRS pack;
    // Stands in for the connection: it notes the length it is given and then tries to frame the
    // bytes. frameLen goes in as the room available in frame.
    const int32_t result = SendRoomRecord(*record, [&](const uint8_t* data, int32_t len) {
        sent.push_back(len);
        uint8_t frame[DEF_MAX_BUFFER_LEN];
        int32_t frameLen = sizeof(frame);
        return pack.Pack(data, len, frame, frameLen);
    });
    // 2 bytes of id and three texts of 2 + 1000 bytes make 3008. Seeing this length once shows
    // that packing succeeded and that the -1 belongs to the framing step.
    ASSERT_EQ(sent, std::vector<int32_t> { 2 + 3 * 1002 });
    EXPECT_EQ(result, -1);
}

TEST(RoomRecordJson, PackedAsOneUnformattedText)
{
    CJsonPtr object(cJSON_CreateObject());
    cJSON_AddNumberToObject(object.get(), "roomid", 880001);
    cJSON_AddStringToObject(object.get(), "name", "anchor");
    uint8_t buf[128];
    const int32_t len = PackJsonRecord(RECORD_ID_LIKE_JSON, object.get(), buf, sizeof(buf));
    const std::string text = R"({"roomid":880001,"name":"anchor"})";
    // The 4 bytes before the text are the id and the text length, and no closing zero follows. The
    // 33 characters make 37 bytes, so the 20-byte capacity further down cannot hold them and must
    // give 0 instead of a cut text.
    ASSERT_EQ(len, int32_t(4 + text.size()));
    EXPECT_EQ(buf[0] | buf[1] << 8, 5645);
    EXPECT_EQ(size_t(buf[2] | buf[3] << 8), text.size());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf + 4), text.size()), text);
    // A buffer too small for the text gives nothing to send.
    EXPECT_EQ(PackJsonRecord(RECORD_ID_LIKE_JSON, object.get(), buf, 20), 0);
}

TEST(RoomRecordJson, SixtyFourBitIdsGoOutAsTheirExactDigits)
{
    // 2^53 + 1 and the extremes: a double would send 9007199254740992.
    for (const int64_t id : {int64_t(9007199254740993), INT64_MAX, INT64_MIN, int64_t(0)}) {
        CJsonPtr object(cJSON_CreateObject());
        // cJSON_AddNumberToObject takes a double, which is exact for integers only up to 2^53.
        // User ids can be larger, so they have to go through this helper.
        ASSERT_TRUE(JsonAddInt64(object.get(), "uid", id));
        uint8_t buf[128];
        const int32_t len = PackJsonRecord(RECORD_ID_LIKE_JSON, object.get(), buf, sizeof(buf));
        const std::string text = "{\"uid\":" + std::to_string(id) + "}";
        ASSERT_EQ(len, int32_t(4 + text.size()));
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buf + 4), text.size()), text);
    }
}

// Builds a received JSON record. The declared length is separate from the text so that a test can
// make the two disagree.
Bytes JsonRecord(const std::string& text, uint16_t declaredLen)
{
    Bytes r(4 + text.size());
    r[0] = 0x1C;  // 5660, any id
    r[1] = 0x16;
    r[2] = uint8_t(declaredLen);
    r[3] = uint8_t(declaredLen >> 8);
    std::copy(text.begin(), text.end(), r.begin() + 4);
    return r;
}

TEST(RoomRecordJson, ReceivedMembersByKeyWithoutCase)
{
    // The text length is not compared with anything.
    const Bytes record = JsonRecord(
        R"({"RoomId":880001,"UID":12345678901234,"big":1e30,"Nick":"abcdefghij","num":"12","txt":5})", 3);
    int32_t result = 0;
    // The declared length is 3, yet the whole object is parsed: the end of the text comes from the
    // record size passed in.
    CJsonPtr json = ParseJsonRecord(record.data(), int32_t(record.size()), result);
    ASSERT_EQ(result, 1);
    ASSERT_NE(json, nullptr);
    EXPECT_EQ(JsonGetInt32(json.get(), "roomid", -1), 880001);
    EXPECT_EQ(JsonGetInt64(json.get(), "uid", -1), 12345678901234);
    // 1e30 does not fit in 64 bits and is held at the largest value.
    EXPECT_EQ(JsonGetInt64(json.get(), "big", -1), INT64_MAX);
    EXPECT_EQ(JsonGetInt32(json.get(), "absent", -7), -7);
    // The default is for absent keys only. A member of the wrong type gives 0, as this string
    // does, or an empty text, as the number under "txt" does below.
    EXPECT_EQ(JsonGetInt32(json.get(), "num", -7), 0);
    char nick[8];
    JsonGetText(json.get(), "nick", nick, sizeof(nick), "");
    EXPECT_STREQ(nick, "abcdefg");
    JsonGetText(json.get(), "missing", nick, sizeof(nick), "dflt");
    EXPECT_STREQ(nick, "dflt");
    JsonGetText(json.get(), "txt", nick, sizeof(nick), "dflt");
    EXPECT_STREQ(nick, "");
}

TEST(RoomRecordJson, UnparsableAndShortRecords)
{
    int32_t result = 0;
    const Bytes bad = JsonRecord("{\"a\":", 5);
    EXPECT_EQ(ParseJsonRecord(bad.data(), int32_t(bad.size()), result), nullptr);
    EXPECT_EQ(result, -1);
    const Bytes shortRecord = { 0x1C, 0x16, 0 };
    // Three bytes do not even hold the id and the text length. That gives 0, which keeps a record
    // that is too short apart from a text that does not parse, which gives -1.
    EXPECT_EQ(ParseJsonRecord(shortRecord.data(), 3, result), nullptr);
    EXPECT_EQ(result, 0);
    // Bytes after the object's end within the record are not read past the record.
    const Bytes exact = JsonRecord("{\"a\":1}", 7);
    // The closing brace is in memory but outside the size passed in. Parsing must therefore fail;
    // a success would mean the reader went beyond the record.
    CJsonPtr json = ParseJsonRecord(exact.data(), int32_t(exact.size()) - 1, result);
    EXPECT_EQ(result, -1);
}

TEST(RoomRecordCatalogue, JsonRecordsAreTheJsonBodiedIds)
{
    // The ids here are distinct, so an equal count together with the lookup of each one proves
    // that the two sets are the same. A new JSON record must be added here as well as to the
    // catalogue.
    const uint16_t json[] = { 5375, 5376, 5640, 5642, 5643, 5644, 5645, 5646, 5647, 5648, 5649,
                              5650, 5651, 5652, 5653, 5655, 5661, 5662, 5635, 5637 };
    size_t count = 0;
    const STRU_ROOM_RECORD_INFO* catalogue = GetRoomRecordCatalogue(count);
    size_t jsonCount = 0;
    for (size_t i = 0; i < count; ++i) {
        if (i > 0) {
            // Strictly rising ids also rule out duplicates.
            EXPECT_LT(catalogue[i - 1].iId, catalogue[i].iId);
        }
        if (catalogue[i].eBody == ERecordBody::Json) ++jsonCount;
    }
    EXPECT_EQ(jsonCount, std::size(json));
    for (uint16_t id : json) {
        const STRU_ROOM_RECORD_INFO* info = FindRoomRecord(id);
        // Stops before the pointer is used if an id has no entry.
        ASSERT_NE(info, nullptr) << id;
        EXPECT_EQ(info->eBody, ERecordBody::Json) << id;
    }
    EXPECT_EQ(FindRoomRecord(RECORD_ID_HEARTBEAT)->eDirection, ERecordDirection::Out);
    EXPECT_EQ(FindRoomRecord(RECORD_ID_WRAPPER)->eDirection, ERecordDirection::In);
    EXPECT_EQ(FindRoomRecord(5590)->eBody, ERecordBody::Tagged);
    // An id without an entry gives null, so callers have to check the result before using it.
    EXPECT_EQ(FindRoomRecord(5327), nullptr);
}

} // namespace
