// The gift, balance, award and loudspeaker records of the room protocol: the
// requests the value-added kernel sends (on the host's thread) and the
// notices the dispatcher reads (on the network thread). Lists of awards are
// taken only when all their items lie inside the record.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "RoomKernel/base/pack/CByteStream.h"
#include "RoomKernel/interface/RKNSinkStructs.h"
#include "RoomKernel/records/RoomRecord.h"
#include "RoomKernel/records/RoomRecordId.h"

// The body a loudspeaker line shares with a chat line: mood, control and
// content texts (the content's length is what the body length leaves), the
// two user ids and the chat type. Texts are read zero-terminated.
struct STRU_CHAT_BODY {
    enum { MAX_TEXT = 1025, FIXED_LEN = 21 };
    uint16_t wMoodLen;
    char szMood[MAX_TEXT + 1];
    uint16_t wControlLen;
    char szControl[MAX_TEXT + 1];
    uint16_t wContentLen;  // not on the wire
    char szContent[MAX_TEXT + 1];
    int64_t i64FromUserId;
    int64_t i64ToUserId;
    uint8_t byChatType;

    // The body length the three texts make.
    uint16_t GetBodyLength() const { return uint16_t(FIXED_LEN + wMoodLen + wControlLen + wContentLen); }
    void Serialize(CByteStream& s, uint16_t awBodyLength);
};

// 5523, send a gift.
struct STRU_CL_CRS_SEND_GIFT_ID {
    static constexpr uint16_t RECORD_ID = RECORD_ID_SEND_GIFT;
    int64_t i64UserId;
    int64_t i64ToUserId;
    int32_t iGiftId;
    char szGiftName[256];
    int32_t iCount;
    void Serialize(CByteStream& s)
    {
        s.Serialize(i64UserId);
        s.Serialize(i64ToUserId);
        s.Serialize(iGiftId);
        s.Text(szGiftName, sizeof(szGiftName));
        s.Serialize(iCount);
    }
};

// 5524, the result of a gift sent.
struct STRU_CRS_CL_SEND_GIFT_RS_ID {
    static constexpr uint16_t RECORD_ID = RECORD_ID_SEND_GIFT_RESULT;
    uint8_t byResult;
    int64_t i64UserId;
    int64_t i64ToUserId;
    int32_t iGiftId;
    char szGiftName[256];
    int32_t iCount;
    int32_t iValue;
    void Serialize(CByteStream& s)
    {
        s.Serialize(byResult);
        s.Serialize(i64UserId);
        s.Serialize(i64ToUserId);
        s.Serialize(iGiftId);
        s.Text(szGiftName, sizeof(szGiftName));
        s.Serialize(iCount);
        s.Serialize(iValue);
    }
};

// 5525, gift notice.
struct STRU_CRS_CL_GIFT_NOTIFY_ID {
    static constexpr uint16_t RECORD_ID = RECORD_ID_GIFT_NOTICE;
    int64_t i64FromUserId;
    int64_t i64ToUserId;
    int32_t iGiftId;
    char szGiftName[256];
    int32_t iUseCount;
    int32_t iPackMark;
    int32_t iPackBeginNumber;
    int32_t iPackUseNumber;
    int32_t iReceiverCount;
    char szText1[37];
    char szText2[37];
    void Serialize(CByteStream& s)
    {
        s.Serialize(i64FromUserId);
        s.Serialize(i64ToUserId);
        s.Serialize(iGiftId);
        s.Text(szGiftName, sizeof(szGiftName));
        s.Serialize(iUseCount);
        s.Serialize(iPackMark);
        s.Serialize(iPackBeginNumber);
        s.Serialize(iPackUseNumber);
        s.Serialize(iReceiverCount);
        s.Text(szText1, sizeof(szText1));
        s.Text(szText2, sizeof(szText2));
    }
};

// 5528, gift notice with names and flags.
struct STRU_CRS_CL_GIFT_NOTIFY_5528_ID {
    static constexpr uint16_t RECORD_ID = RECORD_ID_GIFT_NOTICE_NAMES;
    int64_t i64FromUserId;
    char szFromName[256];
    int64_t i64ToUserId;
    char szToName[256];
    int32_t iGiftId;
    char szGiftName[256];
    int32_t aiValue1[2];
    char szText[256];
    int32_t aiValue2[2];
    int16_t sValue3;
    int32_t aiValue4[2];
    uint8_t abyFlag[10];
    int32_t aiValue5[2];
    void Serialize(CByteStream& s)
    {
        s.Serialize(i64FromUserId);
        s.Text(szFromName, sizeof(szFromName));
        s.Serialize(i64ToUserId);
        s.Text(szToName, sizeof(szToName));
        s.Serialize(iGiftId);
        s.Text(szGiftName, sizeof(szGiftName));
        for (auto& v : aiValue1) s.Serialize(v);
        s.Text(szText, sizeof(szText));
        for (auto& v : aiValue2) s.Serialize(v);
        s.Serialize(sValue3);
        for (auto& v : aiValue4) s.Serialize(v);
        for (auto& v : abyFlag) s.Serialize(v);
        for (auto& v : aiValue5) s.Serialize(v);
    }
};

// 5529, balance.
struct STRU_CRS_CL_BALANCE_ID {
    static constexpr uint16_t RECORD_ID = RECORD_ID_BALANCE;
    int64_t i64UserId;
    int64_t i64Balance;
    uint8_t byValue1;
    int32_t iValue2;
    void Serialize(CByteStream& s)
    {
        s.Serialize(i64UserId);
        s.Serialize(i64Balance);
        s.Serialize(byValue1);
        s.Serialize(iValue2);
    }
};

// 5530, loudspeaker message, both ways: no extra text and no trailing sender.
struct STRU_CL_CRS_LOUDSPEAKER_ID {
    static constexpr uint16_t RECORD_ID = RECORD_ID_LOUDSPEAKER;
    int64_t i64UserId;
    char szName[37];
    int64_t i64SecondUserId;
    char szSecondName[37];
    uint8_t byType;
    uint8_t abyFlag[5];
    uint16_t wBodyLength;
    STRU_CHAT_BODY body;
    void Serialize(CByteStream& s)
    {
        s.Serialize(i64UserId);
        s.Text(szName, sizeof(szName));
        s.Serialize(i64SecondUserId);
        s.Text(szSecondName, sizeof(szSecondName));
        s.Serialize(byType);
        for (auto& v : abyFlag) s.Serialize(v);
        s.Serialize(wBodyLength);
        body.Serialize(s, wBodyLength);
    }
};

// 5531, one byte.
struct STRU_CRS_CL_NOTIFY_5531_ID {
    static constexpr uint16_t RECORD_ID = RECORD_ID_VALUE_ADDED_NOTICE_5531;
    uint8_t byValue;
    void Serialize(CByteStream& s) { s.Serialize(byValue); }
};

// One award of 5535 (the sink's element): 16 bytes, little-endian.
enum { AWARD_WIRE_LEN = 16 };
inline void Serialize(CByteStream& s, RKN_STRU_AWARD_EXTRA_DATA& a)
{
    s.Serialize(a.iCount);
    s.Serialize(a.iTimes);
    s.Serialize(a.iPoints);
    s.Serialize(a.iValue);
}

// A list whose int32 count is trusted only when all its items are inside
// the record: otherwise no items and a count of 0.
template <class T, class Walk>
void SerialWholeList(CByteStream& s, int32_t& aiCount, std::vector<T>& aItems, uint32_t aiItemLen, Walk aWalk)
{
    if (s.IsWrite()) {
        aiCount = int32_t(aItems.size());
        s.Serialize(aiCount);
        for (auto& item : aItems) aWalk(s, item);
        return;
    }
    aItems.clear();
    if (s.Serialize(aiCount) == 0 || aiCount <= 0
        || uint64_t(aiCount) * aiItemLen > uint64_t(std::max(s.GetRemaining(), 0))) {
        aiCount = 0;
        return;
    }
    aItems.resize(size_t(aiCount));
    for (auto& item : aItems) aWalk(s, item);
}

// 5535, award notice.
struct STRU_CRS_CL_AWARD_NOTIFY_ID {
    static constexpr uint16_t RECORD_ID = RECORD_ID_AWARD_NOTICE;
    int32_t iMark;
    int64_t i64UserId;
    char szUserName[37];
    int32_t iGiftId;
    int32_t iValue;
    int32_t iCount;
    std::vector<RKN_STRU_AWARD_EXTRA_DATA> items;
    void Serialize(CByteStream& s)
    {
        s.Serialize(iMark);
        s.Serialize(i64UserId);
        s.Text(szUserName, sizeof(szUserName));
        s.Serialize(iGiftId);
        s.Serialize(iValue);
        SerialWholeList(s, iCount, items, AWARD_WIRE_LEN,
                        [](CByteStream& st, RKN_STRU_AWARD_EXTRA_DATA& a) { ::Serialize(st, a); });
    }
};

// 5536, fireworks.
struct STRU_CRS_CL_FIREWORKS_ID {
    static constexpr uint16_t RECORD_ID = RECORD_ID_FIREWORKS;
    int64_t i64UserId;
    char szUserName[37];
    int32_t iGiftId;
    int32_t iCount;
    int64_t i64GainPoints;
    void Serialize(CByteStream& s)
    {
        s.Serialize(i64UserId);
        s.Text(szUserName, sizeof(szUserName));
        s.Serialize(iGiftId);
        s.Serialize(iCount);
        s.Serialize(i64GainPoints);
    }
};

// 5537, award information.
struct STRU_CRS_CL_AWARD_INFO_ID {
    static constexpr uint16_t RECORD_ID = RECORD_ID_AWARD_INFO;
    int32_t iValue1;
    int64_t i64UserId;
    char szUserName[37];
    int32_t iGiftId;
    int32_t iValue2;
    int32_t iCount;
    std::vector<int64_t> values;
    void Serialize(CByteStream& s)
    {
        s.Serialize(iValue1);
        s.Serialize(i64UserId);
        s.Text(szUserName, sizeof(szUserName));
        s.Serialize(iGiftId);
        s.Serialize(iValue2);
        SerialWholeList(s, iCount, values, 8, [](CByteStream& st, int64_t& v) { st.Serialize(v); });
    }
};

// 5451, loudspeaker message with an extra byte run.
struct STRU_CRS_CL_LOUDSPEAKER_EX_ID {
    static constexpr uint16_t RECORD_ID = RECORD_ID_LOUDSPEAKER_EXTRA;
    enum { MAX_EXTRA = 256 };
    int64_t i64UserId;
    char szName[37];
    int64_t i64SecondUserId;
    char szSecondName[37];
    uint8_t byType;
    uint8_t abyFlag[5];
    uint16_t wExtraLength;
    uint8_t abyExtra[MAX_EXTRA];
    uint16_t wBodyLength;
    STRU_CHAT_BODY body;
    void Serialize(CByteStream& s)
    {
        s.Serialize(i64UserId);
        s.Text(szName, sizeof(szName));
        s.Serialize(i64SecondUserId);
        s.Text(szSecondName, sizeof(szSecondName));
        s.Serialize(byType);
        for (auto& v : abyFlag) s.Serialize(v);
        s.Serialize(wExtraLength);
        s.Bytes(abyExtra, wExtraLength, MAX_EXTRA);
        s.Serialize(wBodyLength);
        body.Serialize(s, wBodyLength);
    }
};
