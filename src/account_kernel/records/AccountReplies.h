// The reply records the account server sends (401 and 901 are in
// AccountRequests.h), fields in wire order after the message id. Decoded
// from outside bytes: every field is bound-checked and lists hold only the
// entries the bytes can carry. Plain data, any thread.
#pragma once

#include <cstdint>
#include <vector>

#include "account_kernel/records/AccountRecordId.h"
#include "account_kernel/records/OPackSerializer.h"

// 1: the server redirects the client to another server.
struct STRU_OREDIRECT_RS {
    uint16_t wMsgId = OREC_REDIRECT_RS;
    int64_t i64UserId = 0;
    uint8_t byReserved = 0;
    uint8_t aServerIp[4] = {};   // network order: aServerIp[0] is the first number
    uint16_t wServerPort = 0;
    void Code(OPackSerializer& s);
};

// 103, 104 and 105: login result.
struct STRU_OLOGIN_RS {
    enum { RESULT_SUCCESS = 1 };
    uint16_t wMsgId = OREC_LOGIN_RS;
    uint8_t byReserved = 0;
    uint8_t byResult = 0;
    int64_t i64UserId = 0;
    uint32_t dwSession = 0;
    char szFailReason[256] = {};
    uint8_t byNewUser = 0;
    uint8_t byReserved2 = 0;
    char szToken[33] = {};
    void Code(OPackSerializer& s);
};

// 501: keep-alive answer; only its arrival counts.
struct STRU_OKEEP_ALIVE_RS {
    uint16_t wMsgId = OREC_KEEP_ALIVE_RS;
    void Code(OPackSerializer& s);
};

// One service's value in record 604.
struct STRU_OUSER_VALUE_ITEM {
    enum { MIN_WIRE_SIZE = 6 };
    uint8_t byServiceType = 0;
    uint8_t byLevel = 0;
    uint32_t dwGrowValue = 0;
    void Code(OPackSerializer& s);
};

// 604: user values.
struct STRU_OUSER_VALUE_RS {
    uint16_t wMsgId = OREC_USER_VALUE_RS;
    int64_t i64UserId = 0;
    uint32_t dwValueSum = 0;
    uint16_t wCount = 0;
    std::vector<STRU_OUSER_VALUE_ITEM> vecEntries;
    void Code(OPackSerializer& s);
};

// 606: user information.
struct STRU_OUSER_INFO_RS {
    uint16_t wMsgId = OREC_USER_INFO_RS;
    int64_t i64UserId = 0;
    char szNickName[21] = {};
    uint16_t wPhotoNum = 0;
    uint8_t bySex = 0;
    uint32_t dwOnlineTime = 0;
    uint16_t wBirthYear = 0;
    uint8_t byBirthMonth = 0;
    uint8_t byBirthDay = 0;
    uint8_t byCountry = 0;
    char szProvince[21] = {};
    char szCity[21] = {};
    char szIntro[401] = {};
    char szMood[401] = {};
    char szBloodType[21] = {};
    void Code(OPackSerializer& s);
};

// One stored room of record 802: name first, then id.
struct STRU_OSTORE_ROOM_ITEM {
    enum { MIN_WIRE_SIZE = 6 };
    char szRoomName[41] = {};
    uint32_t dwRoomId = 0;
    void Code(OPackSerializer& s);
};

// 802: stored rooms; the list counts only with result 1.
struct STRU_OSTORE_ROOM_LIST_RS {
    enum { RESULT_VALID = 1 };
    uint16_t wMsgId = OREC_STORE_ROOM_LIST_RS;
    uint8_t byResult = 0;
    uint8_t byCount = 0;
    std::vector<STRU_OSTORE_ROOM_ITEM> vecRooms;
    void Code(OPackSerializer& s);
};

// 902: result of a profile change.
struct STRU_OCHG_USER_INFO_RS {
    uint16_t wMsgId = OREC_CHG_USER_INFO_RS;
    int64_t i64UserId = 0;
    uint8_t byResult = 0;
    uint8_t byOption = 0;
    void Code(OPackSerializer& s);
};
