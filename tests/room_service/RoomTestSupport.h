// What the room client's tests share: an app home of their own, the main loop
// on a virtual clock bound to the test's thread, a fake kernel bound as the
// process kernel, a fresh room client with a scripted network probe, a
// recording media link, a logged-in user and a delegate that records what it
// hears (with the thread it heard it on).
#pragma once

#include "FakeRoomKernel.h"
#include "model/VMCurrentRoomItem.h"
#include "model/VMCurrentUserItem.h"
#include "model/VMRoomWebClientDelegate.h"
#include "room_service/MediaRoomLink.h"
#include "room_service/VMRoomWebClientManager.h"
#include "support/EventLog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace room_test {

using Heard = test_support::LoggedEvent;

class RecordingDelegate : public VMRoomWebClientDelegate {
public:
    bool answersLoginSucc = true;
    bool isRoomScreen = true;

    bool respondsToSelector(std::string_view selector) const override
    {
        return selector == "OnLoginRoomSucc" && answersLoginSucc;
    }
    bool isKindOfClass(std::string_view name) const override { return name == "VMDirectSeedingCtrl" && isRoomScreen; }

    void avsAndMicReady() override { add("avsAndMicReady"); }
    void OnLiveZovuOwnerLoginSucceed(int64_t id) override { add("OnLiveZovuOwnerLoginSucceed " + std::to_string(id)); }
    void OnLiveZovuOwnerLoginFail(int64_t id, int32_t error, const std::string& reason) override
    {
        add("OnLiveZovuOwnerLoginFail " + std::to_string(id) + " " + std::to_string(error) + " " + reason);
    }
    void OnLoginRoomSucc() override { add("OnLoginRoomSucc"); }
    void OnLoginRoomFailed(int32_t code, const std::optional<std::string>& reason) override
    {
        add("OnLoginRoomFailed " + std::to_string(code) + " " + reason.value_or("(nil)"));
    }
    void OnNeedInputRoomPassword() override { add("OnNeedInputRoomPassword"); }
    void OnExceptionInfo(const std::string& info, int32_t type) override
    {
        add("OnExceptionInfo " + info + " " + std::to_string(type));
    }
    void OnUserListRefresh() override { add("OnUserListRefresh"); }
    void newUserEnterWithUser(const std::shared_ptr<VMUserItem>& user) override;
    void OnPublicChatNotify(Message item) override;
    void OnPrivateChatNotify(Message item) override;
    void OnGetLiveZovuData(const std::string& a, const std::string& b, const std::string& c,
        const std::string& d) override
    {
        add("OnGetLiveZovuData " + a + " " + b + " " + c + " " + d);
    }
    void OnLiveZovuIntimacyNotify(uint32_t v) override { add("OnLiveZovuIntimacyNotify " + std::to_string(v)); }
    void OnSendChatResult(int32_t result) override { add("OnSendChatResult " + std::to_string(result)); }
    void OnLoudSpeakerMessageNotify(Message item) override;
    void OnLoudSpeakerResult(int32_t result, const std::string& reason) override
    {
        add("OnLoudSpeakerResult " + std::to_string(result) + " " + reason);
    }
    void OnHongBaocountDownInfo(const std::string& text, int64_t count) override
    {
        add("OnHongBaocountDownInfo " + std::to_string(count) + " " + text);
    }
    void OnHongBaoIDInfo(const nlohmann::json& info) override { add("OnHongBaoIDInfo " + info.dump()); }
    void OnUserEnter(int64_t id) override { add("OnUserEnter " + std::to_string(id)); }
    void OnUserInfoRefresh(int64_t id) override { add("OnUserInfoRefresh " + std::to_string(id)); }
    void OnUserLeave(int64_t id) override { add("OnUserLeave " + std::to_string(id)); }
    void OnUserInfoChanged(const std::shared_ptr<VMUserItem>& user) override;
    void OnUserGeneralInfo(const Message& item, int32_t type) override { add("OnUserGeneralInfo " + std::to_string(type)); }
    void OnManageUserResult(int64_t id, int32_t type, const std::string& result) override
    {
        add("OnManageUserResult " + std::to_string(id) + " " + std::to_string(type) + " " + result);
    }
    void OnUserBeOperatedNotify(int64_t managerId, int64_t userId, int32_t type, const std::string& text) override
    {
        add("OnUserBeOperatedNotify " + std::to_string(managerId) + " " + std::to_string(userId) + " "
            + std::to_string(type) + " " + text);
    }
    void OnApplicationWillEnterForeground() override { add("OnApplicationWillEnterForeground"); }
    void OnCalcTRR(const std::shared_ptr<VMAVSInfoItem>& avs) override;

    void add(std::string text);
    std::vector<Heard> heard() const;
    std::vector<std::string> texts() const;
    size_t count(const std::string& prefix) const;
    // Waits on the real clock (pumping the main loop) until a line with the prefix arrived.
    bool waitFor(const std::string& prefix, size_t count = 1);

private:
    test_support::EventLog m_log;
};

class RecordingMediaLink : public MediaRoomLink {
public:
    void startLivePush(const std::string& url) override;
    void setIsEnterRoom(bool entered) override;
    void openAvsMedia() override;
    std::vector<std::string> calls() const;

private:
    void record(std::string call);

    mutable std::mutex m_mutex;
    std::vector<std::string> m_calls;
};

class RoomClientTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs the main loop's posted work (and what it posts).
    void pump();
    // Waits for the chat queue and the data queue, then runs what they handed
    // to the main thread.
    void settle();
    // What the screen heard since the last mark, which moves to the end.
    std::vector<std::string> heardSince();
    void markHeard();
    // Moves the virtual clock, firing what falls due.
    void advance(std::chrono::milliseconds ms);
    // Runs fn on the kernel thread through the sinks and waits for it.
    void fire(std::function<void(FakeRoomKernel::Sinks&)> fn);
    // The live room entry of room 42 on 10.0.0.1:6119 (carrier 1) with the given anchor.
    bool enterLiveRoom(int64_t anchorId = 5566);
    // A room whose login the kernel accepted with this greeting.
    void loggedInRoom(const char* salutatory = "");

    std::unique_ptr<FakeRoomKernel> kernel;
    std::shared_ptr<VMRoomWebClientManager> client;
    std::shared_ptr<RecordingDelegate> screen;
    std::shared_ptr<RecordingMediaLink> media;
    std::shared_ptr<VMCurrentUserItem> user;
    std::atomic<int32_t> network{1};

private:
    size_t m_heardMark = 0;
};

// The lines that start with prefix, in order.
std::vector<std::string> withPrefix(const std::vector<std::string>& lines, const std::string& prefix);

// A fresh room client on the real kernel (the loopback peers' tests), the main
// loop bound to this thread on the real clock, the network reported up.
std::shared_ptr<VMRoomWebClientManager> realKernelClient();

// Makes user the logged-in user (null: none).
void setLoggedInUser(const std::shared_ptr<VMCurrentUserItem>& user);

} // namespace room_test
