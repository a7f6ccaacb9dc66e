// The mic and media records of the room protocol: the requests the media
// kernel sends (on the host's thread) and the notices the dispatcher reads
// (on the network thread), with the audio and video descriptions they nest.
// Each record walks its fields in both directions; lists never take more
// items than the bytes left can hold.
#pragma once

#include <cstdint>
#include <vector>

#include "RoomKernel/base/pack/CByteStream.h"
#include "RoomKernel/interface/RKNSinkStructs.h"
#include "RoomKernel/records/RoomRecord.h"
#include "RoomKernel/records/RoomRecordId.h"

// The nested descriptions are the ones the sinks receive; their walks:
inline void Serialize(CByteStream& s, RKN_STRU_AUDIO_INFO& a)
{
    s.Serialize(a.byCodec);
    s.Serialize(a.iSampleRate);
    s.Serialize(a.wKbps);
    s.Serialize(a.byChannels);
    s.Serialize(a.byBits);
    s.Serialize(a.iChannelId);
}

inline void Serialize(CByteStream& s, RKN_STRU_VIDEO_INFO& v)
{
    s.Serialize(v.byCodec);
    s.Serialize(v.byFrameRate);
    s.Serialize(v.wWidth);
    s.Serialize(v.wHeight);
    s.Serialize(v.wBitCount);  // the room client sends 24
    s.Serialize(v.iChannelId);
}

inline void Serialize(CByteStream& s, RKN_STRU_AUDIO_CONFIG& a)
{
    s.Serialize(a.byCodec);
    s.Serialize(a.iSampleRate);
    s.Serialize(a.wKbps);
    s.Serialize(a.byChannels);
    s.Serialize(a.byBits);
}

inline void Serialize(CByteStream& s, RKN_STRU_VIDEO_CONFIG& v)
{
    s.Serialize(v.byCodec);
    s.Serialize(v.bySize);
    s.Serialize(v.iBandwidth);
    s.Serialize(v.byFps);
}

// What the media sink receives of 5512, 5562 and 5564: one entry each.
struct RKN_STRU_NOTIFY_5512_ITEM {
    int64_t i64Value1;
    int64_t i64Value2;
};

struct RKN_STRU_APPLY_WATCH_VIP {
    int64_t i64UserId;
    int64_t i64VipUserId;
};

struct RKN_STRU_VIP_WATCHER {
    int64_t i64UserId;
    int64_t i64WatcherUserId;
};

// One speaker of 5415. An item whose speaker id is 0 ends after it; the
// audio and video follow only when their flags are set.
struct STRU_SPEAKER_ITEM {
    enum { MIN_WIRE_LEN = 17 };
    int64_t i64DstUserId;
    uint8_t byMicIndex;
    int64_t i64SpeakerId;
    uint8_t byHasAudio;
    RKN_STRU_AUDIO_INFO oAudio;
    uint8_t byHasVideo;
    RKN_STRU_VIDEO_INFO oVideo;

    void Serialize(CByteStream& s)
    {
        s.Serialize(i64DstUserId);
        s.Serialize(byMicIndex);
        s.Serialize(i64SpeakerId);
        if (i64SpeakerId == 0) return;
        s.Serialize(byHasAudio);
        if (byHasAudio != 0) ::Serialize(s, oAudio);
        s.Serialize(byHasVideo);
        if (byHasVideo != 0) ::Serialize(s, oVideo);
    }
};

// One mic of the older mic list 5413. A kind-2 item carries only its kind
// and mic index.
struct STRU_MIC_ITEM {
    enum { MIN_WIRE_LEN = 2 };
    uint8_t byKind;
    uint8_t byMicIndex;
    uint8_t bySupportVideo;
    RKN_STRU_AUDIO_CONFIG oAudio;
    RKN_STRU_VIDEO_CONFIG oVideo;
    uint16_t wMicState;
    uint16_t wTimeLen;
    int64_t i64ManagerId;
    int32_t iSpeakTime;

    void Serialize(CByteStream& s)
    {
        s.Serialize(byKind);
        s.Serialize(byMicIndex);
        if (byKind == 2) return;
        s.Serialize(bySupportVideo);
        ::Serialize(s, oAudio);
        if (bySupportVideo != 0) ::Serialize(s, oVideo);
        s.Serialize(wMicState);
        s.Serialize(wTimeLen);
        s.Serialize(i64ManagerId);
        s.Serialize(iSpeakTime);
    }
};

// One media server of 5541.
struct STRU_AVS_ITEM {
    enum { MIN_WIRE_LEN = 8 };
    char szName[51];
    uint32_t iIp;  // as the system's address-to-text conversion takes it
    uint16_t wPort;

    void Serialize(CByteStream& s)
    {
        s.Text(szName, sizeof(szName));
        s.Serialize(iIp);
        s.Serialize(wPort);
    }
};

// Records of one own user id and nothing else: 5340 apply for a mic, 5347
// stop speaking.
template <uint16_t ID>
struct STRU_CL_CRS_USER_ONLY {
    static constexpr uint16_t RECORD_ID = ID;
    int64_t i64UserId;
    void Serialize(CByteStream& s) { s.Serialize(i64UserId); }
};
using STRU_CL_CRS_APPLY_MIC_ID = STRU_CL_CRS_USER_ONLY<RECORD_ID_APPLY_MIC>;
using STRU_CL_CRS_STOP_SPEAK_ID = STRU_CL_CRS_USER_ONLY<RECORD_ID_STOP_SPEAKING>;

// Records of two 64-bit fields, the sender first and a target user or a
// value second: 5330 and 5333 both ways, 5331 out, 5562 both ways, 5349 and
// 5564 in.
template <uint16_t ID>
struct STRU_CL_CRS_TWO_IDS {
    static constexpr uint16_t RECORD_ID = ID;
    int64_t i64UserId;
    int64_t i64Value;
    void Serialize(CByteStream& s)
    {
        s.Serialize(i64UserId);
        s.Serialize(i64Value);
    }
};
using STRU_CL_CRS_MEDIA_REQUEST_A_ID = STRU_CL_CRS_TWO_IDS<RECORD_ID_MEDIA_REQUEST_A>;
using STRU_CL_CRS_MEDIA_REQUEST_B_ID = STRU_CL_CRS_TWO_IDS<RECORD_ID_MEDIA_REQUEST_B>;
using STRU_CL_CRS_MEDIA_REQUEST_C_ID = STRU_CL_CRS_TWO_IDS<RECORD_ID_MEDIA_REQUEST_C>;
using STRU_CL_CRS_APPLY_WATCH_VIP_ID = STRU_CL_CRS_TWO_IDS<RECORD_ID_APPLY_WATCH_VIP_MIC>;
using STRU_CRS_CL_GIVE_MIC_ID = STRU_CL_CRS_TWO_IDS<RECORD_ID_MIC_GIVEN>;
using STRU_CRS_CL_VIP_CANCEL_WATCHING_ID = STRU_CL_CRS_TWO_IDS<RECORD_ID_VIP_WATCHER_STOPPED>;

// 5418, manage a mic: 8 + 2 + 8 + 1 field bytes.
struct STRU_CL_CRS_MANAGE_MIC_ID {
    static constexpr uint16_t RECORD_ID = RECORD_ID_MANAGE_MIC;
    int64_t i64UserId;
    int16_t sType;
    int64_t i64TargetUserId;
    uint8_t byMicIndex;
    void Serialize(CByteStream& s)
    {
        s.Serialize(i64UserId);
        s.Serialize(sType);
        s.Serialize(i64TargetUserId);
        s.Serialize(byMicIndex);
    }
};

// 5355, insert into the mic order.
struct STRU_CL_CRS_INSERT_MIC_ORDER_ID {
    static constexpr uint16_t RECORD_ID = RECORD_ID_INSERT_MIC_ORDER;
    int64_t i64UserId;
    int64_t i64TargetUserId;
    uint8_t byPosition;
    void Serialize(CByteStream& s)
    {
        s.Serialize(i64UserId);
        s.Serialize(i64TargetUserId);
        s.Serialize(byPosition);
    }
};

// 5353 mic time request and 5354 mic time changed: one layout.
template <uint16_t ID>
struct STRU_MIC_TIME {
    static constexpr uint16_t RECORD_ID = ID;
    int64_t i64UserId;
    uint8_t byMinutes;
    uint8_t byMicIndex;
    void Serialize(CByteStream& s)
    {
        s.Serialize(i64UserId);
        s.Serialize(byMinutes);
        s.Serialize(byMicIndex);
    }
};
using STRU_CL_CRS_MIC_TIME_ID = STRU_MIC_TIME<RECORD_ID_MIC_TIME_REQUEST>;
using STRU_CRS_CL_MIC_TIME_CHANGED_ID = STRU_MIC_TIME<RECORD_ID_MIC_TIME_CHANGED>;

// 5420, mic state change, both ways.
struct STRU_CL_CRS_MIC_STATE_ID {
    static constexpr uint16_t RECORD_ID = RECORD_ID_MIC_STATE_CHANGE;
    int64_t i64UserId;
    uint8_t byMicIndex;
    int16_t sType;
    int16_t sState;
    void Serialize(CByteStream& s)
    {
        s.Serialize(i64UserId);
        s.Serialize(byMicIndex);
        s.Serialize(sType);
        s.Serialize(sState);
    }
};

// 5421, three byte values.
struct STRU_CL_CRS_MIC_REQUEST_5421_ID {
    static constexpr uint16_t RECORD_ID = RECORD_ID_MIC_REQUEST_5421;
    int64_t i64UserId;
    uint8_t abyValue[3];
    void Serialize(CByteStream& s)
    {
        s.Serialize(i64UserId);
        for (auto& v : abyValue) s.Serialize(v);
    }
};

// 5411: the argument, not the own user id, is its only field.
struct STRU_CL_CRS_MEDIA_REQUEST_5411_ID {
    static constexpr uint16_t RECORD_ID = RECORD_ID_MEDIA_REQUEST_5411;
    int64_t i64Value;
    void Serialize(CByteStream& s) { s.Serialize(i64Value); }
};

// 5403.
struct STRU_CL_CRS_MIC_REQUEST_5403_ID {
    static constexpr uint16_t RECORD_ID = RECORD_ID_MIC_REQUEST_5403;
    int64_t i64UserId;
    int16_t sValue;
    uint8_t byValue;
    void Serialize(CByteStream& s)
    {
        s.Serialize(i64UserId);
        s.Serialize(sValue);
        s.Serialize(byValue);
    }
};

// 5542, media-server request.
struct STRU_CL_CRS_MEDIA_SERVER_REQUEST_ID {
    static constexpr uint16_t RECORD_ID = RECORD_ID_MEDIA_SERVER_REQUEST;
    int64_t i64UserId;
    int32_t iValue;
    int16_t sValue;
    void Serialize(CByteStream& s)
    {
        s.Serialize(i64UserId);
        s.Serialize(iValue);
        s.Serialize(sValue);
    }
};

// 5569, stop a VIP watcher.
struct STRU_CL_CRS_CLOSE_VIP_WATCHING_ID {
    static constexpr uint16_t RECORD_ID = RECORD_ID_STOP_VIP_WATCHER;
    int64_t i64UserId;
    int64_t i64WatcherUserId;
    uint8_t byMicIndex;
    void Serialize(CByteStream& s)
    {
        s.Serialize(i64UserId);
        s.Serialize(i64WatcherUserId);
        s.Serialize(byMicIndex);
    }
};

// 5415, speaker list, both ways.
struct STRU_CL_CRS_SPEAKER_LIST_ID {
    static constexpr uint16_t RECORD_ID = RECORD_ID_SPEAKER_LIST;
    uint8_t byCount;
    std::vector<STRU_SPEAKER_ITEM> items;
    void Serialize(CByteStream& s) { SerialList(s, byCount, items, STRU_SPEAKER_ITEM::MIN_WIRE_LEN); }
};

// 5332, answer to 5331.
struct STRU_CRS_CL_MEDIA_REQUEST_B_RS_ID {
    static constexpr uint16_t RECORD_ID = RECORD_ID_MEDIA_REQUEST_B_ANSWER;
    uint8_t byValue;
    int64_t i64Value1;
    int64_t i64Value2;
    void Serialize(CByteStream& s)
    {
        s.Serialize(byValue);
        s.Serialize(i64Value1);
        s.Serialize(i64Value2);
    }
};

// 5341, apply-mic answer: the low byte of the result is the mic index.
struct STRU_CRS_CL_APPLY_MIC_RS_ID {
    static constexpr uint16_t RECORD_ID = RECORD_ID_APPLY_MIC_ANSWER;
    int64_t i64UserId;
    int16_t sResult;
    void Serialize(CByteStream& s)
    {
        s.Serialize(i64UserId);
        s.Serialize(sResult);
    }
};

// 5348, the mic order list.
struct STRU_CRS_CL_MIC_ORDER_LIST_ID {
    static constexpr uint16_t RECORD_ID = RECORD_ID_MIC_ORDER_LIST;
    uint8_t byCount;
    std::vector<int64_t> userIds;
    void Serialize(CByteStream& s)
    {
        SerialList(s, byCount, userIds, 8, [](CByteStream& st, int64_t& id) { st.Serialize(id); });
    }
};

// 5374 media notice.
struct STRU_CRS_CL_NOTIFY_5374_ID {
    static constexpr uint16_t RECORD_ID = RECORD_ID_MEDIA_NOTICE_5374;
    int64_t i64Value;
    uint8_t byValue;
    void Serialize(CByteStream& s)
    {
        s.Serialize(i64Value);
        s.Serialize(byValue);
    }
};

// 5412, answer to 5411.
struct STRU_CRS_CL_NOTIFY_5412_ID {
    static constexpr uint16_t RECORD_ID = RECORD_ID_MEDIA_REQUEST_5411_ANSWER;
    int64_t i64Value;
    int32_t iValue;
    void Serialize(CByteStream& s)
    {
        s.Serialize(i64Value);
        s.Serialize(iValue);
    }
};

// 5413, the mic list in its older form.
struct STRU_CRS_CL_MIC_LIST_ID {
    static constexpr uint16_t RECORD_ID = RECORD_ID_MIC_LIST_OLD;
    uint16_t wCount;
    std::vector<STRU_MIC_ITEM> items;
    void Serialize(CByteStream& s) { SerialList(s, wCount, items, STRU_MIC_ITEM::MIN_WIRE_LEN); }
};

// 5414, begin speaking.
struct STRU_CRS_CL_BEGIN_SPEAK_ID {
    static constexpr uint16_t RECORD_ID = RECORD_ID_BEGIN_SPEAKING;
    uint8_t byMicIndex;
    int64_t i64UserId;
    void Serialize(CByteStream& s)
    {
        s.Serialize(byMicIndex);
        s.Serialize(i64UserId);
    }
};

// 5419, a mic managed for a user.
struct STRU_CRS_CL_MIC_MANAGED_ID {
    static constexpr uint16_t RECORD_ID = RECORD_ID_MIC_MANAGED;
    int64_t i64UserId;
    int16_t sType;
    uint8_t byMicIndex;
    int64_t i64TargetUserId;
    void Serialize(CByteStream& s)
    {
        s.Serialize(i64UserId);
        s.Serialize(sType);
        s.Serialize(byMicIndex);
        s.Serialize(i64TargetUserId);
    }
};

// 5512 media notice; the sink receives its two values as one entry.
struct STRU_CRS_CL_NOTIFY_5512_ID {
    static constexpr uint16_t RECORD_ID = RECORD_ID_MEDIA_NOTICE_5512;
    RKN_STRU_NOTIFY_5512_ITEM oItem;
    uint8_t byValue;
    void Serialize(CByteStream& s)
    {
        s.Serialize(oItem.i64Value1);
        s.Serialize(oItem.i64Value2);
        s.Serialize(byValue);
    }
};

// 5541, the media servers of the room.
struct STRU_CRS_CL_AVS_LIST_ID {
    static constexpr uint16_t RECORD_ID = RECORD_ID_MEDIA_SERVER_LIST;
    int32_t iType;
    uint16_t wCount;
    std::vector<STRU_AVS_ITEM> items;
    void Serialize(CByteStream& s)
    {
        s.Serialize(iType);
        SerialList(s, wCount, items, STRU_AVS_ITEM::MIN_WIRE_LEN);
    }
};

// 5561 media notice.
struct STRU_CRS_CL_NOTIFY_5561_ID {
    static constexpr uint16_t RECORD_ID = RECORD_ID_MEDIA_NOTICE_5561;
    int64_t i64UserId;
    uint8_t byValue1;
    uint8_t byValue2;
    void Serialize(CByteStream& s)
    {
        s.Serialize(i64UserId);
        s.Serialize(byValue1);
        s.Serialize(byValue2);
    }
};

// 5563, answer to a request to watch a VIP mic.
struct STRU_CRS_CL_APPLY_WATCH_VIP_RS_ID {
    static constexpr uint16_t RECORD_ID = RECORD_ID_WATCH_VIP_MIC_ANSWER;
    int64_t i64UserId;
    int64_t i64SpeakerId;
    uint8_t byMicIndex;
    uint8_t byResult;
    void Serialize(CByteStream& s)
    {
        s.Serialize(i64UserId);
        s.Serialize(i64SpeakerId);
        s.Serialize(byMicIndex);
        s.Serialize(byResult);
    }
};
