// Room events whose handling is still to come: mics and speakers, gifts and
// awards, balance and levels, pushed messages and red packets. They arrive
// from the sinks and are dropped for now.
#include "room_service/VMRoomWebClientManager.h"

void VMRoomWebClientManager::OnMicOrderList(const int64_t*, uint16_t) {}
void VMRoomWebClientManager::OnMicItem(int32_t, bool, int32_t, int32_t, int32_t, int64_t, int64_t,
    const RKN_STRU_AUDIO_CONFIG&, const RKN_STRU_VIDEO_CONFIG&, int32_t)
{
}
void VMRoomWebClientManager::OnMicCount() {}
void VMRoomWebClientManager::OnDstUserID(int64_t, int64_t, int32_t, const RKN_STRU_VIDEO_INFO&,
    const RKN_STRU_AUDIO_INFO&)
{
}
void VMRoomWebClientManager::OnSpeakerList() {}
void VMRoomWebClientManager::OnApplyMicRs(uint8_t) {}
void VMRoomWebClientManager::OnBeginSpeak(uint8_t) {}
void VMRoomWebClientManager::OnMicTimeChanged(int64_t, int32_t, int32_t) {}
void VMRoomWebClientManager::OnManageMicStateNotify(int64_t, int32_t, int32_t, bool) {}
void VMRoomWebClientManager::OnAVSChangedType(int32_t, uint16_t, const RKN_STRU_AVS_INFO*) {}
void VMRoomWebClientManager::OnApplyWatchVipRS(int64_t, int64_t, int32_t, int32_t) {}
void VMRoomWebClientManager::OnVipCancleWatching(int64_t, int64_t) {}

void VMRoomWebClientManager::OnSendGiftResult(int32_t, int64_t, int32_t, const std::string&, int32_t) {}
void VMRoomWebClientManager::OnGiftNotifyWithFromId(int64_t, const std::optional<std::string>&, int64_t,
    const std::optional<std::string>&, int64_t, const std::string&, int32_t, int32_t, int32_t, int32_t, bool, bool)
{
}
void VMRoomWebClientManager::OnOffLineGiftNotifyWithFromId(int64_t, const std::optional<std::string>&, int64_t,
    const std::optional<std::string>&, int64_t, const std::string&, int32_t, int32_t, int32_t, int32_t, bool, bool,
    bool)
{
}
void VMRoomWebClientManager::OnBalanceNotify(int64_t) {}
void VMRoomWebClientManager::OnAwardBIGsurprise(const nlohmann::json&) {}
void VMRoomWebClientManager::OnAwardInfoPropList(const nlohmann::json&, int32_t, int64_t, const std::string&, int32_t) {}
void VMRoomWebClientManager::OnAwardPropInfo(int32_t, int64_t, const std::string&, int32_t, int32_t, int32_t, int32_t) {}
void VMRoomWebClientManager::OnAwardPropInfoPropList(const nlohmann::json&, int64_t, const std::string&, int32_t) {}
void VMRoomWebClientManager::OnFireWorksNotify(int64_t, const std::string&, int32_t, int32_t, int64_t) {}
void VMRoomWebClientManager::OnSendLikeNotify(int64_t) {}
void VMRoomWebClientManager::OnLiveZovuMoneyChageNotify(const std::string&) {}
void VMRoomWebClientManager::OnLiveZovuLevelExpChangeNotify(int32_t, int64_t, const std::string&, int32_t, int32_t,
    int64_t, int32_t)
{
}
void VMRoomWebClientManager::OnMpsNotifyWithData(const std::optional<std::string>&) {}
void VMRoomWebClientManager::examineHongBao() {}
