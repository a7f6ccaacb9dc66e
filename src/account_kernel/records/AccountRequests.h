// The request records the account kernel sends, fields in wire order after
// the message id; each Code writes or reads the whole record through an
// OPackSerializer. Records 401 and 901 travel both ways with one coder.
// Plain data, any thread.
#pragma once

#include <cstdint>
#include <vector>

#include "account_kernel/records/AccountRecordId.h"
#include "account_kernel/records/OPackSerializer.h"

// 102: login. Fields 6 to 8 exist from version 21, field 9 from version 22;
// every login carries version 34, so the device identifier goes out six times.
struct STRU_OLOGIN_RQ {
    enum { RECORD_VERSION = 34, DEVICE_ID_COPIES = 5 };
    uint16_t wMsgId = OREC_LOGIN_RQ;
    char szUserName[51] = {};
    uint8_t byVersion = RECORD_VERSION;
    char szPassword[81] = {};      // the password digest text
    char szDeviceId[81] = {};
    char szClientVersion[21] = {};
    char szReserved[51] = {};
    char szChannel[21] = {};
    uint8_t byGuest = 0;
    uint32_t dwProductNum = 0;
    char aszDeviceIdCopies[DEVICE_ID_COPIES][81] = {};

    // Field 4 and its five copies.
    void SetDeviceId(const char* apText);
    void Code(OPackSerializer& s);
};

// 500: keep-alive.
struct STRU_OKEEP_ALIVE_RQ {
    uint16_t wMsgId = OREC_KEEP_ALIVE_RQ;
    int64_t i64UserId = 0;
    uint32_t dwSession = 0;
    void Code(OPackSerializer& s);
};

// 603: user-value query.
struct STRU_OGET_USER_VALUE_RQ {
    uint16_t wMsgId = OREC_GET_USER_VALUE_RQ;
    uint8_t byServiceType = 0;
    int64_t i64UserId = 0;
    uint32_t dwSession = 0;
    void Code(OPackSerializer& s);
};

// 605: user-information query.
struct STRU_OGET_USER_INFO_RQ {
    uint16_t wMsgId = OREC_GET_USER_INFO_RQ;
    int64_t i64UserId = 0;
    uint32_t dwSession = 0;
    void Code(OPackSerializer& s);
};

// 801: stored-room list query; the session value comes first here.
struct STRU_OGET_STORE_ROOM_RQ {
    uint16_t wMsgId = OREC_GET_STORE_ROOM_RQ;
    uint32_t dwSession = 0;
    int64_t i64UserId = 0;
    void Code(OPackSerializer& s);
};

// One changed profile field of record 903.
struct STRU_OUSER_INFO_ITEM {
    enum { MIN_WIRE_SIZE = 3 };
    uint8_t byType = 0;
    char szValue[201] = {};
    void Code(OPackSerializer& s);
};

// 903: change of profile. Past the 1025 bytes a sender packs into, items no
// longer fit while the count still names them: the packer reports it.
struct STRU_OCHG_USER_INFO_RQ {
    enum { TRAILING_BYTE = 8 };
    uint16_t wMsgId = OREC_CHG_USER_INFO_RQ;
    int64_t i64UserId = 0;
    uint32_t dwSession = 0;
    uint8_t byItemCount = 0;
    std::vector<STRU_OUSER_INFO_ITEM> vecItems;
    uint8_t byTrailing = TRAILING_BYTE;
    void Code(OPackSerializer& s);
};

// 401: change of user state, and the server's status change. New state 0
// means the user leaves (or, received, was logged out by another login).
struct STRU_OUSER_STATE {
    uint16_t wMsgId = OREC_USER_STATE;
    int64_t i64UserId = 0;
    uint8_t byState = 0;
    uint8_t byNewState = 0;
    uint32_t dwSession = 0;
    void Code(OPackSerializer& s);
};

// 901: store (1) or remove (2) a room; the reply holds 11 or 12.
struct STRU_OSTORE_ROOM {
    enum { OP_STORE = 1, OP_REMOVE = 2, OP_STORED = 11, OP_REMOVED = 12 };
    uint16_t wMsgId = OREC_STORE_ROOM;
    uint32_t dwSession = 0;
    int64_t i64UserId = 0;
    uint8_t byOperation = 0;
    uint32_t dwRoomId = 0;
    char szRoomName[41] = {};
    void Code(OPackSerializer& s);
};
