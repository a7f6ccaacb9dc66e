// The records of the base requests (login, chat, flowers, hidden state, user
// management, room state and property, broadcasts, user information). Those
// the server also sends with the same layout (5360, 5363, 5383, 5384, 5408,
// 5410, 5554) are read with the same walk. Plain structures on the stack of
// the requesting thread, or of the network thread when received.
#pragma once

#include <cstdint>
#include <vector>

#include "RoomKernel/base/pack/CByteStream.h"
#include "RoomKernel/records/RoomRecordId.h"

// 5335, a visitor asks for an identity.
struct STRU_CL_CRS_VISITOR_LOGIN_ID {
    static constexpr uint16_t RECORD_ID = RECORD_ID_VISITOR_LOGIN;
    char szVersion[11];

    void Serialize(CByteStream& aStream) { aStream.Text(szVersion, sizeof(szVersion)); }
};

// One attribute of the room login: type, length, and a text bounded by length + 1.
struct STRU_LOGIN_ATTRIBUTE {
    int32_t iType;
    int32_t iLength;
    const char* pText;  // written only; null for an empty text

    void Serialize(CByteStream& aStream);
};

// 5372, the live-room login.
struct STRU_CL_CRS_ROOM_LOGIN_ID {
    static constexpr uint16_t RECORD_ID = RECORD_ID_ROOM_LOGIN;
    enum { ATTRIBUTE_COUNT = 17 };

    char szVersion[11];
    int32_t iRoomId;
    int64_t i64UserId;
    char szAccount[37];
    uint16_t wPhotoNum;
    char szPassword[129];
    uint8_t byProductId;
    int32_t iFlag;
    char szDigest[33];
    uint8_t byZero;
    uint8_t byAttributeCount;
    int64_t i64AnchorId;  // on the wire only when above 0
    STRU_LOGIN_ATTRIBUTE aAttributes[ATTRIBUTE_COUNT];

    void Serialize(CByteStream& aStream);  // written only
};

// 5408, a flower (both ways).
struct STRU_CL_CRS_FLOWER_ID {
    static constexpr uint16_t RECORD_ID = RECORD_ID_FLOWER;
    int32_t iZero;
    int64_t i64ToUserId;
    int64_t i64FromUserId;
    uint8_t byZero;
    int32_t iFlowerIndex;

    void Serialize(CByteStream& aStream);
};

// 5383, a chat line (both ways): an envelope around a body whose content
// length the receiver derives from the body length.
struct STRU_CL_CRS_CHAT_LINE_ID {
    static constexpr uint16_t RECORD_ID = RECORD_ID_CHAT_LINE;
    enum { MAX_TEXT = 1025, BODY_FIXED = 21 };

    int32_t iRoomId;
    int64_t i64Target;
    uint16_t wBodyLength;
    uint16_t wMoodLength;
    char szMood[MAX_TEXT + 1];
    uint16_t wControlLength;
    char szControl[MAX_TEXT + 1];
    uint16_t wContentLength;  // not on the wire
    char szContent[MAX_TEXT + 1];
    int64_t i64FromUserId;
    int64_t i64ToUserId;
    uint8_t byChatType;
    int64_t i64Sender;

    void Serialize(CByteStream& aStream);
};

// 5363, hidden-state change (both ways).
struct STRU_CL_CRS_HIDDEN_STATE_ID {
    static constexpr uint16_t RECORD_ID = RECORD_ID_HIDDEN_STATE_CHANGE;
    int64_t i64UserId;
    uint8_t byKind;
    uint8_t byState;

    void Serialize(CByteStream& aStream);
};

// 5551, manage a user.
struct STRU_CL_CRS_MANAGE_USER_ID {
    static constexpr uint16_t RECORD_ID = RECORD_ID_MANAGE_USER;
    int64_t i64UserId;
    uint8_t byType;
    int64_t i64TargetUserId;
    int32_t iValue;
    char szText[257];

    void Serialize(CByteStream& aStream);
};

// 5385 and 5387: the own user id only.
template <uint16_t ID>
struct STRU_CL_CRS_USER_QUERY {
    static constexpr uint16_t RECORD_ID = ID;
    int64_t i64UserId;

    void Serialize(CByteStream& aStream) { aStream.Serialize(i64UserId); }
};
using STRU_CL_CRS_QUERY_5385_ID = STRU_CL_CRS_USER_QUERY<RECORD_ID_QUERY_5385>;
using STRU_CL_CRS_QUERY_5387_ID = STRU_CL_CRS_USER_QUERY<RECORD_ID_QUERY_5387>;

// 5410, room state change (both ways).
struct STRU_CL_CRS_ROOM_STATE_ID {
    static constexpr uint16_t RECORD_ID = RECORD_ID_ROOM_STATE_CHANGE;
    enum { MAX_EXTRA = 256 };
    int64_t i64UserId;
    int32_t iRoomId;
    int16_t sPropertyType;
    int32_t iValue;
    uint16_t wExtraLength;
    uint8_t szExtra[MAX_EXTRA];

    void Serialize(CByteStream& aStream);
};

// 5360, room broadcast text (both ways): the text with its terminating zero.
struct STRU_CL_CRS_BROADCAST_ID {
    static constexpr uint16_t RECORD_ID = RECORD_ID_ROOM_BROADCAST_TEXT;
    enum { MAX_TEXT = 513 };
    int64_t i64UserId;
    uint16_t wLength;
    char szText[MAX_TEXT + 1];

    void Serialize(CByteStream& aStream);
};

// 5377 room property change; 5378 reports it with the same layout.
struct STRU_CL_CRS_ROOM_PROPERTY_ID {
    static constexpr uint16_t RECORD_ID = RECORD_ID_ROOM_PROPERTY_CHANGE;
    int64_t i64UserId;
    char szTopic[513];
    char szSalutatory[513];
    char szPassword[129];
    uint8_t byLocked;

    void Serialize(CByteStream& aStream);
};

// 5384, general notice to a user (both ways).
struct STRU_CL_CRS_GENERAL_NOTICE_ID {
    static constexpr uint16_t RECORD_ID = RECORD_ID_GENERAL_NOTICE;
    enum { BODY_FIXED = 18, MAX_EXTRA = 1025 };
    int32_t iRoomId;
    int64_t i64Target;
    uint16_t wBodyLength;
    int64_t i64FromUserId;
    int64_t i64ToUserId;
    uint16_t wType;
    uint8_t szExtra[MAX_EXTRA];
    int64_t i64Sender;

    void Serialize(CByteStream& aStream);
};

// 5554, user information (both ways).
struct STRU_USER_INFO_ENTRY {
    uint8_t byType;
    char szText[201];

    void Serialize(CByteStream& aStream)
    {
        aStream.Serialize(byType);
        aStream.Text(szText, sizeof(szText));
    }
};

struct STRU_CL_CRS_USER_INFO_ID {
    static constexpr uint16_t RECORD_ID = RECORD_ID_USER_INFO_RECORDS;
    int64_t i64UserId;
    uint8_t byCount;
    std::vector<STRU_USER_INFO_ENTRY> vecEntries;

    void Serialize(CByteStream& aStream);
};
