/*
 * Lays out the base records field by field on a CByteStream. One walk serves both directions for
 * the records that are also received, so the order of the calls is the wire layout, and changing
 * it changes what is sent as well as what is understood. A length is always walked before the
 * bytes it counts, because reading needs it by then. Where a body length covers several fields,
 * the walk derives the size of the variable part from it.
 */
#include "RoomKernel/records/BaseRecords.h"

#include <cstring>

#include "RoomKernel/records/RoomRecord.h"

void STRU_LOGIN_ATTRIBUTE::Serialize(CByteStream& aStream)
{
    aStream.Serialize(iType);
    aStream.Serialize(iLength);
    // The text's bound is its length field plus one.
    char szEmpty[1] = { 0 };
    // Text takes a writable pointer, hence the cast. A null text is replaced by the local empty
    // one, so the attribute still has its text field on the wire.
    char* p = pText != nullptr ? const_cast<char*>(pText) : szEmpty;
    aStream.Text(p, uint32_t(iLength) + 1);
}

void STRU_CL_CRS_ROOM_LOGIN_ID::Serialize(CByteStream& aStream)
{
    aStream.Text(szVersion, sizeof(szVersion));
    aStream.Serialize(iRoomId);
    aStream.Serialize(i64UserId);
    aStream.Text(szAccount, sizeof(szAccount));
    aStream.Serialize(wPhotoNum);
    aStream.Text(szPassword, sizeof(szPassword));
    aStream.Serialize(byProductId);
    aStream.Serialize(iFlag);
    aStream.Text(szDigest, sizeof(szDigest));
    aStream.Serialize(byZero);
    aStream.Serialize(byAttributeCount);
    // At 0 or below, the eight bytes are left out and the attributes follow the count directly.
    if (i64AnchorId > 0) aStream.Serialize(i64AnchorId);
    // The count has already gone out as given, so the caller must keep it at 17 or less. The
    // second test keeps the loop inside the array.
    for (uint8_t i = 0; i < byAttributeCount && i < ATTRIBUTE_COUNT; ++i) aAttributes[i].Serialize(aStream);
}

void STRU_CL_CRS_FLOWER_ID::Serialize(CByteStream& aStream)
{
    aStream.Serialize(iZero);
    // The receiver goes before the sender here, the reverse of the chat line and the general
    // notice.
    aStream.Serialize(i64ToUserId);
    aStream.Serialize(i64FromUserId);
    aStream.Serialize(byZero);
    aStream.Serialize(iFlowerIndex);
}

void STRU_CL_CRS_CHAT_LINE_ID::Serialize(CByteStream& aStream)
{
    aStream.Serialize(iRoomId);
    aStream.Serialize(i64Target);
    aStream.Serialize(wBodyLength);
    aStream.Serialize(wMoodLength);
    aStream.Bytes(szMood, wMoodLength, MAX_TEXT);
    aStream.Serialize(wControlLength);
    aStream.Bytes(szControl, wControlLength, MAX_TEXT);
    if (!aStream.IsWrite()) {
        // BODY_FIXED is the 21 bytes of the two inner lengths (2 + 2), the two user ids (8 + 8)
        // and the chat type (1); i64Sender lies outside the body. A body of 40 with a mood of 4
        // and a control of 5 leaves 10 for the content. The signed type lets a shortfall show as a
        // negative number instead of wrapping.
        const int32_t iContent = int32_t(wBodyLength) - int32_t(wControlLength) - int32_t(wMoodLength) - BODY_FIXED;
        // A body shorter than what it declares around the content is not a chat line.
        if (iContent < 0) {
            aStream.SetBroken();
            return;
        }
        wContentLength = uint16_t(iContent);
    }
    // When writing, wContentLength comes from the caller and has to agree with wBodyLength, as the
    // receiver sees only the latter.
    aStream.Bytes(szContent, wContentLength, MAX_TEXT);
    aStream.Serialize(i64FromUserId);
    aStream.Serialize(i64ToUserId);
    aStream.Serialize(byChatType);
    aStream.Serialize(i64Sender);
}

void STRU_CL_CRS_HIDDEN_STATE_ID::Serialize(CByteStream& aStream)
{
    aStream.Serialize(i64UserId);
    aStream.Serialize(byKind);
    aStream.Serialize(byState);
}

void STRU_CL_CRS_MANAGE_USER_ID::Serialize(CByteStream& aStream)
{
    aStream.Serialize(i64UserId);
    aStream.Serialize(byType);
    aStream.Serialize(i64TargetUserId);
    aStream.Serialize(iValue);
    aStream.Text(szText, sizeof(szText));
}

void STRU_CL_CRS_ROOM_STATE_ID::Serialize(CByteStream& aStream)
{
    aStream.Serialize(i64UserId);
    aStream.Serialize(iRoomId);
    aStream.Serialize(sPropertyType);
    aStream.Serialize(iValue);
    aStream.Serialize(wExtraLength);
    aStream.Bytes(szExtra, wExtraLength, MAX_EXTRA);
}

void STRU_CL_CRS_BROADCAST_ID::Serialize(CByteStream& aStream)
{
    aStream.Serialize(i64UserId);
    aStream.Serialize(wLength);
    aStream.Bytes(szText, wLength, MAX_TEXT);
}

void STRU_CL_CRS_ROOM_PROPERTY_ID::Serialize(CByteStream& aStream)
{
    aStream.Serialize(i64UserId);
    aStream.Text(szTopic, sizeof(szTopic));
    aStream.Text(szSalutatory, sizeof(szSalutatory));
    aStream.Text(szPassword, sizeof(szPassword));
    aStream.Serialize(byLocked);
}

void STRU_CL_CRS_GENERAL_NOTICE_ID::Serialize(CByteStream& aStream)
{
    aStream.Serialize(iRoomId);
    aStream.Serialize(i64Target);
    aStream.Serialize(wBodyLength);
    aStream.Serialize(i64FromUserId);
    aStream.Serialize(i64ToUserId);
    aStream.Serialize(wType);
    // The fixed 18 bytes are the two user ids and the type, so a body of 30 leaves 12 extra bytes.
    // Below 18 the difference would be negative and turn into a huge unsigned count.
    if (wBodyLength < BODY_FIXED) {
        if (!aStream.IsWrite()) aStream.SetBroken();
        return;
    }
    aStream.Bytes(szExtra, uint32_t(wBodyLength - BODY_FIXED), MAX_EXTRA);
    aStream.Serialize(i64Sender);
}

void STRU_CL_CRS_USER_INFO_ID::Serialize(CByteStream& aStream)
{
    aStream.Serialize(i64UserId);
    SerialList(aStream, byCount, vecEntries, 1);
}
