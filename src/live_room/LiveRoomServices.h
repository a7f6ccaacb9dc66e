// The services as the room screen uses them: the room client (entering,
// leaving, the anchor's login and figures, the gift catalogue), the mic media
// service, the capture singleton, the older HTTP core's delegate and the web
// API calls the screen sends. shared() is the real services unless a test
// installed recording fakes; the screen reads it at each call. Main thread,
// except the kernel-thread calls the room screen's delegate methods make
// (LiveZovuGiftList).
#pragma once

#include "model/VMRoomWebClientDelegate.h"
#include "platform/BoundCall.h"
#include "platform/media/CameraAccess.h"
#include "platform/ui/UIView.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <string>

class VMMediaWebclientMangerDelegate;
class VMDirectReadyViewDelegate;
class VMMicInfoItem;
class VMRoomItem;
class VMUserItem;
class VMWebClientDelegate;

class LiveRoomServices {
public:
    // The answers of the web API calls, bound by the caller (a screen's
    // bind, a view's scope): they run only while their owner is there.
    using UserInfoCallback = platform::BoundCall<void(bool success, std::shared_ptr<VMUserItem> user)>;
    using ReplyCallback = platform::BoundCall<void(bool success, const nlohmann::json& data)>;
    using CodeCallback = platform::BoundCall<void(int64_t code, const std::string& message)>;

    virtual ~LiveRoomServices() = default;

    // The installed services; the real ones unless a test installed others.
    static LiveRoomServices& shared();
    // Tests: fakes in place of the real services (null puts the real ones back).
    static void install(std::shared_ptr<LiveRoomServices> services);

    // Room client.
    virtual std::shared_ptr<VMRoomWebClientDelegate> roomDelegate() const = 0;
    virtual void setRoomDelegate(std::weak_ptr<VMRoomWebClientDelegate> delegate) = 0;
    virtual bool liveZovuUserLoginRoom(const nlohmann::json& entry) = 0;
    virtual void liveZovuOwnerLogin(std::shared_ptr<VMRoomItem> room, const nlohmann::json& ipInfo) = 0;
    virtual void LiveZovuGiftList() = 0;
    virtual void GetLiveZovuData() = 0;
    virtual void LogOutRoom() = 0;
    virtual void sendLiveZovuGiftToUser(int64_t receiverId, int64_t giftId, const std::string& giftName,
                                        int32_t count) = 0;

    // Mic media service.
    virtual VMMediaWebclientMangerDelegate* mediaDelegate() const = 0;
    virtual void setMediaDelegate(VMMediaWebclientMangerDelegate* delegate) = 0;
    virtual void setIsMine(bool isMine) = 0;
    virtual void setIsFangjian(bool isFangjian) = 0;
    virtual void stopSpeaker() = 0;

    // Capture: front camera, beauty filter on, no mic item.
    virtual void startCapture() = 0;
    virtual void stopCapture() = 0;
    virtual void clearCaptureDelegate() = 0;
    // The view the camera's picture is drawn in (behind its subviews).
    virtual void setPreView(const std::shared_ptr<ui::UIView>& preview) = 0;
    // The switches of the overlay's tools: microphone mute, camera, torch and
    // beauty filter.
    virtual bool isNoAudio() const = 0;
    virtual void setNoAudio(bool noAudio) = 0;
    virtual bool isFrontDevice() const = 0;
    virtual void changeCaptureDevice() = 0;
    virtual bool isFlash() const = 0;
    virtual void changeFlash() = 0;
    virtual bool isBeauty() const = 0;
    virtual void changeBeauty() = 0;

    // A viewer taken onto a mic: the camera's permission, his capture for the
    // mic, and whether it runs and records; the anchor's start of speaking.
    virtual platform::AVAuthorizationStatus cameraAuthorizationStatus() const = 0;
    virtual void startCaptureWithMic(const std::shared_ptr<VMMicInfoItem>& mic) = 0;
    virtual bool isSeesioning() const = 0;
    virtual bool isRecording() const = 0;
    virtual void startRecord() = 0;
    virtual void startLiveZovuSpeaker() = 0;

    // Interruptions: the mics' video held back, the camera stopped in the
    // background, the accompaniment stopped and made again, the open report.
    virtual void closeVideoMicOfIndex(int32_t index) = 0;
    virtual void stopVideoCapture() = 0;
    virtual bool audio_song_isPlaying() const = 0;
    virtual void audio_song_stopPlay() = 0;
    virtual void audio_song_reset() = 0;
    virtual void audio_song_initPlayerWithMusicFilePath(const std::string& musicPath, const std::string& lrcPath,
                                                        ui::UIView* hostView, double x, double y, ui::Size size) = 0;
    virtual void audio_song_startPlay() = 0;
    // The accompaniment's lyric view, null when none was made.
    virtual std::shared_ptr<ui::UIView> lrcView() const = 0;
    virtual void ReportInstall(bool install) = 0;

    // The older HTTP core's delegate (it reports the loss of the room connection).
    virtual std::shared_ptr<VMWebClientDelegate> webDelegate() const = 0;
    virtual void setWebDelegate(std::weak_ptr<VMWebClientDelegate> delegate) = 0;

    // Web API calls the screen sends.
    virtual void GetUserInfo(int64_t userId, UserInfoCallback callback) = 0;
    virtual void getTotalAccount() = 0;
    virtual void getDanmuPrice() = 0;
    // Whether the user collected the room: (success, the reply's data or its text).
    virtual void isCollectRoom(int64_t roomId, ReplyCallback callBack) = 0;
    // The identity check: an SMS code for the phone (code 1 is sent), then the code and the number.
    virtual void getPhoneCaptcha(const std::string& phone, int32_t type, int64_t userId,
                                 CodeCallback callback) = 0;
    virtual void liveZovuOwnerAuth(const nlohmann::json& input, ReplyCallback callBack) = 0;
    // Applies for the anchor's live room; a granted room reaches the delegate before the block hears.
    virtual void liveZovuApplyRoom(std::weak_ptr<VMDirectReadyViewDelegate> delegate, const std::string& theme,
                                   const std::string& location, ReplyCallback callBack) = 0;
    // Collects (or, when collected, gives back) the room: (success, the reply's data or its text).
    virtual void collectRoom(int64_t roomId, ReplyCallback callBack) = 0;
    // The anchor's rooms a viewer swipes through, kept as the logged-in user's roomInfoList.
    virtual void getRoomInfoListCallBackWithAId(int64_t anchorId,
                                                ReplyCallback callBack) = 0;
};
