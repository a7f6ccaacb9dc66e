// The console's stand-in for the live-room screen: the room client's delegate
// while the console is in a room. It prints every room event as one console
// line and tells the driver when an entry has succeeded or failed. It answers
// as the live-room screen does (so the room client keeps the room after a
// login). For an anchor it is also the pre-live panel's owner, which the room
// allocation hands the new room to. Main thread, but for the few calls the
// delegate protocol makes on the kernel thread, which it hands to the main
// thread.
#pragma once

#include "model/VMRoomWebClientDelegate.h"
#include "platform/CallbackScope.h"
#include "web_api/VMDirectReadyViewDelegate.h"

#include <functional>
#include <memory>
#include <string>

class ConsoleRoomScreen : public VMRoomWebClientDelegate, public VMDirectReadyViewDelegate {
public:
    // The outcome of the entry in progress: true on success, false (with the
    // reason already printed) on failure.
    std::function<void(bool)> onEntered;
    // The room server has answered the gift in progress (the answer printed):
    // 1 when it was sent.
    std::function<void(int32_t result)> onGiftAnswered;
    // The room allocation gave the anchor a room (main thread).
    std::function<void(const std::shared_ptr<VMRoomItem>&, const nlohmann::json&)> onAllocated;
    // The room server's answer to the anchor's owner login: accepted, or
    // refused for the reason given (main thread).
    std::function<void(bool accepted, const std::string& reason)> onOwnerLogin;

    bool respondsToSelector(std::string_view selector) const override { return selector == "OnLoginRoomSucc"; }
    bool isKindOfClass(std::string_view className) const override { return className == "VMDirectSeedingCtrl"; }

    void OnLoginRoomSucc() override;
    // The "enter" line of the room now entered, and the gift catalogue asked
    // for (it is printed once it comes).
    void printEntered();
    void OnLoginRoomFailed(int32_t code, const std::optional<std::string>& reason) override;
    void OnExceptionInfo(const std::string& info, int32_t type) override;
    void newUserEnterWithUser(const std::shared_ptr<VMUserItem>& user) override;
    void OnUserLeave(int64_t userId) override;
    void OnPublicChatNotify(Message item) override;
    void OnPrivateChatNotify(Message item) override;
    void OnBalanceNotify() override;
    void OnSendGiftResult(int32_t result) override;
    void OnGetGiftListSuc() override;
    void OnSendChatResult(int32_t result) override;
    void OnSpeakerList() override;
    void OnMicOrderList() override;
    void OnApplyMicRs(uint8_t result) override;
    void OnLiveZovuOwnerLoginSucceed(int64_t userId) override;
    void OnLiveZovuOwnerLoginFail(int64_t userId, int32_t error, const std::string& reason) override;

    void startPlayWithRoomItem(const std::shared_ptr<VMRoomItem>& roomItem, const nlohmann::json& info) override;

private:
    void entered(bool ok);
    void ownerLoginAnswered(bool accepted, const std::string& reason);
    bool m_catalogueShown = false;  // the catalogue is printed once per session
    // The last mic and queue lines printed: the server repeats its lists.
    std::string m_micsShown;
    std::string m_queueShown;
    // What the kernel thread hands the console ends with the screen; the
    // console's own, so a log-out drops none.
    platform::CallbackScope m_scope{platform::CallbackScope::outlivesSessions};
};
