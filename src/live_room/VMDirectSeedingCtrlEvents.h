// The room screen as the services see it: the one delegate the screen hands
// the room client, the mic media service, the older HTTP core and the
// pre-live panel's room allocation. Every call is handed to the screen through
// one callable bound in the screen's scope, so once the screen has ended
// (releaseData invalidates the scope) or is gone, no event reaches it by any
// road: a service that read this delegate just before the end, a kernel
// thread's late answer, a copy someone kept. Holding it keeps nothing of the
// screen alive.
//
// Threads: those the delegates' headers name for each event (the room
// kernel's and the media engine's included); the screen's end waits for a
// call running on another thread (CallbackScope).
#pragma once

#include "foundation/VMWebClientDelegate.h"
#include "media_service/VMMediaWebclientMangerDelegate.h"
#include "model/VMRoomWebClientDelegate.h"
#include "web_api/VMDirectReadyViewDelegate.h"

#include <functional>

class VMDirectSeedingCtrl;

class VMDirectSeedingCtrlEvents : public VMRoomWebClientDelegate,
                                  public VMMediaWebclientMangerDelegate,
                                  public VMWebClientDelegate,
                                  public VMDirectReadyViewDelegate {
public:
    using Event = std::function<void(VMDirectSeedingCtrl&)>;
    // deliver runs an event on the screen; it must come from the screen's scope.
    explicit VMDirectSeedingCtrlEvents(std::function<void(const Event&)> deliver) : m_deliver(std::move(deliver)) {}

    bool respondsToSelector(std::string_view selector) const override { return selector == "OnLoginRoomSucc"; }
    bool isKindOfClass(std::string_view name) const override { return name == "VMDirectSeedingCtrl"; }

    // The room client.
    void OnLiveZovuOwnerLoginSucceed(int64_t userId) override;
    void OnLiveZovuOwnerLoginFail(int64_t userId, int32_t error, const std::string& reason) override;
    void OnGetLiveZovuData(const std::string& audience, const std::string& money, const std::string& relation,
                           const std::string& newfans) override;
    void OnLoginRoomSucc() override;
    void OnLoginRoomFailed(int32_t code, const std::optional<std::string>& reason) override;
    void OnSpeakerList() override;
    void avsAuthFailed() override;
    void avsAndMicReady() override;
    void OnUserListRefresh() override;
    void newUserEnterWithUser(const std::shared_ptr<VMUserItem>& user) override;
    void OnPublicChatNotify(Message item) override;
    void OnPrivateChatNotify(Message item) override;
    void OnSendGiftResult(int32_t result) override;
    void OnGetGiftListSuc() override;
    void OnSendLikeNotify(int64_t userId) override;
    void OnLiveZovuMoneyChageNotify(const std::string& money) override;
    void OnLiveZovuLevelExpChangeNotify(int32_t type, int64_t userId, const std::string& userName, int32_t baseLevel,
                                        int32_t level, int64_t exp, int32_t effect) override;
    void onAwardListBroadcast(const nlohmann::json& list, int64_t userId, const std::string& userName,
                              int32_t giftId) override;
    void OnBalanceNotify() override;
    void OnUserBeOperatedNotify(int64_t managerId, int64_t userId, int32_t opType, const std::string& describe) override;
    void OnManageUserResult(int64_t userId, int32_t type, const std::string& result) override;
    void OnMicList(const nlohmann::json& list) override;
    void OnMicOrderList() override;
    void OnApplyMicRs(uint8_t result) override;

    // The mic media service.
    void playMicVideo(const char* frame, int32_t width, int32_t height, int32_t index) override;

    // The older HTTP core.
    void OnConnetAbortTip() override;

    // The pre-live panel's room allocation.
    void startPlayWithRoomItem(const std::shared_ptr<VMRoomItem>& roomItem, const nlohmann::json& info) override;

private:
    const std::function<void(const Event&)> m_deliver;
};
