// The records the room server sends about the login, the room and its users,
// read by the receive dispatcher on the network thread. A record that ends
// early reads its missing fields as zeros; list counts are trusted only as far
// as the record's bytes go.
#pragma once

#include <cstdint>
#include <vector>

#include "RoomKernel/base/pack/CByteStream.h"
#include "RoomKernel/records/RoomRecordId.h"

// 5336, the identity the server gives a visitor.
struct STRU_CRS_CL_VISITOR_IDENTITY_ID {
    static constexpr uint16_t RECORD_ID = RECORD_ID_VISITOR_IDENTITY;
    int64_t i64UserId;
    char szNickName[37];
    uint16_t wPhotoNum;

    void Serialize(CByteStream& aStream);
};

// 5516, the login result.
struct STRU_CRS_CL_LOGIN_RESULT_ID {
    static constexpr uint16_t RECORD_ID = RECORD_ID_LOGIN_RESULT;
    uint32_t iToken;
    uint8_t byResultType;  // 0 success
    int32_t iValue1;
    int32_t iValue2;
    char szReason[257];
    char szText2[64];
    uint16_t wValue3;
    char szTopic[513];
    char szSalutatory[513];
    char szRoomPassword[129];
    char szText3[21];
    int32_t iRoomState;
    uint8_t byValue4;
    char szText4[257];
    int64_t i64RoomProperty;

    void Serialize(CByteStream& aStream);
};

// The user fields that 5519 and the items of 5520 share.
struct STRU_USER_RECORD_ITEM {
    int64_t i64UserId;
    char szName[37];
    uint16_t wPhotoNum;
    uint8_t byKind;
    int32_t iState;
    uint8_t byValue2;
    uint8_t byExtra;   // 5520 items only
    int32_t iValue3;
    char szText1[61];
    char szText2[41];
    char szText3[101];
    uint8_t byValue4;
    int32_t aiValues[5];
    uint8_t byValue5;
    char szText4[16];

    void Serialize(CByteStream& aStream, bool abListItem);
};

// 5519, one user record.
struct STRU_CRS_CL_USER_RECORD_ID {
    static constexpr uint16_t RECORD_ID = RECORD_ID_USER_RECORD;
    int32_t iValue1;
    STRU_USER_RECORD_ITEM oUser;

    void Serialize(CByteStream& aStream);
};

// 5520, a list of user records.
struct STRU_CRS_CL_USER_RECORD_LIST_ID {
    static constexpr uint16_t RECORD_ID = RECORD_ID_USER_RECORD_LIST;
    int32_t iValue;
    uint16_t wCount;
    std::vector<STRU_USER_RECORD_ITEM> vecUsers;

    void Serialize(CByteStream& aStream);
};

// 5382, a user left.
struct STRU_CRS_CL_USER_LEFT_ID {
    static constexpr uint16_t RECORD_ID = RECORD_ID_USER_LEFT;
    int32_t iValue;
    int64_t i64UserId;
    uint8_t byType;
    char szReason[501];

    void Serialize(CByteStream& aStream);
};

// 5362, the answer to a user-management request.
struct STRU_CRS_CL_MANAGE_USER_RESULT_ID {
    static constexpr uint16_t RECORD_ID = RECORD_ID_USER_MANAGEMENT_RESULT;
    uint8_t byResult;
    int64_t i64UserId;  // the requester
    uint8_t byType;
    int64_t i64TargetUserId;
    char szDescription[257];

    void Serialize(CByteStream& aStream);
};

// 5370, a manager acted on a user.
struct STRU_CRS_CL_USER_OPERATED_ID {
    static constexpr uint16_t RECORD_ID = RECORD_ID_USER_OPERATED;
    int64_t i64ManagerId;
    int64_t i64UserId;
    uint8_t byOperation;
    char szDescription[257];

    void Serialize(CByteStream& aStream);
};

// 5379, topic and salutatory changed (5378 has the layout of 5377).
struct STRU_CRS_CL_ROOM_TOPIC_ID {
    static constexpr uint16_t RECORD_ID = RECORD_ID_ROOM_PROPERTY_CHANGED_TOPIC;
    int64_t i64UserId;
    char szTopic[513];
    char szSalutatory[513];

    void Serialize(CByteStream& aStream);
};

// 5386 and 5388, the answers to 5385 and 5387.
struct STRU_NOTIFY_5386_ITEM {
    int64_t i64Value;
    int32_t iValue1;
    int32_t iValue2;

    void Serialize(CByteStream& aStream);
};

struct STRU_CRS_CL_NOTIFY_5386_ID {
    static constexpr uint16_t RECORD_ID = RECORD_ID_QUERY_5385_ANSWER;
    int64_t i64UserId;
    int16_t sCount;  // 0 or less: no items
    std::vector<STRU_NOTIFY_5386_ITEM> vecItems;

    void Serialize(CByteStream& aStream);
};

struct STRU_NOTIFY_5388_ITEM {
    int64_t i64Value;
    int32_t iValue1;
    int32_t iValue2;
    int32_t iValue3;

    void Serialize(CByteStream& aStream);
};

struct STRU_CRS_CL_NOTIFY_5388_ID {
    static constexpr uint16_t RECORD_ID = RECORD_ID_QUERY_5387_ANSWER;
    int64_t i64UserId;
    int16_t sCount;
    std::vector<STRU_NOTIFY_5388_ITEM> vecItems;

    void Serialize(CByteStream& aStream);
};

// 5424, two lists of text pairs whose counts both come first.
struct STRU_TEXT_PAIR {
    char szKey[41];
    char szValue[101];

    void Serialize(CByteStream& aStream);
};

struct STRU_CRS_CL_TEXT_PAIR_LISTS_ID {
    static constexpr uint16_t RECORD_ID = RECORD_ID_TEXT_PAIR_LISTS;
    char szTitle[51];
    uint16_t wCount1;
    uint16_t wCount2;
    std::vector<STRU_TEXT_PAIR> vecList1;
    std::vector<STRU_TEXT_PAIR> vecList2;

    void Serialize(CByteStream& aStream);
};

// 5443, a templated broadcast.
struct STRU_CRS_CL_TEMPLATED_BROADCAST_ID {
    static constexpr uint16_t RECORD_ID = RECORD_ID_TEMPLATED_BROADCAST;
    int32_t iLocationId;
    char szContent[1025];
    int32_t iTemplateId;

    void Serialize(CByteStream& aStream);
};

// 5533.
struct STRU_CRS_CL_NOTIFY_5533_ID {
    static constexpr uint16_t RECORD_ID = RECORD_ID_BASE_NOTICE_5533;
    int64_t i64Value;
    int32_t iValue;

    void Serialize(CByteStream& aStream);
};

// 5540, a peer, seller or type-1 notice.
struct STRU_CRS_CL_PEER_NOTICE_ID {
    static constexpr uint16_t RECORD_ID = RECORD_ID_PEER_NOTICE;
    enum { TYPE_PEER = 0, TYPE_ONE = 1, TYPE_SELLER = 2 };
    uint8_t byType;
    uint8_t byNewUser;  // 0 means a new user
    int64_t i64UserId;
    int32_t iValue1;
    int32_t iValue2;
    int32_t iValue3;

    void Serialize(CByteStream& aStream);
};

// 5543, a list of small items.
struct STRU_SMALL_ITEM {
    uint8_t byValue1;
    uint8_t byValue2;
    int32_t iValue;

    void Serialize(CByteStream& aStream);
};

struct STRU_CRS_CL_SMALL_ITEM_LIST_ID {
    static constexpr uint16_t RECORD_ID = RECORD_ID_SMALL_ITEM_LIST;
    int64_t i64UserId;
    uint8_t byValue;
    int32_t iCount;
    std::vector<STRU_SMALL_ITEM> vecItems;

    void Serialize(CByteStream& aStream);
};
