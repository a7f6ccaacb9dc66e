// Message ids of the account server's records: the first LE16 of every
// record, and the two-byte prefix of a datagram (the id of the last request).
#pragma once

#include <cstdint>

enum EAccountRecordId : uint16_t {
    OREC_REDIRECT_RS = 1,
    OREC_LOGIN_RQ = 102,
    OREC_LOGIN_RS = 103,
    OREC_LOGIN_RS_104 = 104,
    OREC_LOGIN_RS_105 = 105,
    OREC_USER_STATE = 401,
    OREC_KEEP_ALIVE_RQ = 500,
    OREC_KEEP_ALIVE_RS = 501,
    OREC_GET_USER_VALUE_RQ = 603,
    OREC_USER_VALUE_RS = 604,
    OREC_GET_USER_INFO_RQ = 605,
    OREC_USER_INFO_RS = 606,
    OREC_GET_STORE_ROOM_RQ = 801,
    OREC_STORE_ROOM_LIST_RS = 802,
    OREC_STORE_ROOM = 901,
    OREC_CHG_USER_INFO_RS = 902,
    OREC_CHG_USER_INFO_RQ = 903,
};
