// Recording fakes of the services the room screen calls: every call is
// written to a log (in order, with its argument where one matters), the
// delegates are kept as the real services keep them, and the login answer
// is whatever the test sets. The log may be written from the kernel's
// thread (LiveZovuGiftList), so it has a lock.
#pragma once

#include "foundation/VMWebClientManager.h"
#include "live_room/LiveRoomServices.h"
#include "model/VMCurrentUserItem.h"
#include "model/VMMicInfoItem.h"
#include "web_api/VMDirectReadyViewDelegate.h"
#include "model/VMTempData.h"
#include "platform/MainLoop.h"
#include "platform/media/FakeMediaPlayer.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace live_room_test {

class RecordingServices : public LiveRoomServices {
public:
    bool loginAnswer = true;

    std::vector<std::string> calls() const
    {
        std::scoped_lock hold(m_lock);
        return m_calls;
    }
    int count(const std::string& call) const
    {
        const auto all = calls();
        return int(std::count(all.begin(), all.end(), call));
    }

    // Set off the main thread, the delegate could hear a room's records
    // before whoever hears them beside it is told of the claim.
    std::atomic<int> delegatesSetOffMainThread{0};

    std::shared_ptr<VMRoomWebClientDelegate> roomDelegate() const override
    {
        std::scoped_lock hold(m_lock);
        return m_room.lock();
    }
    void setRoomDelegate(std::weak_ptr<VMRoomWebClientDelegate> delegate) override
    {
        if (!platform::isMainThread())
            delegatesSetOffMainThread.fetch_add(1);
        std::scoped_lock hold(m_lock);
        m_room = std::move(delegate);
    }
    bool liveZovuUserLoginRoom(const nlohmann::json& entry) override
    {
        // What the room screen will read when it is made.
        const auto& flags = VMTempData::instance();
        // The lists give the room id as text, the list service's own entries as a number.
        const auto id = entry.is_object() ? entry.value("roomid", nlohmann::json()) : nlohmann::json();
        const std::string roomId = id.is_string() ? id.get<std::string>() : id.is_null() ? std::string() : id.dump();
        record("liveZovuUserLoginRoom " + roomId + " isMine="
               + std::to_string(int(flags.isMine)) + " iRoomType=" + std::to_string(int(flags.iRoomType))
               + " players=" + std::to_string(platform::FakeMediaPlayer::made().size()));
        return loginAnswer;
    }
    void liveZovuOwnerLogin(std::shared_ptr<VMRoomItem>, const nlohmann::json&) override { record("liveZovuOwnerLogin"); }
    void LiveZovuGiftList() override { record("LiveZovuGiftList"); }
    void GetLiveZovuData() override { record("GetLiveZovuData"); }
    void LogOutRoom() override { record("LogOutRoom"); }
    void sendLiveZovuGiftToUser(int64_t receiverId, int64_t giftId, const std::string& giftName,
                                int32_t count) override
    {
        record("sendLiveZovuGiftToUser " + std::to_string(receiverId) + " " + std::to_string(giftId) + " " + giftName
               + " " + std::to_string(count));
    }

    VMMediaWebclientMangerDelegate* mediaDelegate() const override { return m_media; }
    void setMediaDelegate(VMMediaWebclientMangerDelegate* delegate) override { m_media = delegate; }
    void setIsMine(bool isMine) override { record("setIsMine " + std::to_string(int(isMine))); }
    void setIsFangjian(bool value) override { record("setIsFangjian " + std::to_string(int(value))); }
    void stopSpeaker() override { record("stopSpeaker"); }

    void startCapture() override { record("startCapture"); }
    // The camera's answer and the capture's state, as the test sets them.
    std::atomic<platform::AVAuthorizationStatus> camera{platform::AVAuthorizationStatus::Authorized};
    std::atomic<bool> capturing{false};
    platform::AVAuthorizationStatus cameraAuthorizationStatus() const override { return camera.load(); }
    void startCaptureWithMic(const std::shared_ptr<VMMicInfoItem>& mic) override
    {
        record("startCapture mic=" + std::to_string(mic ? mic->micIndex : 0));
        capturing = true;
    }
    bool isSeesioning() const override { return capturing.load(); }
    bool isRecording() const override { return false; }
    void startRecord() override { record("startRecord"); }
    void startLiveZovuSpeaker() override { record("startLiveZovuSpeaker"); }
    void stopCapture() override
    {
        record("stopCapture");
        capturing = false;
    }
    void clearCaptureDelegate() override {}
    void setPreView(const std::shared_ptr<ui::UIView>& view) override { preView = view; }
    std::weak_ptr<ui::UIView> preView;
    // The capture switches keep their state as the capture singleton does.
    bool noAudio = false, front = true, flash = false, beauty = true;
    bool isNoAudio() const override { return noAudio; }
    void setNoAudio(bool value) override
    {
        record("setNoAudio " + std::to_string(int(value)));
        noAudio = value;
    }
    bool isFrontDevice() const override { return front; }
    void changeCaptureDevice() override
    {
        record("changeCaptureDevice");
        front = !front;
    }
    bool isFlash() const override { return flash; }
    void changeFlash() override
    {
        record("changeFlash");
        flash = !flash;
    }
    bool isBeauty() const override { return beauty; }
    void changeBeauty() override
    {
        record("changeBeauty");
        beauty = !beauty;
    }

    std::shared_ptr<VMWebClientDelegate> webDelegate() const override { return m_web.lock(); }
    void setWebDelegate(std::weak_ptr<VMWebClientDelegate> delegate) override { m_web = std::move(delegate); }

    void GetUserInfo(int64_t, UserInfoCallback) override { record("GetUserInfo"); }
    void getTotalAccount() override { record("getTotalAccount"); }
    void getDanmuPrice() override {}
    // Answers with `collectAnswer` at once: (success, data).
    std::pair<bool, nlohmann::json> collectAnswer{true, 0};
    void isCollectRoom(int64_t roomId, ReplyCallback callBack) override
    {
        record("isCollectRoom " + std::to_string(roomId));
        if (callBack)
            callBack(collectAnswer.first, collectAnswer.second);
    }
    std::function<void(int64_t, const std::string&)> captchaAnswer;
    void getPhoneCaptcha(const std::string& phone, int32_t type, int64_t userId,
                         CodeCallback callback) override
    {
        record("getPhoneCaptcha " + phone + " " + std::to_string(type) + " " + std::to_string(userId));
        captchaAnswer = std::move(callback);
    }
    std::function<void(bool, const nlohmann::json&)> authAnswer;
    void liveZovuOwnerAuth(const nlohmann::json& input, ReplyCallback callBack) override
    {
        record("liveZovuOwnerAuth " + input.value("user_mobile", std::string()) + " " + input.value("vcode", std::string()));
        authAnswer = std::move(callBack);
    }
    // Held until the test answers it, with the delegate the panel gave.
    std::function<void(bool, const nlohmann::json&)> applyAnswer;
    std::weak_ptr<VMDirectReadyViewDelegate> applyDelegate;
    void liveZovuApplyRoom(std::weak_ptr<VMDirectReadyViewDelegate> delegate, const std::string& theme,
                           const std::string& location, ReplyCallback callBack) override
    {
        record("liveZovuApplyRoom " + theme + " " + location);
        applyDelegate = std::move(delegate);
        applyAnswer = std::move(callBack);
    }
    // Held until the test answers them.
    std::vector<std::function<void(bool, const nlohmann::json&)>> collects;
    void collectRoom(int64_t roomId, ReplyCallback callBack) override
    {
        record("collectRoom " + std::to_string(roomId));
        collects.push_back(std::move(callBack));
    }

    void closeVideoMicOfIndex(int32_t index) override { record("closeVideoMicOfIndex " + std::to_string(index)); }
    void stopVideoCapture() override { record("stopVideoCapture"); }
    // The accompaniment as the capture singleton keeps it; the lyric view is made by the first init.
    std::atomic<bool> songPlaying{false};
    std::shared_ptr<ui::UIView> lyric;
    bool audio_song_isPlaying() const override { return songPlaying.load(); }
    void audio_song_stopPlay() override
    {
        record("audio_song_stopPlay");
        songPlaying = false;
    }
    void audio_song_reset() override { record("audio_song_reset"); }
    void audio_song_initPlayerWithMusicFilePath(const std::string& musicPath, const std::string& lrcPath,
                                                ui::UIView* hostView, double x, double y, ui::Size size) override
    {
        record("audio_song_init " + musicPath + " " + lrcPath + " host=" + std::to_string(hostView != nullptr) + " "
               + std::to_string(int(x)) + "," + std::to_string(int(y)) + " " + std::to_string(int(size.width)) + "x"
               + std::to_string(int(size.height)));
        if (!lyric)
            lyric = ui::make<ui::UIView>(ui::Rect(x, y, size.width, size.height));
    }
    void audio_song_startPlay() override
    {
        record("audio_song_startPlay");
        songPlaying = true;
    }
    std::shared_ptr<ui::UIView> lrcView() const override { return lyric; }
    void ReportInstall(bool install) override { record("ReportInstall " + std::to_string(int(install))); }

    // The anchor's room list the test sets; answered at once into the logged-in user.
    nlohmann::json roomList = nlohmann::json::array();
    bool roomListAnswer = true;
    void getRoomInfoListCallBackWithAId(int64_t anchorId,
                                        ReplyCallback callBack) override;

private:
    void record(std::string call)
    {
        std::scoped_lock hold(m_lock);
        m_calls.push_back(std::move(call));
    }

    mutable std::mutex m_lock;
    std::vector<std::string> m_calls;
    std::weak_ptr<VMRoomWebClientDelegate> m_room;
    std::weak_ptr<VMWebClientDelegate> m_web;
    VMMediaWebclientMangerDelegate* m_media = nullptr;
};

inline void RecordingServices::getRoomInfoListCallBackWithAId(int64_t anchorId,
                                                              ReplyCallback callBack)
{
    record("getRoomInfoList " + std::to_string(anchorId));
    if (roomListAnswer)
        if (const auto user = VMWebClientManager::defaultWebClient().currentUserItem())
            user->roomInfoList = roomList;
    if (callBack)
        callBack(roomListAnswer, roomListAnswer ? nlohmann::json("数据请求成功") : nlohmann::json("房间列表为空"));
}

} // namespace live_room_test
