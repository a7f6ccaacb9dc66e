// The media sink (interface 200): the mic queue, the mic lists, the speakers,
// mic answers and notices, media servers and VIP watching. Each operation
// converts the kernel's values and calls the room client; the mic lists and
// the speaker list are walked here. Kernel thread, one call at a time;
// stateless. Every pointer argument is used only during the call.
#pragma once

#include "RoomKernel/interface/ISdkProcess.h"

class CMediaProcess : public IMediaProcess {
public:
    void OnMicOrderList(const int64_t* apUserIds, uint16_t awCount) override;
    void OnMicList(const RKN_STRU_MIC_ITEM* apMics, uint16_t awCount) override;
    void OnSpeakerList(PRKN_STRU_SPEAKER_INFO apSpeakers, uint16_t awCount) override;
    void OnApplyMicRs(uint8_t abyMicIndex) override;
    void OnBeginSpeak(uint8_t abyMicIndex) override;
    void OnGiveMic(int64_t ai64UserId1, int64_t ai64UserId2) override;
    void OnMicTimeChanged(int64_t ai64UserId, uint8_t abyMicIndex, uint8_t abyMinutes) override;
    void OnManageMicStateNotify(int64_t ai64UserId, uint8_t abyMicIndex, uint8_t abyType, bool abState) override;
    void OnAVSChanged(int32_t aiType, uint16_t awCount, PRKN_STRU_AVS_INFO apServers) override;
    void OnMicListJson(PRKN_STRU_QX_CL_CRS_MIC_INFO_JSON apMics, uint16_t awCount, int32_t aiSpRoom, int32_t aiSp,
                       int32_t aiVipExp) override;
    void OnMicListJson2015(PRKN_STRU_QX_CL_CRS_MIC_INFO_JSON apMics, uint16_t awCount, int32_t aiSr, int32_t aiS,
                           int32_t aiV) override;
    void OnApplyWatchVipRS(int64_t ai64UserId, int64_t ai64SpeakerId, uint8_t abyMicIndex,
                           uint8_t abyResult) override;
    void OnVipCancleWatching(const RKN_STRU_VIP_WATCHER* apWatchers, uint16_t awCount) override;
};
