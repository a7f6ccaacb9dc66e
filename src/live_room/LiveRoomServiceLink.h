// The real services behind LiveRoomServices: the room client, the mic media
// and capture singletons, the older HTTP core and a web API sender of its
// own. Main thread, but for LiveZovuGiftList (the room kernel's thread too).
#pragma once

#include "live_room/LiveRoomServices.h"
#include "web_api/NSObjectXX.h"

// Holds no state but the sender: getters ask the singletons anew each time, so a change made
// elsewhere shows at the next read and there is no cached copy to keep in step. A second instance
// would drive the same room client, media and capture services and differ only in its m_calls.
class LiveRoomServiceLink : public LiveRoomServices {
public:
    // The result shares ownership, so the delegate can't vanish while the caller holds it; test it
    // for null first.
    std::shared_ptr<VMRoomWebClientDelegate> roomDelegate() const override;
    // Held weakly on the way in: setting a delegate doesn't keep it alive, and its owner must.
    void setRoomDelegate(std::weak_ptr<VMRoomWebClientDelegate> delegate) override;
    bool liveZovuUserLoginRoom(const nlohmann::json& entry) override;
    void liveZovuOwnerLogin(std::shared_ptr<VMRoomItem> room, const nlohmann::json& ipInfo) override;
    void LiveZovuGiftList() override;
    void GetLiveZovuData() override;
    void LogOutRoom() override;
    void sendLiveZovuGiftToUser(int64_t receiverId, int64_t giftId, const std::string& giftName,
                                int32_t count) override;

    // Gives no ownership, so use the pointer at once and don't store it.
    VMMediaWebclientMangerDelegate* mediaDelegate() const override;
    void setMediaDelegate(VMMediaWebclientMangerDelegate* delegate) override;
    void setIsMine(bool isMine) override;
    void setIsFangjian(bool isFangjian) override;
    void stopSpeaker() override;
    platform::AVAuthorizationStatus cameraAuthorizationStatus() const override;
    void startCaptureWithMic(const std::shared_ptr<VMMicInfoItem>& mic) override;
    bool isSeesioning() const override;
    bool isRecording() const override;
    void startRecord() override;
    void startLiveZovuSpeaker() override;

    void startCapture() override;
    void stopCapture() override;
    void clearCaptureDelegate() override;
    void setPreView(const std::shared_ptr<ui::UIView>& preview) override;
    bool isNoAudio() const override;
    void setNoAudio(bool noAudio) override;
    bool isFrontDevice() const override;
    void changeCaptureDevice() override;
    bool isFlash() const override;
    void changeFlash() override;
    bool isBeauty() const override;
    void changeBeauty() override;

    std::shared_ptr<VMWebClientDelegate> webDelegate() const override;
    void setWebDelegate(std::weak_ptr<VMWebClientDelegate> delegate) override;

    // The callback types are taken by value and moved on, so a caller's bound callback is used up
    // by one call. Here it is wrapped first, as the sender's signature differs; the other
    // callbacks pass unchanged.
    void GetUserInfo(int64_t userId, UserInfoCallback callback) override;
    void getTotalAccount() override;
    void getDanmuPrice() override;
    void isCollectRoom(int64_t roomId, ReplyCallback callBack) override;
    void getPhoneCaptcha(const std::string& phone, int32_t type, int64_t userId,
                         CodeCallback callback) override;
    void liveZovuOwnerAuth(const nlohmann::json& input, ReplyCallback callBack) override;
    void liveZovuApplyRoom(std::weak_ptr<VMDirectReadyViewDelegate> delegate, const std::string& theme,
                           const std::string& location, ReplyCallback callBack) override;
    void collectRoom(int64_t roomId, ReplyCallback callBack) override;
    void closeVideoMicOfIndex(int32_t index) override;
    void stopVideoCapture() override;
    bool audio_song_isPlaying() const override;
    void audio_song_stopPlay() override;
    void audio_song_reset() override;
    void audio_song_initPlayerWithMusicFilePath(const std::string& musicPath, const std::string& lrcPath,
                                                ui::UIView* hostView, double x, double y, ui::Size size) override;
    void audio_song_startPlay() override;
    std::shared_ptr<ui::UIView> lrcView() const override;
    void ReportInstall(bool install) override;
    void getRoomInfoListCallBackWithAId(int64_t anchorId,
                                        ReplyCallback callBack) override;

private:
    // Made and destroyed with the link. Only main-thread calls reach it: LiveZovuGiftList(), which
    // may come from the kernel's thread, goes to the room client instead, so no lock guards it.
    NSObjectXX m_calls;
};
