// The room notices that arrive as one JSON object after the record id and a
// uint16 length: anchor login result, broadcast figures, likes, stream URLs,
// live-room users, levels, awards, gift notices and the JSON mic lists. Each
// Unpack answers 1 when the text parsed, -1 when it did not (the record is
// then dropped), 0 for a record too short to carry a text. Keys are matched
// without regard to case; numbers are read exactly and a value outside its
// field's range counts as absent. Run by the dispatcher on the network thread.
#pragma once

#include <cstdint>
#include <vector>

#include "RoomKernel/interface/RKNSinkStructs.h"

// 5376, the anchor's own login result.
struct STRU_CRS_CL_LIVE_OWNER_LOGIN_RS_JSON {
    int64_t i64UserId;     // "uid"
    uint8_t byResult;      // "res"
    uint32_t dwAvsToken;   // "avstoken"
    char szReason[513];    // "reason"
    int32_t Unpack(const uint8_t* apData, int32_t aiLen);
};

// 5644, the broadcast figures, as texts.
struct STRU_CRS_CL_LIVE_DATA_JSON {
    char szAudience[51];   // "audience"
    char szMoney[51];      // "m"
    char szRelation[51];   // "relation"
    char szNewFans[51];    // "newfans"
    int32_t Unpack(const uint8_t* apData, int32_t aiLen);
};

// 5645, a like.
struct STRU_CRS_CL_LIKE_JSON {
    int64_t i64UserId;     // "uid"
    int32_t Unpack(const uint8_t* apData, int32_t aiLen);
};

// 5647, result of the anchor's room-ready request.
struct STRU_CRS_CL_OWNER_READY_RS_JSON {
    int32_t iResult;       // "ret", -1 when absent
    int32_t Unpack(const uint8_t* apData, int32_t aiLen);
};

// 5648, income total.
struct STRU_CRS_CL_MONEY_CHANGE_JSON {
    char szTotal[51];      // "atotal"
    int32_t Unpack(const uint8_t* apData, int32_t aiLen);
};

// 5649 push URL and 5650 pull URL, each with its mic index.
struct STRU_CRS_CL_VIDEO_URL_JSON {
    char szUrl[257];       // "url"
    uint8_t byMicIndex;    // "mid"
    int32_t Unpack(const uint8_t* apData, int32_t aiLen);
};

// 5651, intimacy value.
struct STRU_CRS_CL_INTIMACY_JSON {
    uint32_t dwValue;      // "val"
    int32_t Unpack(const uint8_t* apData, int32_t aiLen);
};

// One live-room user (items of 5652, and 5653 itself).
struct STRU_LIVESHOW_USER_INFO_JSON {
    int64_t i64UserId;     // "uid"
    int16_t sPhotoNumber;  // "pnum"
    char szName[37];       // "name"
    int32_t iUserLevelBase;    // "pl1"
    int32_t iUserLevel;        // "pl2"
    int32_t iAnchorLevelBase;  // "hl1"
    int32_t iAnchorLevel;      // "hl2"
    bool bRobot;           // "robot" equal to 1
    int32_t iState;        // "state"
    int32_t iPower;        // "power"
    int32_t iLoginSource;  // "lgsource"
    int16_t sSex;          // "sex"
};

// 5652, the live-room user list ("ulist").
struct STRU_CRS_CL_LIVE_USER_LIST_JSON {
    std::vector<STRU_LIVESHOW_USER_INFO_JSON> users;
    int32_t Unpack(const uint8_t* apData, int32_t aiLen);
};

// 5653, one user entered.
struct STRU_CRS_CL_LIVE_USER_ENTER_JSON {
    STRU_LIVESHOW_USER_INFO_JSON user;
    int32_t Unpack(const uint8_t* apData, int32_t aiLen);
};

// 5655, a user's level or experience changed.
struct STRU_CRS_CL_LEVEL_EXP_CHANGE_JSON {
    int64_t i64UserId;     // "uid"
    char szName[37];       // "name"
    int32_t iBase;         // "base", 1 when absent
    int32_t iLevel;        // "level"
    int64_t i64Exp;        // "exp"
    int16_t sType;         // "type", 1 when absent
    int16_t sEffect;       // "effect"
    int32_t Unpack(const uint8_t* apData, int32_t aiLen);
};

// 5661, pull URLs per mic ("vurls").
struct STRU_PULL_URL_ITEM_JSON {
    char szUrl[257];       // "url"
    uint8_t byMicIndex;    // "mid"
};
struct STRU_CRS_CL_PULL_URL_LIST_JSON {
    std::vector<STRU_PULL_URL_ITEM_JSON> urls;
    int32_t Unpack(const uint8_t* apData, int32_t aiLen);
};

// 5642, room broadcast texts ("msg").
struct STRU_ROOM_BROADCAST_ITEM_JSON {
    char szContent[2049];  // "content"
};
struct STRU_CRS_CL_ROOM_BROADCAST_JSON {
    std::vector<STRU_ROOM_BROADCAST_ITEM_JSON> messages;
    int32_t Unpack(const uint8_t* apData, int32_t aiLen);
};

// 5662, an award with the balance.
struct STRU_CRS_CL_AWARD_PROP_JSON {
    int64_t i64FromUserId;  // "srcuid"
    char szFromName[37];    // "nickname"
    int64_t i64ToUserId;    // "destuid"
    char szToName[37];      // "destnickname"
    int32_t iPropId;        // "propid"
    char szPropName[37];    // "propname"
    int32_t iTimes;         // "times"
    char szTotalBalance[37];  // "totalBalance"
    char szPrizeValue[37];    // "prizeval"
    int32_t Unpack(const uint8_t* apData, int32_t aiLen);
};

// 5640, gift notice with its type: every key is required; a record missing
// one fills nothing and answers -1.
struct STRU_CRS_CL_OFFLINE_GIFT_NOTIFY_JSON {
    int64_t i64FromUserId;   // "u_id"
    int64_t i64ToUserId;     // "d_id"
    int32_t iGiftId;         // "c_id"
    char szGiftName[256];    // "c_nm"
    int32_t iUseCount;       // "u_ct"
    int32_t iReceiverCount;  // "r_ct"
    int32_t iPackMark;       // "p_mk"
    int32_t iPackBeginNumber;  // "p_bn"
    int32_t iPackUseNumber;    // "p_um"
    char szFromName[37];     // "u_nm"
    char szToName[37];       // "d_nm"
    int32_t iSecret;         // "st"
    char szGreetings[41];    // "grt"
    int32_t iGiftType;       // "ty"
    int32_t Unpack(const uint8_t* apData, int32_t aiLen);
};

// 5635 (long keys) and 5637 (short keys): the mics and three room values.
struct STRU_QX_CL_CRS_MIC_INFO_LIST_ID_JSON {
    uint16_t wMicCount;       // "mn", never more than the mics decoded
    std::vector<RKN_STRU_QX_CL_CRS_MIC_INFO_JSON> mics;  // the sink's elements  // "min"
    int32_t iSpeakerRoom;     // "spRoom" / "sr"
    int32_t iSpeaker;         // "sp" / "s"
    int32_t iVipExp;          // "vipExp" / "v", 3 when absent
    int32_t UnpackLong(const uint8_t* apData, int32_t aiLen);
    int32_t UnpackShort(const uint8_t* apData, int32_t aiLen);
};
