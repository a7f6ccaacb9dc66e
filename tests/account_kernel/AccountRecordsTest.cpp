/*
 * Checks the account records byte by byte: requests are packed and compared with hand-built bytes,
 * replies are unpacked from such bytes, and requests are also read back after packing. Two helpers
 * carry nearly all of it, one packing into a buffer of chosen capacity and one unpacking while
 * expecting success. Numbers are little-endian and a text follows a two-byte length. Much of the
 * file deals with what happens at the edges: a field that does not fit is left out and the next
 * one is tried, a reply that ends early still unpacks, and lists grow only as far as the received
 * bytes allow.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "RoomKernel/RecordHex.h"
#include "account_kernel/records/AccountReplies.h"
#include "account_kernel/records/AccountRequests.h"

using namespace recordhex;

namespace {

// Takes the record by value, so the caller's object stays as it was. allFitted, where given,
// reports whether every field found room; the returned length alone does not show a gap.
template <class Record>
Bytes Packed(Record record, int32_t capacity = 1025, bool* allFitted = nullptr)
{
    // The filler makes a byte that was counted but never written show up as cc in a comparison.
    Bytes buffer(size_t(capacity), 0xCC);
    const int32_t len = OPackRecordInto(record, buffer.data(), capacity, allFitted);
    buffer.resize(size_t(len));
    return buffer;
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value; after a failure
// the test goes on with whatever was decoded. Fields the bytes did not reach keep the record's own
// initial values.
template <class Record>
Record Unpacked(const Bytes& bytes)
{
    Record record;
    EXPECT_EQ(OUnpackRecordFrom(record, bytes.data(), int32_t(bytes.size())), 1);
    return record;
}

// A record holding just one text field, to look at the field coder alone.
template <size_t N>
struct OneText {
    // N includes the terminator, so the longest text that can be sent or received has N - 1 bytes.
    char szText[N] = {};
    uint8_t byAfter = 0;
    // One field list serves both directions, as the serializer either writes or reads. The number
    // behind the text shows where the coder continued.
    void Code(OPackSerializer& s)
    {
        s.Text(szText);
        s.Number(byAfter);
    }
};

} // namespace

TEST(AccountRecords, StoredRoomQueryPutsTheSessionFirst)
{
    STRU_OGET_STORE_ROOM_RQ rq;
    rq.i64UserId = 5;
    rq.dwSession = 7;
    // The session goes before the user id here, while the keep-alive record has them the other way
    // round; the order of the assignments above plays no part.
    EXPECT_EQ(Hex(Packed(rq)), Hex(H("21 03 | 07 00 00 00 | 05 00 00 00 00 00 00 00")));
}

TEST(AccountRecords, LoginCarriesTheDeviceIdentifierSixTimes)
{
    // Empty user name, 3-byte device, 5-byte version, 3-byte channel:
    // 2 + 2 + 1 + 26 + 5 + 7 + 2 + 5 + 1 + 4 + 5 x 5 = 80 bytes.
    STRU_OLOGIN_RQ rq;
    OCopyText(rq.szPassword, "d4d42d01c228aeca821d832e");
    // One call fills the field after the password and the five copies at the end of the record.
    rq.SetDeviceId("dev");
    OCopyText(rq.szClientVersion, "1.2.3");
    OCopyText(rq.szChannel, "web");
    rq.byGuest = 1;
    rq.dwProductNum = 160;
    const Bytes bytes = Packed(rq);
    const Bytes dev = LE(3, 2) + Str("dev");
    // The version byte 34 is not set by the test, so this also fixes the record's default. The
    // second empty text is the reserved one between client version and channel.
    const Bytes expected = LE(102, 2) + LE(0, 2) + LE(34, 1) + LE(24, 2) + Str("d4d42d01c228aeca821d832e") + dev +
                           LE(5, 2) + Str("1.2.3") + LE(0, 2) + LE(3, 2) + Str("web") + LE(1, 1) + LE(160, 4) + dev +
                           dev + dev + dev + dev;
    EXPECT_EQ(bytes.size(), 80u);
    EXPECT_EQ(Hex(bytes), Hex(expected));
}

TEST(AccountRecords, OlderLoginVersionsLeaveOutTheirLaterFields)
{
    const struct {
        uint8_t version;
        size_t extra;   // bytes of fields 6 to 9 in the record
    } rows[] = {
        { 20, 0 },       // fields 6 to 9 absent
        { 21, 2 + 2 + 1 }, // reserved text, channel, guest flag
        { 22, 2 + 2 + 1 + 4 },
        { 34, 2 + 2 + 1 + 4 },
    };
    for (const auto& row : rows) {
        STRU_OLOGIN_RQ rq;
        // The version decides which fields are coded at all: from 21 on the reserved text, channel
        // and guest flag, from 22 on the product number too.
        rq.byVersion = row.version;
        // The fixed part with empty texts is 11 bytes, plus 10 for the five device copies, so
        // version 20 gives 21 bytes, version 21 gives 26, and 22 and 34 give 30. The cast prints
        // the version as a number; a uint8_t would print as a character.
        EXPECT_EQ(Packed(rq).size(), 2 + 2 + 1 + 2 + 2 + 2 + row.extra + 5 * 2) << int(row.version);
    }
}

TEST(AccountRecords, TextFieldBounds)
{
    // text(51): 50 bytes take 52; 51 bytes are left out and the next field follows at once.
    OneText<51> fits;
    // Fills all but the last byte, which stays 0 and ends the text; 2 + 50 + 1 makes the 53 below.
    std::memset(fits.szText, 'a', 50);
    fits.byAfter = 9;
    EXPECT_EQ(Packed(fits).size(), 53u);

    OneText<51> tooLong;
    char unterminated[51];
    std::memset(unterminated, 'b', sizeof(unterminated));
    // Overwrites the whole array, terminator included, so no end can be found within the field.
    std::memcpy(tooLong.szText, unterminated, sizeof(unterminated));
    tooLong.byAfter = 9;
    bool allFitted = true;
    // Not even the length prefix is written, so a receiver would take 09 for the start of the
    // text's length. That is why allFitted has to be looked at.
    EXPECT_EQ(Hex(Packed(tooLong, 1025, &allFitted)), "09");
    EXPECT_FALSE(allFitted);

    // An empty text is 00 00 and reads back empty.
    OneText<21> empty;
    empty.byAfter = 4;
    EXPECT_EQ(Hex(Packed(empty)), "00 00 04");
    EXPECT_STREQ(Unpacked<OneText<21>>(H("00 00 04")).szText, "");

    // A received length of 21 in a text(21) leaves it empty; the next field is
    // read from the byte right after the prefix.
    const auto lying = Unpacked<OneText<21>>(H("15 00 07") + Bytes(21, 'z'));
    // 15 00 announces 21 bytes, which would leave no room for the terminator. Only the prefix is
    // consumed, so 07 becomes the next field and the 21 trailing bytes stay unread without failing
    // the record.
    EXPECT_STREQ(lying.szText, "");
    EXPECT_EQ(lying.byAfter, 7);

    // A length running past the bytes received leaves the text empty too.
    EXPECT_STREQ(Unpacked<OneText<21>>(H("05 00 61 62")).szText, "");
}

TEST(AccountRecords, FieldsThatDoNotFitAreSkippedInPlace)
{
    // A 10-byte buffer takes the id and the user id; the session value is left out.
    STRU_OKEEP_ALIVE_RQ rq;
    // Eight different bytes, so the expected output shows their order as well as their number.
    rq.i64UserId = 0x0102030405060708;
    rq.dwSession = 0xAABBCCDD;
    bool allFitted = true;
    // The id takes 2 bytes and the user id 8, which fills the buffer exactly; the 4-byte session
    // is dropped whole, not cut.
    EXPECT_EQ(Hex(Packed(rq, 10, &allFitted)), Hex(H("f4 01 08 07 06 05 04 03 02 01")));
    EXPECT_FALSE(allFitted);
    // A short reply keeps zeros where its bytes ran out.
    const auto rs = Unpacked<STRU_OCHG_USER_INFO_RS>(H("86 03 2a 00 00 00 00 00 00 00 01"));
    // The bytes end after the result. Unpacking still succeeds, so a missing byOption cannot be
    // told from one sent as 0.
    EXPECT_EQ(rs.i64UserId, 42);
    EXPECT_EQ(rs.byResult, 1);
    EXPECT_EQ(rs.byOption, 0);
}

TEST(AccountRecords, StoredRoomsAndUserValuesLists)
{
    // 802 with result 0 is read as such (the dispatcher ignores it).
    EXPECT_EQ(Unpacked<STRU_OSTORE_ROOM_LIST_RS>(H("22 03 00 00")).byResult, 0);
    // Result 1 with count 0: an empty list.
    const auto none = Unpacked<STRU_OSTORE_ROOM_LIST_RS>(H("22 03 01 00"));
    EXPECT_EQ(none.byResult, 1);
    EXPECT_TRUE(none.vecRooms.empty());
    // Two rooms, name first, then id.
    const auto two = Unpacked<STRU_OSTORE_ROOM_LIST_RS>(H("22 03 01 02") + LE(3, 2) + Str("abc") + LE(1001, 4) +
                                                        LE(0, 2) + LE(1002, 4));
    // Asserted, since the lines below index into the list. The second room has an empty name and
    // so takes just 6 bytes.
    ASSERT_EQ(two.vecRooms.size(), 2u);
    EXPECT_STREQ(two.vecRooms[0].szRoomName, "abc");
    EXPECT_EQ(two.vecRooms[0].dwRoomId, 1001u);
    EXPECT_EQ(two.vecRooms[1].dwRoomId, 1002u);

    // 604 with count 0: an empty list; with entries, each one's three fields.
    EXPECT_TRUE(Unpacked<STRU_OUSER_VALUE_RS>(H("5c 02") + LE(9, 8) + LE(100, 4) + LE(0, 2)).vecEntries.empty());
    const auto values = Unpacked<STRU_OUSER_VALUE_RS>(H("5c 02") + LE(9, 8) + LE(100, 4) + LE(1, 2) + H("03 04") +
                                                      LE(77, 4));
    // An entry is 6 bytes: service type, level and a 32-bit value.
    ASSERT_EQ(values.vecEntries.size(), 1u);
    EXPECT_EQ(values.vecEntries[0].byServiceType, 3);
    EXPECT_EQ(values.vecEntries[0].byLevel, 4);
    EXPECT_EQ(values.vecEntries[0].dwGrowValue, 77u);
}

TEST(AccountRecords, ListsAllocateOnlyWhatTheBytesCanHold)
{
    // A count of 65535 over 13 entry bytes makes two entries, not 65535.
    const auto values = Unpacked<STRU_OUSER_VALUE_RS>(H("5c 02") + LE(9, 8) + LE(100, 4) + LE(65535, 2) + Bytes(13, 1));
    // Keeps the announced number, so a loop over the entries must go by the vector's size: 13
    // bytes hold two entries of 6, with one byte left over.
    EXPECT_EQ(values.wCount, 65535);
    EXPECT_EQ(values.vecEntries.size(), 2u);
    const auto rooms = Unpacked<STRU_OSTORE_ROOM_LIST_RS>(H("22 03 01 ff"));
    // 255 rooms are announced and no byte follows, so none is created.
    EXPECT_TRUE(rooms.vecRooms.empty());
}

TEST(AccountRecords, ProfileChangePastTheSendBufferIsReportedIncomplete)
{
    STRU_OCHG_USER_INFO_RQ rq;
    rq.i64UserId = 1;
    // The count is a field of its own and must be set along with the vector; resizing one does not
    // change the other.
    rq.byItemCount = 6;
    rq.vecItems.resize(6);
    for (auto& item : rq.vecItems) {
        item.byType = 2;
        std::memset(item.szValue, 'v', 200);
    }
    bool allFitted = true;
    // 16 bytes plus 203 per item: four fit in 1025; the last two keep only
    // their type bytes, so the count no longer matches the items.
    const Bytes bytes = Packed(rq, 1025, &allFitted);
    EXPECT_FALSE(allFitted);
    // 15 bytes precede the items (2 + 8 + 4 + 1). Four whole items end at 827, and after the fifth
    // type byte 197 bytes are free, too few for a text of 202. Two type bytes and the trailing
    // byte bring the total to 830.
    EXPECT_EQ(bytes.size(), 15u + 4 * 203 + 1 + 1 + 1);
    // The last three bytes: two type bytes of 2 with no text behind them, then the record's
    // trailing 8.
    EXPECT_EQ(Hex(Trim(bytes, bytes.size() - 3)), "02 02 08");

    rq.byItemCount = 4;
    rq.vecItems.resize(4);
    EXPECT_EQ(Packed(rq, 1025, &allFitted).size(), 16u + 4 * 203);
    // The variable still held false from the call before, so packing sets it on success too.
    EXPECT_TRUE(allFitted);
}

TEST(AccountRecords, EveryRequestRecordReadsBackAsWritten)
{
    STRU_OLOGIN_RQ login;
    OCopyText(login.szUserName, "10086");
    OCopyText(login.szPassword, "0123456789abcdef01234567");
    login.SetDeviceId("device-id");
    OCopyText(login.szClientVersion, "3.4.0");
    OCopyText(login.szChannel, "appstore");
    login.dwProductNum = 160;
    const auto loginBack = Unpacked<STRU_OLOGIN_RQ>(Packed(login));
    // Compares repacked bytes, which covers every coded field without naming each one.
    EXPECT_EQ(Packed(loginBack), Packed(login));
    // Index 4 is the last of the five copies, near the end of the record.
    EXPECT_STREQ(loginBack.aszDeviceIdCopies[4], "device-id");

    STRU_OUSER_STATE state;
    // A negative id and an all-ones session show that neither sign nor top bits are lost.
    state.i64UserId = -2;
    state.byState = 3;
    state.byNewState = 0;
    state.dwSession = 0xFFFFFFFF;
    EXPECT_EQ(Packed(state).size(), 16u);
    const auto stateBack = Unpacked<STRU_OUSER_STATE>(Packed(state));
    EXPECT_EQ(stateBack.i64UserId, -2);
    EXPECT_EQ(stateBack.dwSession, 0xFFFFFFFFu);

    STRU_OKEEP_ALIVE_RQ alive;
    // Lies above 32 bits, so a narrowed id would read back as 0.
    alive.i64UserId = 1ll << 40;
    alive.dwSession = 12;
    EXPECT_EQ(Packed(alive).size(), 14u);
    EXPECT_EQ(Unpacked<STRU_OKEEP_ALIVE_RQ>(Packed(alive)).i64UserId, 1ll << 40);

    STRU_OGET_USER_VALUE_RQ value;
    value.i64UserId = 10086;
    value.dwSession = 5;
    // The 00 after the record number is a field the test leaves at its default; the user info
    // request below has no such byte.
    EXPECT_EQ(Hex(Packed(value)), Hex(H("5b 02 00") + LE(10086, 8) + LE(5, 4)));

    STRU_OGET_USER_INFO_RQ info;
    info.i64UserId = 10086;
    info.dwSession = 5;
    EXPECT_EQ(Hex(Packed(info)), Hex(H("5d 02") + LE(10086, 8) + LE(5, 4)));

    STRU_OSTORE_ROOM store;
    store.dwSession = 5;
    store.i64UserId = 10086;
    store.byOperation = STRU_OSTORE_ROOM::OP_STORE;
    store.dwRoomId = 88;
    OCopyText(store.szRoomName, "room");
    EXPECT_EQ(Hex(Packed(store)), Hex(H("85 03") + LE(5, 4) + LE(10086, 8) + H("01") + LE(88, 4) + LE(4, 2) + Str("room")));
    EXPECT_STREQ(Unpacked<STRU_OSTORE_ROOM>(Packed(store)).szRoomName, "room");

    STRU_OCHG_USER_INFO_RQ profile;
    profile.i64UserId = 10086;
    profile.dwSession = 5;
    profile.byItemCount = 2;
    profile.vecItems.resize(2);
    profile.vecItems[0].byType = 1;
    OCopyText(profile.vecItems[0].szValue, "nick");
    profile.vecItems[1].byType = 7;
    // The second item has an empty text, 00 00. The closing 08 is a default that the test never
    // sets.
    EXPECT_EQ(Hex(Packed(profile)),
              Hex(H("87 03") + LE(10086, 8) + LE(5, 4) + H("02 01") + LE(4, 2) + Str("nick") + H("07 00 00 08")));
    const auto profileBack = Unpacked<STRU_OCHG_USER_INFO_RQ>(Packed(profile));
    ASSERT_EQ(profileBack.vecItems.size(), 2u);
    EXPECT_STREQ(profileBack.vecItems[0].szValue, "nick");
    // Lands on 8 only if exactly two items were read before it.
    EXPECT_EQ(profileBack.byTrailing, 8);
}

TEST(AccountRecords, RepliesReadTheirFieldsInOrder)
{
    const auto redirect = Unpacked<STRU_OREDIRECT_RS>(H("01 00") + LE(1, 8) + H("00 7f 00 00 02") + LE(8007, 2));
    // The address stays four raw bytes in the order received, whereas the port after it is decoded
    // as a little-endian number.
    EXPECT_EQ(Hex(redirect.aServerIp, 4), "7f 00 00 02");
    EXPECT_EQ(redirect.wServerPort, 8007);

    const Bytes token = Str("0123456789abcdef0123456789abcdef");
    const auto login = Unpacked<STRU_OLOGIN_RS>(H("67 00 00 01") + LE(10086, 8) + LE(99, 4) + LE(2, 2) + Str("no") +
                                                H("01 00") + LE(32, 2) + token);
    EXPECT_EQ(login.wMsgId, 103);
    EXPECT_EQ(login.byResult, 1);
    EXPECT_EQ(login.i64UserId, 10086);
    EXPECT_EQ(login.dwSession, 99u);
    EXPECT_STREQ(login.szFailReason, "no");
    EXPECT_EQ(login.byNewUser, 1);
    // All 32 characters arrive, so the field has room for at least 33 with the terminator.
    EXPECT_STREQ(login.szToken, "0123456789abcdef0123456789abcdef");

    const auto info = Unpacked<STRU_OUSER_INFO_RS>(H("5e 02") + LE(7, 8) + LE(4, 2) + Str("nick") + LE(12, 2) + H("01") +
                                                   LE(3600, 4) + LE(1990, 2) + H("0c 1f 56") + LE(2, 2) + Str("GD") +
                                                   LE(2, 2) + Str("SZ") + LE(2, 2) + Str("hi") + LE(0, 2) +
                                                   LE(1, 2) + Str("O"));
    EXPECT_STREQ(info.szNickName, "nick");
    EXPECT_EQ(info.wPhotoNum, 12);
    EXPECT_EQ(info.dwOnlineTime, 3600u);
    EXPECT_EQ(info.wBirthYear, 1990);
    EXPECT_EQ(info.byBirthDay, 31);
    EXPECT_EQ(info.byCountry, 86);
    EXPECT_STREQ(info.szCity, "SZ");
    EXPECT_STREQ(info.szIntro, "hi");
    EXPECT_STREQ(info.szMood, "");
    // The last field of the record: a wrong width in any earlier one, including those not checked
    // here, would shift it.
    EXPECT_STREQ(info.szBloodType, "O");

    EXPECT_EQ(Unpacked<STRU_OKEEP_ALIVE_RS>(H("f5 01")).wMsgId, 501);
    // Ends after the operation byte, with no room id or name, and is still accepted.
    EXPECT_EQ(Unpacked<STRU_OSTORE_ROOM>(H("85 03") + LE(5, 4) + LE(1, 8) + H("0b")).byOperation, 11);
}
