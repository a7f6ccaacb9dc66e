// The room screen and the console, both hearing the room: when the console
// enters a room through the home tab, the live-room screen becomes the room
// client's one delegate, and this stands in its place, handing every event
// to that screen first and then to the console's printer. The screen answers
// what the client asks of its delegate (respondsToSelector, isKindOfClass).
// The entry's own success is printed by the driver, which watches the screen.
// It owns neither: a screen that has gone hears nothing. Called on the
// threads the delegate's header names for each event.
#pragma once

#include "model/VMRoomWebClientDelegate.h"

#include <memory>

class ConsoleRoomScreen;

class ConsoleRoomTee : public VMRoomWebClientDelegate {
public:
    ConsoleRoomTee(std::weak_ptr<VMRoomWebClientDelegate> screen, std::shared_ptr<ConsoleRoomScreen> console);

    // The screen this stands in for (null once it has gone).
    std::shared_ptr<VMRoomWebClientDelegate> screen() const { return m_screen.lock(); }

    bool respondsToSelector(std::string_view selector) const override;
    bool isKindOfClass(std::string_view className) const override;
    void OnstopSpeaker() override;
    void avsAndMicReady() override;
    void avsAuthFailed() override;
    void OnLiveZovuOwnerLoginSucceed(int64_t userId) override;
    void OnLiveZovuOwnerLoginFail(int64_t userId, int32_t error, const std::string& reason) override;
    void OnGetLiveZovuData(const std::string& audience, const std::string& money, const std::string& relation, const std::string& newfans) override;
    void OnLoginRoomSucc() override;
    void OnLoginRoomFailed(int32_t code, const std::optional<std::string>& reason) override;
    void OnNeedInputRoomPassword() override;
    void OnExceptionInfo(const std::string& info, int32_t type) override;
    void OnLiveZovuIntimacyNotify(uint32_t intimacy) override;
    void OnAwardPropInfo(const nlohmann::json& list) override;
    void OnAwardPropInfoGiftItem(const nlohmann::json& list, const std::shared_ptr<VMGiftItem>& gift) override;
    void OnAwardBIGsurpriseInfo(const nlohmann::json& info) override;
    void onAwardListBroadcast(const nlohmann::json& list, int64_t userId, const std::string& userName, int32_t giftId) override;
    void OnUserInfoRefresh(int64_t userId) override;
    void newUserEnterWithUser(const std::shared_ptr<VMUserItem>& user) override;
    void OnUserLeave(int64_t userId) override;
    void OnUserEnter(int64_t userId) override;
    void OnUserListRefresh() override;
    void OnManageUserResult(int64_t userId, int32_t type, const std::string& result) override;
    void OnUserHermitStateChanged(int64_t userId) override;
    void OnUserInfoChanged(const std::shared_ptr<VMUserItem>& user) override;
    void OnUserGeneralInfo(const Message& item, int32_t type) override;
    void OnUserBeOperatedNotify(int64_t managerId, int64_t userId, int32_t opType, const std::string& describe) override;
    void OnSellerNotify(int64_t userId, bool isNewUser) override;
    void OnPeerNotify() override;
    void OnApplicationWillEnterForeground() override;
    void OnSpeakerList() override;
    void OnMicList(const nlohmann::json& list) override;
    void OnMicOrderList() override;
    void OnAVSChangedType() override;
    void OnApplyMicRs(uint8_t micIndex) override;
    void OnBeginSpeak(uint8_t micIndex) override;
    void OnStopSpeak() override;
    void OnApplyWatchVipRS(int64_t userId, int64_t speakerId, int32_t micIndex, int32_t result) override;
    void OnVipCancleWatching(int64_t ownerId, int64_t watcherId) override;
    void OnCalcTRR(const std::shared_ptr<VMAVSInfoItem>& avsInfoItem) override;
    void OnBroadCast() override;
    void OnChatVerifyCode(const std::string& url) override;
    void OnLoudSpeakerNotify() override;
    void OnPublicChatNotify(Message item) override;
    void OnPrivateChatNotify(Message item) override;
    void OnLoudSpeakerMessageNotify(Message item) override;
    void OnLoudSpeakerResult(int32_t result, const std::string& reason) override;
    void OnSendChatResult(int32_t result) override;
    void OnFireWorksNotify(Message item) override;
    void OnBalanceNotify() override;
    void OnSendGiftResult(int32_t result) override;
    void savePhotosAlbumSuc(bool saved) override;
    void OnGiftExtension(const std::shared_ptr<VMGiftItem>& gift) override;
    void OnRunwayMessageNotify(Message item) override;
    void OnGetGiftListSuc() override;
    void OnSendLikeNotify(int64_t userId) override;
    void OnLiveZovuMoneyChageNotify(const std::string& money) override;
    void OnLiveZovuLevelExpChangeNotify(int32_t type, int64_t userId, const std::string& userName, int32_t baseLevel, int32_t level, int64_t exp, int32_t effect) override;
    void OnExamineHongBaoSucceed(const nlohmann::json& info) override;
    void OnExamineHongBaoErrorCode(const nlohmann::json& code, const nlohmann::json& message) override;
    void OnGetHongBaoSucceed(const nlohmann::json& info) override;
    void OnGetHongBaoErrorCode(const nlohmann::json& code, const nlohmann::json& message) override;
    void OnGetXingYunKaSucceed(const nlohmann::json& info) override;
    void OnGetXingYunKaErrorCode(const nlohmann::json& code, const nlohmann::json& message) override;
    void OnExamineUserIDInfo(const nlohmann::json& info) override;
    void OnExamineUserIDErrorCode(int32_t code, const std::string& message) override;
    void OnHongBaocountDownInfo(const std::string& text, int64_t count) override;
    void OnHongBaoIDInfo(const nlohmann::json& info) override;
private:
    const std::weak_ptr<VMRoomWebClientDelegate> m_screen;
    const std::shared_ptr<ConsoleRoomScreen> m_console;
};
