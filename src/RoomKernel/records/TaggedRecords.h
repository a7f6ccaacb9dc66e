// The records a newer room server sends and takes in the extensible form:
// fixed fields with 32-bit counted texts, per-item lengths and tags in the
// user lists, and a trailing extension block of tagged values that readers
// skip. The gift list is written on the requesting thread; the others are
// read by the dispatcher on the network thread.
#pragma once

#include <cstdint>

#include "RoomKernel/records/CTagWriter.h"
#include "RoomKernel/records/RoomRecordId.h"

// 5586, send a list of gifts (out). The texts go out as counted texts of
// capacity 256 and 41; their arrays keep one byte more for the terminator.
struct STRU_CL_CRS_SEND_GIFT_LIST {
    enum { GIFT_NAME_CAPACITY = 256, NOTE_CAPACITY = 41 };
    uint16_t wId = RECORD_ID_SEND_GIFT_LIST;
    int64_t i64UserId = 0;
    int64_t i64ToUserId = 0;
    int32_t iGiftId = 0;
    char szGiftName[GIFT_NAME_CAPACITY + 1] = {};
    int32_t iCount = 0;
    uint8_t byFlag = 0;
    char szNote[NOTE_CAPACITY + 1] = {};

    // The whole record with an empty extension block.
    void Pack(CTagWriter& aWriter) const;
};

// 5587, gift notice (in).
struct STRU_CL_CRS_GIFT_NOTIFY_EX {
    uint16_t wId = RECORD_ID_GIFT_NOTICE_TAGGED;
    int64_t i64FromUserId = 0;
    int64_t i64ToUserId = 0;
    int32_t iGiftId = 0;
    char szGiftName[256] = {};
    int32_t iUseCount = 0;
    int32_t iPackMark = 0;
    int32_t iPackBeginNumber = 0;
    int32_t iPackUseNumber = 0;
    int32_t iReceiverCount = 0;
    char szFromName[37] = {};
    char szToName[37] = {};
    uint8_t bySecret = 0;
    char szGreetings[41] = {};

    // True when every field and the extension block lay inside the record.
    bool Unpack(const uint8_t* apData, uint32_t aiLen);
};

// 5588, fireworks (in).
struct STRU_CL_CRS_FIREWORKS_EX {
    uint16_t wId = RECORD_ID_FIREWORKS_TAGGED;
    int64_t i64UserId = 0;
    char szUserName[37] = {};
    int32_t iGiftId = 0;
    int32_t iCount = 0;
    int64_t i64GainPoints = 0;
    char szText[41] = {};

    bool Unpack(const uint8_t* apData, uint32_t aiLen);
};

// 5589, gift notice with award data (in).
struct STRU_CL_CRS_GIFT_AWARD_EX {
    uint16_t wId = RECORD_ID_GIFT_AWARD_NOTICE_TAGGED;
    int64_t i64FromUserId = 0;
    char szFromName[37] = {};
    int64_t i64ToUserId = 0;
    char szToName[37] = {};
    int32_t iGiftId = 0;
    char szGiftName[256] = {};
    int32_t aiValue1[2] = {};
    char szText1[31] = {};
    int32_t aiValue2[2] = {};
    int16_t sValue3 = 0;
    int32_t aiValue4[2] = {};
    uint8_t abyFlag[10] = {};
    char szText2[41] = {};

    bool Unpack(const uint8_t* apData, uint32_t aiLen);
};

// One user of 5590: fields 1 to 5 are bytes, 6 to 9 int32, 10 a list.
struct STRU_USER_DATA_EX_ITEM {
    enum { MAX_LIST = 16 };
    int64_t i64UserId = 0;
    uint8_t abyValue[5] = {};
    int32_t aiValue[4] = {};
    uint32_t iListCount = 0;
    int64_t ai64List[MAX_LIST] = {};
};

// 5590, user records in their large form (in).
struct STRU_CL_CRS_USER_DATA_EX {
    enum { MAX_ITEMS = 100 };
    uint16_t wId = RECORD_ID_USER_RECORDS_LARGE;
    uint8_t byIsLast = 0;
    int32_t iCount = 0;  // items kept, at most MAX_ITEMS
    STRU_USER_DATA_EX_ITEM aItems[MAX_ITEMS] = {};

    bool Unpack(const uint8_t* apData, uint32_t aiLen);
};

// One user of 5591.
struct STRU_USER_ENTER_EX_ITEM {
    int64_t i64UserId = 0;
    char szNickName[37] = {};
    int16_t sPhotoNumber = 0;
    int32_t iPower = 0;
    uint8_t byUserState = 0;
    uint8_t byVoiceState = 0;
};

// 5591, user records in their small form (in).
struct STRU_CL_CRS_USER_ENTER_EX {
    enum { MAX_ITEMS = 150, MAX_SCHEMA = 32 };
    uint16_t wId = RECORD_ID_USER_RECORDS_SMALL;
    uint8_t byIsLast = 0;
    int32_t iCount = 0;  // items kept, at most MAX_ITEMS
    uint32_t iSchemaCount = 0;
    uint8_t abySchema[MAX_SCHEMA] = {};
    STRU_USER_ENTER_EX_ITEM aItems[MAX_ITEMS] = {};

    bool Unpack(const uint8_t* apData, uint32_t aiLen);
};
