/*
 * Lays out the fields of the login, room and user records, one Serialize per structure for both
 * reading and writing. PackRoomRecord and UnpackRoomRecord handle the id before they call in, so
 * the walks here start at the first field after it. The results of the single stream calls are not
 * looked at; after the walk, UnpackRoomRecord asks the stream whether it broke. The order and
 * width of the calls are the wire format, so a field moved or resized here shifts everything
 * behind it.
 */
#include "RoomKernel/records/RoomUserRecords.h"

#include <algorithm>

#include "RoomKernel/records/RoomRecord.h"

void STRU_CRS_CL_VISITOR_IDENTITY_ID::Serialize(CByteStream& aStream)
{
    aStream.Serialize(i64UserId);
    // The bound is the whole array with its terminating zero, so 37 leaves 36 bytes of name. The
    // other texts are bounded the same way.
    aStream.Text(szNickName, sizeof(szNickName));
    aStream.Serialize(wPhotoNum);
}

// Several neighbours share a type, such as iValue1 and iValue2 or szTopic and szSalutatory.
// Swapping two of them would still unpack without an error, only with the values exchanged.
void STRU_CRS_CL_LOGIN_RESULT_ID::Serialize(CByteStream& aStream)
{
    aStream.Serialize(iToken);
    aStream.Serialize(byResultType);
    aStream.Serialize(iValue1);
    aStream.Serialize(iValue2);
    aStream.Text(szReason, sizeof(szReason));
    aStream.Text(szText2, sizeof(szText2));
    aStream.Serialize(wValue3);
    aStream.Text(szTopic, sizeof(szTopic));
    aStream.Text(szSalutatory, sizeof(szSalutatory));
    aStream.Text(szRoomPassword, sizeof(szRoomPassword));
    aStream.Text(szText3, sizeof(szText3));
    aStream.Serialize(iRoomState);
    aStream.Serialize(byValue4);
    aStream.Text(szText4, sizeof(szText4));
    aStream.Serialize(i64RoomProperty);
}

// abListItem must match the record: only list items carry byExtra on the wire. With the wrong
// flag, iValue3 and everything after it would be read one byte off. For a single record byExtra is
// not touched and keeps the zero UnpackRoomRecord gave it.
void STRU_USER_RECORD_ITEM::Serialize(CByteStream& aStream, bool abListItem)
{
    aStream.Serialize(i64UserId);
    aStream.Text(szName, sizeof(szName));
    aStream.Serialize(wPhotoNum);
    aStream.Serialize(byKind);
    aStream.Serialize(iState);
    aStream.Serialize(byValue2);
    if (abListItem) aStream.Serialize(byExtra);
    aStream.Serialize(iValue3);
    aStream.Text(szText1, sizeof(szText1));
    aStream.Text(szText2, sizeof(szText2));
    aStream.Text(szText3, sizeof(szText3));
    aStream.Serialize(byValue4);
    // Five values in a row with no count before them, so the array's size is part of the layout.
    for (int32_t& v : aiValues) aStream.Serialize(v);
    aStream.Serialize(byValue5);
    aStream.Text(szText4, sizeof(szText4));
}

void STRU_CRS_CL_USER_RECORD_ID::Serialize(CByteStream& aStream)
{
    aStream.Serialize(iValue1);
    oUser.Serialize(aStream, false);
}

void STRU_CRS_CL_USER_RECORD_LIST_ID::Serialize(CByteStream& aStream)
{
    aStream.Serialize(iValue);
    // The lambda is needed because an item's Serialize takes the list flag, which the shorter
    // SerialList does not pass. The minimum of 1 byte per item is only a ceiling: a count of 1000
    // with 100 bytes left gives 100 items, and those past the data are zeros.
    SerialList(aStream, wCount, vecUsers, 1, [](CByteStream& s, STRU_USER_RECORD_ITEM& item) {
        item.Serialize(s, true);
    });
}

void STRU_CRS_CL_USER_LEFT_ID::Serialize(CByteStream& aStream)
{
    aStream.Serialize(iValue);
    aStream.Serialize(i64UserId);
    aStream.Serialize(byType);
    aStream.Text(szReason, sizeof(szReason));
}

void STRU_CRS_CL_MANAGE_USER_RESULT_ID::Serialize(CByteStream& aStream)
{
    aStream.Serialize(byResult);
    aStream.Serialize(i64UserId);
    aStream.Serialize(byType);
    aStream.Serialize(i64TargetUserId);
    aStream.Text(szDescription, sizeof(szDescription));
}

// The manager's id comes before the id of the user acted on; both are int64, so an exchange would
// go unnoticed.
void STRU_CRS_CL_USER_OPERATED_ID::Serialize(CByteStream& aStream)
{
    aStream.Serialize(i64ManagerId);
    aStream.Serialize(i64UserId);
    aStream.Serialize(byOperation);
    aStream.Text(szDescription, sizeof(szDescription));
}

void STRU_CRS_CL_ROOM_TOPIC_ID::Serialize(CByteStream& aStream)
{
    aStream.Serialize(i64UserId);
    aStream.Text(szTopic, sizeof(szTopic));
    aStream.Text(szSalutatory, sizeof(szSalutatory));
}

void STRU_NOTIFY_5386_ITEM::Serialize(CByteStream& aStream)
{
    aStream.Serialize(i64Value);
    aStream.Serialize(iValue1);
    aStream.Serialize(iValue2);
}

void STRU_CRS_CL_NOTIFY_5386_ID::Serialize(CByteStream& aStream)
{
    aStream.Serialize(i64UserId);
    // On reading, a negative count becomes 0 with no items. Items take 8 + 4 + 4 = 16 bytes: a
    // count of 3 with 40 bytes left gives two whole items and a third with only i64Value filled.
    SerialList(aStream, sCount, vecItems, 1);
}

void STRU_NOTIFY_5388_ITEM::Serialize(CByteStream& aStream)
{
    aStream.Serialize(i64Value);
    aStream.Serialize(iValue1);
    aStream.Serialize(iValue2);
    aStream.Serialize(iValue3);
}

void STRU_CRS_CL_NOTIFY_5388_ID::Serialize(CByteStream& aStream)
{
    aStream.Serialize(i64UserId);
    SerialList(aStream, sCount, vecItems, 1);
}

void STRU_TEXT_PAIR::Serialize(CByteStream& aStream)
{
    aStream.Text(szKey, sizeof(szKey));
    aStream.Text(szValue, sizeof(szValue));
}

// SerialList expects each count right before its items, so it cannot walk this layout. When
// writing, the counts go out as they are set while the loops stop at the list sizes, so set both
// counts to the sizes first.
void STRU_CRS_CL_TEXT_PAIR_LISTS_ID::Serialize(CByteStream& aStream)
{
    aStream.Text(szTitle, sizeof(szTitle));
    aStream.Serialize(wCount1);
    aStream.Serialize(wCount2);
    if (aStream.IsWrite()) {
        for (size_t i = 0; i < wCount1 && i < vecList1.size(); ++i) vecList1[i].Serialize(aStream);
        for (size_t i = 0; i < wCount2 && i < vecList2.size(); ++i) vecList2[i].Serialize(aStream);
        return;
    }
    // Each pair takes at least its two text counts.
    auto readList = [&](uint16_t& arCount, std::vector<STRU_TEXT_PAIR>& arList) {
        // Measured anew for each list: the second one gets only the bytes the first has left. A
        // wCount2 of 500 with 60 bytes left is cut to 60 pairs.
        const size_t iRoom = size_t(std::max(aStream.GetRemaining(), 0));
        arList.resize(std::min<size_t>(arCount, iRoom));
        for (auto& pair : arList) pair.Serialize(aStream);
        arCount = uint16_t(arList.size());
    };
    readList(wCount1, vecList1);
    readList(wCount2, vecList2);
}

void STRU_CRS_CL_TEMPLATED_BROADCAST_ID::Serialize(CByteStream& aStream)
{
    aStream.Serialize(iLocationId);
    aStream.Text(szContent, sizeof(szContent));
    aStream.Serialize(iTemplateId);
}

void STRU_CRS_CL_NOTIFY_5533_ID::Serialize(CByteStream& aStream)
{
    aStream.Serialize(i64Value);
    aStream.Serialize(iValue);
}

// Zero has a meaning in both leading bytes: a record that ends after byType reads byNewUser as 0,
// a new user.
void STRU_CRS_CL_PEER_NOTICE_ID::Serialize(CByteStream& aStream)
{
    aStream.Serialize(byType);
    aStream.Serialize(byNewUser);
    aStream.Serialize(i64UserId);
    aStream.Serialize(iValue1);
    aStream.Serialize(iValue2);
    aStream.Serialize(iValue3);
}

void STRU_SMALL_ITEM::Serialize(CByteStream& aStream)
{
    aStream.Serialize(byValue1);
    aStream.Serialize(byValue2);
    aStream.Serialize(iValue);
}

void STRU_CRS_CL_SMALL_ITEM_LIST_ID::Serialize(CByteStream& aStream)
{
    aStream.Serialize(i64UserId);
    aStream.Serialize(byValue);
    // An item takes 1 + 1 + 4 = 6 bytes. A count of 10 with 13 bytes left still gives 10 items:
    // two whole, one with only byValue1, seven zeros. A negative count reads as 0.
    SerialList(aStream, iCount, vecItems, 1);
}
