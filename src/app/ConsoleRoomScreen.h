// The console's stand-in for the live-room screen: the room client's delegate
// while the console is in a room. It prints every room event as one console
// line and tells the driver when an entry has succeeded or failed. It answers
// as the live-room screen does (so the room client keeps the room after a
// login). Main thread, but for the few calls the delegate protocol makes on
// the kernel thread, which it hands to the main thread.
#pragma once

#include "model/VMRoomWebClientDelegate.h"

#include <functional>

class ConsoleRoomScreen : public VMRoomWebClientDelegate {
public:
    // The outcome of the entry in progress: true on success, false (with the
    // reason already printed) on failure.
    std::function<void(bool)> onEntered;
    // The room server has answered the gift in progress (the answer printed).
    std::function<void()> onGiftAnswered;

    bool respondsToSelector(std::string_view selector) const override { return selector == "OnLoginRoomSucc"; }
    bool isKindOfClass(std::string_view className) const override { return className == "VMDirectSeedingCtrl"; }

    void OnLoginRoomSucc() override;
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

private:
    void entered(bool ok);
    bool m_catalogueShown = false;  // the catalogue is printed once per session
};
