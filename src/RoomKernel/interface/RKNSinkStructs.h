// The plain arrays and small records that the receive dispatcher builds for
// the sinks. Each lives only during one sink call on the kernel's network
// thread: a sink copies what it keeps. Texts are zero-terminated byte strings
// in the server's encoding; integers are native.
#pragma once

#include <cstdint>

// A user of the live-room lists (records 5652 and 5653).
struct RKN_LIVESHOW_STRU_USER_INFO {
    int64_t i64UserId;
    const char* pszName;       // the user id in decimal when the record's name is empty
    uint16_t wPhotoNum;
    int32_t iUserLevelBase;
    int32_t iUserLevel;
    int32_t iAnchorLevelBase;
    int32_t iAnchorLevel;
    uint8_t byRobot;
    int32_t iState;
    int32_t iPower;
    int32_t iLoginSource;
    uint16_t wSex;
};
typedef RKN_LIVESHOW_STRU_USER_INFO* PRKN_LIVESHOW_STRU_USER_INFO;

struct RKN_STRU_AUDIO_INFO {
    uint8_t byCodec;
    int32_t iSampleRate;
    uint16_t wKbps;
    uint8_t byChannels;
    uint8_t byBits;
    uint32_t iChannelId;
};

struct RKN_STRU_VIDEO_INFO {
    uint8_t byCodec;
    uint8_t byFrameRate;
    uint16_t wWidth;
    uint16_t wHeight;
    uint16_t wBitCount;
    uint32_t iChannelId;
};

// A speaker of record 5415.
struct RKN_STRU_SPEAKER_INFO {
    int64_t i64DstUserId;
    int64_t i64SpeakerId;
    uint8_t byMicIndex;
    uint8_t byHasAudio;
    uint8_t byHasVideo;
    RKN_STRU_AUDIO_INFO oAudio;
    RKN_STRU_VIDEO_INFO oVideo;
};
typedef RKN_STRU_SPEAKER_INFO* PRKN_STRU_SPEAKER_INFO;

// A media server of record 5541.
struct RKN_STRU_AVS_INFO {
    const char* pszName;
    uint32_t iIp;     // first dotted number in the top byte
    uint16_t wPort;
};
typedef RKN_STRU_AVS_INFO* PRKN_STRU_AVS_INFO;

// One award of record 5535.
struct RKN_STRU_AWARD_EXTRA_DATA {
    int32_t iCount;
    int32_t iTimes;
    int32_t iPoints;
    int32_t iValue;
};
typedef RKN_STRU_AWARD_EXTRA_DATA* PRKN_STRU_AWARD_EXTRA_DATA;

struct RKN_STRU_AUDIO_CONFIG {
    uint8_t byCodec;
    int32_t iSampleRate;
    uint16_t wKbps;
    uint8_t byChannels;
    uint8_t byBits;
};

struct RKN_STRU_VIDEO_CONFIG {
    uint8_t byCodec;
    uint8_t bySize;
    uint32_t iBandwidth;
    uint8_t byFps;
};

// A mic of the JSON mic lists (records 5635 and 5637).
struct RKN_STRU_QX_CL_CRS_MIC_INFO_JSON {
    int16_t sType;
    int16_t sMicIndex;
    uint8_t bySupportVideo;
    RKN_STRU_AUDIO_CONFIG oAudio;
    RKN_STRU_VIDEO_CONFIG oVideo;
    int16_t sMicState;
    int16_t sTimeLen;
    int16_t sTimeLen2;
    int64_t i64ManagerId;
    int64_t i64SpeakTime;
};
typedef RKN_STRU_QX_CL_CRS_MIC_INFO_JSON* PRKN_STRU_QX_CL_CRS_MIC_INFO_JSON;

// A mic of the older mic list (record 5413), without its kind byte.
struct RKN_STRU_MIC_ITEM {
    uint8_t byMicIndex;
    uint8_t bySupportVideo;
    RKN_STRU_AUDIO_CONFIG oAudio;
    RKN_STRU_VIDEO_CONFIG oVideo;
    uint16_t wMicState;
    uint16_t wTimeLen;
    int64_t i64ManagerId;
    int32_t iSpeakTime;
};

// A user of records 5519 and 5520.
struct RKN_STRU_USER_RECORD {
    int64_t i64UserId;
    const char* pszName;       // the user id in decimal when the record's name is empty
    uint16_t wPhotoNum;
    uint8_t byKind;
    int32_t iState;            // the state word
    int32_t iValue;
    uint8_t byExtra;           // always 1 for 5519
    uint8_t byStateTop;        // the top byte of the state word
    uint8_t byVisitor;         // state AND 12 equals 8
};
typedef RKN_STRU_USER_RECORD* PRKN_STRU_USER_RECORD;

// Items of the answers 5386 and 5388.
struct RKN_STRU_NOTIFY_5386_ITEM {
    int64_t i64Value;
    int32_t iValue1;
    int32_t iValue2;
};

struct RKN_STRU_NOTIFY_5388_ITEM {
    int64_t i64Value;
    int32_t iValue1;
    int32_t iValue2;
    int32_t iValue3;
};

// Record 5554 as the sink sees it.
struct RKN_STRU_USER_INFO_ITEM {
    uint8_t byType;
    const char* pszText;       // at most 200 bytes
};

struct RKN_STRU_USER_INFO_CHANGED {
    int64_t i64UserId;
    uint8_t byCount;
    RKN_STRU_USER_INFO_ITEM* pItems;
};

// Record 5543 as the sink sees it.
struct RKN_STRU_SMALL_ITEM {
    uint8_t byValue1;
    uint8_t byValue2;
    int32_t iValue;
};

struct RKN_STRU_SMALL_ITEM_LIST {
    int64_t i64UserId;
    int32_t iValue;
    int32_t iCount;
    RKN_STRU_SMALL_ITEM* pItems;
};

// A user of record 5590.
struct RKN_STRU_USER_DATA_EX_SUB {
    uint8_t byValue1;
    uint8_t byValue2;
    int32_t iValue;
};

struct RKN_STRU_USER_DATA_EX {
    int64_t i64UserId;
    uint8_t abyValue[5];
    int64_t i64Value1;
    int64_t i64Value2;
    uint32_t iSubCount;
    RKN_STRU_USER_DATA_EX_SUB* pSubs;
};

// A user of record 5591.
struct RKN_STRU_USER_ENTER {
    int64_t i64UserId;
    char szName[37];
    uint16_t wPhotoNum;
    int32_t iPower;
    uint8_t byUserState;
    uint8_t byVoiceState;
};

// An entry of the pull-address list (record 5661).
struct RKN_STRU_PULL_URL {
    uint8_t byMicIndex;
    const char* pszUrl;        // at most 257 bytes
};

// Element types of a few media sinks and the records some sinks receive
// whole are defined with their readers under RoomKernel/records; the sinks
// only pass pointers to them.
struct RKN_STRU_NOTIFY_5512_ITEM;               // 5512
struct RKN_STRU_APPLY_WATCH_VIP;                // 5562
struct RKN_STRU_VIP_WATCHER;                    // 5564

struct STRU_CRS_CL_TEXT_PAIR_LISTS_ID;          // 5424
template <uint16_t ID>
struct STRU_CL_CRS_TWO_IDS;                     // 5330, 5333
struct STRU_CRS_CL_GIFT_NOTIFY_5528_ID;         // 5528
struct STRU_CL_CRS_GIFT_AWARD_EX;               // 5589
struct STRU_CL_CRS_LOUDSPEAKER_ID;              // 5530
struct STRU_CRS_CL_LOUDSPEAKER_EX_ID;           // 5451
struct STRU_CRS_CL_MONEY_CHANGE_JSON;           // 5648
